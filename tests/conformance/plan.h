// From catalogue cases to dovan invocations: which runs each applicable case
// gets and what each run must show.
#ifndef CONFORMANCE_PLAN_H
#define CONFORMANCE_PLAN_H

#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "runs.h"
#include "selection.h"
#include "verdict.h"

namespace conformance {

struct PlannedRun {
  size_t request = 0;  // index into Plan::requests and Plan::expectations
  bool namespaces = false;
};

struct PlannedCase {
  size_t caseIndex = 0;  // into Catalogue::cases
  LeftOut leftOut = LeftOut::None;
  bool selected = false;      // applicable, and picked by the run's selection
  bool hasOutput = false;     // the case names an expected output
  std::string outputLeftOut;  // why that output is not compared; empty when it is
  std::string planFault;      // a fault found before running, e.g. a missing output file
  std::vector<PlannedRun> runs;
};

struct Plan {
  std::vector<PlannedCase> cases;  // one per catalogue case, in catalogue order
  std::vector<RunRequest> requests;
  std::vector<RunExpectation> expectations;
};

// only, when not empty, restricts the applicable cases to those ids.
Plan makePlan(const Catalogue &catalogue, const std::set<std::string> &only);

}  // namespace conformance

#endif
