// The conformance report: a table per group of the suite, then every
// failing case with what was expected and what dovan printed.
#ifndef CONFORMANCE_REPORT_H
#define CONFORMANCE_REPORT_H

#include <ostream>
#include <string>
#include <vector>

#include "catalogue.h"
#include "known_failures.h"
#include "plan.h"

namespace conformance {

// The judged outcome of one case of the plan.
struct CaseResult {
  bool passed = false;
  std::vector<std::string> faults;
  FailureTraits traits;
};

struct ReportInput {
  const Catalogue *catalogue = nullptr;
  const Plan *plan = nullptr;
  const std::vector<CaseResult> *results = nullptr;  // one per plan case
  const KnownFailures *known = nullptr;
  std::string suiteDir;  // shown paths are relative to it
};

void printGroupTable(std::ostream &out, const ReportInput &input);
void printFailures(std::ostream &out, const ReportInput &input);
void printLeftOutCounts(std::ostream &out, const ReportInput &input);

}  // namespace conformance

#endif
