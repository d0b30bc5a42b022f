// The wide scanners against the scalar reference, and all of them against a
// few known answers. Every buffer is allocated at exactly its length so that
// AddressSanitizer reports any read past its end.
#include "scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace virel {

// Names a level in failure messages, in place of its raw bytes (found by
// argument-dependent lookup, so it sits in the level's own namespace).
static void PrintTo(ScanLevel level, std::ostream *os) {
  *os << "level " << static_cast<int>(level);
}

namespace {

const Scanners &scalar() {
  return kScalarScanners;
}

// A heap block of exactly `size` bytes whose scanned range ends at the
// block's end. `offset` bytes before the range vary the start's alignment.
class ExactBuffer {
 public:
  ExactBuffer(const std::string &bytes, size_t offset = 0)
      : block_(new char[offset + bytes.size()]), offset_(offset), size_(bytes.size()) {
    std::memset(block_.get(), 'a', offset);
    if (size_) std::memcpy(block_.get() + offset, bytes.data(), size_);
  }
  const char *begin() const { return block_.get() + offset_; }
  const char *end() const { return begin() + size_; }

 private:
  std::unique_ptr<char[]> block_;
  size_t offset_;
  size_t size_;
};

// The parameters the tests pass as quote or delimiter, including ones that
// collide with other stop bytes and bytes with the high bit set.
const std::vector<char> kSeparators = {'"',  '\'', '-', '?',    ']',    '<',   '\0',
                                       '\r', '\t', 'a', '\x7f', '\x80', '\xff'};

// The bytes of [begin, end) in hex, for failure messages.
std::string hexBytes(const char *begin, const char *end) {
  std::string s = "[";
  for (const char *q = begin; q < end; ++q) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*q));
    if (q != begin) s += ' ';
    s += hex;
  }
  return s + "]";
}

// Compares one result of `impl` with the reference's; the message, built only
// on a mismatch, names the function, the input and the parameters.
template <typename T>
::testing::AssertionResult same(const char *what, T got, T want, const char *begin, const char *end,
                                char sep, bool prevWasCR) {
  if (got == want) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << what << " gave " << got << ", the reference " << want << ", on " << hexBytes(begin, end)
         << " with separator " << static_cast<int>(static_cast<unsigned char>(sep))
         << " and prevWasCR " << prevWasCR;
}

// Runs every function of `impl` and of the reference on [begin, end) with
// the given parameters; positions are compared as offsets from begin.
::testing::AssertionResult agree(const Scanners &impl, const char *b, const char *e, char sep,
                                 bool prevWasCR) {
  const Scanners &ref = scalar();
  ::testing::AssertionResult r = same("findTextStop", impl.findTextStop(b, e) - b,
                                      ref.findTextStop(b, e) - b, b, e, sep, prevWasCR);
  if (r) {
    r = same("findAttrStop", impl.findAttrStop(b, e, sep) - b, ref.findAttrStop(b, e, sep) - b, b,
             e, sep, prevWasCR);
  }
  if (r) {
    r = same("findDelimStop", impl.findDelimStop(b, e, sep) - b, ref.findDelimStop(b, e, sep) - b,
             b, e, sep, prevWasCR);
  }
  if (r) {
    r = same("findAny3", impl.findAny3(b, e, sep, '\n', '\x90') - b,
             ref.findAny3(b, e, sep, '\n', '\x90') - b, b, e, sep, prevWasCR);
  }
  if (r) {
    const char *implStart = nullptr;
    const char *refStart = nullptr;
    uint64_t implLines = impl.countLines(b, e, prevWasCR, &implStart);
    uint64_t refLines = ref.countLines(b, e, prevWasCR, &refStart);
    r = same("countLines", implLines, refLines, b, e, sep, prevWasCR);
    if (r) r = same("countLines lineStart", implStart - b, refStart - b, b, e, sep, prevWasCR);
  }
  if (r) r = same("countChars", impl.countChars(b, e), ref.countChars(b, e), b, e, sep, prevWasCR);
  if (r) {
    r = same("afterLast", impl.afterLast(b, e, sep) - b, ref.afterLast(b, e, sep) - b, b, e, sep,
             prevWasCR);
  }
  if (r) {
    r = same("findCharDataStop", impl.findCharDataStop(b, e) - b, ref.findCharDataStop(b, e) - b, b,
             e, sep, prevWasCR);
  }
  if (r) {
    r = same("findCharStop", impl.findCharStop(b, e) - b, ref.findCharStop(b, e) - b, b, e, sep,
             prevWasCR);
  }
  return r;
}

