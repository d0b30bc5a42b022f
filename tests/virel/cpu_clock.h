// A clock of the CPU time of the calling thread, for tests that compare the
// cost of two runs: unlike wall-clock time it does not count the time the
// thread waits while other processes run, so a busy machine does not make a
// linear cost look like a quadratic one.
#ifndef VIREL_TEST_CPU_CLOCK_H
#define VIREL_TEST_CPU_CLOCK_H

#include <time.h>

#include <chrono>

namespace virel_test {

struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadCpuClock>;
  static constexpr bool is_steady = true;

  static time_point now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
  }
};

}  // namespace virel_test

#endif
