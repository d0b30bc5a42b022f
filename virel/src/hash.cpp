// The random salt of a parser's hash tables.
#include "hash.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace virel {
namespace {

bool readRandom(uint64_t *out) {
  ssize_t n = getrandom(out, sizeof *out, GRND_NONBLOCK);
  if (n == static_cast<ssize_t>(sizeof *out)) return true;
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  n = read(fd, out, sizeof *out);
  close(fd);
  return n == static_cast<ssize_t>(sizeof *out);
}

// Different for every call in the process, so that parsers made in the same
// clock tick still differ.
std::atomic<uint64_t> gFallbackCount{0};

}  // namespace

uint64_t randomSalt() {
  uint64_t salt;
  if (readRandom(&salt)) return salt;
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  uint64_t s = static_cast<uint64_t>(t.tv_sec) * 1000000000ull + static_cast<uint64_t>(t.tv_nsec);
  s ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&salt));
  s ^= gFallbackCount.fetch_add(1, std::memory_order_relaxed) << 48;
  return splitMix(&s);
}

}  // namespace virel
