// The content loop and its short paths against the general steps: the
// inline scan of short runs against the scalar scanner at every position,
// the short reading of references against known answers, and whole parses
// at every scanner level against the scalar level (which takes no short
// path and makes one step per call of the grammar loop), with the events'
// pieces and positions, errors, splits of the input and stops.
#include "content_fast.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "scan.h"
#include "scan_levels.h"

namespace virel_test {
namespace {

using virel::ScanLevel;

RecordOptions piecesAndPositions() {
  RecordOptions o;
  o.joinText = false;
  o.positions = true;
  return o;
}

// The parse of doc at every level is the scalar level's, and at every level
// each split in two gives the whole parse.
void expectSameAtEveryLevel(const std::string &doc, const RecordOptions &o, bool everySplit) {
  ParseResult scalar;
  {
    AtScanLevel level(ScanLevel::Scalar);
    scalar = parseAll(doc, o);
  }
  for (ScanLevel l : availableLevels()) {
    AtScanLevel level(l);
    ASSERT_EQ(parseAll(doc, o), scalar) << levelName(l) << ": " << quoted(doc);
    if (!everySplit) continue;
    for (size_t k = 0; k <= doc.size(); ++k)
      ASSERT_EQ(parseSplit(doc, k, o), scalar)
          << levelName(l) << ", split at byte " << k << ": " << quoted(doc);
  }
}

#if defined(__x86_64__)

// A heap block of exactly the bytes given, so that AddressSanitizer sees any
// read past the end.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string &bytes)
      : block_(new char[bytes.size() + 1]), size_(bytes.size()) {
    std::memcpy(block_.get(), bytes.data(), size_);
  }
  const char *begin() const { return block_.get(); }
  const char *end() const { return block_.get() + size_; }