// Each finder restarted just after every stop it reports, so that every
// stop in the buffer is found from a different starting point.
::testing::AssertionResult agreeFromEveryStop(const Scanners &impl, const char *b, const char *e,
                                              char sep) {
  const Scanners &ref = scalar();
  ::testing::AssertionResult r = ::testing::AssertionSuccess();
  for (const char *q = b; r && q < e;) {
    const char *want = ref.findTextStop(q, e);
    r = same("findTextStop", impl.findTextStop(q, e) - b, want - b, q, e, sep, false);
    q = want + 1;
  }
  for (const char *q = b; r && q < e;) {
    const char *want = ref.findAttrStop(q, e, sep);
    r = same("findAttrStop", impl.findAttrStop(q, e, sep) - b, want - b, q, e, sep, false);
    q = want + 1;
  }
  for (const char *q = b; r && q < e;) {
    const char *want = ref.findDelimStop(q, e, sep);
    r = same("findDelimStop", impl.findDelimStop(q, e, sep) - b, want - b, q, e, sep, false);
    q = want + 1;
  }
  for (const char *q = b; r && q < e;) {
    const char *want = ref.findAny3(q, e, sep, '&', '\x80');
    r = same("findAny3", impl.findAny3(q, e, sep, '&', '\x80') - b, want - b, q, e, sep, false);
    q = want + 1;
  }
  // The validating scans may only start at a character: after a stop they
  // go on from the next byte that is not a continuation.
  auto nextStart = [e](const char *q) {
    ++q;
    while (q < e && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) ++q;
    return q;
  };
  for (const char *q = b; r && q < e;) {
    const char *want = ref.findCharDataStop(q, e);
    r = same("findCharDataStop", impl.findCharDataStop(q, e) - b, want - b, q, e, sep, false);
    q = nextStart(want);
  }
  for (const char *q = b; r && q < e;) {
    const char *want = ref.findCharStop(q, e);
    r = same("findCharStop", impl.findCharStop(q, e) - b, want - b, q, e, sep, false);
    q = nextStart(want);
  }
  return r;
}

// ---------------------------------------------------------------------------
// Known answers, for every implementation including the reference.

class ScanKnownAnswers : public ::testing::TestWithParam<ScanLevel> {
 protected:
  void SetUp() override {
    impl_ = scannersFor(GetParam());
    if (!impl_) GTEST_SKIP() << "not available on this processor";
  }
  const Scanners *impl_ = nullptr;
};

struct FindCase {
  std::string input;
  size_t textStop, attrStop, delimStop;  // quote '"', delimiter '-'
};

TEST_P(ScanKnownAnswers, Finders) {
  const std::vector<FindCase> cases = {
      {"", 0, 0, 0},
      {"plain text with no stop at all, longer than one block of bytes", 62, 62, 62},
      {"tab\tand\nnewline pass through text<", 33, 3, 34},
      {"a]]>b", 3, 5, 5},
      {"cr\r", 2, 2, 2},
      {"x&amp;", 1, 1, 6},
      {"quote\" here", 11, 5, 11},
      {"caf\xc3\xa9", 3, 3, 3},
      {std::string(40, 'z') + "\x7f" + std::string(3, '\x1f'), 41, 41, 41},
  };
  for (const FindCase &c : cases) {
    ExactBuffer buf(c.input);
    SCOPED_TRACE(c.input);
    EXPECT_EQ(impl_->findTextStop(buf.begin(), buf.end()) - buf.begin(), c.textStop);
    EXPECT_EQ(impl_->findAttrStop(buf.begin(), buf.end(), '"') - buf.begin(), c.attrStop);
    EXPECT_EQ(impl_->findDelimStop(buf.begin(), buf.end(), '-') - buf.begin(), c.delimStop);
  }
}

