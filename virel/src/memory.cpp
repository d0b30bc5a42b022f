// The library's allocator: the C library's, with a switch for tests that
// makes allocations fail from a chosen one on.
#include "memory.h"

#include <atomic>
#include <cstdlib>

namespace virel {
namespace {

// Allocations left before failures begin; negative: no failures.
std::atomic<long> gAllocationsLeft{-1};
std::atomic<long> gAllocationsMade{0};

bool allocationAllowed() {
  long left = gAllocationsLeft.load(std::memory_order_relaxed);
  if (left == 0) return false;
  if (left > 0) gAllocationsLeft.store(left - 1, std::memory_order_relaxed);
  gAllocationsMade.fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

void *allocate(size_t n) {
  return allocationAllowed() ? std::malloc(n) : nullptr;
}

void *reallocate(void *p, size_t n) {
  return allocationAllowed() ? std::realloc(p, n) : nullptr;
}

void deallocate(void *p) {
  std::free(p);
}

void failAllocationsAfter(long count) {
  gAllocationsLeft.store(count, std::memory_order_relaxed);
  gAllocationsMade.store(0, std::memory_order_relaxed);
}

long allocationsMade() {
  return gAllocationsMade.load(std::memory_order_relaxed);
}

}  // namespace virel
