// The conformance report: a table per group of the suite, then every
// failing case with what was expected and what dovan printed.
#ifndef CONFORMANCE_REPORT_H
#define CONFORMANCE_REPORT_H

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "known_failures.h"
#include "plan.h"

namespace conformance {

// The judged outcome of one check of a case.
struct CheckResult {
  bool made = false;  // the check applies to the case and was made
  bool passed = true;
  std::vector<std::string> faults;
  FailureTraits traits;
};

// The judged outcome of one case of the plan.
struct CaseResult {
  bool passed = false;  // every check made passed
  std::array<CheckResult, checkKinds> checks;

  CheckResult &check(Check c) { return checks[static_cast<size_t>(c)]; }
  const CheckResult &check(Check c) const { return checks[static_cast<size_t>(c)]; }
};

struct ReportInput {
  const Catalogue *catalogue = nullptr;
  const Plan *plan = nullptr;
  const std::vector<CaseResult> *results = nullptr;  // one per plan case
  const KnownFailures *known = nullptr;
  std::string suiteDir;  // shown paths are relative to it
};

// Cases, passed and failed count a case as passed when it passes every
// check that applies to it.
void printGroupTable(std::ostream &out, const ReportInput &input);
// The copy and trace checks per group.
void printIdentityTable(std::ostream &out, const ReportInput &input);
void printFailures(std::ostream &out, const ReportInput &input);
void printLeftOutCounts(std::ostream &out, const ReportInput &input);

}  // namespace conformance

#endif
