// Encodings supplied by the application through the unknown-encoding
// handler: two toy encodings written for these tests, one a single-byte
// code page and one with sequences of two to four bytes, decoded whole and
// fed in every way; the handler's arguments; release called exactly once
// for every encoding the handler accepted, whatever becomes of the parse;
// and external entities that name their own encoding.
#include <gtest/gtest.h>
#include <strings.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

// ---- The toy encodings ----------------------------------------------------------

// What the tests learn about their encodings' use.
struct Registry {
  int handlerCalls = 0;
  int accepted = 0;
  int releases = 0;
  int converts = 0;  // calls of convert that reached this registry
  std::vector<std::string> names;
  std::vector<void *> handlerData;
  // Refuse every name, after filling info in completely.
  bool refuseAll = false;
  // Put a code point beyond Unicode into the page's map (for byte 0xFF).
  bool spoilMap = false;
};

Registry *registryOf(void *data) {
  return static_cast<Registry *>(data);
}

// x-toy-greek: ASCII as itself; 0xA0..0xFF the letters from U+0391 on;
// 0x90 the euro sign and 0x91 U+1F600 (one byte for a character beyond
// U+FFFF); every other byte from 0x80 invalid.
void fillGreek(XML_Encoding &e) {
  for (int b = 0; b < 256; ++b) e.map[b] = b < 0x80 ? b : b >= 0xA0 ? 0x391 + (b - 0xA0) : -1;
  e.map[0x90] = 0x20AC;
  e.map[0x91] = 0x1F600;
  e.convert = nullptr;
}

// x-toy-wide: ASCII as itself; 0x80..0x8F begin two bytes, from U+4E00
// on; 0x90..0x97 begin three bytes for planes 1 to 8; 0x98 begins four
// bytes, plane 16; trailing bytes must be 0x80 or above. 0x8F 0xFE stands for U+FFFE, which is no
// character. Every other first byte is invalid.
int convertWide(void *data, const char *s) {
  Registry *reg = registryOf(data);
  if (!reg) return -1;
  ++reg->converts;
  auto at = [s](int i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = at(0);
  if (b0 >= 0x80 && b0 <= 0x8F) {
    if (at(1) < 0x80) return -1;
    if (b0 == 0x8F && at(1) == 0xFE) return 0xFFFE;
    return 0x4E00 + ((b0 & 0x0F) << 7) + (at(1) & 0x7F);
  }
  if (b0 >= 0x90 && b0 <= 0x97) {
    if (at(1) < 0x80 || at(2) < 0x80) return -1;
    return 0x10000 + ((b0 & 0x07) << 14) + ((at(1) & 0x7F) << 7) + (at(2) & 0x7F);
  }
  if (b0 == 0x98) {
    if (at(1) < 0x80 || at(2) < 0x80 || at(3) < 0x80) return -1;
    return 0x100000 + ((at(1) & 0x03) << 14) + ((at(2) & 0x7F) << 7) + (at(3) & 0x7F);
  }
  return -1;
}

void fillWide(XML_Encoding &e) {
  for (int b = 0; b < 256; ++b) e.map[b] = b < 0x80 ? b : -1;
  for (int b = 0x80; b <= 0x8F; ++b) e.map[b] = -2;
  for (int b = 0x90; b <= 0x97; ++b) e.map[b] = -3;
  e.map[0x98] = -4;
  e.convert = convertWide;
}

void releaseToy(void *data) {
  ++registryOf(data)->releases;
}

int onUnknownEncoding(void *handlerData, const XML_Char *name, XML_Encoding *info) {
  Registry *reg = registryOf(handlerData);
  ++reg->handlerCalls;
  reg->names.push_back(name ? name : "(null)");
  reg->handlerData.push_back(handlerData);
  bool greek = name && strcasecmp(name, "x-toy-greek") == 0;
  bool wide = name && strcasecmp(name, "x-toy-wide") == 0;
  if (!greek && !wide) return 0;
  if (greek) fillGreek(*info);
  if (wide) fillWide(*info);
  if (reg->spoilMap) info->map[0xFF] = 0x110000;
  info->data = reg;
  info->release = releaseToy;
  if (reg->refuseAll) return 0;
  ++reg->accepted;
  return 1;
}

// ---- Feeding with the handler set ----------------------------------------------

enum class Feed { Whole, Bytewise, GetBuffer1, GetBuffer3 };

RecordOptions piecesAndPositions() {
  RecordOptions o;
  o.joinText = false;
  o.positions = true;
  return o;
}

ParseResult feedPieces(EventRecorder &r, const std::vector<std::string_view> &pieces,
                       bool viaBuffer) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    bool last = i + 1 == pieces.size();
    enum XML_Status st = viaBuffer ? r.feedBuffer(pieces[i], last) : r.feed(pieces[i], last);
    if (st != XML_STATUS_OK) break;
  }
  return r.finish();
}

