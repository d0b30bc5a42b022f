// xmlconf_runner: runs the built dovan on every applicable case of the W3C
// XML Conformance Test Suite and checks the results against the
// known-failures list. Each case goes through the verdict check (error
// lines, canonical output), the trace check (the same trace mapped,
// streamed and from standard input) and, for a UTF-8 "valid" or "invalid"
// document, the copy check (dovan -c gives the document back unchanged).
//
// usage: xmlconf_runner --dovan PATH --suite DIR [--known FILE] [--jobs N]
//                       [--timeout SECONDS] [--work DIR] [--only ID,...]
//                       [--print-known-failures]
//
// DIR is the suite's xmlconf/ directory (the one holding xmlconf.xml); the
// environment setting VIREL_XMLCONF_DIR, when set, takes its place. With
// --print-known-failures the report goes to standard error and a fresh
// known-failures list for the current failures to standard output.
//
// Exit status: 0 when every failing check is listed and every listed check
// fails, 1 otherwise, 2 for a usage error or an unreadable catalogue or list.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalogue.h"
#include "identity.h"
#include "known_failures.h"
#include "plan.h"
#include "report.h"
#include "runs.h"
#include "verdict.h"

namespace {

using namespace conformance;

// Drives the whole check, from the command line to the exit status. main reads the options, the
// known failures and the catalogue, lets makePlan turn the cases into requests, has runAll carry
// them all out, and only then judges. A planned case refers to its runs by index, and that index
// selects both the RunResult and, for the verdict and copy checks, the expectation, so these lists
// must keep the same order. The judged results feed the report first and then the comparison with
// the known-failures list.
constexpr int maxDefaultJobs = 8;

struct Options {
  std::string dovan;
  std::string suiteDir;
  std::string knownPath;
  std::string workDir;
  std::set<std::string> only;
  // 0 stands for "not given"; parseOptions replaces it with a number taken from the machine's
  // cores.
  int jobs = 0;
  double timeoutSeconds = 30;
  bool printKnownFailures = false;
};

[[noreturn]] void usage(const char *message) {
  std::cerr << "xmlconf_runner: " << message << "\n"
            << "usage: xmlconf_runner --dovan PATH --suite DIR [--known FILE] [--jobs N]\n"
            << "                      [--timeout SECONDS] [--work DIR] [--only ID,...]\n"
            << "                      [--print-known-failures]\n";
  // std::exit does not destroy the local objects of its callers. That does no harm here, since
  // usage is called only from parseOptions, before main has made a scratch directory.
  std::exit(2);
}

Options parseOptions(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument and moves i onto it, so the loop's own ++i then steps past it. The
    // value is taken as it stands, even when it begins with "--".
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage(("missing value after " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--dovan") {
      o.dovan = value();
    } else if (arg == "--suite") {
      o.suiteDir = value();
    } else if (arg == "--known") {
      o.knownPath = value();
    } else if (arg == "--work") {
      o.workDir = value();
    } else if (arg == "--jobs") {
      // atoi gives 0 for text that does not start with a number, so such a value is caught by the
      // same test as 0 and negative numbers. atof below works the same way for the timeout.
      o.jobs = std::atoi(value().c_str());
      if (o.jobs < 1) usage("--jobs needs a positive number");
    } else if (arg == "--timeout") {
      o.timeoutSeconds = std::atof(value().c_str());
      if (o.timeoutSeconds <= 0) usage("--timeout needs a positive number of seconds");
    } else if (arg == "--only") {
      std::istringstream ids(value());
      std::string id;
      // Empty pieces are dropped and the set removes duplicates: "a,,b,a" selects a and b.
      while (std::getline(ids, id, ','))
        if (!id.empty()) o.only.insert(id);
    } else if (arg == "--print-known-failures") {
      o.printKnownFailures = true;
    } else {
      usage(("unknown argument " + arg).c_str());
    }
  }
  // Must come before the test for a missing suite, so that the environment setting alone is
  // enough. An empty setting leaves --suite in force.
  if (const char *dir = std::getenv("VIREL_XMLCONF_DIR"); dir && *dir) o.suiteDir = dir;
  if (o.dovan.empty()) usage("--dovan is required");
  if (o.suiteDir.empty()) usage("--suite (or VIREL_XMLCONF_DIR) is required");
  if (o.jobs == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may return 0 when the number is unknown, which the clamp raises to 1;
    // 16 cores give 8 jobs. A number given with --jobs is not capped.
    o.jobs = std::clamp(static_cast<int>(cores), 1, maxDefaultJobs);
  }
  return o;
}

bool loadKnown(const std::string &path, KnownFailures &known, std::string &error) {
  // Having no list is not an error: known stays empty, so it excuses no failure.
  if (path.empty()) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parseKnownFailures(text, path, known, error);
}

// A scratch directory that is removed at the end unless the caller named it.
struct WorkDir {
  std::string path;
  // Set only once mkdtemp has made the directory, so a directory named with --work is never
  // deleted.
  bool owned = false;
  ~WorkDir() {
    // The overload with an error code reports a failed removal without throwing, as an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    if (owned) std::filesystem::remove_all(path, ignored);
  }
};

bool prepareWorkDir(const std::string &wanted, WorkDir &work) {
  if (!wanted.empty()) {
    std::error_code ec;
    // A directory that already exists is no error here, so the same --work directory can be used
    // again.
    std::filesystem::create_directories(wanted, ec);
    work.path = wanted;
    return !ec;
  }
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/xmlconf-XXXXXX";
  // mkdtemp replaces the six X characters in place, so it needs the string's own buffer, and
  // pattern holds the real path afterwards.
  if (!mkdtemp(pattern.data())) return false;
  work.path = pattern;
  work.owned = true;
  return true;
}

bool endsBadly(FaultKind kind) {
  return kind == FaultKind::TimedOut || kind == FaultKind::Signal;
}

// Error lines, canonical output: the runs of PlannedCase::runs.
void judgeVerdict(const PlannedCase &planned, const Plan &plan, const std::vector<RunResult> &runs,
                  CheckResult &result) {
  // Stays true only while each fault found is a difference in output. A fault in the plan itself
  // clears it too.
  bool allOutput = true;
  if (!planned.planFault.empty()) {
    result.faults.push_back(planned.planFault);
    allOutput = false;
  }
  for (const PlannedRun &run : planned.runs) {
    const RunResult &r = runs[run.request];
    const std::vector<Fault> faults = judgeRun(plan.expectations[run.request], r);
    if (faults.empty()) continue;
    (run.namespaces ? result.traits.namespaceRunFailed : result.traits.plainRunFailed) = true;
    // Keeps the message of the first failing run that has one; a failing run without a message
    // leaves the place free for a later run.
    if (result.traits.firstMessage.empty()) result.traits.firstMessage = firstErrorMessage(r.out);
    for (const Fault &f : faults) {
      if (endsBadly(f.kind)) result.traits.crashed = true;
      if (f.kind != FaultKind::OutputDiffers) allOutput = false;
      result.faults.push_back(f.text);
    }
  }
  result.passed = result.faults.empty();
  // Needs the test for failure as well, because allOutput is also true when there are no faults at
  // all.
  result.traits.onlyOutputDiffers = !result.passed && allOutput;
}

void judgeCopy(const PlannedCase &planned, const Plan &plan, const std::vector<RunResult> &runs,
               CheckResult &result) {
  // The index may be used only when the plan marks the copy as Checked, which judgeAll tests
  // before calling.
  const RunResult &r = runs[planned.copyRequest];
  for (const Fault &f : judgeRun(plan.expectations[planned.copyRequest], r)) {
    if (endsBadly(f.kind)) result.traits.crashed = true;
    result.faults.push_back(f.text);
  }
  // Unlike in judgeVerdict, the message is taken whether or not the run had a fault.
  result.traits.firstMessage = firstErrorMessage(r.out);
  result.passed = result.faults.empty();
}

void judgeTrace(const PlannedCase &planned, const TestCase &t, const std::vector<RunResult> &runs,
                CheckResult &result) {
  // Holds pointers into runs rather than copies, so it must not outlive that vector; it is used
  // only within this call.
  TraceRuns trace;
  trace.mapped = &runs[planned.trace.mapped];
  trace.streamed = &runs[planned.trace.streamed];
  trace.standardInput = &runs[planned.trace.standardInput];
  for (const Fault &f : judgeTraces(t.path, trace)) {
    if (endsBadly(f.kind)) result.traits.crashed = true;
    if (f.kind == FaultKind::ErrorLinesDiffer) result.traits.errorLinesDiffer = true;
    result.faults.push_back(f.text);
  }
  result.passed = result.faults.empty();
}

std::vector<CaseResult> judgeAll(const Catalogue &catalogue, const Plan &plan,
                                 const std::vector<RunResult> &runs) {
  // Runs parallel to plan.cases: index i means the same case in both, and main relies on this. A
  // case that is not selected keeps its default result, so the indices never shift.
  std::vector<CaseResult> results(plan.cases.size());
  for (size_t i = 0; i < plan.cases.size(); ++i) {
    const PlannedCase &planned = plan.cases[i];
    CaseResult &result = results[i];
    if (!planned.selected) continue;
    // main passes over checks whose made flag is unset, so the flag must be set for each check
    // judged here, passed or not.
    result.check(Check::Verdict).made = true;
    judgeVerdict(planned, plan, runs, result.check(Check::Verdict));
    if (planned.copy == CopyPlan::Checked) {
      result.check(Check::Copy).made = true;
      judgeCopy(planned, plan, runs, result.check(Check::Copy));
    }
    if (planned.traced) {
      result.check(Check::Trace).made = true;
      judgeTrace(planned, catalogue.cases[planned.caseIndex], runs, result.check(Check::Trace));
    }
    result.passed = true;
    // Goes over all checks, so one that was not made takes part with the passed value that
    // CheckResult starts with.
    for (const CheckResult &c : result.checks) result.passed = result.passed && c.passed;
  }
  return results;
}

void printList(std::ostream &out, const char *title, const std::vector<std::string> &ids) {
  // An empty list prints nothing, not even its title.
  if (ids.empty()) return;
  out << title << " (" << ids.size() << "):\n";
  for (const std::string &id : ids) out << "  " << id << "\n";
}

}  // namespace