TEST_P(ScanKnownAnswers, FindAny3) {
  std::string s = std::string(37, '.') + "b" + std::string(5, '.') + "a";
  ExactBuffer buf(s);
  EXPECT_EQ(impl_->findAny3(buf.begin(), buf.end(), 'a', 'b', 'c') - buf.begin(), 37);
  EXPECT_EQ(impl_->findAny3(buf.begin(), buf.end(), 'a', 'x', 'y') - buf.begin(), 43);
  EXPECT_EQ(impl_->findAny3(buf.begin(), buf.end(), 'x', 'y', 'z'), buf.end());
}

struct LineCase {
  std::string input;
  bool prevWasCR;
  uint64_t lines;
  size_t lineStart;
};

TEST_P(ScanKnownAnswers, CountLines) {
  const std::vector<LineCase> cases = {
      {"", false, 0, 0},
      {"", true, 0, 0},
      {"no line end", false, 0, 0},
      {"\n", false, 1, 1},
      {"\n", true, 0, 1},  // the second half of a CR LF split before p
      {"\r\n", false, 1, 2},
      {"\n\r", false, 2, 2},
      {"\r\r\n\n", false, 3, 4},
      {"one\ntwo\r\nthree\rfour", false, 3, 15},
      // A CR LF across the edge of a 16-byte and of a 32-byte block.
      {std::string(15, 'x') + "\r\n" + std::string(20, 'y'), false, 1, 17},
      {std::string(31, 'x') + "\r\n" + std::string(40, 'y'), false, 1, 33},
      {std::string(31, 'x') + "\r\r" + std::string(40, 'y'), false, 2, 33},
      {std::string(1, '\n') + std::string(70, 'y'), true, 0, 1},
  };
  for (const LineCase &c : cases) {
    ExactBuffer buf(c.input);
    SCOPED_TRACE(hexBytes(buf.begin(), buf.end()));
    const char *lineStart = nullptr;
    EXPECT_EQ(impl_->countLines(buf.begin(), buf.end(), c.prevWasCR, &lineStart), c.lines);
    EXPECT_EQ(lineStart - buf.begin(), c.lineStart);
  }
}

TEST_P(ScanKnownAnswers, CountChars) {
  // One-, two-, three- and four-byte characters, and a stray continuation
  // byte, which counts as nothing.
  std::string s;
  for (int i = 0; i < 10; ++i) s += "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x80";
  ExactBuffer buf(s);
  EXPECT_EQ(impl_->countChars(buf.begin(), buf.end()), 40);
}

// Long runs in which every byte is counted: the per-lane byte counters of the
// wide paths must be summed before they wrap.
TEST_P(ScanKnownAnswers, CountersDoNotWrapOnLongRuns) {
  const size_t n = 20000;
  const char *lineStart = nullptr;
  ExactBuffer lfs(std::string(n, '\n'));
  EXPECT_EQ(impl_->countLines(lfs.begin(), lfs.end(), false, &lineStart), n);
  ExactBuffer crs(std::string(n, '\r'));
  EXPECT_EQ(impl_->countLines(crs.begin(), crs.end(), false, &lineStart), n);
  std::string crlf;
  for (size_t i = 0; i < n / 2; ++i) crlf += "\r\n";
  ExactBuffer crlfs(crlf);
  EXPECT_EQ(impl_->countLines(crlfs.begin(), crlfs.end(), false, &lineStart), n / 2);
  ExactBuffer continuations(std::string(n, '\x80'));
  EXPECT_EQ(impl_->countChars(continuations.begin(), continuations.end()), 0);
  ExactBuffer ascii(std::string(n, 'a'));
  EXPECT_EQ(impl_->countChars(ascii.begin(), ascii.end()), n);
}

struct CharStopCase {
  std::string input;
  size_t charDataStop, charStop;
};