std::vector<std::string_view> chunks(std::string_view doc, size_t n) {
  std::vector<std::string_view> out;
  for (size_t at = 0; at < doc.size(); at += n) out.push_back(doc.substr(at, n));
  if (out.empty()) out.push_back({});
  return out;
}

ParseResult parseWith(Registry &reg, std::string_view doc, Feed how,
                      const RecordOptions &o = piecesAndPositions()) {
  EventRecorder r(o);
  XML_SetUnknownEncodingHandler(r.parser(), onUnknownEncoding, &reg);
  switch (how) {
    case Feed::Whole:
      return feedPieces(r, {doc}, false);
    case Feed::Bytewise: {
      std::vector<std::string_view> pieces = chunks(doc, 1);
      pieces.push_back({});
      return feedPieces(r, pieces, false);
    }
    case Feed::GetBuffer1:
      return feedPieces(r, chunks(doc, 1), true);
    case Feed::GetBuffer3:
      return feedPieces(r, chunks(doc, 3), true);
  }
  return r.finish();
}

ParseResult parseSplitWith(Registry &reg, std::string_view doc, size_t k) {
  EventRecorder r(piecesAndPositions());
  XML_SetUnknownEncodingHandler(r.parser(), onUnknownEncoding, &reg);
  return feedPieces(r, {doc.substr(0, k), doc.substr(k)}, false);
}

std::string declared(const char *name) {
  return std::string("<?xml version=\"1.0\" encoding=\"") + name + "\"?>";  // 30 + name + 3
}

// ---- Documents in the toy encodings ------------------------------------------------

struct ToyCase {
  const char *name;
  std::string doc;
  std::vector<std::string> events;  // unjoined, with positions
  bool ok = true;
  enum XML_Error error = XML_ERROR_NONE;
  XML_Size line = 0;
  XML_Size column = 0;
  XML_Index byteIndex = 0;
};

