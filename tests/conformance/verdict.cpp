// Verdicts on single runs. dovan reports a document that is not well-formed
// with an error line on standard output and nothing else there; with -d it
// ends with status 2 for such a document and 0 otherwise.
#include "verdict.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace conformance {

namespace {

// Turns the result of one run into at most one fault, with a text for the report. judgeRun goes
// from the coarsest failure to the finest: how the process ended, what it printed, its exit
// status, then the bytes of its output file. It returns at the first check that fails, so each
// later check can rely on the earlier ones. The unnamed helpers either recognise error lines or
// lay out report text, escaping control bytes and cutting long output.
constexpr size_t shownLines = 4;
// A crash report (a sanitizer's, say) is only useful with its stack.
constexpr size_t shownCrashLines = 40;
constexpr size_t contextBytes = 40;

// Bytes made printable for a one-line report.
std::string escaped(const std::string &bytes) {
  std::string out;
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative, pass
  // the test for c < 0x20 and be printed as hex instead of being copied unchanged.
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string firstLines(const std::string &text, size_t limit = shownLines) {
  std::string out;
  size_t pos = 0;
  size_t lines = 0;
  while (pos < text.size() && lines < limit) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    out += "\n      | " + escaped(text.substr(pos, end - pos));
    // Without a final newline this puts pos one past the end, which ends the loop and also keeps
    // the "..." line away. "a\nb\n" gives two lines, not an empty third.
    pos = end + 1;
    ++lines;
  }
  if (pos < text.size()) out += "\n      | ...";
  return out;
}

std::string printed(const RunResult &run, size_t errLines = shownLines) {
  std::string text;
  text += "\n    dovan printed on standard output:";
  text += run.out.empty() ? " nothing" : firstLines(run.out);
  if (!run.err.empty()) text += "\n    and on standard error:" + firstLines(run.err, errLines);
  return text;
}

// Needs at least one digit and leaves pos just after the colon. On failure pos may already have
// moved past the digits, so isErrorLine starts from a fresh pos for each colon.
bool digitsThenColon(const std::string &line, size_t &pos) {
  const size_t begin = pos;
  while (pos < line.size() && std::isdigit(static_cast<unsigned char>(line[pos]))) ++pos;
  if (pos == begin || pos >= line.size() || line[pos] != ':') return false;
  ++pos;
  return true;
}

bool isErrorLine(const std::string &line) {
  // The name may itself hold colons, so each colon is tried as its end. In "a:b.xml:3:7: bad" the
  // colon at 1 fails because no digit follows, and the one at 7 matches.
  for (size_t colon = line.find(':'); colon != std::string::npos;
       colon = line.find(':', colon + 1)) {
    size_t pos = colon + 1;
    if (colon > 0 && digitsThenColon(line, pos) && digitsThenColon(line, pos) &&
        pos < line.size() && line[pos] == ' ')
      return true;
  }
  return false;
}

}  // namespace

bool hasErrorLine(const std::string &out) {
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    if (isErrorLine(out.substr(pos, end - pos))) return true;
    pos = end + 1;
  }
  return false;
}

std::string describeDifference(const std::string &expected, const std::string &actual,
                               const std::string &expectedLabel, const std::string &actualLabel) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  // Starts up to 20 bytes before the difference; the test keeps the unsigned subtraction from
  // wrapping near the start. With at = 50 the excerpt covers bytes 30 to 69. from never exceeds
  // at, so it lies within both strings.
  const size_t from = at > contextBytes / 2 ? at - contextBytes / 2 : 0;
  // Aligns the two excerpts: for "expected" and "got" the width is 10, giving one space after the
  // first colon and six after the second.
  const size_t width = std::max(expectedLabel.size(), actualLabel.size()) + 2;
  auto labelled = [&](const std::string &label) {
    return "\n      " + label + ":" + std::string(width - label.size() - 1, ' ');
  };
  std::string text = "first difference at byte " + std::to_string(at) + " (" + expectedLabel + " " +
                     std::to_string(expected.size()) + " bytes, " + actualLabel + " " +
                     std::to_string(actual.size()) + " bytes)";
  text += labelled(expectedLabel) + "\"" + escaped(expected.substr(from, contextBytes)) + "\"";
  text += labelled(actualLabel) + "\"" + escaped(actual.substr(from, contextBytes)) + "\"";
  return text;
}

std::vector<Fault> judgeRun(const RunExpectation &expectation, const RunResult &run) {
  const std::string head = "dovan " + expectation.label + ": ";
  if (!run.started) return {{FaultKind::NotStarted, head + "not started: " + run.startError}};
  if (run.timedOut)
    return {{FaultKind::TimedOut, head + "timed out" + printed(run, shownCrashLines)}};
  if (run.termSignal != 0)
    return {{FaultKind::Signal, head + "killed by signal " + std::to_string(run.termSignal) +
                                    printed(run, shownCrashLines)}};

  // An expected error settles the verdict here: neither the exit status nor an output file is
  // looked at.
  if (expectation.wantError) {
    if (!hasErrorLine(run.out))
      return {{FaultKind::MissedError, head + "expected an error line" + printed(run)}};
    return {};
  }
  // Anything on standard output counts here, not just a well-shaped error line. Text on standard
  // error alone is no fault.
  if (!run.out.empty())
    return {{FaultKind::FalseError, head + "expected no error line" + printed(run)}};
  if (run.exitStatus != 0)
    return {{FaultKind::ExitStatus, head + "expected exit status 0, got " +
                                        std::to_string(run.exitStatus) + printed(run)}};
  if (!expectation.compareOutput) return {};
  // Tested apart from the comparison, because a missing file must not pass as an empty one when
  // the expected output is empty.
  if (!run.outputWritten)
    return {
        {FaultKind::NoOutput, head + "expected an output file, none was written" + printed(run)}};
  if (run.output != expectation.expectedOutput)
    return {{FaultKind::OutputDiffers,
             head + expectation.outputDiffers + ": " +
                 describeDifference(expectation.expectedOutput, run.output,
                                    expectation.expectedLabel, expectation.outputLabel)}};
  return {};
}

}  // namespace conformance
