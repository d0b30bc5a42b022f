// Planning the runs. Every applicable case is run with external entities and
// parameter entities read (-p); a namespace case is run again with -n. The
// canonical output is compared in the plain run, since the namespace form
// of the writer replaces the document's prefixes with generated ones.
#include "plan.h"

#include <fstream>
#include <iterator>

namespace conformance {

namespace {

bool readBytes(const std::string &path, std::string &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

void addRun(Plan &plan, PlannedCase &planned, const TestCase &t, bool namespaces,
            const std::string *expectedOutput) {
  RunRequest request;
  if (namespaces) request.options.push_back("-n");
  request.options.push_back("-p");
  request.file = t.path;
  request.writeOutput = expectedOutput != nullptr;

  RunExpectation expectation;
  expectation.label = namespaces ? "-n -p" : (request.writeOutput ? "-p -d DIR" : "-p");
  expectation.wantError = t.type == "not-wf";
  expectation.compareOutput = request.writeOutput;
  if (expectedOutput) expectation.expectedOutput = *expectedOutput;

  planned.runs.push_back({plan.requests.size(), namespaces});
  plan.requests.push_back(std::move(request));
  plan.expectations.push_back(std::move(expectation));
}

}  // namespace

Plan makePlan(const Catalogue &catalogue, const std::set<std::string> &only) {
  Plan plan;
  for (size_t i = 0; i < catalogue.cases.size(); ++i) {
    const TestCase &t = catalogue.cases[i];
    PlannedCase planned;
    planned.caseIndex = i;
    planned.leftOut = leftOutReason(t);
    if (planned.leftOut == LeftOut::None && (only.empty() || only.count(t.id))) {
      planned.selected = true;
      // dovan reports a missing file on standard error only, which would
      // pass for a "valid" case; a wrongly resolved URI must not.
      std::string document;
      if (!readBytes(t.path, document))
        planned.planFault = "case file " + t.path + " cannot be read";
      std::string expected;
      bool compare = false;
      planned.hasOutput = !t.outputPath.empty();
      if (planned.hasOutput) {
        if (!readBytes(t.outputPath, expected)) {
          planned.planFault += (planned.planFault.empty() ? "" : "; ") +
                               ("expected output " + t.outputPath + " cannot be read");
        } else {
          planned.outputLeftOut = nonCanonicalReason(expected);
          compare = planned.outputLeftOut.empty();
        }
      }
      if (plainRunIsJudged(t)) addRun(plan, planned, t, false, compare ? &expected : nullptr);
      if (isNamespaceCase(t)) addRun(plan, planned, t, true, nullptr);
    }
    plan.cases.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace conformance