void PrintTo(const ToyCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

// U+0391 Α, U+0392 Β, U+0393 Γ in UTF-8.
#define ALPHA "\xCE\x91"
#define BETA "\xCE\x92"
#define GAMMA "\xCE\x93"

std::vector<ToyCase> toyCases() {
  const std::string greek = declared("x-toy-greek");  // 44 bytes
  const std::string wide = declared("x-toy-wide");    // 43 bytes
  return {
      {"greek_names_values_and_text",
       greek + "<\xA0 x=\"\xA1\x90\">\xA2\x91\n\xA0</\xA0>",
       {"start " ALPHA " x=\"" BETA "\xE2\x82\xAC\" @1:45:44+10",
        "text \"" GAMMA "\xF0\x9F\x98\x80\\n" ALPHA "\" @1:55:54+4", "end " ALPHA " @2:2:58+4"}},
      {"greek_case_of_the_name_is_free",
       declared("X-Toy-GREEK") + "<a>\xFF</a>",
       {"start a @1:45:44+3", "text \"\xCF\xB0\" @1:48:47+1", "end a @1:49:48+4"}},
      // A byte the map marks -1 is an error at its place.
      {"greek_invalid_byte_in_text",
       greek + "<a>\x85</a>",
       {"start a @1:45:44+3"},
       false,
       XML_ERROR_INVALID_CHAR,
       1,
       48,
       47},
      {"greek_invalid_byte_in_attribute",
       greek + "\n<a x='\x80'/>",
       {},
       false,
       XML_ERROR_INVALID_CHAR,
       2,
       7,
       51},
      {"wide_sequences_of_every_length",
       wide + "<a \x81\x82='\x90\x80\x81'>\x8F\x80\x98\x80\x80\x81x</a>",
       {"start a \xE4\xBA\x82=\"\xF0\x90\x80\x81\" @1:44:43+12",
        "text \"\xE5\x96\x80\xF4\x80\x80\x81x\" @1:53:55+7", "end a @1:56:62+4"}},
      {"wide_bad_trailing_byte",
       wide + "<a x='\x81\x82\x83<'/>",
       {},
       false,
       XML_ERROR_INVALID_CHAR,
       1,
       51,
       51},
      {"wide_sequence_for_a_non_character",
       wide + "<a>\x8F\xFE</a>",
       {"start a @1:44:43+3"},
       false,
       XML_ERROR_INVALID_CHAR,
       1,
       47,
       46},
      {"wide_first_byte_marked_invalid",
       wide + "<a>\xC0</a>",
       {"start a @1:44:43+3"},
       false,
       XML_ERROR_INVALID_CHAR,
       1,
       47,
       46},
      {"wide_mismatch_after_sequences",
       wide + "<a>\x81\x82\x90\x80\x81\n\x98\x80\x80\x81</b>",
       {"start a @1:44:43+3",
        "text \"\xE4\xBA\x82\xF0\x90\x80\x81\\n\xF4\x80\x80\x81\" @1:47:46+10"},
       false,
       XML_ERROR_TAG_MISMATCH,
       2,
       2,
       56},
      // The input ends inside a four-byte sequence.
      {"wide_input_ends_inside_a_sequence",
       wide + "<a>\x98\x80\x80",
       {"start a @1:44:43+3"},
       false,
       XML_ERROR_PARTIAL_CHAR,
       1,
       47,
       46},
  };
}

#undef ALPHA
#undef BETA
#undef GAMMA

class ToyEncoding : public ::testing::TestWithParam<ToyCase> {};

TEST_P(ToyEncoding, DecodesWithPositionsInOwnBytes) {
  const ToyCase &c = GetParam();
  Registry reg;
  ParseResult r = parseWith(reg, c.doc, Feed::Whole);
  ParseResult want;
  want.events = c.events;
  want.ok = c.ok;
  if (!c.ok) {
    want.error = c.error;
    want.line = c.line;
    want.column = c.column;
    want.byteIndex = c.byteIndex;
  }
  EXPECT_EQ(r, want);
  EXPECT_EQ(reg.accepted, 1);
  EXPECT_EQ(reg.releases, 1);
}

TEST_P(ToyEncoding, EveryWayOfFeedingGivesTheOneCallResult) {
  const ToyCase &c = GetParam();
  Registry reg;
  ParseResult whole = parseWith(reg, c.doc, Feed::Whole);
  for (size_t k = 0; k <= c.doc.size(); ++k)
    ASSERT_EQ(parseSplitWith(reg, c.doc, k), whole) << "split at byte " << k;
  ASSERT_EQ(parseWith(reg, c.doc, Feed::Bytewise), whole) << "a byte per call";
  ASSERT_EQ(parseWith(reg, c.doc, Feed::GetBuffer1), whole) << "XML_GetBuffer, a byte each";
  ASSERT_EQ(parseWith(reg, c.doc, Feed::GetBuffer3), whole) << "XML_GetBuffer, 3 bytes each";
  EXPECT_EQ(reg.releases, reg.accepted);
}

INSTANTIATE_TEST_SUITE_P(Table, ToyEncoding, ::testing::ValuesIn(toyCases()),
                         [](const ::testing::TestParamInfo<ToyCase> &i) {
                           return std::string(i.param.name);
                         });

// convert is called with the data pointer the handler put in info (it
// counts its calls on the registry it was given).
TEST(ToyEncodingConvert, GetsTheEncodingsData) {
  Registry reg;
  ParseResult r = parseWith(reg, declared("x-toy-wide") + "<a>\x81\x82\x90\x80\x81</a>",
                            Feed::Whole, RecordOptions{});
  EXPECT_TRUE(r.ok) << r;
  EXPECT_GE(reg.converts, 2);
}

// ---- The handler and its answers ---------------------------------------------------------

TEST(UnknownEncoding, WithoutAHandlerTheNameIsUnknown) {
  RecordOptions o;
  ParseResult r = parseAll(declared("x-toy-greek") + "<a/>", o);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, XML_ERROR_UNKNOWN_ENCODING);
  EXPECT_EQ(r.line, 1u);
  EXPECT_EQ(r.column, 31u);
  EXPECT_TRUE(r.events.empty()) << r;
}

TEST(UnknownEncoding, ARefusedNameIsUnknownAndNotReleased) {
  Registry reg;
  ParseResult r = parseWith(reg, declared("x-none") + "<a/>", Feed::Whole);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, XML_ERROR_UNKNOWN_ENCODING);
  EXPECT_EQ(r.column, 31u);
  EXPECT_EQ(reg.handlerCalls, 1);
  EXPECT_EQ(reg.releases, 0);
}

