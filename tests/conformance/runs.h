// Running the tool under test: a small pool of child processes, each with
// its own scratch directory for standard output, standard error and, when
// asked, an output directory.
#ifndef CONFORMANCE_RUNS_H
#define CONFORMANCE_RUNS_H

#include <string>
#include <vector>

namespace conformance {

// One invocation: program options..., then "-d DIR" when writeOutput is set,
// then the file. With writeOutput, DIR/<base name of file> is read back.
// With fromStandardInput the file is not named but opened as standard input
// (otherwise /dev/null), and the output read back is DIR/STDIN.
struct RunRequest {
  std::vector<std::string> options;
  std::string file;
  bool writeOutput = false;
  bool fromStandardInput = false;
};

struct RunResult {
  bool started = false;
  std::string startError;  // why the process could not be started
  bool timedOut = false;
  int exitStatus = -1;  // -1 unless the process exited
  int termSignal = 0;   // the signal that ended it, or 0
  std::string out;      // standard output
  std::string err;      // standard error
  bool outputWritten = false;
  std::string output;  // the output file's bytes
};

struct PoolSettings {
  int jobs = 4;
  double timeoutSeconds = 30;
  std::string workDir;  // an existing directory for the scratch directories
};

// Runs every request, at most settings.jobs at a time; the results are in
// the order of the requests.
std::vector<RunResult> runAll(const std::string &program, const std::vector<RunRequest> &requests,
                              const PoolSettings &settings);

// The text after the last '/' of a path.
std::string baseName(const std::string &path);

// The name of the file that dovan -d DIR writes for the request, in DIR.
std::string outputName(const RunRequest &request);

}  // namespace conformance

#endif
