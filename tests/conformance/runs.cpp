// The process pool: posix_spawn with standard output and standard error sent
// to files of the slot, and one loop that reaps whichever child ends first.
#include "runs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

// Runs a list of requests as child processes and returns their results in request order. runAll
// gives every slot its scratch directories, start launches a request in a free slot, and collect
// turns the finished child's status and files into a RunResult and frees the slot. A slot's files
// are used again by its next request, so collect has to read them before start is called on that
// slot. One thread does it all, and since the loop waits for any child, the caller must have no
// other children whose status it needs.
extern char **environ;

namespace conformance {

namespace {

using Clock = std::chrono::steady_clock;

struct Slot {
  std::string dir;
  std::string outPath;
  std::string errPath;
  std::string outputDir;
  pid_t pid = 0;  // 0: free
  size_t request = 0;
  Clock::time_point started;
  bool killed = false;
};

// found tells a missing file from an empty one, since both give an empty string.
std::string slurp(const std::string &path, bool &found) {
  std::ifstream in(path, std::ios::binary);
  found = static_cast<bool>(in);
  if (!found) return "";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string slurp(const std::string &path) {
  bool found = false;
  return slurp(path, found);
}

// An existing directory is accepted, so a work directory can be used again. Only the last part of
// the path is created.
bool makeDir(const std::string &path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool start(const std::string &program, const RunRequest &request, Slot &slot, std::string &error) {
  std::vector<std::string> args;
  args.push_back(program);
  args.insert(args.end(), request.options.begin(), request.options.end());
  if (request.writeOutput) {
    args.push_back("-d");
    args.push_back(slot.outputDir);
  }
  if (!request.fromStandardInput) args.push_back(request.file);
  std::vector<char *> argv;
  // argv points into the strings of args, so args must be complete by now and must outlive the
  // spawn.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(
      &actions, 0, request.fromStandardInput ? request.file.c_str() : "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, slot.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, slot.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno. On failure the slot keeps pid 0
  // and so stays free.
  if (rc != 0) {
    error = program + ": " + std::strerror(rc);
    return false;
  }
  slot.pid = pid;
  slot.started = Clock::now();
  slot.killed = false;
  return true;
}

void collect(const RunRequest &request, Slot &slot, int status, RunResult &result) {
  result.started = true;
  result.timedOut = slot.killed;
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.termSignal = WTERMSIG(status);
  result.out = slurp(slot.outPath);
  result.err = slurp(slot.errPath);
  if (request.writeOutput) {
    const std::string outputFile = slot.outputDir + "/" + outputName(request);
    result.output = slurp(outputFile, result.outputWritten);
    // Removed so that a later run in this slot that writes no file of this name is not credited
    // with this one's output.
    std::remove(outputFile.c_str());
  }
  slot.pid = 0;
}

}  // namespace

std::string baseName(const std::string &path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string outputName(const RunRequest &request) {
  return request.fromStandardInput ? "STDIN" : baseName(request.file);
}

std::vector<RunResult> runAll(const std::string &program, const std::vector<RunRequest> &requests,
                              const PoolSettings &settings) {
  std::vector<RunResult> results(requests.size());
  const int jobs = settings.jobs < 1 ? 1 : settings.jobs;
  std::vector<Slot> slots(static_cast<size_t>(jobs));
  for (size_t i = 0; i < slots.size(); ++i) {
    Slot &s = slots[i];
    s.dir = settings.workDir + "/slot-" + std::to_string(i);
    s.outPath = s.dir + "/stdout";
    s.errPath = s.dir + "/stderr";
    s.outputDir = s.dir + "/out";
    if (!makeDir(s.dir) || !makeDir(s.outputDir)) {
      for (RunResult &r : results) r.startError = "cannot create " + s.outputDir;
      return results;
    }
  }
  const auto timeout = std::chrono::duration<double>(settings.timeoutSeconds);

  size_t next = 0;
  size_t running = 0;
  while (next < requests.size() || running > 0) {
    for (Slot &s : slots) {
      if (s.pid != 0 || next >= requests.size()) continue;
      s.request = next++;
      // A failed start does not count as running; its result keeps started false with the reason,
      // and the slot is offered the next request on the following turn.
      if (start(program, requests[s.request], s, results[s.request].startError)) ++running;
    }
    if (running == 0) continue;
    int status = 0;
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      for (Slot &s : slots) {
        if (s.pid != pid) continue;
        collect(requests[s.request], s, status, results[s.request]);
        --running;
        break;
      }
      // Goes straight back to fill the freed slot, without the pause below.
      continue;
    }
    if (pid < 0 && errno != EINTR) break;  // no children left: nothing to wait for
    const auto now = Clock::now();
    for (Slot &s : slots) {
      // A killed child holds its slot until waitpid reports it; the flag keeps it from being
      // signalled again and becomes timedOut in its result.
      if (s.pid != 0 && !s.killed && now - s.started > timeout) {
        kill(s.pid, SIGKILL);
        s.killed = true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return results;
}

}  // namespace conformance