// Characters of every length at the edges of the Char production and of
// UTF-8, each alone and after a run long enough to reach the wide steps.
TEST_P(ScanKnownAnswers, ValidatingFinders) {
  const std::string run(40, 'r');
  const std::vector<CharStopCase> cases = {
      {"", 0, 0},
      {"caf\xc3\xa9<b", 5, 7},
      {"\xe4\xb8\xad&amp;", 3, 8},
      {"tab\tlf\ncr\rx", 9, 9},
      {"a]]>", 3, 4},
      {"\x01", 0, 0},
      {"\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80", 14, 14},
      {"\xef\xbf\xbd\xf0\x90\x80\x80\xf4\x8f\xbf\xbf", 11, 11},  // U+FFFD, U+10000, U+10FFFF
      {"ok\xef\xbf\xbe", 2, 2},                                  // U+FFFE
      {"ok\xef\xbf\xbf", 2, 2},                                  // U+FFFF
      {"ok\xed\xa0\x80", 2, 2},                                  // U+D800
      {"ok\xed\xbf\xbf", 2, 2},                                  // U+DFFF
      {"ok\xc0\x80", 2, 2},                                      // overlong
      {"ok\xc1\xbf", 2, 2},
      {"ok\xe0\x9f\xbf", 2, 2},
      {"ok\xf0\x8f\xbf\xbf", 2, 2},
      {"ok\xf4\x90\x80\x80", 2, 2},  // above U+10FFFF
      {"ok\xf5\x80\x80\x80", 2, 2},
      {"ok\xff", 2, 2},
      {"ok\x80", 2, 2},          // a continuation with no lead
      {"ok\xc3\xa9\xa9", 4, 4},  // one continuation too many
      {"ok\xe4\xb8<", 2, 2},     // cut short by markup
      {"ok\xc3", 2, 2},          // cut short by the end
      {"ok\xe4\xb8", 2, 2},
      {"ok\xf0\x9f\x98", 2, 2},
  };
  for (const CharStopCase &c : cases) {
    for (const std::string &before : {std::string(), run}) {
      ExactBuffer buf(before + c.input);
      SCOPED_TRACE(hexBytes(buf.begin(), buf.end()));
      EXPECT_EQ(impl_->findCharDataStop(buf.begin(), buf.end()) - buf.begin(),
                before.size() + c.charDataStop);
      EXPECT_EQ(impl_->findCharStop(buf.begin(), buf.end()) - buf.begin(),
                before.size() + c.charStop);
    }
  }
}

std::string levelName(const ::testing::TestParamInfo<ScanLevel> &param) {
  switch (param.param) {
    case ScanLevel::Scalar:
      return "scalar";
    case ScanLevel::Sse2:
      return "sse2";
    case ScanLevel::Avx2:
      return "avx2";
    case ScanLevel::Ssse3:
      return "ssse3";
  }
  return "unknown";
}

INSTANTIATE_TEST_SUITE_P(AllLevels, ScanKnownAnswers,
                         ::testing::Values(ScanLevel::Scalar, ScanLevel::Sse2, ScanLevel::Ssse3,
                                           ScanLevel::Avx2),
                         levelName);

// ---------------------------------------------------------------------------
// The wide implementations against the reference.

class ScanAgreesWithScalar : public ScanKnownAnswers {};

// Every byte value at every position of every buffer length from 0 to 70,
// in plain text: covers each byte as a stop or not, in a full block, in the
// 16-byte step and in the tail.
TEST_P(ScanAgreesWithScalar, EveryByteAtEveryPosition) {
  for (size_t len = 0; len <= 70; ++len) {
    for (size_t pos = 0; pos < len; ++pos) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string s(len, 'a');
        s[pos] = static_cast<char>(byte);
        ExactBuffer buf(s);
        for (char sep : {'"', '-', static_cast<char>(byte)}) {
          ASSERT_TRUE(agree(*impl_, buf.begin(), buf.end(), sep, pos % 2 == 0));
        }
      }
    }
  }
}

// A plain run with a stop byte, and a second one after it, at every offset:
// the reported position must be the first.
TEST_P(ScanAgreesWithScalar, FirstOfTwoStops) {
  for (size_t len = 1; len <= 70; ++len) {
    for (size_t first = 0; first < len; ++first) {
      for (size_t second : {first + 1, first + 16, len - 1}) {
        if (second >= len || second <= first) continue;
        std::string s(len, 'k');
        s[first] = '<';
        s[second] = '\x01';
        ExactBuffer buf(s);
        ASSERT_TRUE(agree(*impl_, buf.begin(), buf.end(), '<', false));
      }
    }
  }
}