 private:
  std::unique_ptr<char[]> block_;
  size_t size_;
};

// What the inline scan says about [b, e) agrees with the scalar scanner: a
// stop it returns is the scanner's, and '<' or '&'; where it declines, the
// scanner goes on from the point it gives to the same stop.
using RunEndFn = const char *(*)(const char *, const char *, const char **);

// The inline scans: 16-byte blocks, and 32-byte ones where the processor
// has AVX2 (called through a pointer, since this file is compiled for the
// baseline).
std::vector<RunEndFn> inlineScans() {
  std::vector<RunEndFn> fns = {virel::inlineRunEnd};
  if (virel::scannersFor(ScanLevel::Avx2)) fns.push_back(virel::inlineRunEndWide);
  return fns;
}

// The stops that the scalar scanner meets from b up to the end of the
// plain run: a '>' that no "]]" in the run comes before ends no run (XML
// 1.0 §2.4), so the inline scans pass over it and so does the general step.
std::vector<const char *> scalarStops(const char *b, const char *e) {
  const virel::Scanners &ref = virel::kScalarScanners;
  std::vector<const char *> stops = {ref.findCharDataStop(b, e)};
  for (const char *q = stops.back();
       q < e && *q == '>' && !(q - b >= 2 && q[-1] == ']' && q[-2] == ']'); q = stops.back())
    stops.push_back(ref.findCharDataStop(q + 1, e));
  return stops;
}

// What an inline scan said about the run at b: got, or where the general
// step goes on (from), agrees with the scalar scanner.
::testing::AssertionResult agreesWithScalar(const char *got, const char *from, const char *b,
                                            const char *e) {
  const virel::Scanners &ref = virel::kScalarScanners;
  std::vector<const char *> stops = scalarStops(b, e);
  const char *want = stops.back();
  if (got) {
    if (got == want && (*got == '<' || *got == '&')) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "stop at " << got - b << ", the scanner's at "
                                         << want - b << " in " << quoted(std::string(b, e));
  }
  // From a point the scanner passes, it must meet one of the same stops.
  if (from >= b && from <= want) {
    const char *next = ref.findCharDataStop(from, e);
    for (const char *q : stops)
      if (q == next) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "declined from " << from - b << ", the scanner's stop at "
                                       << want - b << " in " << quoted(std::string(b, e));
}

::testing::AssertionResult agreesWithScalar(RunEndFn fn, const char *b, const char *e) {
  const char *from = nullptr;
  const char *got = fn(b, e, &from);
  return agreesWithScalar(got, from, b, e);
}

// Every lead byte with every second byte and a few third and fourth bytes,
// at the positions around the edges of the inline blocks, after ASCII and
// after two-byte text, with the range ending after the sequence or inside.
TEST(InlineRun, SequencesAroundBlockEdgesAgreeWithTheScalarScanner) {
  for (RunEndFn fn : inlineScans()) {
    const unsigned char later[] = {0x80, 0xBF, 0x3C, 0xC3};
    for (bool wideBefore : {false, true}) {
      for (size_t at : {0, 1, 14, 15, 16, 30, 31, 32, 33, 47, 48, 62, 63, 64}) {
        // Long enough for the widest inline scan; the cut copies below are
        // shorter.
        std::string s(at + 24 < 80 ? 80 : at + 24, 'a');
        if (wideBefore)
          for (size_t i = 0; i + 1 < at; i += 2) s.replace(i, 2, "\xd0\x96");
        s[s.size() - 1] = '<';
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
          for (int second = 0; second < 256; ++second) {
            for (unsigned char third : later) {
              for (unsigned char fourth : later) {
                s[at] = static_cast<char>(lead);
                s[at + 1] = static_cast<char>(second);
                s[at + 2] = static_cast<char>(third);
                s[at + 3] = static_cast<char>(fourth);
                ExactBuffer whole(s);
                ASSERT_TRUE(agreesWithScalar(fn, whole.begin(), whole.end())) << "at " << at;
              }
              ExactBuffer cut(s.substr(0, at + 2));
              ASSERT_TRUE(agreesWithScalar(fn, cut.begin(), cut.end())) << "at " << at;
            }
          }
        }
      }
    }
  }
}

// Each ASCII byte as the stop of runs of every length up to past the inline
// blocks, after ASCII, two-, three- and four-byte text.
TEST(InlineRun, EveryAsciiByteAtEveryPositionAgreesWithTheScalarScanner) {
  for (RunEndFn fn : inlineScans()) {
    const char *fills[] = {"x", "\xc3\xa9", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xef\xbf\xbd"};
    for (const char *fill : fills) {
      for (size_t len = 0; len < 80; ++len) {
        std::string run;
        while (run.size() < len) run += fill;
        for (int c = 0; c < 0x80; ++c) {
          std::string s = run + static_cast<char>(c) + std::string(20, 'y');
          ExactBuffer buf(s);
          ASSERT_TRUE(agreesWithScalar(fn, buf.begin(), buf.end()))
              << "byte " << c << " after " << len;
        }
      }
    }
  }
}

TEST(InlineRun, MultilingualTextAgreesWithTheScalarScannerFromEveryStart) {
  for (RunEndFn fn : inlineScans()) {
    static const char *const pieces[] = {"a", " ", "\n", "\xc3\xa9", "\xd0\x96", "\xce\xbb",
                                         "\xd7\xa9", "\xe4\xb8\xad", "\xe2\x80\x94", "\xef\xbf\xbd",
                                         "\xf0\x9f\x98\x80",
                                         // Devanagari, Thai, Hangul, fullwidth
                                         // forms, Vietnamese, private use
                                         "\xe0\xa4\xa8", "\xe0\xb8\xaa", "\xed\x95\x9c",
                                         "\xef\xbc\x8c", "\xe1\xbb\x87", "\xee\x80\x80"};
    static const char *const rare[] = {
        "<",       "&", ">", "\r", "\x01", "\x80", "\xc0\xaf", "\xef\xbf\xbe", "\xed\xa0\x80",
        "\xe4\xb8"};
    std::mt19937 rng(1848);
    for (unsigned spacing : {4u, 12u, 40u}) {
      std::string s;
      while (s.size() < 3000)
        s += rng() % spacing == 0 ? rare[rng() % std::size(rare)]
                                  : pieces[rng() % std::size(pieces)];
      ExactBuffer buf(s);
      for (const char *b = buf.begin(); b < buf.end(); ++b)
        ASSERT_TRUE(agreesWithScalar(fn, b, buf.end())) << "from " << b - buf.begin();
    }
  }
}

// A run that starts inside a block examined from a point before it: the
// block's masks, from the run's start on, must say what a block examined
// from there would, or decline.
using BlockRunEndFn = const char *(*)(const char *, const char *, const char *, const char **);

std::vector<BlockRunEndFn> blockScans() {
  std::vector<BlockRunEndFn> fns = {virel::runEndInBlockAt};
  if (virel::scannersFor(ScanLevel::Avx2)) fns.push_back(virel::runEndInWideBlockAt);
  return fns;
}

// What comes before the run inside the block, and how the run begins: a
// lead that the byte before the run leaves open (E4 ';' followed by a
// continuation looks right to the mask test of the lanes alone), sequences
// cut by the run's start, and ends of ordinary tokens.
TEST(BlockRun, RunsAfterEveryKindOfBytesInTheBlockAgreeWithTheScalarScanner) {
  const char *before[] = {"",          "a",
                          ";",         ">",
                          "\xe4;",     "\xe4>",
                          "\xef;",     "\xf0\x9f;",
                          "\xf0;",     "\xc3",
                          "\xe4\xb8",  "\xf0\x9f\x98",
                          "\xed\xa0;", "\xe4\xb8\xad;",
                          "]]",        "\xd0\x96\xd0\x96",
                          "\xe0",      "\xe0\xa4"};
  const char *starts[] = {
      "\x80rest", "\xb8\xadrest", "\xbf\xbf<", "a<", "<", "&amp;", "\xe4\xb8\xad<", "> a<",
      "]]> a<", "\xef\xbf\xbe<", "\r\n<", "\xd0\x96>]]<",
      // E0 leads: right ones (Devanagari), overlong ones, one cut
      "\xe0\xa4\xa8\xe0\xa4\xbe<", "\xe0\x9f\xbf<", "\xe0\xa4\xa8\xe0\x80\x80<", "\xe0\xa4<"};
  for (BlockRunEndFn fn : blockScans()) {
    for (size_t lead : {0, 1, 13, 30, 31, 32, 33, 50, 58, 60, 61, 62, 63}) {
      for (const char *b : before) {
        for (const char *st : starts) {
          std::string prefix = std::string(lead, 'x') + b;
          std::string s = prefix + st;
          while (s.size() < 200) s += "\xd0\x96 ";
          s += '<';
          if (prefix.size() >= 64) continue;
          ExactBuffer buf(s);
          const char *p = buf.begin() + prefix.size();
          const char *from = nullptr;
          const char *got = fn(buf.begin(), p, buf.end(), &from);
          ASSERT_TRUE(agreesWithScalar(got, from, p, buf.end()))
              << "after " << quoted(prefix) << " at " << prefix.size();
        }
      }
    }
  }
}

TEST(BlockRun, MultilingualTextAgreesWithTheScalarScannerFromEveryStartInABlock) {
  static const char *const pieces[] = {
      "a", " ", "\n", "\xc3\xa9", "\xd0\x96", "\xe4\xb8\xad", "\xef\xbf\xbd", "\xf0\x9f\x98\x80",
      ";", ">",
      // Devanagari, Thai, Hangul, fullwidth forms, Vietnamese, private use
      "\xe0\xa4\xa8", "\xe0\xb8\xaa", "\xed\x95\x9c", "\xef\xbc\x8c", "\xe1\xbb\x87",
      "\xee\x80\x80"};
  static const char *const rare[] = {"<",
                                     "&",
                                     "]]>",
                                     "\r",
                                     "\x01",
                                     "\x80",
                                     "\xc0\xaf",
                                     "\xef\xbf\xbe",
                                     "\xed\xa0\x80",
                                     "\xe4\xb8",
                                     "\xe4;\xb8",
                                     "\xf4\x90\x80\x80",
                                     "\xe0\x80\x80",
                                     "\xe0\x9f\xbf",
                                     "\xe0\xa4"};
  std::mt19937 rng(2718);
  for (unsigned spacing : {6u, 20u, 90u}) {
    std::string s;
    while (s.size() < 2000)
      s += rng() % spacing == 0 ? rare[rng() % std::size(rare)] : pieces[rng() % std::size(pieces)];
    ExactBuffer buf(s);
    for (BlockRunEndFn fn : blockScans()) {
      for (const char *at = buf.begin(); buf.end() - at >= 64; at += 23) {
        for (const char *p = at; p < at + 64; ++p) {
          const char *from = nullptr;
          const char *got = fn(at, p, buf.end(), &from);
          ASSERT_TRUE(agreesWithScalar(got, from, p, buf.end()))
              << "block at " << at - buf.begin() << ", run at " << p - buf.begin();
        }
      }
    }
  }
}

// The right E0 leads of a block, found with 32-byte compares for the AVX2
// loop, against the 16-byte ones, for an E0 at every lane among the bytes
// that decide them.
TEST(BlockRun, RightE0LeadsWideAgreeWithTheNarrowOnes) {
  if (!virel::scannersFor(ScanLevel::Avx2)) GTEST_SKIP() << "no AVX2";
  const unsigned char bytes[] = {0xE0, 0x80, 0x9F, 0xA0, 0xBF, 'a', 0xC3, 0xE4};
  std::mt19937 rng(31);
  for (int round = 0; round < 2000; ++round) {
    std::string s(64, 'a');
    for (char &c : s) c = static_cast<char>(bytes[rng() % std::size(bytes)]);
    ExactBuffer buf(s);
    for (unsigned lane = 0; lane < 64; ++lane) {
      if (s[lane] != '\xe0') continue;
      ASSERT_EQ(virel::rightE0LeadsWide(buf.begin(), lane),
                virel::rightE0LeadsWith(buf.begin(), lane))
          << quoted(s) << " lane " << lane;
    }
  }
}

// The short reading of references: the character, the end, or a refusal
// that leaves the reference to the general step.
TEST(ShortReference, KnownAnswers) {
  struct Case {
    const char *ref;
    const char *text;  // nullptr: declined
  };
  const Case cases[] = {
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&amp;", "&"},
      {"&apos;", "'"},
      {"&quot;", "\""},
      {"&#65;", "A"},
      {"&#x41;", "A"},
      {"&#X41;", nullptr},
      {"&#xe9;", "\xc3\xa9"},
      {"&#xE9;", "\xc3\xa9"},
      {"&#x4E2D;", "\xe4\xb8\xad"},
      {"&#8212;", "\xe2\x80\x94"},
      {"&#x10FFFF;", "\xf4\x8f\xbf\xbf"},
      {"&#1114111;", "\xf4\x8f\xbf\xbf"},
      {"&#9;", "\t"},
      {"&#13;", "\r"},
      {"&#1114112;", nullptr},
      {"&#x110000;", nullptr},
      {"&#0;", nullptr},
      {"&#xD800;", nullptr},
      {"&#xFFFE;", nullptr},
      {"&#0000065;", "A"},
      {"&#00000065;", nullptr},
      {"&#x000041;", "A"},
      {"&#x0000041;", nullptr},
      {"&#;", nullptr},
      {"&#x;", nullptr},
      {"&#12a;", nullptr},
      {"&#xG;", nullptr},
      {"&#65<", nullptr},
      {"&lt<", nullptr},
      {"&ltx;", nullptr},
      {"&lt ;", nullptr},
      {"&am;", nullptr},
      {"&amp ", nullptr},
      {"&apos ", nullptr},
      {"&quo;", nullptr},
      {"&e;", nullptr},
      {"& ", nullptr},
  };
  for (const Case &c : cases) {
    std::string s = std::string(c.ref) + "rest of the text";
    ExactBuffer buf(s);
    char out[5];
    const char *after = nullptr;
    int n = virel::shortReference(buf.begin(), buf.end(), out, &after);
    if (!c.text) {
      EXPECT_EQ(n, 0) << c.ref;
      continue;
    }
    ASSERT_EQ(std::string(out, static_cast<size_t>(n)), c.text) << c.ref;
    EXPECT_EQ(out[n], '\0') << c.ref;
    EXPECT_EQ(after - buf.begin(), static_cast<std::ptrdiff_t>(std::strlen(c.ref))) << c.ref;
  }
}

// The word form of a character's UTF-8 bytes, which the short reading
// stores at once, against the byte-by-byte encoder, over every code point.
TEST(ShortReference, CharacterWordsAreTheUtf8Bytes) {
  for (uint32_t c = 0; c <= 0x10FFFF; ++c) {
    char expected[4] = {};
    int n = virel::encodeUtf8(c, expected);
    int got = 0;
    uint32_t word = virel::utf8Word(c, &got);
    char bytes[4];
    std::memcpy(bytes, &word, 4);
    ASSERT_EQ(got, n) << c;
    ASSERT_EQ(std::memcmp(bytes, expected, 4), 0) << c;
  }
}

// Near the end of the bytes the short reading declines rather than look
// past them, whatever the reference; the whole parses below check that the
// general step then gives the same events.
TEST(ShortReference, DeclinesCloseToTheEnd) {
  for (std::string ref : {"&lt;", "&amp;", "&#x10FFFF;", "&#65;"}) {
    for (size_t k = 0; k <= ref.size(); ++k) {
      ExactBuffer buf(ref.substr(0, k));
      char out[5];
      const char *after;
      EXPECT_EQ(virel::shortReference(buf.begin(), buf.end(), out, &after), 0) << ref << k;
    }
    // With a byte after the longest reference, it is read.
    ExactBuffer enough(ref + std::string(11 - ref.size(), '<'));
    char out[5];
    const char *after;
    EXPECT_NE(virel::shortReference(enough.begin(), enough.end(), out, &after), 0) << ref;
  }
}

#endif

// ---- Whole parses ----------------------------------------------------------

// Text before the stops: ASCII, two-byte, three-byte and four-byte
// characters, of lengths that put the stop at every place around the edges
// of the 16- and 32-byte blocks.
std::vector<std::string> runsBefore() {
  std::vector<std::string> runs;
  for (const char *fill : {"x", "\xd0\x96", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"}) {
    for (size_t len = 0; len <= 70; ++len) {
      std::string run;
      while (run.size() < len) run += fill;
      if (run.size() == len) runs.push_back(run);
    }
  }
  return runs;
}

// What may end a short run: markup, references, "]]>", line ends, the
// bytes that are no character or no Char, sequences cut short.
const char *const kStops[] = {"<b/>",
                              "</a>",
                              "&amp;",
                              "&#233;",
                              "]]>",
                              "]>",
                              ">",
                              "\r",
                              "\r\n",
                              "\n",
                              "\t",
                              "\x01",
                              "\x7f",
                              "\x80",
                              "\xc0\x80",
                              "\xc1\xbf",
                              "\xe0\x9f\xbf",
                              "\xed\xa0\x80",
                              "\xef\xbf\xbe",
                              "\xef\xbf\xbf",
                              "\xef\xbf\xbd",
                              "\xf0\x8f\xbf\xbf",
                              "\xf4\x90\x80\x80",
                              "\xf5\x80\x80\x80",
                              "\xff",
                              "\xe4\xb8<",
                              "\xd0<",
                              "\xf0\x9f\x98&",
                              "\xe4\xb8",
                              "\xd0"};

TEST(ContentLoop, EveryStopAfterShortRunsAsAtTheScalarLevel) {
  RecordOptions o = piecesAndPositions();
  for (const std::string &run : runsBefore()) {
    for (const char *stop : kStops) {
      // Text after the stop, so that the widest inline scan has its bytes.
      std::string doc = "<a>" + run + stop + std::string(70, 't') + "</a>";
      ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc, o, false));
      // The same run at the very end of the input.
      ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel("<a>" + run + stop, o, false));
    }
  }
}

