// Cost of the push interface on large tokens: a long comment, attribute
// value, text run or processing instruction fed a byte per call or in 8 KiB
// pieces must cost time linear in its size (a parser that rescanned an
// unfinished token from its start on every call would be quadratic). Also
// wide and deep documents, and entity expansion that must be cut off.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "timing.h"
#include "virel.h"

namespace {

using virel_test::kSlowBuild;

constexpr size_t kLarge = kSlowBuild ? (1u << 20) : 20u << 20;

double secondsSince(virel_test::ThreadCpuClock::time_point t0) {
  return std::chrono::duration<double>(virel_test::ThreadCpuClock::now() - t0).count();
}

// Character data is counted, so that a parser cannot skip reporting it.
void countText(void *ud, const XML_Char *, int len) {
  *static_cast<size_t *>(ud) += static_cast<size_t>(len);
}

struct Timed {
  bool ok;
  double seconds;
};

// Parses doc in pieces of `piece` bytes and times it.
Timed parseInPieces(const std::string &doc, size_t piece) {
  XML_Parser p = XML_ParserCreate(nullptr);
  size_t text = 0;
  XML_SetUserData(p, &text);
  XML_SetCharacterDataHandler(p, countText);
  auto t0 = virel_test::ThreadCpuClock::now();
  bool ok = true;
  for (size_t at = 0; at < doc.size() && ok; at += piece) {
    size_t n = std::min(piece, doc.size() - at);
    ok = XML_Parse(p, doc.data() + at, static_cast<int>(n), 0) == XML_STATUS_OK;
  }
  if (ok) ok = XML_Parse(p, "", 0, 1) == XML_STATUS_OK;
  double s = secondsSince(t0);
  XML_ParserFree(p);
  return {ok, s};
}

Timed fastestOf(const std::string &doc, size_t piece, int runs) {
  Timed best = parseInPieces(doc, piece);
  for (int i = 1; i < runs && best.ok; ++i) {
    Timed t = parseInPieces(doc, piece);
    best.ok = t.ok;
    best.seconds = std::min(best.seconds, t.seconds);
  }
  return best;
}

struct LargeToken {
  const char *name;
  const char *before;
  const char *unit;  // repeated to fill the body
  const char *after;
};

// Each unit holds the byte the token's end is searched by, so that a
// search that restarts from the token's start would find many candidates.
const LargeToken kTokens[] = {
    {"comment", "<a><!--", "ab-cd-ef", "--></a>"},
    {"attribute_value", "<a x='", "ab\tcd&amp;e", "'/>"},
    {"text", "<a>", "ab]c>de\n", "</a>"},
    // Stretches of character data, held from piece to piece.
    {"text_and_references", "<a>", "ab&amp;c&#233;d\n", "</a>"},
    {"pi", "<a><?t ", "ab?cd?ef", "?></a>"},
};

std::string largeDocument(const LargeToken &t, size_t size) {
  std::string doc = t.before;
  std::string unit = t.unit;
  doc.reserve(size + unit.size() + 16);
  while (doc.size() < size) doc += unit;
  return doc + t.after;
}

class LinearTime : public ::testing::TestWithParam<LargeToken> {};

TEST_P(LinearTime, ByteByByteAndInPiecesScaleLinearly) {
  const LargeToken &t = GetParam();
  std::string small = largeDocument(t, kLarge / 4);
  std::string large = largeDocument(t, kLarge);
  for (size_t piece : {size_t{1}, size_t{8192}}) {
    // The fastest of a few runs: on a machine busy with other tests a single
    // run can be preempted, which would make the ratio meaningless.
    int runs = piece == 1 ? 2 : 5;
    Timed a = fastestOf(small, piece, runs);
    Timed b = fastestOf(large, piece, runs);
    ASSERT_TRUE(a.ok && b.ok) << t.name << " in pieces of " << piece;
    if (kSlowBuild) continue;
    EXPECT_LT(b.seconds, 20.0) << t.name << " in pieces of " << piece;
    // Four times the size; linear cost gives a ratio near 4, quadratic 16.
    // A floor on the small time keeps timer noise out of the ratio.
    EXPECT_LT(b.seconds / std::max(a.seconds, 0.005), 8.0)
        << t.name << " in pieces of " << piece << ": " << a.seconds << " s, then " << b.seconds
        << " s";
  }
}

INSTANTIATE_TEST_SUITE_P(Tokens, LinearTime, ::testing::ValuesIn(kTokens),
                         [](const ::testing::TestParamInfo<LargeToken> &i) {
                           return std::string(i.param.name);
                         });

// ---- Wide and deep ------------------------------------------------------------

size_t gAttributeEntries;

void countAttributes(void *, const XML_Char *, const XML_Char **atts) {
  size_t n = 0;
  while (atts[n]) n += 2;
  gAttributeEntries = n;
}

// Duplicate checking must not compare every pair of attributes.
TEST(LinearTimeWide, HundredThousandAttributes) {
  const int count = kSlowBuild ? 20000 : 100000;
  std::string doc = "<a";
  for (int i = 0; i < count; ++i) doc += " a" + std::to_string(i) + "='v'";
  doc += "/>";
  for (bool duplicate : {false, true}) {
    std::string d = duplicate ? doc.substr(0, doc.size() - 2) + " a7='w'/>" : doc;
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetStartElementHandler(p, countAttributes);
    gAttributeEntries = 0;
    auto t0 = virel_test::ThreadCpuClock::now();
    enum XML_Status st = XML_Parse(p, d.data(), static_cast<int>(d.size()), 1);
    double s = secondsSince(t0);
    if (duplicate) {
      EXPECT_EQ(st, XML_STATUS_ERROR);
      EXPECT_EQ(XML_GetErrorCode(p), XML_ERROR_DUPLICATE_ATTRIBUTE);
    } else {
      EXPECT_EQ(st, XML_STATUS_OK);
      EXPECT_EQ(gAttributeEntries, 2 * static_cast<size_t>(count));
    }
    if (!kSlowBuild) {
      EXPECT_LT(s, 5.0);
    }
    XML_ParserFree(p);
  }
}

// Asks at each start and end event what a trace asks: the byte index and
// count of the event. An empty element's end event comes back to its tag's
// start after the count went to its end.
XML_Index gLastIndex;
int gLastCount;
void askPositions(XML_Parser p) {
  gLastIndex = XML_GetCurrentByteIndex(p);
  gLastCount = XML_GetCurrentByteCount(p);
}
void askAtStart(void *parser, const XML_Char *, const XML_Char **) {
  askPositions(static_cast<XML_Parser>(parser));
}
void askAtEnd(void *parser, const XML_Char *) {
  askPositions(static_cast<XML_Parser>(parser));
}

// Many empty elements in UTF-16, given in one call, with the positions of
// every event asked for: mapping an offset back to the document's bytes must
// not start over from the start of the text for each element.
TEST(LinearTimePositions, EmptyElementsOfADecodedDocument) {
  const int count = kSlowBuild ? 20000 : 100000;
  std::string text = "<r>";
  for (int i = 0; i < count; ++i) text += "<a/>";
  text += "</r>";
  std::string doc = "\xFF\xFE";  // UTF-16LE byte order mark
  for (char c : text) {
    doc += c;
    doc += '\0';
  }
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_UseParserAsHandlerArg(p);
  XML_SetElementHandler(p, askAtStart, askAtEnd);
  auto t0 = virel_test::ThreadCpuClock::now();
  EXPECT_EQ(XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
  double s = secondsSince(t0);
  // The last event is the root's end tag: its 8 bytes end the document.
  EXPECT_EQ(gLastIndex, static_cast<XML_Index>(doc.size() - 8));
  EXPECT_EQ(gLastCount, 8);
  if (!kSlowBuild) {
    // About 0.02 s when linear; more than 8 s when each element started over.
    EXPECT_LT(s, 1.0);
  }
  XML_ParserFree(p);
}

size_t gSpecifiedEntries;

void countSpecified(void *parser, const XML_Char *name, const XML_Char **atts) {
  countAttributes(nullptr, name, atts);
  gSpecifiedEntries =
      static_cast<size_t>(XML_GetSpecifiedAttributeCount(static_cast<XML_Parser>(parser)));
}

// Attribute-list declarations for one element, and a start tag that
// specifies half of the attributes they declare: neither the first-binds
// rule nor applying the defaults may compare every pair.
TEST(LinearTimeWide, HundredThousandDeclaredAttributes) {
  const int count = kSlowBuild ? 20000 : 100000;
  std::string doc = "<!DOCTYPE a [\n";
  for (int i = 0; i < count; ++i) doc += "<!ATTLIST a a" + std::to_string(i) + " CDATA 'd'>\n";
  doc += "<!ATTLIST a a0 CDATA 'ignored'>\n]>\n<a";
  for (int i = 0; i < count; i += 2) doc += " a" + std::to_string(i) + "='v'";
  doc += "/>";
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_UseParserAsHandlerArg(p);
  XML_SetStartElementHandler(p, countSpecified);
  gAttributeEntries = gSpecifiedEntries = 0;
  auto t0 = virel_test::ThreadCpuClock::now();
  EXPECT_EQ(XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
  double s = secondsSince(t0);
  EXPECT_EQ(gAttributeEntries, 2 * static_cast<size_t>(count));
  EXPECT_EQ(gSpecifiedEntries, static_cast<size_t>(count));
  if (!kSlowBuild) {
    EXPECT_LT(s, 5.0);
  }
  XML_ParserFree(p);
}

size_t gDepth, gMaxDepth;

void deeper(void *, const XML_Char *, const XML_Char **) {
  gMaxDepth = std::max(gMaxDepth, ++gDepth);
}
void shallower(void *, const XML_Char *) {
  --gDepth;
}

// Nothing may recurse on element depth.
TEST(LinearTimeDeep, MillionNestedElements) {
  const size_t depth = 1000000;
  std::string doc;
  doc.reserve(depth * 7);
  for (size_t i = 0; i < depth; ++i) doc += "<a>";
  for (size_t i = 0; i < depth; ++i) doc += "</a>";
  for (size_t piece : {doc.size(), size_t{8192}}) {
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetElementHandler(p, deeper, shallower);
    gDepth = gMaxDepth = 0;
    bool ok = true;
    for (size_t at = 0; at < doc.size() && ok; at += piece) {
      size_t n = std::min(piece, doc.size() - at);
      ok =
          XML_Parse(p, doc.data() + at, static_cast<int>(n), at + n == doc.size()) == XML_STATUS_OK;
    }
    EXPECT_TRUE(ok) << "error " << XML_GetErrorCode(p);
    EXPECT_EQ(gMaxDepth, depth);
    EXPECT_EQ(gDepth, 0u);
    XML_ParserFree(p);
  }
}

// ---- Entity expansion -----------------------------------------------------------

long peakKilobytes() {
  struct rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Ten levels of entities, each ten references to the one below: 10^9
// copies of the innermost text if expanded.
std::string laughs(const std::string &use) {
  std::string doc = "<!DOCTYPE a [\n<!ENTITY l0 \"ha\">\n";
  for (int i = 1; i <= 9; ++i) {
    doc += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doc += "&l" + std::to_string(i - 1) + ";";
    doc += "\">\n";
  }
  return doc + "]>\n" + use;
}

TEST(LinearTimeEntities, BillionLaughsIsCutOffFast) {
  for (const char *use : {"<a>&l9;</a>", "<a x='&l9;'/>"}) {
    std::string doc = laughs(use);
    XML_Parser p = XML_ParserCreate(nullptr);
    long before = peakKilobytes();
    auto t0 = virel_test::ThreadCpuClock::now();
    enum XML_Status st = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1);
    double s = secondsSince(t0);
    EXPECT_EQ(st, XML_STATUS_ERROR) << use;
    EXPECT_EQ(XML_GetErrorCode(p), XML_ERROR_ENTITY_AMPLIFICATION) << use;
    if (!kSlowBuild) {
      EXPECT_LT(s, 2.0) << use;
    }
    // The peak may not grow by more than the default allowance and some
    // slack (kilobytes).
    EXPECT_LT(peakKilobytes() - before, 64L << 10) << use;
    XML_ParserFree(p);
  }
}

}  // namespace
