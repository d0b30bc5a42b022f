// The identity checks: copy mode gives a UTF-8 document back byte for byte,
// and the event trace of a document does not depend on whether dovan maps
// the file, streams it (-r) or reads it from standard input.
#ifndef CONFORMANCE_IDENTITY_H
#define CONFORMANCE_IDENTITY_H

#include <string>
#include <vector>

#include "runs.h"
#include "verdict.h"

namespace conformance {

// What a copy run (dovan -c -d DIR file) must show: no error line, status
// 0, and an output file holding exactly the document's bytes.
RunExpectation copyExpectation(const std::string &document);

// The trace without the uri="path" attribute that every location of the
// named document carries. Only the attribute as the location writes it is
// taken out (right before its byte attribute), so a uri of any other base
// stays and shows up as a difference.
std::string withoutUri(const std::string &trace, const std::string &path);

// dovan's standard output with every line that begins with "path:" made to
// begin with "STDIN:", the name that error lines give standard input.
std::string asStandardInput(const std::string &out, const std::string &path);

// The three trace runs of one document.
struct TraceRuns {
  const RunResult *mapped = nullptr;         // dovan -m -d DIR path
  const RunResult *streamed = nullptr;       // dovan -m -r -d DIR path
  const RunResult *standardInput = nullptr;  // dovan -m -d DIR < path
};

// Faults of the trace check; empty when the mapped and streamed runs print
// the same error lines as the run from standard input (up to the name),
// end with the same status and, when they succeed, write the same trace
// once their uri attributes are taken out.
std::vector<Fault> judgeTraces(const std::string &path, const TraceRuns &runs);

}  // namespace conformance

#endif