TEST(ContentLoop, StopsSplitAtEveryByte) {
  RecordOptions o = piecesAndPositions();
  for (size_t len : {0, 1, 13, 14, 15, 16, 17, 31, 47, 63, 64}) {
    for (const char *stop : {"\r\n", "]]>", "\xe4\xb8\xad<", "\xc0\x80", "&#x4E2D;", "&lt;"}) {
      std::string doc =
          "<a>" + std::string(len, 'x') + stop + "\xd0\x96" + std::string(64, 'y') + "</a>";
      ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc, o, true));
    }
  }
}

// Inside a stretch the runs between references are followed through blocks
// at fixed steps: a run that starts in one block and ends in the next or
// the one after it, at every kind of stop, in characters of every length
// (so that sequences straddle the blocks' edges), after a reference at
// every lane, with the region's end near or far, and more references and
// runs after the stop.
TEST(ContentLoop, StretchRunsAcrossBlocksToEveryStopAsAtTheScalarLevel) {
  RecordOptions o = piecesAndPositions();
  for (const char *fill : {"x", "\xd0\x96", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"}) {
    for (size_t lead : {0, 1, 30, 61, 62, 63}) {
      for (size_t len = 0; len <= 140; len += (len < 70 ? 1 : 7)) {
        std::string run;
        while (run.size() < len) run += fill;
        for (const char *stop : kStops) {
          // An earlier stretch of two pieces sizes joined, so that the next
          // goes through the walk from its second piece on.
          // After the stop, references and runs that the blocks walk again.
          std::string doc = "<a><w>v&amp;v</w>" + std::string(lead, 'l') + "&lt;" + run + stop +
                            "&amp;" + std::string(45, 'u') + "&#x4E2D;" + run;
          for (size_t tail : {0, 60, 200})
            ASSERT_NO_FATAL_FAILURE(
                expectSameAtEveryLevel(doc + std::string(tail, 't') + "</a>", o, false));
        }
      }
    }
  }
}

// A stretch that the blocks walk for several of their lengths, with runs
// shorter than a block between references of every length, so that the
// references and the stop that ends the walk fall at every lane of the
// first blocks and of the pairs after them, with as many references before
// them in the same block as fit. The stops are the ones that end the walk
// early (a character that is no Char, a sequence cut short, an uncommon
// character, '>', CR), at markup and at the region's end. Cut points in
// the middle of a reference or a character leave both wrong.
TEST(ContentLoop, StopsAmongManyReferencesAsAtTheScalarLevel) {
  RecordOptions o = piecesAndPositions();
  const std::string pattern =
      "ab&lt;cde&#x4E2D;\xd0\x96"
      "f&amp;ghij&#233;k\xe4\xb8\xad"
      "lmn&quot;&#x10000;opqrstu&gt;v&#8212;";
  std::string text;
  while (text.size() < 460) text += pattern;
  for (size_t lead : {0, 1, 33, 63}) {
    for (size_t cut = 0; cut <= 420; ++cut) {
      for (const char *stop :
           {"<b/>", "\x80", "\xd0&amp;", "\xf0\x9f\x98\x80", "\xef\xbf\xbe", ">", "]]>", "\r"}) {
        std::string doc = "<a><w>v&amp;v</w>" + std::string(lead, 'l') + "&lt;" +
                          text.substr(0, cut) + stop + text;
        ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc + "</a>", o, false));
      }
      // The region's end after the stretch, near or far.
      ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(
          "<a><w>v&amp;v</w>" + std::string(lead, 'l') + "&lt;" + text.substr(0, cut), o, false));
    }
  }
}