// Generates text in which a byte is drawn from all 256 values about once in
// `spacing` bytes and is otherwise plain ASCII, so that runs between stops
// are long enough to span several blocks.
std::string randomText(std::mt19937 &rng, size_t len, unsigned spacing) {
  static const char plain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123456789 .,;:()=/\t\n";
  std::uniform_int_distribution<unsigned> pick(0, spacing - 1);
  std::uniform_int_distribution<unsigned> anyByte(0, 255);
  std::uniform_int_distribution<size_t> plainByte(0, sizeof plain - 2);
  std::string s(len, ' ');
  for (char &c : s) c = pick(rng) == 0 ? static_cast<char>(anyByte(rng)) : plain[plainByte(rng)];
  return s;
}

TEST_P(ScanAgreesWithScalar, RandomBuffersAtEveryAlignment) {
  std::mt19937 rng(20240611);
  const std::vector<size_t> lengths = {0,  1,   15,  16,  17,  31,   32,   33,   47,   63,   64,
                                       65, 100, 255, 256, 257, 1000, 4095, 4096, 4097, 8191, 9000};
  for (unsigned spacing : {2u, 16u, 64u, 512u, 100000u}) {
    for (size_t len : lengths) {
      for (size_t offset = 0; offset < 32; ++offset) {
        std::string s = randomText(rng, len, spacing);
        ExactBuffer buf(s, offset);
        char sep = kSeparators[rng() % kSeparators.size()];
        ASSERT_TRUE(agree(*impl_, buf.begin(), buf.end(), sep, rng() % 2 == 0))
            << "offset " << offset;
        ASSERT_TRUE(agreeFromEveryStop(*impl_, buf.begin(), buf.end(), sep)) << "offset " << offset;
      }
    }
  }
}

TEST_P(ScanAgreesWithScalar, EverySeparator) {
  std::mt19937 rng(7);
  for (int sep = 0; sep < 256; ++sep) {
    std::string s = randomText(rng, 300, 8);
    ExactBuffer buf(s, static_cast<size_t>(sep) % 32);
    ASSERT_TRUE(agreeFromEveryStop(*impl_, buf.begin(), buf.end(), static_cast<char>(sep)));
  }
}

// The wide counts of line ends go in batches of many blocks, counted by
// LF alone when a batch holds no CR: a CR LF whose CR ends one batch (or
// comes before the range) and whose LF begins the next is one line end,
// and a CR anywhere in a batch makes it count every block exactly. The
// batches are 255 pairs of 32-byte blocks or 127 groups of four, or 255
// blocks of 16 bytes.
TEST_P(ScanAgreesWithScalar, LineEndsAcrossBatchEdges) {
  const size_t len = 3 * 255 * 64 + 100;
  for (size_t cr : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{127}, size_t{128},
                    size_t{127 * 128 - 1}, size_t{127 * 128}, size_t{2 * 127 * 128 - 1},
                    size_t{255 * 16 - 1}, size_t{255 * 16}, size_t{255 * 64 - 1}, size_t{255 * 64},
                    size_t{2 * 255 * 64 - 1}, len - 1, len}) {
    std::string s(len, 'x');
    for (size_t i = 7; i < len; i += 97) s[i] = '\n';
    for (size_t lf : {size_t{0}, size_t{64}, size_t{128}, size_t{127 * 128}, size_t{2 * 127 * 128},
                      size_t{255 * 16}, size_t{255 * 64}, size_t{2 * 255 * 64}})
      s[lf] = '\n';
    if (cr < len) {
      s[cr] = '\r';
      if (cr + 1 < len) s[cr + 1] = '\n';
    }
    ExactBuffer buf(s);
    for (size_t start : {size_t{0}, size_t{1}, size_t{64}}) {
      for (bool prevWasCR : {false, true}) {
        const char *from = buf.begin() + start;
        const char *implStart = nullptr;
        const char *refStart = nullptr;
        uint64_t implLines = impl_->countLines(from, buf.end(), prevWasCR, &implStart);
        uint64_t refLines = scalar().countLines(from, buf.end(), prevWasCR, &refStart);
        ASSERT_EQ(implLines, refLines)
            << "CR at " << cr << ", from " << start << ", prevWasCR " << prevWasCR;
        ASSERT_EQ(implStart - from, refStart - from) << "CR at " << cr << ", from " << start;
      }
    }
  }
}

