// Reading, checking and regenerating the known-failures list.
#include "known_failures.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

namespace conformance {

// Reads the known-failures list, holds it against the outcomes of a run and writes a new list.
// parseKnownFailures fills the entries and the byCase index, through which reconcile and freshList
// look up a case and check. For a new list, proposeReason builds an "area: text" from the traits
// of a failure and the test case, and freshList uses it only where the old list has no reason.
// What freshList writes has the line format that parseKnownFailures reads.
const char *const knownAreas[6] = {"dtd", "namespaces", "writer", "encoding", "core", "suite"};

namespace {

// The limit counts the three dots: a description of 80 bytes is cut to 67 and "..." is added. The
// brackets around it come on top.
constexpr size_t descriptionInReason = 70;

// Each line has to start with "#", or parseKnownFailures would take it for an entry when the list
// is read back.
const char *const listHeader =
    "# Conformance cases that dovan does not pass yet, one a line:\n"
    "#   ID area: reason        for the verdict check (error lines, canonical output)\n"
    "#   ID copy area: reason   for the copy check (dovan -c gives the document back)\n"
    "#   ID trace area: reason  for the trace check (mapped, -r and standard input agree)\n"
    "# area is the owner of the fault: dtd (internal and external DTD, entities,\n"
    "# attribute defaults), namespaces, writer (canonical output), encoding\n"
    "# (non-UTF-8 encodings), core (plain well-formedness faults of the parser),\n"
    "# or suite, for a case where the suite itself is wrong (the reason says why).\n"
    "# The conformance run fails for a failing check that is not listed and for a\n"
    "# listed check that passes. Regenerate with xmlconf_runner --print-known-failures,\n"
    "# which keeps the reasons written here: send its output to a new file, then move\n"
    "# that over this one.\n";

// Casts the numbers below checkKinds to Check, so the enumerators must run from 0 without gaps and
// checkKinds must grow with them. check is left alone when nothing matches, which is also the case
// for the word "verdict".
bool checkNamed(const std::string &name, Check &check) {
  for (size_t k = 0; k < checkKinds; ++k) {
    // The verdict check is the one without a name in the list.
    if (k != static_cast<size_t>(Check::Verdict) && name == checkName(static_cast<Check>(k))) {
      check = static_cast<Check>(k);
      return true;
    }
  }
  return false;
}

// An area that proposeReason can give must be in knownAreas too, or a regenerated list could not
// be parsed.
bool isKnownArea(const std::string &area) {
  return std::find_if(std::begin(knownAreas), std::end(knownAreas),
                      [&](const char *a) { return area == a; }) != std::end(knownAreas);
}

std::string trimmed(const std::string &text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

// Only text is put in lower case, so word must be given that way. It is found inside longer words
// as well, which lets "entit" match both "Entity" and "entities".
bool containsWord(const std::string &text, const std::string &word) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

// SECTIONS name the Recommendation's sections, e.g. "2.8 [28]" or
// "4.3.3 [4,84]"; true when one of them lies under the given prefix.
bool inSection(const std::string &sections, const std::string &prefix) {
  std::istringstream in(sections);
  std::string token;
  while (in >> token) {
    // The character after the prefix must end the number or go on with "." or ",": "3.2" takes
    // "3.2.1" but not "3.21". A bracketed part such as "[28]" is a token of its own and does not
    // match a section prefix.
    if (token.compare(0, prefix.size(), prefix) == 0 &&
        (token.size() == prefix.size() || token[prefix.size()] == '.' ||
         token[prefix.size()] == ','))
      return true;
  }
  return false;
}

std::string withDescription(std::string reason, const TestCase &t) {
  std::string description = t.description;
  if (description.size() > descriptionInReason)
    description = description.substr(0, descriptionInReason - 3) + "...";
  if (!description.empty()) reason += " (" + description + ")";
  return reason;
}

// The copy check is the writer's unless the parser fails the document; the
// trace check compares the parser's events and positions across readings.
std::string proposeIdentityReason(const FailureTraits &traits, Check check) {
  // Any check but Copy is worded as the trace check, so a new kind of check needs its own branch
  // here.
  const std::string mode = check == Check::Copy ? "copy mode" : "trace mode";
  if (traits.crashed) return "core: dovan crashes or hangs in " + mode;
  if (check == Check::Copy)
    return traits.firstMessage.empty()
               ? "writer: copy differs from the document"
               : "core: false error \"" + traits.firstMessage + "\" in copy mode";
  return traits.errorLinesDiffer
             ? "core: error lines differ between mapped, streamed and standard input"
             : "core: traces differ between mapped, streamed and standard input";
}

}  // namespace

bool parseKnownFailures(const std::string &text, const std::string &name, KnownFailures &list,
                        std::string &error) {
  // The old content is dropped first. After a failure list holds the entries before the bad line,
  // so the result must be tested before it is used.
  list = KnownFailures();
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Counted before blank lines and comments are skipped, so that messages give the line's place
    // in the file.
    ++number;
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    const std::string where = name + ":" + std::to_string(number) + ": ";
    const size_t space = content.find_first_of(" \t");
    // The search starts at the first blank, which lets an ID hold a colon itself.
    const size_t colon = content.find(':', space == std::string::npos ? 0 : space);
    if (space == std::string::npos || colon == std::string::npos) {
      error = where + "expected \"ID area: reason\"";
      return false;
    }
    KnownFailure entry;
    entry.id = content.substr(0, space);
    // The reason keeps its area. For "x-01 copy writer: cut short" it is first "copy writer: cut
    // short", and before is "copy writer"; the step below takes "copy" off both, leaving "writer:
    // cut short" and "writer".
    entry.reason = trimmed(content.substr(space));
    std::string before = trimmed(content.substr(space, colon - space));
    // "check area" or "area" before the colon.
    const size_t gap = before.find_first_of(" \t");
    if (gap != std::string::npos) {
      const std::string check = before.substr(0, gap);
      if (!checkNamed(check, entry.check)) {
        error = where + "unknown check \"" + check + "\" (copy or trace, or none)";
        return false;
      }
      before = trimmed(before.substr(gap));
      // Without this the check's name would appear twice when freshList writes the entry, since
      // listedName already adds it.
      entry.reason = trimmed(entry.reason.substr(check.size()));
    }
    entry.area = before;
    if (!isKnownArea(entry.area)) {
      error = where + "unknown area \"" + entry.area + "\"";
      return false;
    }
    // entry.reason cannot serve for this test, as it holds the area and the colon even when no
    // text follows.
    if (trimmed(content.substr(colon + 1)).empty()) {
      error = where + "no reason given for " + entry.id;
      return false;
    }
    // The key is the pair of ID and check, so one case may have a line for each check.
    if (list.byCase.count({entry.id, entry.check})) {
      error = where + listedName(entry.id, entry.check) + " is listed twice";
      return false;
    }
    // The size before push_back is the index of the new entry. An index stays right when the
    // vector moves its entries to grow, where a pointer would not.
    list.byCase[{entry.id, entry.check}] = list.entries.size();
    list.entries.push_back(entry);
  }
  return true;
}

const char *checkName(Check check) {
  switch (check) {
    case Check::Verdict:
      return "verdict";
    case Check::Copy:
      return "copy";
    case Check::Trace:
      return "trace";
  }
  return "?";
}

std::string listedName(const std::string &id, Check check) {
  return check == Check::Verdict ? id : id + " " + checkName(check);
}

Reconciliation reconcile(const KnownFailures &list, const std::vector<CaseOutcome> &outcomes) {
  Reconciliation r;
  std::set<std::pair<std::string, Check>> run;
  for (const CaseOutcome &o : outcomes) {
    // Passed and failed outcomes both go in, so an entry is stray only if its check did not run at
    // all.
    run.insert({o.id, o.check});
    const bool listed = list.find(o.id, o.check) != nullptr;
    if (!o.passed && !listed) r.unlistedFailures.push_back(listedName(o.id, o.check));
    // Listed failures are counted without their names, and they do not make clean() false.
    if (!o.passed && listed) ++r.listedFailures;
    if (o.passed && listed) r.listedPasses.push_back(listedName(o.id, o.check));
  }
  for (const KnownFailure &entry : list.entries)
    if (!run.count({entry.id, entry.check}))
      r.strayEntries.push_back(listedName(entry.id, entry.check));
  return r;
}

std::string proposeReason(const TestCase &t, const FailureTraits &traits, Check check) {
  if (check != Check::Verdict) return withDescription(proposeIdentityReason(traits, check), t);
  const bool wantedError = t.type == "not-wf";
  // A "not-wf" case gives "error not detected" whatever the first message says; the message is
  // quoted only when no error was wanted.
  const std::string what = wantedError || traits.firstMessage.empty()
                               ? (wantedError ? "error not detected" : "false error reported")
                               : "false error \"" + traits.firstMessage + "\"";
  std::string area;
  std::string text;
  // The order of the branches matters, as several can fit one failure. A crash goes first, since
  // it says more than any section number.
  if (traits.crashed) {
    area = "core";
    text = "dovan crashes or hangs";
  } else if (traits.namespaceRunFailed && !traits.plainRunFailed) {
    // The plain run passed, so the fault shows up only with namespace processing on.
    area = "namespaces";
    text = wantedError ? "namespace error not detected" : "false namespace error reported";
  } else if (traits.onlyOutputDiffers) {
    area = "writer";
    text = "canonical output differs";
  } else if (inSection(t.sections, "4.3.3") || inSection(t.sections, "4.3.1") ||
             containsWord(t.description, "encoding") ||
             containsWord(traits.firstMessage, "encoding")) {
    // This has to come before the dtd branch, whose prefix "4" would take sections 4.3.1 and 4.3.3
    // as well.
    area = "encoding";
    text = what;
  } else if (t.entitiesOrDefault() != "none" || inSection(t.sections, "2.8") ||
             inSection(t.sections, "3.2") || inSection(t.sections, "3.3") ||
             inSection(t.sections, "3.4") || inSection(t.sections, "4") ||
             containsWord(t.description, "entit") || containsWord(t.description, "dtd")) {
    area = "dtd";
    text = what;
  } else {
    area = "core";
    text = what;
  }
  return withDescription(area + ": " + text, t);
}

std::string firstErrorMessage(const std::string &out) {
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    // name:line:column: message; the name may itself hold colons, so the
    // message begins after the last ": " that follows two numbers.
    for (size_t sep = line.find(": "); sep != std::string::npos; sep = line.find(": ", sep + 1)) {
      // In "a.xml:12:5: bad name: x" sep is 10, colon2 is 8 and colon1 is 5, which gives row "12",
      // column "5" and the message "bad name: x". For sep 0 the subtraction wraps round, and the
      // next line throws that result away.
      size_t colon2 = line.rfind(':', sep - 1);
      if (sep == 0 || colon2 == std::string::npos || colon2 == 0) continue;
      const size_t colon1 = line.rfind(':', colon2 - 1);
      if (colon1 == std::string::npos) continue;
      const std::string column = line.substr(colon2 + 1, sep - colon2 - 1);
      const std::string row = line.substr(colon1 + 1, colon2 - colon1 - 1);
      auto numeric = [](const std::string &s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c)) != 0;
        });
      };
      // The first separator that fits wins, so a later ": " stays part of the message. A line with
      // an empty name is passed over.
      if (colon1 > 0 && numeric(row) && numeric(column)) return line.substr(sep + 2);
    }
    // Without a last newline this goes one past the size, which still ends the loop.
    pos = end + 1;
  }
  return "";
}

std::string freshList(const std::vector<CurrentFailure> &failures, const KnownFailures &list) {
  std::string out = listHeader;
  for (const CurrentFailure &f : failures) {
    // A reason already on the list wins over the proposed one, so wording edited by hand survives.
    // Entries whose check is not among failures drop out.
    const KnownFailure *kept = list.find(f.id, f.check);
    out += listedName(f.id, f.check) + " " + (kept ? kept->reason : f.proposedReason) + "\n";
  }
  return out;
}

}  // namespace conformance