// A stretch of many references and runs that reaches its cap: the cap
// falls at every lane of a block, between a run and a reference or inside
// either.
TEST(ContentLoop, StretchesUpToTheirCapAsAtTheScalarLevel) {
  RecordOptions o = piecesAndPositions();
  for (const char *fill : {"x", "\xe4\xb8\xad"}) {
    std::string piece;
    while (piece.size() < 30) piece += fill;
    piece += "&#x4E2D;";
    for (size_t lead = 0; lead < 70; ++lead) {
      std::string doc = "<a><w>v&amp;v</w>" + std::string(lead, 'l') + "&lt;";
      while (doc.size() < 17000) doc += piece;
      ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc + "</a>", o, false)) << lead;
    }
  }
}

// Runs that the blocks follow to their longest and past it, and past the
// size limit of a piece, in characters of every length, ending at each kind
// of stop.
TEST(ContentLoop, LongRunsAsAtTheScalarLevel) {
  RecordOptions o = piecesAndPositions();
  for (const char *fill : {"x", "\xd0\x96", "\xe4\xb8\xad", "\xf0\x9f\x98\x80"}) {
    for (size_t len : {4000, 4095, 4096, 4097, 4161, 16383, 16384, 16385, 20000}) {
      std::string run;
      while (run.size() < len) run += fill;
      for (const char *stop : {"&amp;", "<b/>", "]]>", "\r\n", "\xef\xbf\xbe"}) {
        std::string doc = "<a>" + run + stop + run + "</a>";
        ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc, o, false)) << len;
      }
    }
  }
}

