// Every document of the well-formed and malformed tables fed in every way
// the push interface allows: split in two at each byte, a byte per call, and
// through XML_GetBuffer in small chunks. Each must give exactly the events
// of the one-call parse, with the character-data pieces unjoined and the
// position of every event, and the same error at the same place. Every
// scanner level runs the whole lot.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "event_recorder.h"
#include "scan.h"
#include "scan_levels.h"

namespace virel {

// Names a level in test names and failure messages (found by
// argument-dependent lookup, so it sits in the level's own namespace).
static void PrintTo(ScanLevel level, std::ostream *os) {
  *os << (level == ScanLevel::Scalar  ? "scalar"
          : level == ScanLevel::Sse2  ? "sse2"
          : level == ScanLevel::Ssse3 ? "ssse3"
                                      : "avx2");
}

}  // namespace virel

namespace virel_test {
namespace {

using virel::ScanLevel;

// The chunk sizes given to XML_GetBuffer.
constexpr size_t kChunks[] = {1, 2, 3, 5, 16};

// Asserts that every way of feeding doc gives what one call gives.
void expectSplitInvariant(const std::string &doc, const RecordOptions &o) {
  ParseResult whole = parseAll(doc, o);
  for (size_t k = 0; k <= doc.size(); ++k) {
    ParseResult split = parseSplit(doc, k, o);
    ASSERT_EQ(split, whole) << "split at byte " << k << " of " << quoted(doc);
  }
  ASSERT_EQ(parseBytewise(doc, o), whole) << "a byte per call: " << quoted(doc);
  for (size_t chunk : kChunks)
    ASSERT_EQ(parseWithGetBuffer(doc, chunk, o), whole)
        << "XML_GetBuffer with chunks of " << chunk << ": " << quoted(doc);
}

RecordOptions piecesAndPositions(bool namespaces) {
  RecordOptions o;
  o.namespaces = namespaces;
  o.joinText = false;
  o.positions = true;
  o.declarations = true;
  return o;
}

// ---- The tables ---------------------------------------------------------------

class SplitWellFormed : public ::testing::TestWithParam<std::tuple<ScanLevel, WellFormedCase>> {};

TEST_P(SplitWellFormed, SameEventsPiecesAndPositionsForEverySplit) {
  AtScanLevel level(std::get<0>(GetParam()));
  const WellFormedCase &c = std::get<1>(GetParam());
  expectSplitInvariant(c.doc, piecesAndPositions(c.namespaces));
}

TEST_P(SplitWellFormed, SameDefaultTextForEverySplit) {
  AtScanLevel level(std::get<0>(GetParam()));
  const WellFormedCase &c = std::get<1>(GetParam());
  RecordOptions o = piecesAndPositions(c.namespaces);
  o.defaultHandler = true;
  // The declarations' text goes to the default handler only without their
  // handlers.
  o.declarations = false;
  expectSplitInvariant(c.doc, o);
}

class SplitMalformed : public ::testing::TestWithParam<std::tuple<ScanLevel, MalformedCase>> {};

TEST_P(SplitMalformed, SameEventsAndErrorForEverySplit) {
  AtScanLevel level(std::get<0>(GetParam()));
  const MalformedCase &c = std::get<1>(GetParam());
  expectSplitInvariant(c.doc, piecesAndPositions(c.namespaces));
}

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<std::tuple<ScanLevel, Case>> &i) {
  return levelName(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
}

INSTANTIATE_TEST_SUITE_P(Table, SplitWellFormed,
                         ::testing::Combine(::testing::ValuesIn(availableLevels()),
                                            ::testing::ValuesIn(wellFormedCases())),
                         caseName<WellFormedCase>);
INSTANTIATE_TEST_SUITE_P(Table, SplitMalformed,
                         ::testing::Combine(::testing::ValuesIn(availableLevels()),
                                            ::testing::ValuesIn(malformedCases())),
                         caseName<MalformedCase>);

// ---- Long runs ------------------------------------------------------------------
// Runs longer than a character-data piece, with CR LF pairs and multi-byte
// characters placed across the piece limit. Splitting at every byte would
// be slow, so these are split near the places that matter and fed byte by
// byte and in chunks.

std::vector<std::string> longDocuments() {
  std::vector<std::string> docs;
  const size_t limit = VIREL_TEXT_PIECE_MAX;
  for (size_t shift = 0; shift < 5; ++shift) {
    std::string pad(limit - 4 + shift, 'x');
    docs.push_back("<a>" + pad + "\r\n\xF0\x9F\x98\x80\xE2\x82\xAC" + pad + "\r</a>");
    docs.push_back("<a><![CDATA[" + pad + "\r\n\xC3\xA9]]>" + pad + "</a>");
    docs.push_back("<a x='" + pad + "\r\n\xF0\x9F\x98\x80'><!--" + pad + "\r\n--><?t " + pad +
                   "\r\n?></a>");
  }
  // A malformed one: the bad byte far into a run.
  docs.push_back("<a>" + std::string(limit + 7, 'y') + "\xC0\x80</a>");
  return docs;
}

class SplitLong : public ::testing::TestWithParam<ScanLevel> {};

TEST_P(SplitLong, SameEventsPiecesAndPositions) {
  AtScanLevel level(GetParam());
  RecordOptions o = piecesAndPositions(false);
  for (const std::string &doc : longDocuments()) {
    ParseResult whole = parseAll(doc, o);
    std::vector<size_t> points = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (size_t at = VIREL_TEXT_PIECE_MAX - 8; at < VIREL_TEXT_PIECE_MAX + 16; ++at)
      points.push_back(at);
    for (size_t at = doc.size() - 12; at <= doc.size(); ++at) points.push_back(at);
    for (size_t at = 97; at < doc.size(); at += 997) points.push_back(at);
    for (size_t k : points) ASSERT_EQ(parseSplit(doc, k, o), whole) << "split at byte " << k;
    ASSERT_EQ(parseBytewise(doc, o), whole) << "a byte per call";
    for (size_t chunk : {7, 4093, 8192})
      ASSERT_EQ(parseWithGetBuffer(doc, chunk, o), whole) << "chunks of " << chunk;
    // Three pieces whose boundaries fall in the middle of a CR LF pair and
    // of a four-byte character.
    size_t cr = doc.find('\r');
    size_t emoji = doc.find('\xF0');
    if (cr != std::string::npos && emoji != std::string::npos && cr < emoji) {
      std::string_view d(doc);
      ParseResult three = parsePieces(
          {d.substr(0, cr + 1), d.substr(cr + 1, emoji + 2 - cr - 1), d.substr(emoji + 2)}, o);
      ASSERT_EQ(three, whole) << "split inside CR LF and inside a character";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, SplitLong, ::testing::ValuesIn(availableLevels()),
                         [](const ::testing::TestParamInfo<ScanLevel> &i) {
                           return levelName(i.param);
                         });

// ---- Tags cut by the end of a piece ------------------------------------------
// A tag near the end of a piece that holds no '>' after it waits for the
// next piece without being parsed; a tag whose start lies further back is
// parsed and its failure dropped. Both must give the events and errors of
// one call, wherever the ends of the pieces fall: tags with '>' inside their
// values, one longer than the stretch looked at before the end, end tags
// with space before '>', and errors before the place where the tag is cut.
// Followed by a long text, a cut tag takes only the bytes it needs of the
// next piece, and the rest is parsed where it lies.

std::vector<std::string> tagDocuments() {
  std::string longValue(1100, 'v');
  std::string pad(300, 'p');
  return {
      "<r>" + pad + "<t a='x>y' b=\"1>2\">text</t   ><e/><t a='" + longValue +
          "' b='>'>z</t><e\n/><t a=\"'\">\n</t></r>",
      "<r>" + pad + "<t a='1' b='2' a='3' c='" + longValue + "'/></r>",
      "<r>" + pad + "<t a='1' b=2 c='" + longValue + "'/></r>",
      "<r><t a='" + longValue + "' a='>'/></r>",
      "<r>" + pad + "<t a='1'\x01 b='>'></t></r>",
  };
}

class SplitTags : public ::testing::TestWithParam<ScanLevel> {};

TEST_P(SplitTags, SameEventsAndErrorsWhereverTheTagIsCut) {
  AtScanLevel level(GetParam());
  RecordOptions o = piecesAndPositions(false);
  for (const std::string &tags : tagDocuments()) {
    std::string doc = tags;
    ParseResult whole = parseAll(doc, o);
    for (size_t k = 0; k <= doc.size(); ++k)
      ASSERT_EQ(parseSplit(doc, k, o), whole) << "split at byte " << k << " of " << quoted(doc);
    std::string longer = tags.substr(0, tags.rfind('<')) + std::string(20000, 'z') + "</r>";
    ParseResult longerWhole = parseAll(longer, o);
    for (size_t k = 0; k <= tags.size(); ++k)
      ASSERT_EQ(parseSplit(longer, k, o), longerWhole)
          << "split at byte " << k << " before a long text";
    ASSERT_EQ(parseBytewise(doc, o), whole) << "a byte per call: " << quoted(doc);
    // Tails longer than a piece.
    for (size_t chunk : {7, 100, 1000})
      ASSERT_EQ(parseWithGetBuffer(doc, chunk, o), whole) << "chunks of " << chunk;
    // The long value's tag over three pieces: the first ends before or in
    // it, the second anywhere in the rest of it.
    std::string_view d(doc);
    size_t tag = doc.rfind('<', doc.find("='v"));
    size_t last = std::min(doc.size(), doc.find("v'") + 10);
    for (size_t i : {tag - 1, tag, tag + 1, tag + 600})
      for (size_t j = i + 1; j <= last; ++j)
        ASSERT_EQ(parsePieces({d.substr(0, i), d.substr(i, j - i), d.substr(j)}, o), whole)
            << "pieces ending at " << i << " and " << j << " of " << quoted(doc);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, SplitTags, ::testing::ValuesIn(availableLevels()),
                         [](const ::testing::TestParamInfo<ScanLevel> &i) {
                           return levelName(i.param);
                         });

// ---- Scanner levels agree -----------------------------------------------------

// Each level gives the events the scalar level gives; a level whose fast
// path were wrong would still agree with itself across splits.
TEST(SplitLevels, EveryLevelGivesTheScalarEvents) {
  RecordOptions o = piecesAndPositions(false);
  std::vector<std::string> docs = longDocuments();
  for (const WellFormedCase &c : wellFormedCases())
    if (!c.namespaces) docs.push_back(c.doc);
  for (const MalformedCase &c : malformedCases())
    if (!c.namespaces) docs.push_back(c.doc);
  std::vector<ParseResult> scalar;
  {
    AtScanLevel level(ScanLevel::Scalar);
    for (const std::string &d : docs) scalar.push_back(parseAll(d, o));
  }
  for (ScanLevel l : availableLevels()) {
    AtScanLevel level(l);
    for (size_t i = 0; i < docs.size(); ++i)
      ASSERT_EQ(parseAll(docs[i], o), scalar[i]) << levelName(l) << ": " << quoted(docs[i]);
  }
}

}  // namespace
}  // namespace virel_test
