// Every allocation of the library goes through here, so that tests can make
// the n-th one fail and check that each failure becomes an error code.
#ifndef VIREL_MEMORY_H
#define VIREL_MEMORY_H

#include <cstddef>

namespace virel {

void *allocate(size_t n);
void *reallocate(void *p, size_t n);
void deallocate(void *p);

// Tests: from now on, the allocation after `count` successful ones fails,
// and so does every one after it; a negative count switches failures off.
void failAllocationsAfter(long count);
// Tests: allocations made since the last call of failAllocationsAfter.
long allocationsMade();

}  // namespace virel

#endif
