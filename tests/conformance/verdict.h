// Judging one run of dovan on one case: the error lines it printed, how it
// ended, and the output file it wrote.
#ifndef CONFORMANCE_VERDICT_H
#define CONFORMANCE_VERDICT_H

#include <string>
#include <vector>

#include "catalogue.h"
#include "runs.h"

namespace conformance {

struct RunExpectation {
  std::string label;       // the options, as shown in reports: "-p", "-n -p"
  bool wantError = false;  // "not-wf": at least one error line
  bool compareOutput = false;
  std::string expectedOutput;                              // the bytes to compare with
  std::string outputDiffers = "canonical output differs";  // the fault's words
  std::string expectedLabel = "expected";                  // how the difference names both
  std::string outputLabel = "got";
};

enum class FaultKind {
  NotStarted,
  TimedOut,
  Signal,         // ended by a signal, a crash most likely
  MissedError,    // "not-wf", and no error line
  FalseError,     // "valid" or "invalid", and something on standard output
  ExitStatus,     // nothing printed, yet a status other than 0
  NoOutput,       // no output file written
  OutputDiffers,  // an output file other than the expected one
  // Between the runs of one document that must agree (the trace check):
  ErrorLinesDiffer,  // different error lines
  TraceDiffers,      // different traces
};

struct Fault {
  FaultKind kind;
  std::string text;  // what was expected and what dovan printed
};

// Empty when the run meets the expectation.
std::vector<Fault> judgeRun(const RunExpectation &expectation, const RunResult &run);

// Whether standard output holds an error line: name:line:column: message.
bool hasErrorLine(const std::string &out);

// The first difference of two byte strings, with a little context of both,
// each shown after its label.
std::string describeDifference(const std::string &expected, const std::string &actual,
                               const std::string &expectedLabel = "expected",
                               const std::string &actualLabel = "got");

}  // namespace conformance

#endif
