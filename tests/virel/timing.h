// For tests that time the library: a clock of the calling thread's CPU time,
// and whether this build is too slow for time bounds to mean anything.
#ifndef VIREL_TEST_TIMING_H
#define VIREL_TEST_TIMING_H

#include <time.h>

#include <chrono>

namespace virel_test {

// Sanitizers and unoptimized builds are many times slower: tests shrink
// their sizes there and do not check time bounds.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlowBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif
#elif !defined(__OPTIMIZE__)
constexpr bool kSlowBuild = true;
#else
constexpr bool kSlowBuild = false;
#endif

// The CPU time of the calling thread. Unlike wall-clock time it does not
// count the time the thread waits while other processes run, so a busy
// machine does not make a linear cost look like a quadratic one.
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