// The handler filled info in, release included, and then said no.
TEST(UnknownEncoding, AFilledInButRefusedEncodingIsNotReleased) {
  Registry reg;
  reg.refuseAll = true;
  ParseResult r = parseWith(reg, declared("x-toy-greek") + "<a/>", Feed::Whole);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, XML_ERROR_UNKNOWN_ENCODING);
  EXPECT_EQ(reg.handlerCalls, 1);
  EXPECT_EQ(reg.releases, 0);
}

TEST(UnknownEncoding, HandlerGetsTheNameAsWrittenAndItsData) {
  Registry reg;
  ParseResult r = parseWith(reg, declared("X-Toy-Wide") + "<a/>", Feed::Whole);
  EXPECT_TRUE(r.ok) << r;
  ASSERT_EQ(reg.handlerCalls, 1);
  EXPECT_EQ(reg.names[0], "X-Toy-Wide");
  EXPECT_EQ(reg.handlerData[0], &reg);
}

// The handler is called for no event of the text, in the middle of a parse
// call that has described none yet: the queries answer as they do outside
// handlers, with no bytes to show, and the first event after it has its
// own position.
struct Asked {
  XML_Parser parser = nullptr;
  Registry reg;
  bool contextNull = false;
  XML_Index index = -2;
  int count = -2;
  XML_Index startIndex = -2;
  int startCount = -2;
};

int askingHandler(void *data, const XML_Char *name, XML_Encoding *info) {
  Asked &a = *static_cast<Asked *>(data);
  int offset = -1;
  int size = -1;
  a.contextNull = XML_GetInputContext(a.parser, &offset, &size) == nullptr && offset == -1;
  a.index = XML_GetCurrentByteIndex(a.parser);
  a.count = XML_GetCurrentByteCount(a.parser);
  return onUnknownEncoding(&a.reg, name, info);
}

void askingStart(void *data, const XML_Char *, const XML_Char **) {
  Asked &a = *static_cast<Asked *>(data);
  a.startIndex = XML_GetCurrentByteIndex(a.parser);
  a.startCount = XML_GetCurrentByteCount(a.parser);
}

TEST(UnknownEncoding, TheHandlerIsCalledForNoEvent) {
  Asked a;
  a.parser = XML_ParserCreate(nullptr);
  ASSERT_NE(a.parser, nullptr);
  XML_SetUserData(a.parser, &a);
  XML_SetUnknownEncodingHandler(a.parser, askingHandler, &a);
  XML_SetStartElementHandler(a.parser, askingStart);
  // The declaration waits for the second call, which calls the handler.
  std::string doc = declared("x-toy-greek") + "<a/>";
  ASSERT_EQ(XML_Parse(a.parser, doc.data(), 20, 0), XML_STATUS_OK);
  XML_Index before = XML_GetCurrentByteIndex(a.parser);
  int countBefore = XML_GetCurrentByteCount(a.parser);
  ASSERT_EQ(XML_Parse(a.parser, doc.data() + 20, static_cast<int>(doc.size() - 20), 1),
            XML_STATUS_OK);
  XML_ParserFree(a.parser);
  ASSERT_EQ(a.reg.handlerCalls, 1);
  EXPECT_TRUE(a.contextNull);
  EXPECT_EQ(a.index, before);
  EXPECT_EQ(a.count, countBefore);
  EXPECT_EQ(a.startIndex, 44);
  EXPECT_EQ(a.startCount, 4);
}

TEST(UnknownEncoding, BuiltInNamesNeverReachTheHandler) {
  for (const char *name : {"UTF-8", "utf-8", "ISO-8859-1", "us-ascii"}) {
    Registry reg;
    ParseResult r = parseWith(reg, declared(name) + "<a/>", Feed::Whole);
    EXPECT_TRUE(r.ok) << name << r;
    EXPECT_EQ(reg.handlerCalls, 0) << name;
  }
}

// ---- release exactly once ---------------------------------------------------------------------

TEST(UnknownEncodingRelease, OnceAfterASuccessfulParse) {
  Registry reg;
  {
    EventRecorder r;
    XML_SetUnknownEncodingHandler(r.parser(), onUnknownEncoding, &reg);
    ASSERT_EQ(r.feed(declared("x-toy-greek") + "<a>\xA0</a>", true), XML_STATUS_OK);
    EXPECT_LE(reg.releases, 1);
  }
  EXPECT_EQ(reg.accepted, 1);
  EXPECT_EQ(reg.releases, 1);
}