// References of each kind, right and wrong, between text and tags, at the
// end of the input, and cut by the end of a piece at each byte.
const char *const kReferences[] = {
    "&lt;",       "&gt;",     "&amp;",      "&apos;",     "&quot;",
    "&#65;",      "&#x41;",   "&#x4E2D;",   "&#8212;",    "&#x10FFFF;",
    "&#1114111;", "&#13;",    "&#1114112;", "&#x110000;", "&#99999999999;",
    "&#0;",       "&#xD800;", "&#xFFFE;",   "&#0000065;", "&#x0000041;",
    "&#;",        "&#x;",     "&#12a;",     "&#xG;",      "&#X41;",
    "&#65",       "&lt",      "&ltx;",      "&am;",       "&undeclared;",
    "&",          "&#",       "&#x",        "& lt;"};

TEST(ContentLoop, ReferencesOfEveryKindAsAtTheScalarLevel) {
  RecordOptions o = piecesAndPositions();
  for (const char *ref : kReferences) {
    for (const std::string &around :
         {std::string("<a>ab%cd</a>"), std::string("<a>%</a>"), std::string("<a>%%x<b/>%</a>"),
          std::string("<a>\xd0\x96%")}) {
      std::string doc;
      for (char c : around) {
        if (c == '%')
          doc += ref;
        else
          doc += c;
      }
      ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc, o, true));
    }
  }
}

