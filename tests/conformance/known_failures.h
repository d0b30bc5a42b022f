// The list of cases that dovan does not pass yet, one line each:
//   ID area: reason
// where area names the part of the library that owns the fault. The list may
// only shrink: a case that fails without being listed, and a listed case that
// passes, both fail the run.
#ifndef CONFORMANCE_KNOWN_FAILURES_H
#define CONFORMANCE_KNOWN_FAILURES_H

#include <map>
#include <string>
#include <vector>

#include "catalogue.h"

namespace conformance {

struct KnownFailure {
  std::string id;
  std::string area;
  std::string reason;  // "area: text" as written
};

struct KnownFailures {
  std::vector<KnownFailure> entries;
  std::map<std::string, size_t> byId;  // index into entries

  const KnownFailure *find(const std::string &id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &entries[it->second];
  }
};

// The owning areas: internal and external DTD, entities and attribute
// defaults; namespace processing; the canonical writer; non-UTF-8
// encodings; plain well-formedness faults of the parser; and cases where
// the suite itself is wrong, which may stay on the list.
extern const char *const knownAreas[6];

// Parses the list; name is used in messages. Blank lines and lines starting
// with '#' are skipped.
bool parseKnownFailures(const std::string &text, const std::string &name, KnownFailures &list,
                        std::string &error);

// The outcome of one applicable case, as the reconciliation needs it.
struct CaseOutcome {
  std::string id;
  bool passed = false;
};

struct Reconciliation {
  std::vector<std::string> unlistedFailures;  // fail, not on the list
  std::vector<std::string> listedPasses;      // on the list, pass now
  std::vector<std::string> strayEntries;      // on the list, not an applicable case
  size_t listedFailures = 0;                  // fail, on the list

  bool clean() const {
    return unlistedFailures.empty() && listedPasses.empty() && strayEntries.empty();
  }
};

Reconciliation reconcile(const KnownFailures &list, const std::vector<CaseOutcome> &outcomes);

// What went wrong in a failing case, for proposing a reason.
struct FailureTraits {
  bool plainRunFailed = false;
  bool namespaceRunFailed = false;
  bool onlyOutputDiffers = false;  // every fault is a differing output
  bool crashed = false;            // a signal or a time-out
  std::string firstMessage;        // the message of dovan's first error line, if any
};

// The message of the first error line of dovan's standard output (the text
// after name:line:column: ), or empty.
std::string firstErrorMessage(const std::string &out);

// A proposed "area: text" for a case not yet on the list; a starting point
// that a developer checks when the list is regenerated.
std::string proposeReason(const TestCase &t, const FailureTraits &traits);

// The whole file for the given failures (in the given order): kept reasons
// for cases already listed, proposed ones for the others.
struct CurrentFailure {
  std::string id;
  std::string proposedReason;
};
std::string freshList(const std::vector<CurrentFailure> &failures, const KnownFailures &list);

}  // namespace conformance

#endif