TEST(UnknownEncodingRelease, OnceAfterAFailedParse) {
  Registry reg;
  {
    EventRecorder r;
    XML_SetUnknownEncodingHandler(r.parser(), onUnknownEncoding, &reg);
    ASSERT_EQ(r.feed(declared("x-toy-greek") + "<a>\x85</a>", true), XML_STATUS_ERROR);
    // Calls after the error change nothing.
    EXPECT_EQ(r.feed("<b/>", true), XML_STATUS_ERROR);
    EXPECT_LE(reg.releases, 1);
  }
  EXPECT_EQ(reg.accepted, 1);
  EXPECT_EQ(reg.releases, 1);
}

TEST(UnknownEncodingRelease, OnceWhenTheParserIsFreedBeforeTheEnd) {
  Registry reg;
  {
    EventRecorder r;
    XML_SetUnknownEncodingHandler(r.parser(), onUnknownEncoding, &reg);
    ASSERT_EQ(r.feed(declared("x-toy-wide") + "<a>\x81", false), XML_STATUS_OK);
    EXPECT_EQ(reg.accepted, 1);
    EXPECT_EQ(reg.releases, 0);
  }
  EXPECT_EQ(reg.releases, 1);
}

// A map entry beyond Unicode breaks the contract; whether the parser takes
// the rest of the map or refuses it, the encoding was accepted by the
// handler and is released once.
TEST(UnknownEncodingRelease, OnceForAMapWithABadEntry) {
  Registry reg;
  reg.spoilMap = true;
  {
    EventRecorder r;
    XML_SetUnknownEncodingHandler(r.parser(), onUnknownEncoding, &reg);
    r.feed(declared("x-toy-greek") + "<a/>", true);
  }
  EXPECT_EQ(reg.accepted, 1);
  EXPECT_EQ(reg.releases, 1);
}

TEST(UnknownEncodingRelease, NullReleaseIsAllowed) {
  struct Local {
    static int handler(void *, const XML_Char *, XML_Encoding *info) {
      fillGreek(*info);
      info->data = nullptr;
      info->release = nullptr;
      return 1;
    }
  };
  EventRecorder r;
  XML_SetUnknownEncodingHandler(r.parser(), Local::handler, nullptr);
  ASSERT_EQ(r.feed(declared("x-toy-greek") + "<a>\xA1</a>", true), XML_STATUS_OK);
  ParseResult res = r.finish();
  EXPECT_EQ(res.events, (std::vector<std::string>{"start a", "text \"\xCE\x92\"", "end a"}));
}

// ---- An encoding given at parser creation ------------------------------------------------------

struct Collected {
  std::vector<std::string> names;
  std::string text;
};

void collectStart(void *ud, const XML_Char *name, const XML_Char **) {
  static_cast<Collected *>(ud)->names.push_back(name);
}

void collectText(void *ud, const XML_Char *s, int len) {
  static_cast<Collected *>(ud)->text.append(s, static_cast<size_t>(len));
}

TEST(UnknownEncodingForced, ForcedNameGoesToTheHandlerAndOverridesTheDeclaration) {
  Registry reg;
  Collected got;
  {
    XML_Parser p = XML_ParserCreateNS("x-toy-greek", '|');
    ASSERT_NE(p, nullptr);
    XML_SetUserData(p, &got);
    XML_SetStartElementHandler(p, collectStart);
    XML_SetCharacterDataHandler(p, collectText);
    XML_SetUnknownEncodingHandler(p, onUnknownEncoding, &reg);
    std::string doc = declared("UTF-8") + "<p:\xA0 xmlns:p='urn:\xA1'>\xC3\xA9</p:\xA0>";
    EXPECT_EQ(XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK)
        << XML_ErrorString(XML_GetErrorCode(p));
    XML_ParserFree(p);
  }
  ASSERT_EQ(reg.names.size(), 1u);
  EXPECT_EQ(reg.names[0], "x-toy-greek");
  EXPECT_EQ(got.names, std::vector<std::string>{"urn:\xCE\x92|\xCE\x91"});
  // 0xC3 and 0xA9 are two letters of the toy page.
  EXPECT_EQ(got.text, "\xCE\xB4\xCE\x9A");
  EXPECT_EQ(reg.releases, 1);
}

TEST(UnknownEncodingForced, ForcedUnknownNameWithoutHandlerFails) {
  XML_Parser p = XML_ParserCreate("x-toy-greek");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(XML_Parse(p, "<a/>", 4, 1), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(p), XML_ERROR_UNKNOWN_ENCODING);
  XML_ParserFree(p);
}

