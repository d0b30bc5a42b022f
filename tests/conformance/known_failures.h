// The list of cases that dovan does not pass yet, one line each:
//   ID area: reason
//   ID check area: reason
// where area names the part of the library that owns the fault and check,
// when given, names the check that the case fails: "copy" or "trace". A
// line without one is about the verdict check (error lines and canonical
// output), as the list was before the other checks came. A case failing
// several checks has one line per check. The list may only shrink: a check
// that fails without being listed, and a listed one that passes, both fail
// the run.
#ifndef CONFORMANCE_KNOWN_FAILURES_H
#define CONFORMANCE_KNOWN_FAILURES_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "catalogue.h"

namespace conformance {

// The checks that every applicable case goes through, where they apply.
enum class Check {
  Verdict,  // error line or none as the case's type says; canonical output
  Copy,     // dovan -c gives a UTF-8 "valid" or "invalid" document back
  Trace,    // the trace is the same mapped, streamed and from standard input
};
constexpr size_t checkKinds = 3;

// "verdict", "copy", "trace".
const char *checkName(Check check);

struct KnownFailure {
  std::string id;
  Check check = Check::Verdict;
  std::string area;
  std::string reason;  // "area: text" as written
};

struct KnownFailures {
  std::vector<KnownFailure> entries;
  std::map<std::pair<std::string, Check>, size_t> byCase;  // index into entries

  const KnownFailure *find(const std::string &id, Check check = Check::Verdict) const {
    auto it = byCase.find({id, check});
    return it == byCase.end() ? nullptr : &entries[it->second];
  }
};

// A case and check as the list and the reports write them: the id alone for
// the verdict check, else the id and the check's name.
std::string listedName(const std::string &id, Check check);

// The owning areas: internal and external DTD, entities and attribute
// defaults; namespace processing; the canonical writer; non-UTF-8
// encodings; plain well-formedness faults of the parser; and cases where
// the suite itself is wrong, which may stay on the list.
extern const char *const knownAreas[6];

// Parses the list; name is used in messages. Blank lines and lines starting
// with '#' are skipped.
bool parseKnownFailures(const std::string &text, const std::string &name, KnownFailures &list,
                        std::string &error);

// The outcome of one check of an applicable case, as the reconciliation
// needs it; only checks that apply to the case have one.
struct CaseOutcome {
  std::string id;
  bool passed = false;
  Check check = Check::Verdict;
};

// The names below are listedName()s.
struct Reconciliation {
  std::vector<std::string> unlistedFailures;  // fail, not on the list
  std::vector<std::string> listedPasses;      // on the list, pass now
  std::vector<std::string> strayEntries;      // on the list, not a check that was run
  size_t listedFailures = 0;                  // fail, on the list

  bool clean() const {
    return unlistedFailures.empty() && listedPasses.empty() && strayEntries.empty();
  }
};

Reconciliation reconcile(const KnownFailures &list, const std::vector<CaseOutcome> &outcomes);

// What went wrong in a failing check, for proposing a reason.
struct FailureTraits {
  bool plainRunFailed = false;
  bool namespaceRunFailed = false;
  bool onlyOutputDiffers = false;  // every fault is a differing output
  bool crashed = false;            // a signal or a time-out
  bool errorLinesDiffer = false;   // trace check: the runs disagree on the error lines
  std::string firstMessage;        // the message of dovan's first error line, if any
};

// The message of the first error line of dovan's standard output (the text
// after name:line:column: ), or empty.
std::string firstErrorMessage(const std::string &out);

// A proposed "area: text" for a failing check not yet on the list; a
// starting point that a developer checks when the list is regenerated.
std::string proposeReason(const TestCase &t, const FailureTraits &traits,
                          Check check = Check::Verdict);

// The whole file for the given failures (in the given order): kept reasons
// for checks already listed, proposed ones for the others.
struct CurrentFailure {
  std::string id;
  std::string proposedReason;
  Check check = Check::Verdict;
};
std::string freshList(const std::vector<CurrentFailure> &failures, const KnownFailures &list);

}  // namespace conformance

#endif
