// Judging the copy and trace runs. Standard input is the reference of the
// trace check: it has no base, so nothing needs to be taken out of it.
#include "identity.h"

namespace conformance {

namespace {

// Sets what a copy run has to show and compares three trace runs of one document. judgeTraces
// takes the run from standard input as the reference and holds the mapped and the streamed run
// against it. The document's name is a difference that has to be allowed, so asStandardInput
// rewrites it in the error lines and withoutUri takes it out of the traces before the texts are
// compared.
const char *const stdinName = "STDIN";

struct Variant {
  const RunResult *run;
  const char *label;  // as shown in reports
  const char *shortLabel;
};

// A run that did not end by itself cannot be compared.
bool endedBadly(const Variant &v, std::vector<Fault> &faults) {
  RunExpectation e;
  e.label = v.label;
  std::vector<Fault> ending = judgeRun(e, *v.run);
  if (ending.empty()) return false;
  const FaultKind kind = ending[0].kind;
  // Only the first fault is looked at. Other kinds are dropped here, because judgeTraces compares
  // error lines and exit status itself.
  if (kind != FaultKind::NotStarted && kind != FaultKind::TimedOut && kind != FaultKind::Signal)
    return false;
  faults.push_back(std::move(ending[0]));
  return true;
}

}  // namespace

RunExpectation copyExpectation(const std::string &document) {
  RunExpectation e;
  e.label = "-c -d DIR";
  e.wantError = false;
  e.compareOutput = true;
  e.expectedOutput = document;
  e.outputDiffers = "copy differs from the document";
  e.expectedLabel = "document";
  e.outputLabel = "copy";
  return e;
}

std::string withoutUri(const std::string &trace, const std::string &path) {
  // The leading blank keeps a longer attribute name that merely ends in "uri" from matching.
  const std::string attribute = " uri=\"" + path + "\"";
  const std::string next = " byte=\"";
  std::string out;
  size_t from = 0;
  for (size_t at = trace.find(attribute); at != std::string::npos;
       at = trace.find(attribute, at + 1)) {
    // from stays where it is, so the attribute that is passed over gets copied with the next
    // stretch.
    if (trace.compare(at + attribute.size(), next.size(), next) != 0) continue;
    out.append(trace, from, at - from);
    from = at + attribute.size();
  }
  out.append(trace, from, std::string::npos);
  return out;
}

std::string asStandardInput(const std::string &out, const std::string &path) {
  const std::string prefix = path + ":";
  std::string result;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    // end lies just past the newline, so the newline is copied with its line; a last line without
    // one ends at the end of the text.
    end = end == std::string::npos ? out.size() : end + 1;
    if (out.compare(pos, prefix.size(), prefix) == 0) {
      result += stdinName;
      result += ':';
      result.append(out, pos + prefix.size(), end - pos - prefix.size());
    } else {
      result.append(out, pos, end - pos);
    }
    pos = end;
  }
  return result;
}

// All three pointers in runs must be set, as they are followed without a test.
std::vector<Fault> judgeTraces(const std::string &path, const TraceRuns &runs) {
  const Variant reference = {runs.standardInput, "-m -d DIR < FILE", "stdin"};
  const Variant others[] = {{runs.mapped, "-m -d DIR FILE", "mapped"},
                            {runs.streamed, "-m -r -d DIR FILE", "-r"}};
  std::vector<Fault> faults;
  bool comparable = !endedBadly(reference, faults);
  // endedBadly stands before the && so that it runs for both variants and records each bad ending,
  // even after one has failed.
  for (const Variant &v : others) comparable = !endedBadly(v, faults) && comparable;
  if (!comparable) return faults;

  const RunResult &ref = *reference.run;
  for (const Variant &v : others) {
    const RunResult &r = *v.run;
    const std::string head = std::string("dovan ") + v.label + " and dovan " + reference.label;
    const std::string lines = asStandardInput(r.out, path);
    // The tests form a chain, so a variant gets at most one fault here and the earliest difference
    // hides later ones.
    if (lines != ref.out) {
      faults.push_back(
          {FaultKind::ErrorLinesDiffer,
           head + " print different error lines (file name as STDIN): " +
               describeDifference(ref.out, lines, reference.shortLabel, v.shortLabel)});
    } else if (r.exitStatus != ref.exitStatus) {
      faults.push_back({FaultKind::ExitStatus, head + " end with status " +
                                                   std::to_string(r.exitStatus) + " and " +
                                                   std::to_string(ref.exitStatus)});
    } else if (r.exitStatus == 0 && (!r.outputWritten || !ref.outputWritten)) {
      faults.push_back({FaultKind::NoOutput,
                        head + ": " + (r.outputWritten ? reference.shortLabel : v.shortLabel) +
                            " wrote no trace"});
    } else if (r.exitStatus == 0) {
      // Traces are compared only after status 0; runs that fail alike, with the same lines and
      // status, give no fault.
      const std::string trace = withoutUri(r.output, path);
      if (trace != ref.output)
        faults.push_back(
            {FaultKind::TraceDiffers,
             head + " write different traces (uri attributes taken out): " +
                 describeDifference(ref.output, trace, reference.shortLabel, v.shortLabel)});
    }
  }
  return faults;
}

}  // namespace conformance