// ---- External entities name their own encodings -------------------------------------------------

struct EntityContext {
  std::map<std::string, std::string> entities;
  Registry *registry;
  int entityFailures = 0;
};

EntityContext *gContext = nullptr;

int readEntity(XML_Parser parser, const XML_Char *context, const XML_Char *,
               const XML_Char *systemId, const XML_Char *) {
  auto it = gContext->entities.find(systemId);
  if (it == gContext->entities.end()) return 0;
  XML_Parser sub = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!sub) return 0;
  enum XML_Status st = XML_Parse(sub, it->second.data(), static_cast<int>(it->second.size()), 1);
  if (st != XML_STATUS_OK) ++gContext->entityFailures;
  XML_ParserFree(sub);
  return st == XML_STATUS_OK ? 1 : 0;
}

ParseResult parseWithEntities(EntityContext &ctx, const std::string &doc) {
  gContext = &ctx;
  ParseResult res;
  {
    EventRecorder r;
    XML_SetUnknownEncodingHandler(r.parser(), onUnknownEncoding, ctx.registry);
    XML_SetExternalEntityRefHandler(r.parser(), readEntity);
    r.feed(doc, true);
    res = r.finish();
  }
  gContext = nullptr;
  return res;
}

const std::string kEntityDoctype = "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]>";

TEST(UnknownEncodingEntities, EntityInAToyEncodingUnderAUtf8Document) {
  Registry reg;
  EntityContext ctx{{{"e.xml", "<?xml encoding='x-toy-wide'?>\x81\x82<b>\x90\x80\x81</b>"}}, &reg};
  ParseResult r = parseWithEntities(ctx, kEntityDoctype + "<a>\xC3\xA9&e;</a>");
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> want = {"doctype a sys=- pub=- subset=1",
                                   "entity e value=- base=- sys=\"e.xml\" pub=- ndata=-",
                                   "doctype-end",
                                   "start a",
                                   "text \"\xC3\xA9\xE4\xBA\x82\"",
                                   "start b",
                                   "text \"\xF0\x90\x80\x81\"",
                                   "end b",
                                   "end a"};
  EXPECT_EQ(r.events, want) << r;
  EXPECT_EQ(reg.names, std::vector<std::string>{"x-toy-wide"});
  EXPECT_EQ(reg.releases, 1);
}

// The document's code page does not carry over to an entity without a
// text declaration: that one is UTF-8.
TEST(UnknownEncodingEntities, Utf8EntityUnderAToyDocument) {
  Registry reg;
  EntityContext ctx{{{"e.xml", "\xC3\xA9"}}, &reg};
  ParseResult r =
      parseWithEntities(ctx, declared("x-toy-greek") + kEntityDoctype + "<a>\xA0&e;</a>");
  ASSERT_TRUE(r.ok) << r;
  ASSERT_GE(r.events.size(), 3u);
  EXPECT_EQ(r.events[r.events.size() - 2], "text \"\xCE\x91\xC3\xA9\"") << r;
  EXPECT_EQ(reg.handlerCalls, 1);
  EXPECT_EQ(reg.releases, 1);
}

TEST(UnknownEncodingEntities, EachEntityGetsAndReleasesItsOwn) {
  Registry reg;
  EntityContext ctx{{{"e.xml", "<?xml encoding='x-toy-greek'?>\xA2"}}, &reg};
  ParseResult r =
      parseWithEntities(ctx, declared("x-toy-greek") + kEntityDoctype + "<a>&e;\xA0&e;</a>");
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.events[r.events.size() - 2], "text \"\xCE\x93\xCE\x91\xCE\x93\"") << r;
  EXPECT_EQ(reg.accepted, 3);
  EXPECT_EQ(reg.releases, 3);
}

TEST(UnknownEncodingEntities, InvalidByteInTheEntityFailsItsParser) {
  Registry reg;
  EntityContext ctx{{{"e.xml", "<?xml encoding='x-toy-greek'?>\xA0\x85"}}, &reg};
  ParseResult r = parseWithEntities(ctx, kEntityDoctype + "<a>&e;</a>");
  ASSERT_FALSE(r.ok) << r;
  EXPECT_EQ(r.error, XML_ERROR_EXTERNAL_ENTITY_HANDLING);
  EXPECT_EQ(ctx.entityFailures, 1);
  EXPECT_EQ(reg.releases, 1);
}

}  // namespace
}  // namespace virel_test