TEST(ContentLoop, ReferencesWithADefaultHandler) {
  RecordOptions o = piecesAndPositions();
  o.defaultHandler = true;
  for (const char *ref : kReferences)
    ASSERT_NO_FATAL_FAILURE(
        expectSameAtEveryLevel(std::string("<a>ab") + ref + "cd" + ref + "</a>", o, true));
}

// End tags one after another, each after a line end and indentation, which
// the loop takes after the first without going back to its dispatch, and
// what may stand in their place: text, CR, a comment, the end tag of an
// element not open, a line end longer than the bytes looked at; with the
// end of the document near, each split in two, every event stopped to be
// resumed, and a stop for good at each event.
TEST(ContentLoop, EndTagsAfterLineEndsAsAtTheScalarLevel) {
  RecordOptions o = piecesAndPositions();
  const char *lines[] = {"\n",
                         "\n\t\t",
                         "\n  \t",
                         "\n\n",
                         "\nx",
                         "\r\n",
                         "\n<!--c-->",
                         "\n\xd0\x96",
                         "\n"
                         "               \t",
                         "",
                         "\n</g>"};
  for (const char *line : lines) {
    std::string body = std::string("<a><b><c>\xd0\x96</c>") + line + "</b>" + line + "</a>" + line +
                       "<a><c>t</c></a>";
    std::string doc = "<d>\n" + body + "\n</d>";
    ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc, o, true));
    // What follows the root element's end tag is not its content.
    for (const char *after :
         {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", "\n<!--c-->\n", "\n</d>", "\n<d/>"})
      ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc + after + std::string(70, ' '), o, false));
  }
  std::string doc =
      "<d>\n\t<a>\n\t\t<b>\n\t\t\t<c>\xd0\x96</c>\n\t\t\t<c>x</c>\n\t\t</b>\n\t\t<b/>\n\t</a>\n"
      "\t<a><b><c>\xe4\xb8\xad</c>\n</b>\n</a>\n</d>\n" +
      std::string(70, ' ');
  RecordOptions every = o;
  every.stopEveryEvent = true;
  ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc, every, true));
  size_t events = parseAll(doc, o).events.size();
  for (size_t k = 0; k < events; ++k) {
    RecordOptions one = o;
    one.stopAtEvent = static_cast<long>(k);
    for (bool resumable : {true, false}) {
      one.stopResumable = resumable;
      ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc, one, false));
    }
  }
  // In replacement text, with the entity's own elements and the document's.
  std::string inEntity =
      "<!DOCTYPE d [<!ENTITY e '<a><b>x</b>\n\t</a>\n\t<a><b>\xd0\x96</b>\n</a>\n'>]>"
      "<d>\n<a>&e;</a>\n<a><b>&e;</b>\n</a>\n</d>\n" +
      std::string(70, ' ');
  ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(inEntity, o, true));
  ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(inEntity, every, false));
}

