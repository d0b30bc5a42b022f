// A page of memory with an inaccessible page after it, for the writers'
// 16-byte loads: a string copied to its end is followed by nothing that can
// be read, so a load that strays past the page faults.
#ifndef DOVAN_TESTS_PAGE_END_H
#define DOVAN_TESTS_PAGE_END_H

#include <gtest/gtest.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

class PageEnd {
 public:
  PageEnd() : page_((size_t)sysconf(_SC_PAGESIZE)) {
    void *p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = (char *)p;
    EXPECT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
  }
  ~PageEnd() { munmap(base_, 2 * page_); }
  PageEnd(const PageEnd &) = delete;
  PageEnd &operator=(const PageEnd &) = delete;

  // A copy of the n bytes of s that ends `gap` bytes before the page does.
  const char *place(const char *s, size_t n, size_t gap) {
    char *at = base_ + page_ - gap - n;
    memcpy(at, s, n);
    return at;
  }

 private:
  size_t page_;
  char *base_;
};

#endif
