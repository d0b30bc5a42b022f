// Text over 2 GiB in one token, at full size: a comment longer than an int
// can count reaches the default handler in pieces whose lengths are all
// positive and add up, and dovan's copy mode writes it whole. The cutting
// itself is tested at a small scale in tests/virel/int_lengths_test.cpp;
// these runs need over 2 GiB of memory and skip themselves unless
// VIREL_LARGE_TESTS=1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tool_run.h"
#include "virel.h"

namespace {

// A comment body past 2 GiB, so that the token's length wraps as an int.
constexpr size_t kBody = (size_t{1} << 31) + 4099;
constexpr size_t kChunk = size_t{64} << 20;

bool wanted() {
  const char *v = std::getenv("VIREL_LARGE_TESTS");
  return v && std::string(v) == "1";
}

struct Tally {
  unsigned long long bytes = 0;
  unsigned long long pieces = 0;
  int shortest = INT_MAX;
  int longest = 0;
};

TEST(LargeInput, CommentOverTwoGiBReachesTheDefaultHandlerInPieces) {
  if (!wanted()) GTEST_SKIP() << "set VIREL_LARGE_TESTS=1 to run (needs about 3 GiB)";
  XML_Parser p = XML_ParserCreate(nullptr);
  ASSERT_NE(p, nullptr);
  Tally t;
  XML_SetUserData(p, &t);
  XML_SetDefaultHandler(p, [](void *ud, const XML_Char *, int len) {
    Tally &s = *static_cast<Tally *>(ud);
    s.bytes += static_cast<unsigned long long>(len);
    ++s.pieces;
    if (len < s.shortest) s.shortest = len;
    if (len > s.longest) s.longest = len;
  });
  const std::string head = "<d><!--", tail = "--></d>";
  ASSERT_EQ(XML_Parse(p, head.data(), static_cast<int>(head.size()), 0), XML_STATUS_OK);
  std::string chunk(kChunk, 'a');
  for (size_t done = 0; done < kBody;) {
    size_t n = kBody - done < kChunk ? kBody - done : kChunk;
    ASSERT_EQ(XML_Parse(p, chunk.data(), static_cast<int>(n), 0), XML_STATUS_OK)
        << XML_ErrorString(XML_GetErrorCode(p));
    done += n;
  }
  ASSERT_EQ(XML_Parse(p, tail.data(), static_cast<int>(tail.size()), 1), XML_STATUS_OK)
      << XML_ErrorString(XML_GetErrorCode(p));
  XML_ParserFree(p);
  EXPECT_EQ(t.bytes, head.size() + kBody + tail.size());
  EXPECT_GT(t.shortest, 0);
  // "<d>", the comment in two pieces, "</d>".
  EXPECT_EQ(t.pieces, 4u);
  EXPECT_EQ(t.longest, INT_MAX);
}

TEST(LargeInput, DovanCopiesACommentOverTwoGiB) {
  if (!wanted())
    GTEST_SKIP() << "set VIREL_LARGE_TESTS=1 to run (needs about 3 GiB and 5 GB of disk)";
  TempDir tmp;
  std::string doc = tmp / "big.xml";
  {
    FILE *f = std::fopen(doc.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::string chunk(kChunk, 'c');
    std::fputs("<d><!--", f);
    for (size_t done = 0; done < kBody;) {
      size_t n = kBody - done < kChunk ? kBody - done : kChunk;
      ASSERT_EQ(std::fwrite(chunk.data(), 1, n, f), n);
      done += n;
    }
    std::fputs("--></d>", f);
    ASSERT_EQ(std::fclose(f), 0);
  }
  for (const char *reading : {"-c", "-cr"}) {
    SCOPED_TRACE(reading);
    TempDir out;
    ToolResult r = runDovan({reading, "-d", out.path(), "big.xml"}, tmp.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    struct stat in, copy;
    ASSERT_EQ(stat(doc.c_str(), &in), 0);
    ASSERT_EQ(stat((out / "big.xml").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, in.st_size);
  }
}

}  // namespace
