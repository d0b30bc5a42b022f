// Runs the built dovan in a child process; file helpers for the tests.
#include "tool_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "virel.h"

// Forks the tool with its three standard streams on pipes, then feeds and drains them from a
// single poll loop until all are closed, and only then collects the exit status. The other helpers
// build what a test needs around such a run: a scratch directory, files and fixtures put into it,
// and its contents read back. Expected texts go through two steps: named placeholders are first
// replaced with messages taken from the linked library and the system, then the result is matched
// against the actual output, with wildcards for values that cannot be known in advance.
extern char **environ;

namespace fs = std::filesystem;

static const int kToolTimeoutSeconds = 30;

// Resetting the descriptor to -1 is what tells the poll loop that this stream is finished; it also
// makes a second call harmless.
static void closeIfOpen(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

ToolResult runTool(const ToolRun &run) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> argvText = {DOVAN_PATH};
  argvText.insert(argvText.end(), run.args.begin(), run.args.end());
  // The pointers refer into the strings of argvText, so that vector must be complete before this
  // point and stay unchanged until execve. The same holds for envText and envp.
  std::vector<char *> argv;
  for (auto &a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText;
  for (char **e = environ; *e; ++e) {
    // Inherited values are dropped only when a preload is requested, so that the entries appended
    // below are the only ones of their name.
    if (!run.preload.empty() &&
        (strncmp(*e, "LD_PRELOAD=", 11) == 0 || strncmp(*e, "ASAN_OPTIONS=", 13) == 0))
      continue;
    envText.push_back(*e);
  }
  if (!run.preload.empty()) {
    envText.push_back("LD_PRELOAD=" + run.preload);
    // A sanitizer build would refuse a library loaded before its runtime.
    envText.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  }
  std::vector<char *> envp;
  for (auto &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // An ignored signal stays ignored across execve, and the parent ignores SIGPIPE from its first
    // run on; without this reset, later children would inherit that.
    signal(SIGPIPE, SIG_DFL);
    // Setup failures in the child exit with 126 and a failed execve with 127, so a test sees them
    // as an unexpected status.
    if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
    if (!run.inputFile.empty()) {
      int fd = open(run.inputFile.c_str(), O_RDONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 0);
      close(fd);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must drop its copy of in[1] in particular: while it held a write end of its own
    // input pipe, it would never see end of file there.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  signal(SIGPIPE, SIG_IGN);  // the tool may exit without reading its input
  // While the parent kept out[1] or err[1] open, its reads would never reach end of file and the
  // loop below would not end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  int inFd = in[1], outFd = out[0], errFd = err[0];
  size_t written = 0;
  // With nothing to send, closing at once gives the child an immediate end of file.
  if (run.input.empty()) closeIfOpen(inFd);
  ToolResult result{0, "", ""};
  // A tool that hangs is killed, so that the test fails instead of waiting.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(kToolTimeoutSeconds);
  bool killed = false;
  // Both outputs are drained together, since a child blocked on a full error pipe would never
  // finish its standard output.
  while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
    struct pollfd fds[3];
    int n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // After the kill the wait has no limit: the deadline has passed, and a zero timeout would only
    // spin until the pipes report their end.
    int ready = poll(fds, n, killed ? -1 : (int)std::max<long long>(left.count(), 0));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll");
    }
    if (ready == 0) {
      kill(pid, SIGKILL);
      killed = true;
      closeIfOpen(inFd);
      continue;
    }
    for (int k = 0; k < n; ++k) {
      // A hang-up also sets revents without being asked for; the read then returns 0 and closes
      // the stream.
      if (!fds[k].revents) continue;
      if (fds[k].fd == inFd) {
        // A write may take only part of the input, so written keeps the offset to resume from.
        // Closing after the last byte signals end of file to the child.
        ssize_t w = write(inFd, run.input.data() + written, run.input.size() - written);
        if (w < 0) {
          closeIfOpen(inFd);
          continue;
        }
        written += (size_t)w;
        if (written == run.input.size()) closeIfOpen(inFd);
      } else {
        char buf[4096];
        ssize_t r = read(fds[k].fd, buf, sizeof buf);
        if (r <= 0) {
          if (fds[k].fd == outFd)
            closeIfOpen(outFd);
          else
            closeIfOpen(errFd);
          continue;
        }
        (fds[k].fd == outFd ? result.out : result.err).append(buf, (size_t)r);
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A tool killed at the deadline by SIGKILL, signal 9, gives 1009, which no ordinary exit status
  // (0 to 255) can equal.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return result;
}

ToolResult runDovan(const std::vector<std::string> &args, const std::string &cwd,
                    const std::string &input) {
  ToolRun run;
  run.args = args;
  run.cwd = cwd;
  run.input = input;
  return runTool(run);
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing X characters in place, so the template has to be a writable
  // string.
  std::string tmpl = (fs::temp_directory_path() / "dovan-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // With an error code, remove_all reports a failed removal there and not by a filesystem
  // exception, which must not leave a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string readFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  // The marker text makes a missing file show up as a plain mismatch in the comparison, with its
  // path.
  if (!f) return "<cannot read " + path + ">";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const std::string &path, const std::string &content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string &path) {
  std::error_code ec;
  // Links are not followed, so a dangling symbolic link still counts as existing.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::map<std::string, std::string> dirContents(const std::string &dir) {
  std::map<std::string, std::string> files;
  // Subdirectories are listed but not entered. The file-type test follows links, so a link to a
  // regular file shows the content of its target.
  for (const auto &entry : fs::directory_iterator(dir))
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? readFile(entry.path().string()) : "<not a regular file>";
  return files;
}

std::string fixturePath(const std::string &name) {
  return std::string(FIXTURES_DIR) + "/" + name;
}

void copyFixture(const std::string &name, const std::string &dir) {
  fs::path from = fixturePath(name);
  // Only the last component is kept: the fixture "sub/a.xml" lands in dir as "a.xml".
  fs::path to = fs::path(dir) / fs::path(name).filename();
  fs::copy(from, to, fs::copy_options::recursive);
}

std::string usageLine() {
  return std::string("usage: ") + DOVAN_PATH +
         " [-n] [-p] [-r] [-s] [-w] [-x] [-d output-dir] [-e encoding] file ...\n";
}

std::string sysMessage(int err) {
  return strerror(err);
}

static std::string versionReport() {
  std::string report = std::string("dovan using ") + XML_VirelVersion() + "\n";
  const XML_Feature *f = XML_GetFeatureList();
  if (!f || f->feature == XML_FEATURE_END) return report;
  for (int i = 0; f[i].feature != XML_FEATURE_END; ++i) {
    if (i) report += ", ";
    report += f[i].name;
    // A feature with value 0 is listed by name alone, others as name=value.
    if (f[i].value) {
      report += '=';
      report += std::to_string(f[i].value);
    }
  }
  report += '\n';
  return report;
}

std::string expandPlaceholders(const std::string &text) {
  const std::pair<const char *, std::string> table[] = {
      {"{USAGE}", usageLine()},
      {"{VERSION}", versionReport()},
      {"{ENOENT}", sysMessage(ENOENT)},
      {"{ENOTDIR}", sysMessage(ENOTDIR)},
      {"{EISDIR}", sysMessage(EISDIR)},
      {"{MISMATCH}", XML_ErrorString(XML_ERROR_TAG_MISMATCH)},
      {"{UNBOUND}", XML_ErrorString(XML_ERROR_UNBOUND_PREFIX)},
      {"{NOTSA}", XML_ErrorString(XML_ERROR_NOT_STANDALONE)},
      {"{UNKNOWNENC}", XML_ErrorString(XML_ERROR_UNKNOWN_ENCODING)},
      {"{EMPTY}", XML_ErrorString(XML_ERROR_EMPTY_DOCUMENT)},
      {"{EXTENT}", XML_ErrorString(XML_ERROR_EXTERNAL_ENTITY_HANDLING)},
  };
  std::string s = text;
  for (const auto &[key, value] : table)
    for (size_t at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
      s.replace(at, strlen(key), value);
  return s;
}

// Matches pattern from position p against actual from position a; {N} takes
// one or more digits, {TEXT} one or more characters other than a newline.
static bool matchFrom(const std::string &pattern, size_t p, const std::string &actual, size_t a) {
  while (p < pattern.size()) {
    bool number = pattern.compare(p, 3, "{N}") == 0;
    bool text = pattern.compare(p, 6, "{TEXT}") == 0;
    if (number || text) {
      p += number ? 3 : 6;
      size_t end = a;
      while (end < actual.size() &&
             (number ? isdigit((unsigned char)actual[end]) != 0 : actual[end] != '\n'))
        ++end;
      // Tries the longest run first and gives back one character at a time. For "{N}5" against
      // "125", taking all three digits leaves nothing for the 5, so the run shrinks to "12" and
      // the rest matches. Stopping before a enforces at least one character.
      for (; end > a; --end)
        if (matchFrom(pattern, p, actual, end)) return true;
      return false;
    }
    if (a >= actual.size() || pattern[p] != actual[a]) return false;
    ++p;
    ++a;
  }
  // Text left over after the pattern is a mismatch, so the whole output has to be accounted for.
  return a == actual.size();
}

::testing::AssertionResult textMatches(const std::string &pattern, const std::string &actual) {
  if (matchFrom(pattern, 0, actual, 0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected: " << ::testing::PrintToString(pattern)
                                       << "\n  actual: " << ::testing::PrintToString(actual);
}
