// Every allocation of the library goes through here: through the memory
// suite of the parser being worked on, so that an application's allocator
// sees everything its parsers allocate, and with a switch that lets tests
// make the n-th allocation fail and check that each failure becomes an error
// code.
//
// The containers (Vec, StrMap, Arena) take no parser argument. Instead every
// C entry point that works on a parser installs that parser's suite as the
// thread's current one with a MemoryScope for the length of the call, and
// restores the one before when it returns: a handler that calls into another
// parser gets that parser's suite for that call, and its own back after.
// Outside any entry point the current suite is the C library's.
#ifndef VIREL_MEMORY_H
#define VIREL_MEMORY_H

#include <cstddef>

struct XML_ParserStruct;

namespace virel {

// An allocator: the three functions of an XML_Memory_Handling_Suite.
struct MemorySuite {
  void *(*malloc_fcn)(size_t size);
  void *(*realloc_fcn)(void *ptr, size_t size);
  void (*free_fcn)(void *ptr);
};

// The C library's malloc, realloc and free.
extern const MemorySuite kSystemMemory;

// Through the thread's current suite.
void *allocate(size_t n);
void *reallocate(void *p, size_t n);
void deallocate(void *p);

// Through the suite of parser P, whatever the current one is: for memory
// that is handed to the application and freed by it through P (the content
// model of an element declaration, XML_MemMalloc).
void *allocateFor(const XML_ParserStruct *P, size_t n);
void *reallocateFor(const XML_ParserStruct *P, void *p, size_t n);
void deallocateFor(const XML_ParserStruct *P, void *p);

// Makes suite the thread's current one until the scope ends, then restores
// the one that was current before. suite must outlive the scope.
class MemoryScope {
 public:
  explicit MemoryScope(const MemorySuite *suite);
  // The suite of parser P (the C library's for a null P).
  explicit MemoryScope(const XML_ParserStruct *P);
  ~MemoryScope();
  MemoryScope(const MemoryScope &) = delete;
  MemoryScope &operator=(const MemoryScope &) = delete;

 private:
  const MemorySuite *saved_;
};

// Tests: from now on, the allocation after `count` successful ones fails,
// and so does every one after it; a negative count switches failures off.
// Counts every allocation of the library, whatever suite it goes to.
void failAllocationsAfter(long count);
// Tests: allocations made since the last call of failAllocationsAfter.
long allocationsMade();

}  // namespace virel

#endif
