// Planning the runs. Every applicable case is run with external entities and
// parameter entities read (-p); a namespace case is run again with -n. The
// canonical output is compared in the plain run, since the namespace form
// of the writer replaces the document's prefixes with generated ones.
//
// The identity checks read no external entities: copy mode would write an
// entity's text into the copy, and a document from standard input has no
// base to find its entities by.
#include "plan.h"

#include <fstream>
#include <iterator>

#include "identity.h"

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

size_t addRequest(Plan &plan, RunRequest request, RunExpectation expectation) {
  plan.requests.push_back(std::move(request));
  plan.expectations.push_back(std::move(expectation));
  return plan.requests.size() - 1;
}

RunRequest identityRequest(const TestCase &t, std::vector<std::string> options,
                           bool fromStandardInput = false) {
  RunRequest request;
  request.options = std::move(options);
  request.file = t.path;
  request.writeOutput = true;
  request.fromStandardInput = fromStandardInput;
  return request;
}

RunExpectation labelled(const char *label) {
  RunExpectation e;
  e.label = label;
  return e;
}

void addCopyRun(Plan &plan, PlannedCase &planned, const TestCase &t, const std::string &document) {
  if (t.type != "valid" && t.type != "invalid") return;
  const EncodingGuess guess = guessEncoding(document);
  planned.encodingWhy = guess.why;
  if (guess.encoding == DocumentEncoding::Other) {
    planned.copy = CopyPlan::NotUtf8;
  } else if (guess.encoding == DocumentEncoding::InDoubt) {
    planned.copy = CopyPlan::InDoubt;
  } else {
    planned.copy = CopyPlan::Checked;
    planned.copyRequest = addRequest(plan, identityRequest(t, {"-c"}), copyExpectation(document));
  }
}

void addTraceRuns(Plan &plan, PlannedCase &planned, const TestCase &t) {
  planned.traced = true;
  planned.trace.mapped = addRequest(plan, identityRequest(t, {"-m"}), labelled("-m -d DIR FILE"));
  planned.trace.streamed =
      addRequest(plan, identityRequest(t, {"-m", "-r"}), labelled("-m -r -d DIR FILE"));
  planned.trace.standardInput =
      addRequest(plan, identityRequest(t, {"-m"}, true), labelled("-m -d DIR < FILE"));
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
      const bool readable = readBytes(t.path, document);
      if (!readable) planned.planFault = "case file " + t.path + " cannot be read";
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
      if (readable) {
        addCopyRun(plan, planned, t, document);
        addTraceRuns(plan, planned, t);
      }
    }
    plan.cases.push_back(std::move(planned));
  }
  return plan;
}

}  // namespace conformance
