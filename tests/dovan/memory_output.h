// Outputs for the writers' tests: the bytes an Output gives its stream,
// kept in memory, with the block ending where memory does.
#ifndef DOVAN_TESTS_MEMORY_OUTPUT_H
#define DOVAN_TESTS_MEMORY_OUTPUT_H

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "output.h"

// An Output whose stream keeps what it is given, but for the first skip
// bytes; written() flushes the Output and returns the bytes kept. The
// stream is unbuffered, so a block it drops is not copied. The Output ends
// where an inaccessible page begins, so a store past its block faults.
class MemoryOutput {
 public:
  explicit MemoryOutput(size_t skip = 0) : skip_(skip), out_(guardedOutput()) {
    cookie_io_functions_t io = {};
    io.write = [](void *cookie, const char *buf, size_t n) -> ssize_t {
      MemoryOutput *self = (MemoryOutput *)cookie;
      size_t drop = n < self->skip_ ? n : self->skip_;
      self->skip_ -= drop;
      self->data_.append(buf + drop, n - drop);
      return (ssize_t)n;
    };
    fp_ = fopencookie(this, "w", io);
    EXPECT_NE(fp_, nullptr);
    setvbuf(fp_, nullptr, _IONBF, 0);
    outputOpen(out_, fp_);
  }
  ~MemoryOutput() { fclose(fp_); }
  MemoryOutput(const MemoryOutput &) = delete;
  MemoryOutput &operator=(const MemoryOutput &) = delete;
  Output *get() { return out_; }
  std::string written() {
    outputFlush(out_);
    fflush(fp_);
    return data_;
  }

 private:
  // One Output for all tests, which run one at a time: mapping one for
  // each case would cost more than the case.
  static Output *guardedOutput() {
    static Output *out = [] {
      size_t page = (size_t)sysconf(_SC_PAGESIZE);
      size_t mapped = (sizeof(Output) + page - 1) / page * page + page;
      void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      EXPECT_NE(p, MAP_FAILED);
      char *map = (char *)p;
      EXPECT_EQ(mprotect(map + mapped - page, page, PROT_NONE), 0);
      return (Output *)(map + mapped - page - sizeof(Output));
    }();
    return out;
  }

  size_t skip_;
  std::string data_;
  Output *out_;
  FILE *fp_;
};

// An output whose block holds all but `room` bytes, which the stream drops:
// the piece written next meets the end of the block at that place.
class OutputNearEnd : public MemoryOutput {
 public:
  explicit OutputNearEnd(size_t room) : MemoryOutput(OUTPUT_BLOCK_SIZE - room) {
    get()->used = OUTPUT_BLOCK_SIZE - room;
  }
};

// Text as the writers escape it, written out plainly.
inline std::string escapedReference(const std::string &text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

#endif