int main(int argc, char **argv) {
  const Options options = parseOptions(argc, argv);
  std::ostream &report = options.printKnownFailures ? std::cerr : std::cout;

  if (access(options.dovan.c_str(), X_OK) != 0) {
    std::cerr << "xmlconf_runner: " << options.dovan << " is not an executable\n";
    return 2;
  }
  KnownFailures known;
  std::string error;
  if (!loadKnown(options.knownPath, known, error)) {
    std::cerr << "xmlconf_runner: " << error << "\n";
    return 2;
  }
  Catalogue catalogue;
  const std::string mainPath = options.suiteDir + "/xmlconf.xml";
  if (!readCatalogue(mainPath, catalogue, error)) {
    std::cerr << "xmlconf_runner: cannot read the catalogue: " << error << "\n";
    return 2;
  }
  for (const SubCatalogue &part : catalogue.parts)
    if (part.readAsEntity)
      report << "note: " << part.name << " (" << part.path
             << ") is not a document on its own, read as an entity of xmlconf.xml ("
             << part.documentError << ")\n";

  // Declared in main so that its destructor runs on each return below, after the runs and the
  // report are done. The inputs are read first, so a bad list or catalogue ends the program before
  // a directory is made.
  WorkDir work;
  if (!prepareWorkDir(options.workDir, work)) {
    std::cerr << "xmlconf_runner: cannot make a scratch directory\n";
    return 2;
  }
  const Plan plan = makePlan(catalogue, options.only);
  PoolSettings pool;
  pool.jobs = options.jobs;
  pool.timeoutSeconds = options.timeoutSeconds;
  pool.workDir = work.path;
  const std::vector<RunResult> runs = runAll(options.dovan, plan.requests, pool);
  const std::vector<CaseResult> results = judgeAll(catalogue, plan, runs);

  ReportInput input;
  // ReportInput takes addresses, so the catalogue, plan, results and known failures must stay in
  // place until the last print call.
  input.catalogue = &catalogue;
  input.plan = &plan;
  input.results = &results;
  input.known = &known;
  input.suiteDir = options.suiteDir;
  printFailures(report, input);
  report << "\n";
  printGroupTable(report, input);
  printLeftOutCounts(report, input);
  report << "\n";
  printIdentityTable(report, input);

  std::vector<CaseOutcome> outcomes;
  std::vector<CurrentFailure> current;
  size_t passed = 0;
  for (size_t i = 0; i < plan.cases.size(); ++i) {
    if (!plan.cases[i].selected) continue;
    const TestCase &t = catalogue.cases[plan.cases[i].caseIndex];
    passed += results[i].passed ? 1 : 0;
    // The cast needs the values of Check to run from 0 to checkKinds - 1 without gaps.
    for (size_t k = 0; k < checkKinds; ++k) {
      const Check check = static_cast<Check>(k);
      const CheckResult &c = results[i].check(check);
      if (!c.made) continue;
      // Outcomes count checks, while passed counts cases. A case whose verdict passes and whose
      // copy fails adds two outcomes and one current failure, and counts as one failed case.
      outcomes.push_back({t.id, c.passed, check});
      if (!c.passed) current.push_back({t.id, proposeReason(t, c.traits, check), check});
    }
  }
  Reconciliation r = reconcile(known, outcomes);
  if (!options.only.empty()) r.strayEntries.clear();  // a partial run sees only its cases
  report << "known failures: " << known.entries.size() << " listed, " << r.listedFailures
         << " of them failing as listed\n";
  printList(report, "FAILING BUT NOT LISTED in the known-failures list", r.unlistedFailures);
  printList(report, "LISTED BUT PASSING, remove them from the known-failures list", r.listedPasses);
  printList(report,
            "LISTED BUT NOT MADE (no applicable case, or a check that does not apply to it), "
            "remove them from the list",
            r.strayEntries);
  // Counts with the same flag as the loop above, so passed cannot exceed it and the unsigned
  // subtraction below cannot wrap.
  const size_t selected = static_cast<size_t>(std::count_if(
      plan.cases.begin(), plan.cases.end(), [](const PlannedCase &p) { return p.selected; }));
  report << "conformance: " << passed << " passed, " << selected - passed << " failed\n";

  // Ends with 0 even when checks fail, since the purpose of such a run is the list and not the
  // verdict.
  if (options.printKnownFailures) {
    std::cout << freshList(current, known);
    return 0;
  }
  return r.clean() ? 0 : 1;
}
