// From catalogue cases to dovan invocations: which runs each applicable case
// gets and what each run must show.
#ifndef CONFORMANCE_PLAN_H
#define CONFORMANCE_PLAN_H

#include <array>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "document_encoding.h"
#include "runs.h"
#include "selection.h"
#include "verdict.h"

namespace conformance {

struct PlannedRun {
  size_t request = 0;  // index into Plan::requests and Plan::expectations
  bool namespaces = false;
};

// Whether the copy check applies to a selected case.
enum class CopyPlan {
  NotApplicable,  // a "not-wf" case, or one whose file cannot be read
  Checked,
  NotUtf8,  // left out: the document is in another encoding
  InDoubt,  // left out: its first bytes do not tell
};

// The three runs of the trace check, in Plan::requests.
struct TraceRequests {
  size_t mapped = 0;
  size_t streamed = 0;
  size_t standardInput = 0;
};

struct PlannedCase {
  size_t caseIndex = 0;  // into Catalogue::cases
  LeftOut leftOut = LeftOut::None;
  bool selected = false;         // applicable, and picked by the run's selection
  bool hasOutput = false;        // the case names an expected output
  std::string outputLeftOut;     // why that output is not compared; empty when it is
  std::string planFault;         // a fault found before running, e.g. a missing output file
  std::vector<PlannedRun> runs;  // the runs of the verdict check

  CopyPlan copy = CopyPlan::NotApplicable;
  std::string encodingWhy;  // what the document's first bytes told
  size_t copyRequest = 0;   // with CopyPlan::Checked
  bool traced = false;      // every selected case with a readable file
  TraceRequests trace;
};

struct Plan {
  std::vector<PlannedCase> cases;  // one per catalogue case, in catalogue order
  std::vector<RunRequest> requests;
  std::vector<RunExpectation> expectations;
};

// only, when not empty, restricts the applicable cases to those ids. Every
// selected case gets the runs of the verdict check, those of the trace
// check, and the copy run when the copy check applies.
Plan makePlan(const Catalogue &catalogue, const std::set<std::string> &only);

}  // namespace conformance

#endif
