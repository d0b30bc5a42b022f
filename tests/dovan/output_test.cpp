// The writers' output block: the wide search for bytes to escape against the
// scalar reference at every offset, escaping and names across block
// boundaries, and numbers against printf.
#include "output.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

namespace {

const char kEscapedBytes[] = {'&', '<', '>', '"', '\t', '\n', '\r'};
// Bytes next to the escaped ones, or that a search by range could take for one.
const char kPlainBytes[] = {'a', ' ', '=', '\'', ';', '\0', '\x0b', '\x0c', '\x7f', '\x80', '\xff'};

std::string escapedReference(const std::string &text) {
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

// An Output on a memory stream; written() flushes it and returns its bytes.
class MemoryOutput {
 public:
  MemoryOutput() : fp_(open_memstream(&data_, &size_)) {
    EXPECT_NE(fp_, nullptr);
    outputOpen(&out_, fp_);
  }
  ~MemoryOutput() {
    fclose(fp_);
    free(data_);
  }
  Output *get() { return &out_; }
  std::string written() {
    outputFlush(&out_);
    fflush(fp_);
    return std::string(data_, size_);
  }

 private:
  char *data_ = nullptr;
  size_t size_ = 0;
  FILE *fp_;
  Output out_;
};

TEST(FindEscaped, AgreesWithTheScalarSearchAtEveryOffset) {
  constexpr size_t kLength = 80;
  for (char plain : kPlainBytes) {
    std::string text(kLength, plain);
    for (char escaped : kEscapedBytes) {
      for (size_t at = 0; at <= kLength; ++at) {
        std::string t = text;
        if (at < kLength) t[at] = escaped;
        for (size_t start = 0; start < 20; ++start) {
          for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{33},
                           kLength - start}) {
            if (start + n > kLength) continue;
            size_t expected = findEscapedScalar(t.data() + start, n);
            ASSERT_EQ(findEscaped(t.data() + start, n), expected)
                << "plain " << (int)plain << " escaped " << (int)escaped << " at " << at
                << " start " << start << " n " << n;
            ASSERT_EQ(expected, at >= start && at < start + n ? at - start : n);
          }
        }
      }
    }
  }
}

// Text of the given length with an escaped byte at some places, as random
// as a fixed seed makes it.
std::string mixedText(size_t length, unsigned seed, unsigned everyNth) {
  std::string text;
  for (size_t i = 0; i < length; ++i) {
    seed = seed * 1103515245u + 12345u;
    unsigned r = (seed >> 16) & 0x7fff;
    text += r % everyNth == 0 ? kEscapedBytes[r % sizeof kEscapedBytes] : (char)('a' + r % 26);
  }
  return text;
}

TEST(OutputEscaped, MatchesTheReferenceAcrossBlockBoundaries) {
  for (size_t before :
       {size_t{0}, size_t{1}, size_t{OUTPUT_BLOCK_SIZE / 2}, size_t{OUTPUT_BLOCK_SIZE - 17},
        size_t{OUTPUT_BLOCK_SIZE - 1}, size_t{OUTPUT_BLOCK_SIZE}}) {
    for (size_t length : {0, 1, 15, 16, 17, 100, 2047, 2048, 2049, 5000, 40000}) {
      for (unsigned everyNth : {1u, 3u, 50u, 100000u}) {
        SCOPED_TRACE(testing::Message()
                     << "before " << before << " length " << length << " every " << everyNth);
        std::string prefix(before, 'p');
        std::string text = mixedText(length, (unsigned)(length + everyNth), everyNth);
        MemoryOutput out;
        outputBytes(out.get(), prefix.data(), prefix.size());
        outputEscaped(out.get(), text.data(), text.size());
        outputChar(out.get(), '|');
        ASSERT_EQ(out.written(), prefix + escapedReference(text) + "|");
      }
    }
  }
}

TEST(OutputName, CopiesNamesThatCrossTheEndOfTheBlock) {
  std::string name = mixedText(3 * OUTPUT_BLOCK_SIZE + 5, 7, 100000);
  for (size_t before : {size_t{0}, size_t{OUTPUT_BLOCK_SIZE - 3}, size_t{OUTPUT_BLOCK_SIZE}}) {
    MemoryOutput out;
    std::string prefix(before, 'p');
    outputBytes(out.get(), prefix.data(), prefix.size());
    outputName(out.get(), "x");
    outputName(out.get(), "");
    outputName(out.get(), name.c_str());
    EXPECT_EQ(out.written(), prefix + "x" + name);
  }
}

TEST(OutputNumbers, WriteWhatPrintfWrites) {
  MemoryOutput out;
  std::string expected;
  char buf[32];
  for (long long v : {0LL, 1LL, 9LL, 10LL, -1LL, -10LL, 1234567890123LL, LLONG_MAX, LLONG_MIN}) {
    outputSigned(out.get(), v);
    outputChar(out.get(), ' ');
    snprintf(buf, sizeof buf, "%lld ", v);
    expected += buf;
  }
  for (unsigned long long v : {0ULL, 7ULL, 100ULL, ULLONG_MAX}) {
    outputUnsigned(out.get(), v);
    outputChar(out.get(), ' ');
    snprintf(buf, sizeof buf, "%llu ", v);
    expected += buf;
  }
  EXPECT_EQ(out.written(), expected);
}

}  // namespace