// In replacement text the events stand at the reference, and a reference
// that ends the text has nothing after it.
TEST(ContentLoop, InsideReplacementText) {
  RecordOptions o = piecesAndPositions();
  const char *values[] = {
      "x&#38;lt;y&#38;#65;z", "&#38;amp;", "&#38;#x4E2D;", "&#38;#1114112;", "&#38;#0000065;",
      "abc<b>&#38;quot;</b>&#38;apos;",
      ("\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96"
       "\xd0\x96&#38;gt;"),
      "&#38;f;&#38;f;", "]]&#38;gt;",
      // An end tag of an element opened outside the text, with enough bytes
      // after it for the short path of end tags.
      "</a> and more text after the end tag", "<c>x</c></c> and more text after the end tag"};
  for (const char *v : values) {
    std::string doc = std::string("<!DOCTYPE a [<!ENTITY f 'F&#38;lt;'><!ENTITY e '") + v +
                      "'>]><a>t&e;u&e;<c>&e;</c></a>";
    ASSERT_NO_FATAL_FAILURE(expectSameAtEveryLevel(doc, o, true));
  }
}

// A run of tokens of every kind: text, references, tags, comments, CDATA,
// an entity, stopped by a handler at each event in turn.
std::string manyTokens() {
  return "<!DOCTYPE a [<!ENTITY e 'E&#38;lt;<i>&#38;#65;</i>'>]>"
         "<a>one &lt;two&gt; &#x4E2D;\xd0\x96\xd0\x96 three<b x='1'>four</b>&amp;&#233;"
         "<!--c--><![CDATA[d]]>&e;five\r\nsix<c/>&quot;&apos;seven</a>";
}

