// virel_runstat: runs one command and appends to a file how long it took
// (wall clock) and the peak resident memory of the process, for the
// whole-process comparison (compare.sh). The command's standard streams are
// ours, so the caller redirects them as it likes.
//
// usage: virel_runstat RESULT_FILE COMMAND [ARG...]
// Appends "SECONDS MAXRSS_KB STATUS" as one line: SECONDS with nanosecond
// digits, STATUS the exit status, or 128 + the signal that ended it.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

double secondsSince(const timespec &start) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s RESULT_FILE COMMAND [ARG...]\n", argv[0]);
    return 2;
  }
  // Opened first, so that a bad path fails before the command has run.
  FILE *result = fopen(argv[1], "a");
  if (!result) {
    perror(argv[1]);
    return 2;
  }
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child < 0) {
    perror("fork");
    return 2;
  }
  if (child == 0) {
    fclose(result);
    execvp(argv[2], argv + 2);
    fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], strerror(errno));
    _exit(127);
  }
  int status = 0;
  rusage usage;
  pid_t waited;
  do {
    waited = wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  double seconds = secondsSince(start);
  if (waited < 0) {
    perror("wait4");
    return 2;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // ru_maxrss is in KiB on Linux.
  fprintf(result, "%.9f %ld %d\n", seconds, usage.ru_maxrss, code);
  if (fclose(result) != 0) {
    perror(argv[1]);
    return 2;
  }
  return code;
}