// Every arrangement of four bytes from {x, CR, LF} at every position of
// buffers that reach past two 32-byte blocks, from every start offset within
// the first block and with either prevWasCR: covers CR LF pairs split across
// block edges and a CR ending the whole range.
TEST_P(ScanAgreesWithScalar, LineEndsAcrossBlockEdges) {
  const char alphabet[] = {'x', '\r', '\n'};
  const size_t len = 72;
  for (size_t at = 0; at + 4 <= len; ++at) {
    for (int pattern = 0; pattern < 81; ++pattern) {
      std::string s(len, 'x');
      for (int i = 0, rest = pattern; i < 4; ++i, rest /= 3) s[at + i] = alphabet[rest % 3];
      ExactBuffer buf(s);
      for (size_t start : {size_t{0}, size_t{1}, at, at + 1}) {
        for (bool prevWasCR : {false, true}) {
          const char *from = buf.begin() + start;
          const char *implStart = nullptr;
          const char *refStart = nullptr;
          uint64_t implLines = impl_->countLines(from, buf.end(), prevWasCR, &implStart);
          uint64_t refLines = scalar().countLines(from, buf.end(), prevWasCR, &refStart);
          ASSERT_TRUE(same("countLines", implLines, refLines, from, buf.end(), 0, prevWasCR));
          ASSERT_TRUE(same("countLines lineStart", implStart - from, refStart - from, from,
                           buf.end(), 0, prevWasCR));
        }
      }
    }
  }
}

TEST_P(ScanAgreesWithScalar, LineEndRunsOfEveryLength) {
  std::mt19937 rng(99);
  for (size_t len = 0; len <= 200; ++len) {
    std::string s(len, ' ');
    for (char &c : s) c = "\r\n\r\nab"[rng() % 6];
    for (size_t offset : {size_t{0}, size_t{7}, size_t{31}}) {
      ExactBuffer buf(s, offset);
      ASSERT_TRUE(agree(*impl_, buf.begin(), buf.end(), '"', len % 3 == 0));
    }
  }
}

// The two validating finders of impl against the reference on [b, e).
::testing::AssertionResult agreeOnChars(const Scanners &impl, const char *b, const char *e) {
  const Scanners &ref = scalar();
  ::testing::AssertionResult r = same("findCharDataStop", impl.findCharDataStop(b, e) - b,
                                      ref.findCharDataStop(b, e) - b, b, e, 0, false);
  if (r) {
    r = same("findCharStop", impl.findCharStop(b, e) - b, ref.findCharStop(b, e) - b, b, e, 0,
             false);
  }
  return r;
}

// Every lead byte with every second byte and a few third and fourth bytes,
// at the positions around the edges of 16- and 32-byte blocks, after valid
// two-byte text (so the wide steps are validating when they reach it) and
// after ASCII; then the same sequence cut off by the end of the range.
TEST_P(ScanAgreesWithScalar, SequencesAcrossBlockEdges) {
  const unsigned char laterBytes[] = {0x80, 0xBF, 0x3C, 0xC3};
  const size_t len = 72;
  for (bool wideBefore : {false, true}) {
    for (size_t at : {size_t{0}, size_t{13}, size_t{14}, size_t{15}, size_t{29}, size_t{30},
                      size_t{31}, size_t{47}}) {
      std::string s(len, 'a');
      if (wideBefore)
        for (size_t i = 0; i + 1 < at; i += 2) s.replace(i, 2, "\xd0\x96");
      for (int lead = 0xC0; lead <= 0xFF; ++lead) {
        for (int second = 0; second < 256; ++second) {
          for (unsigned char third : laterBytes) {
            for (unsigned char fourth : laterBytes) {
              s[at] = static_cast<char>(lead);
              s[at + 1] = static_cast<char>(second);
              s[at + 2] = static_cast<char>(third);
              s[at + 3] = static_cast<char>(fourth);
              ExactBuffer whole(s);
              ASSERT_TRUE(agreeOnChars(*impl_, whole.begin(), whole.end())) << "at " << at;
            }
            // Cut off after the second and after the third byte.
            ExactBuffer two(s.substr(0, at + 2));
            ASSERT_TRUE(agreeOnChars(*impl_, two.begin(), two.end())) << "at " << at;
            ExactBuffer three(s.substr(0, at + 3));
            ASSERT_TRUE(agreeOnChars(*impl_, three.begin(), three.end())) << "at " << at;
          }
        }
      }
    }
  }
}

