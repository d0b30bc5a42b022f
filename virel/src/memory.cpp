// The library's allocator: the current thread's memory suite (the C
// library's unless an entry point installed a parser's), with a switch for
// tests that makes allocations fail from a chosen one on.
#include "memory.h"

#include <atomic>
#include <cstdlib>

#include "parser.h"

namespace virel {
namespace {

void *systemMalloc(size_t n) {
  return std::malloc(n);
}
void *systemRealloc(void *p, size_t n) {
  return std::realloc(p, n);
}
void systemFree(void *p) {
  std::free(p);
}

thread_local const MemorySuite *tCurrent = &kSystemMemory;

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

const MemorySuite *suiteOf(const XML_ParserStruct *P) {
  return P ? &P->memory : &kSystemMemory;
}

}  // namespace

const MemorySuite kSystemMemory = {systemMalloc, systemRealloc, systemFree};

void *allocate(size_t n) {
  return allocationAllowed() ? tCurrent->malloc_fcn(n) : nullptr;
}

// A first allocation goes to malloc_fcn, so that a suite need not give
// realloc_fcn(NULL, n) the C library's meaning.
void *reallocate(void *p, size_t n) {
  if (!allocationAllowed()) return nullptr;
  return p ? tCurrent->realloc_fcn(p, n) : tCurrent->malloc_fcn(n);
}

void deallocate(void *p) {
  if (p) tCurrent->free_fcn(p);
}

void *allocateFor(const XML_ParserStruct *P, size_t n) {
  return allocationAllowed() ? suiteOf(P)->malloc_fcn(n) : nullptr;
}

void *reallocateFor(const XML_ParserStruct *P, void *p, size_t n) {
  if (!allocationAllowed()) return nullptr;
  return p ? suiteOf(P)->realloc_fcn(p, n) : suiteOf(P)->malloc_fcn(n);
}

void deallocateFor(const XML_ParserStruct *P, void *p) {
  if (p) suiteOf(P)->free_fcn(p);
}

MemoryScope::MemoryScope(const MemorySuite *suite) : saved_(tCurrent) {
  tCurrent = suite;
}

MemoryScope::MemoryScope(const XML_ParserStruct *P) : saved_(tCurrent) {
  tCurrent = suiteOf(P);
}

MemoryScope::~MemoryScope() {
  tCurrent = saved_;
}

void failAllocationsAfter(long count) {
  gAllocationsLeft.store(count, std::memory_order_relaxed);
  gAllocationsMade.store(0, std::memory_order_relaxed);
}

long allocationsMade() {
  return gAllocationsMade.load(std::memory_order_relaxed);
}

}  // namespace virel