TEST(ContentLoop, StoppedAndResumedAtEveryEvent) {
  RecordOptions o = piecesAndPositions();
  std::string doc = manyTokens();
  for (ScanLevel l : availableLevels()) {
    AtScanLevel level(l);
    RecordOptions plain = o;
    ParseResult want = parseAll(doc, plain);
    ASSERT_TRUE(want.ok) << want;
    for (size_t k = 0; k < want.events.size(); ++k) {
      o.stopAtEvent = static_cast<long>(k);
      EventRecorder r(o);
      r.feed(doc, true);
      ASSERT_EQ(r.finish(), want) << levelName(l) << ", stopped after event " << k;
      ASSERT_EQ(r.suspensions(), 1u) << levelName(l) << ", stopped after event " << k;
    }
    o.stopAtEvent = -1;
    o.stopEveryEvent = true;
    for (size_t k = 0; k <= doc.size(); ++k)
      ASSERT_EQ(parseSplit(doc, k, o), want) << levelName(l) << ", split at byte " << k;
    o.stopEveryEvent = false;
  }
}

TEST(ContentLoop, AFinalStopEndsTheParseAtTheSameEventAsAtTheScalarLevel) {
  RecordOptions o = piecesAndPositions();
  o.stopResumable = false;
  std::string doc = manyTokens();
  size_t events = parseAll(doc, piecesAndPositions()).events.size();
  for (size_t k = 0; k < events; ++k) {
    o.stopAtEvent = static_cast<long>(k);
    ParseResult scalar;
    {
      AtScanLevel level(ScanLevel::Scalar);
      scalar = parseAll(doc, o);
    }
    ASSERT_EQ(scalar.error, XML_ERROR_ABORTED);
    ASSERT_EQ(scalar.events.size(), k + 1);
    for (ScanLevel l : availableLevels()) {
      AtScanLevel level(l);
      ASSERT_EQ(parseAll(doc, o), scalar) << levelName(l) << ", stopped after event " << k;
    }
  }
}

// The line count moves forward while a long document is parsed: every
// position reported inside handlers, at an error and after a call must be
// the one the scalar level (which counts only when asked and at the end of
// a call) reports.
TEST(ContentLoop, PositionsInLongDocumentsAsAtTheScalarLevel) {
  // Many lines of every ending, and one long line, where a column counts
  // characters of every length.
  std::string lines, line;
  const char *pieces[] = {"plain words &amp; more\n", "\xd0\x96\xd0\x96 &#x4E2D; <b>x</b>\r\n",
                          "\xe4\xb8\xad\xe6\x96\x87\r", "\n", "<c a='1\n2'/>\t\r\n\n"};
  for (size_t i = 0; lines.size() < (700u << 10); ++i) lines += pieces[i % std::size(pieces)];
  while (line.size() < (700u << 10)) line += "\xd0\x96&amp;<b/>\xe4\xb8\xad\xf0\x9f\x98\x80 ";
  RecordOptions quiet;  // no queries from handlers: the count moves only by itself
  RecordOptions asking = quiet;
  asking.positions = true;
  auto seen = [&](const std::string &body) {
    std::string doc = "<a>" + body + "</a>";
    std::vector<std::string> v;
    // One line per event, so that a failure shows the first that differs.
    for (const std::string &e : parseAll(doc, asking).events) v.push_back(e);
    ParseResult bad = parseAll("<a>" + body + "\x01</a>", quiet);
    std::ostringstream error;
    error << "error " << bad.error << " at " << bad.line << ":" << bad.column << ":"
          << bad.byteIndex;
    v.push_back(error.str());
    for (size_t k : {size_t{1000}, size_t{300000}, size_t{600000}, doc.size() - 3}) {
      XML_Parser p = XML_ParserCreate(nullptr);
      EXPECT_EQ(XML_Parse(p, doc.data(), static_cast<int>(k), XML_FALSE), XML_STATUS_OK);
      std::ostringstream at;
      at << k << ": " << XML_GetCurrentLineNumber(p) << ":" << XML_GetCurrentColumnNumber(p) << ":"
         << XML_GetCurrentByteIndex(p);
      v.push_back(at.str());
      XML_ParserFree(p);
    }
    return v;
  };
  for (const std::string *body : {&lines, &line}) {
    std::vector<std::string> scalar;
    {
      AtScanLevel level(ScanLevel::Scalar);
      scalar = seen(*body);
    }
    for (ScanLevel l : availableLevels()) {
      AtScanLevel level(l);
      std::vector<std::string> got = seen(*body);
      ASSERT_EQ(got.size(), scalar.size()) << levelName(l);
      for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], scalar[i]) << levelName(l) << ", record " << i;
    }
  }
}

}  // namespace
}  // namespace virel_test