// Text made of characters of every length, with a rare fault or stop: long
// runs of valid non-ASCII text that cross many blocks, from every start
// alignment.
TEST_P(ScanAgreesWithScalar, MultilingualTextAtEveryAlignment) {
  static const char *const pieces[] = {"a",
                                       " ",
                                       "\n",
                                       "\xc3\xa9",
                                       "\xd0\x96",
                                       "\xce\xbb",
                                       "\xd7\xa9",
                                       "\xe4\xb8\xad",
                                       "\xe6\x97\xa5",
                                       "\xef\xbf\xbd",
                                       "\xf0\x9f\x98\x80",
                                       "\xf4\x8f\xbf\xbf"};
  static const char *const rare[] = {
      "<", "&", ">", "\r", "\x01", "\xef\xbf\xbe", "\xed\xa0\x80", "\xc0\xaf", "\x80", "\xe4\xb8"};
  std::mt19937 rng(5150);
  for (unsigned spacing : {8u, 64u, 1000u, 100000u}) {
    for (size_t len : {size_t{20}, size_t{100}, size_t{1000}, size_t{9000}}) {
      std::string s;
      while (s.size() < len)
        s += rng() % spacing == 0 ? rare[rng() % std::size(rare)]
                                  : pieces[rng() % std::size(pieces)];
      for (size_t offset = 0; offset < 32; offset += 3) {
        ExactBuffer buf(s, offset);
        ASSERT_TRUE(agree(*impl_, buf.begin(), buf.end(), '"', false)) << "offset " << offset;
        ASSERT_TRUE(agreeFromEveryStop(*impl_, buf.begin(), buf.end(), '"')) << "offset " << offset;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(WideLevels, ScanAgreesWithScalar,
                         ::testing::Values(ScanLevel::Sse2, ScanLevel::Ssse3, ScanLevel::Avx2),
                         levelName);

// ---------------------------------------------------------------------------
// Choosing the implementation.

class ScanLevelChoice : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = static_cast<ScanLevel>(activeScanLevel()); }
  void TearDown() override { EXPECT_TRUE(forceScanLevel(saved_)); }
  ScanLevel saved_ = ScanLevel::Scalar;
};

// Taken before any test runs, so before any test in this binary can have
// forced a level.
const Scanners *const kChosenAtStart = &scanners();

TEST_F(ScanLevelChoice, DefaultIsTheWidestAvailable) {
  ScanLevel widest = scannersFor(ScanLevel::Avx2)    ? ScanLevel::Avx2
                     : scannersFor(ScanLevel::Ssse3) ? ScanLevel::Ssse3
                                                     : ScanLevel::Sse2;
  EXPECT_EQ(kChosenAtStart, scannersFor(widest));
}

TEST_F(ScanLevelChoice, ForcingSwitchesTheActiveImplementation) {
  struct Expected {
    ScanLevel level;
    const char *name;
  };
  for (Expected e : {Expected{ScanLevel::Scalar, "scalar"}, Expected{ScanLevel::Sse2, "sse2"},
                     Expected{ScanLevel::Ssse3, "ssse3"}, Expected{ScanLevel::Avx2, "avx2"}}) {
    const Scanners *s = scannersFor(e.level);
    if (!s) {
      EXPECT_FALSE(forceScanLevel(e.level)) << e.name;
      continue;
    }
    EXPECT_STREQ(s->name, e.name);
    ASSERT_TRUE(forceScanLevel(e.level)) << e.name;
    EXPECT_EQ(activeScanLevel(), static_cast<int>(e.level));
    EXPECT_EQ(&scanners(), s);
  }
}

TEST_F(ScanLevelChoice, AFailedForceLeavesTheChoiceAlone) {
  ASSERT_TRUE(forceScanLevel(ScanLevel::Sse2));
  EXPECT_FALSE(forceScanLevel(static_cast<ScanLevel>(7)));
  EXPECT_EQ(activeScanLevel(), 1);
}

}  // namespace
}  // namespace virel
