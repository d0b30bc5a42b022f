// The parts of the interface around parsing: messages, version and
// features, the state after the final piece and after an error, the base,
// the user data and handler argument, and the default handler, which must
// see the whole document again byte for byte.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

// ---- Messages, version, features ------------------------------------------------

TEST(ApiMessages, EveryCodeHasItsOwnMessage) {
  std::set<std::string> seen;
  for (int code = XML_ERROR_NO_MEMORY; code <= VIREL_ERROR_CODE_MAX; ++code) {
    const char *m = XML_ErrorString(static_cast<enum XML_Error>(code));
    ASSERT_NE(m, nullptr) << "code " << code;
    EXPECT_GT(std::string(m).size(), 0u) << "code " << code;
    EXPECT_TRUE(seen.insert(m).second) << "code " << code << " repeats \"" << m << "\"";
  }
}

TEST(ApiMessages, CodesThatAreNotOursHaveNone) {
  for (int code : {-1, VIREL_ERROR_CODE_MAX + 1, 1000})
    EXPECT_EQ(XML_ErrorString(static_cast<enum XML_Error>(code)), nullptr) << "code " << code;
}

// The header's macros and the library's string name the same version.
TEST(ApiVersion, MacrosMatchTheLibrary) {
  std::string expected = "virel " + std::to_string(VIREL_MAJOR_VERSION) + "." +
                         std::to_string(VIREL_MINOR_VERSION) + "." +
                         std::to_string(VIREL_MICRO_VERSION);
  EXPECT_EQ(std::string(XML_VirelVersion()), expected);
}

TEST(ApiVersion, VersionAndFeatures) {
  ASSERT_NE(XML_VirelVersion(), nullptr);
  EXPECT_GT(std::string(XML_VirelVersion()).size(), 0u);
  const XML_Feature *f = XML_GetFeatureList();
  ASSERT_NE(f, nullptr);
  int n = 0;
  bool sawPieceMax = false;
  for (; f[n].feature != XML_FEATURE_END; ++n) {
    ASSERT_LT(n, 64) << "the feature list does not end";
    EXPECT_NE(f[n].name, nullptr);
    if (f[n].feature == XML_FEATURE_TEXT_PIECE_MAX) {
      sawPieceMax = true;
      EXPECT_EQ(f[n].value, VIREL_TEXT_PIECE_MAX);
    }
  }
  EXPECT_TRUE(sawPieceMax);
}

// ---- State across calls ------------------------------------------------------------

TEST(ApiState, ParseAfterTheFinalPieceFails) {
  EventRecorder r;
  ASSERT_EQ(r.feed("<a/>", true), XML_STATUS_OK);
  EXPECT_EQ(XML_Parse(r.parser(), "", 0, 1), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(r.parser()), XML_ERROR_FINISHED);
}

TEST(ApiState, ParseBufferAfterTheFinalPieceFails) {
  EventRecorder r;
  ASSERT_EQ(r.feedBuffer("<a/>", true), XML_STATUS_OK);
  EXPECT_EQ(XML_ParseBuffer(r.parser(), 0, 1), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(r.parser()), XML_ERROR_FINISHED);
}

TEST(ApiState, AfterAnErrorEveryCallFailsAndTheErrorStays) {
  EventRecorder r;
  ASSERT_EQ(r.feed("<a><b></a>", false), XML_STATUS_ERROR);
  ASSERT_EQ(XML_GetErrorCode(r.parser()), XML_ERROR_TAG_MISMATCH);
  EXPECT_EQ(XML_Parse(r.parser(), "</b></a>", 8, 1), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetBuffer(r.parser(), 16), nullptr);
  EXPECT_EQ(XML_ParseBuffer(r.parser(), 0, 1), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(r.parser()), XML_ERROR_TAG_MISMATCH);
  // No event came after the error.
  std::vector<std::string> want = {"start a", "start b"};
  EXPECT_EQ(r.finish().events, want);
}

TEST(ApiState, EmptyPiecesChangeNothing) {
  EventRecorder r;
  ASSERT_EQ(r.feed("", false), XML_STATUS_OK);
  ASSERT_EQ(r.feed("<a>", false), XML_STATUS_OK);
  ASSERT_EQ(r.feed("", false), XML_STATUS_OK);
  ASSERT_EQ(r.feed("</a>", false), XML_STATUS_OK);
  ASSERT_EQ(r.feed("", true), XML_STATUS_OK);
  std::vector<std::string> want = {"start a", "end a"};
  EXPECT_EQ(r.finish().events, want);
}

// ---- Base, user data, handler argument ----------------------------------------

TEST(ApiBase, SetBaseCopiesAndNullClears) {
  XML_Parser p = XML_ParserCreate(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(XML_GetBase(p), nullptr);
  std::string base = "dir/doc.xml";
  ASSERT_EQ(XML_SetBase(p, base.c_str()), XML_STATUS_OK);
  base.assign("overwritten");
  ASSERT_NE(XML_GetBase(p), nullptr);
  EXPECT_STREQ(XML_GetBase(p), "dir/doc.xml");
  ASSERT_EQ(XML_SetBase(p, nullptr), XML_STATUS_OK);
  EXPECT_EQ(XML_GetBase(p), nullptr);
  XML_ParserFree(p);
}

// The base reaches the declarations of external entities and notations.
TEST(ApiBase, BaseReachesDeclarationHandlers) {
  EventRecorder r;
  ASSERT_EQ(XML_SetBase(r.parser(), "b/"), XML_STATUS_OK);
  const char *doc = "<!DOCTYPE a [<!NOTATION n SYSTEM 'v'><!ENTITY x SYSTEM 'x.xml'>]><a/>";
  ASSERT_EQ(r.feed(doc, true), XML_STATUS_OK);
  std::vector<std::string> want = {"doctype a sys=- pub=- subset=1",
                                   "notation n base=\"b/\" sys=\"v\" pub=-",
                                   "entity x value=- base=\"b/\" sys=\"x.xml\" pub=- ndata=-",
                                   "doctype-end",
                                   "start a",
                                   "end a"};
  EXPECT_EQ(r.finish().events, want);
}

struct ArgProbe {
  void *seen = nullptr;
  int calls = 0;
};

ArgProbe gProbe;

void probeStart(void *arg, const XML_Char *, const XML_Char **) {
  gProbe.seen = arg;
  ++gProbe.calls;
}

TEST(ApiUserData, HandlersGetTheUserDataOrTheParser) {
  int mine = 0;
  for (bool parserAsArg : {false, true}) {
    XML_Parser p = XML_ParserCreate(nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(XML_GetUserData(p), nullptr);
    XML_SetUserData(p, &mine);
    EXPECT_EQ(XML_GetUserData(p), &mine);
    if (parserAsArg) XML_UseParserAsHandlerArg(p);
    XML_SetStartElementHandler(p, probeStart);
    gProbe = {};
    ASSERT_EQ(XML_Parse(p, "<a/>", 4, 1), XML_STATUS_OK);
    EXPECT_EQ(gProbe.calls, 1);
    EXPECT_EQ(gProbe.seen, parserAsArg ? static_cast<void *>(p) : &mine);
    // The user data itself is unchanged either way.
    EXPECT_EQ(XML_GetUserData(p), &mine);
    XML_ParserFree(p);
  }
}

// What handlers get follows every change: user data set after the parser
// was made the argument leaves it the argument, and user data set from
// inside a handler is what the next handler call gets.
struct ArgTrail {
  int first = 0, second = 0;
  std::vector<void *> seen;
};

ArgTrail gTrail;

void trailStart(void *arg, const XML_Char *, const XML_Char **) {
  gTrail.seen.push_back(arg);
}

void trailEnd(void *arg, const XML_Char *) {
  gTrail.seen.push_back(arg);
}

void trailText(void *arg, const XML_Char *, int) {
  gTrail.seen.push_back(arg);
  // The user data is the parser until this call.
  XML_SetUserData(static_cast<XML_Parser>(arg), &gTrail.second);
}

TEST(ApiUserData, TheHandlersArgumentFollowsEveryChange) {
  {
    // Made the argument, then given user data: the parser stays it.
    XML_Parser p = XML_ParserCreate(nullptr);
    ASSERT_NE(p, nullptr);
    XML_UseParserAsHandlerArg(p);
    XML_SetUserData(p, &gTrail.first);
    XML_SetStartElementHandler(p, trailStart);
    gTrail = {};
    ASSERT_EQ(XML_Parse(p, "<a/>", 4, 1), XML_STATUS_OK);
    EXPECT_EQ(gTrail.seen, std::vector<void *>{p});
    EXPECT_EQ(XML_GetUserData(p), &gTrail.first);
    XML_ParserFree(p);
  }
  {
    // Changed inside a handler: the calls after it get the new data.
    XML_Parser p = XML_ParserCreate(nullptr);
    ASSERT_NE(p, nullptr);
    XML_SetUserData(p, p);
    XML_SetElementHandler(p, trailStart, trailEnd);
    XML_SetCharacterDataHandler(p, trailText);
    gTrail = {};
    ASSERT_EQ(XML_Parse(p, "<a><b>x</b></a>", 15, 1), XML_STATUS_OK);
    std::vector<void *> want = {p, p, p, &gTrail.second, &gTrail.second};
    EXPECT_EQ(gTrail.seen, want);
    XML_ParserFree(p);
  }
}

// Handlers removed with NULL are not called.
TEST(ApiHandlers, NullRemovesAHandler) {
  XML_Parser p = XML_ParserCreate(nullptr);
  ASSERT_NE(p, nullptr);
  XML_SetStartElementHandler(p, probeStart);
  XML_SetStartElementHandler(p, nullptr);
  gProbe = {};
  ASSERT_EQ(XML_Parse(p, "<a/>", 4, 1), XML_STATUS_OK);
  EXPECT_EQ(gProbe.calls, 0);
  XML_ParserFree(p);
}

// ---- The default handler gives the document back -------------------------------

// Every handler passes its event on with XML_DefaultCurrent; the default
// handler collects all it gets.
struct Copier {
  XML_Parser parser;
  std::string out;
};

Copier &copier(void *ud) {
  return *static_cast<Copier *>(ud);
}

void passOn(void *ud) {
  XML_DefaultCurrent(copier(ud).parser);
}
void copyStart(void *ud, const XML_Char *, const XML_Char **) {
  passOn(ud);
}
void copyEnd(void *ud, const XML_Char *) {
  passOn(ud);
}
void copyText(void *ud, const XML_Char *, int) {
  passOn(ud);
}
void copyPi(void *ud, const XML_Char *, const XML_Char *) {
  passOn(ud);
}
void copyComment(void *ud, const XML_Char *) {
  passOn(ud);
}
void copyDoctype(void *ud, const XML_Char *, const XML_Char *, const XML_Char *, int) {
  passOn(ud);
}
void copyEntity(void *ud, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                const XML_Char *, const XML_Char *, const XML_Char *) {
  passOn(ud);
}
void copyNotation(void *ud, const XML_Char *, const XML_Char *, const XML_Char *,
                  const XML_Char *) {
  passOn(ud);
}
void copyDefault(void *ud, const XML_Char *s, int len) {
  copier(ud).out.append(s, static_cast<size_t>(len));
}

// The document as the default handler saw it, fed in the given pieces.
std::string copyThrough(const std::vector<std::string_view> &pieces, bool *ok) {
  Copier c{XML_ParserCreate(nullptr), {}};
  XML_Parser p = c.parser;
  XML_SetUserData(p, &c);
  XML_SetElementHandler(p, copyStart, copyEnd);
  XML_SetCharacterDataHandler(p, copyText);
  XML_SetProcessingInstructionHandler(p, copyPi);
  XML_SetCommentHandler(p, copyComment);
  XML_SetCdataSectionHandler(p, passOn, passOn);
  XML_SetDoctypeDeclHandler(p, copyDoctype, passOn);
  XML_SetEntityDeclHandler(p, copyEntity);
  XML_SetNotationDeclHandler(p, copyNotation);
  XML_SetDefaultHandler(p, copyDefault);
  *ok = true;
  for (size_t i = 0; i < pieces.size() && *ok; ++i) {
    std::string piece(pieces[i]);
    *ok = XML_Parse(p, piece.data(), static_cast<int>(piece.size()), i + 1 == pieces.size()) ==
          XML_STATUS_OK;
  }
  XML_ParserFree(p);
  return c.out;
}

std::vector<std::string> copyDocuments() {
  std::vector<std::string> docs = {
      "<?xml version='1.0' encoding='UTF-8'?>\r\n"
      "<!DOCTYPE a SYSTEM 'a.dtd' [\r\n"
      "  <!ELEMENT a (#PCDATA|b)*>\r\n"
      "  <!ATTLIST a x CDATA 'd' y ID #IMPLIED>\r\n"
      "  <!ENTITY e 'e&#65;<b/>'>\r\n"
      "  <!ENTITY % p '<!ENTITY q \"Q\">'> %p;\r\n"
      "  <!NOTATION n PUBLIC '-//N'>\r\n"
      "  <!-- in the subset --><?pi in the subset?>\r\n"
      "]>\r\n"
      "<a  x = 'v\r\nw' >\r\n"
      "  t\rx&amp;&#x20AC;&e;&q;<![CDATA[c\r\n]]><b\r\n/>\r\n"
      "  <!--c\r\nd--><?t d\r\n?>\xF0\x9F\x98\x80\r"
      "</a >\r\n<!--after-->\r\n",
      "\xEF\xBB\xBF<a/>",
  };
  for (const WellFormedCase &c : wellFormedCases()) {
    std::string n = c.name;
    // The default handler sees UTF-8 after decoding; only UTF-8 input comes
    // back byte for byte.
    if (n.rfind("utf16", 0) == 0 || n.rfind("latin1", 0) == 0) continue;
    docs.push_back(c.doc);
  }
  return docs;
}

// Whether doc comes back whole, split at every byte and a byte per call.
::testing::AssertionResult roundTrips(const std::string &doc) {
  std::string_view d(doc);
  std::vector<std::vector<std::string_view>> ways = {{d}};
  for (size_t k = 0; k <= doc.size(); ++k) ways.push_back({d.substr(0, k), d.substr(k)});
  std::vector<std::string_view> bytes;
  for (size_t i = 0; i < doc.size(); ++i) bytes.push_back(d.substr(i, 1));
  bytes.push_back({});
  ways.push_back(bytes);
  for (const std::vector<std::string_view> &pieces : ways) {
    bool ok = false;
    std::string got = copyThrough(pieces, &ok);
    if (!ok || got != doc)
      return ::testing::AssertionFailure()
             << (ok ? "" : "parse failed; ") << "in " << pieces.size() << " pieces (the first "
             << pieces[0].size() << " bytes) the default handler saw\n  " << virel_test::quoted(got)
             << "\nfor\n  " << virel_test::quoted(doc);
  }
  return ::testing::AssertionSuccess();
}

TEST(ApiDefaultCurrent, GivesTheDocumentBackForEverySplit) {
  for (const std::string &doc : copyDocuments()) EXPECT_TRUE(roundTrips(doc));
}

// Outside a handler XML_DefaultCurrent has nothing to pass on.
TEST(ApiDefaultCurrent, OutsideAHandlerDoesNothing) {
  Copier c{XML_ParserCreate(nullptr), {}};
  XML_SetUserData(c.parser, &c);
  XML_SetDefaultHandler(c.parser, copyDefault);
  XML_DefaultCurrent(c.parser);
  ASSERT_EQ(XML_Parse(c.parser, "<a>", 3, 0), XML_STATUS_OK);
  std::string after = c.out;
  XML_DefaultCurrent(c.parser);
  EXPECT_EQ(c.out, after);
  XML_ParserFree(c.parser);
}

}  // namespace
}  // namespace virel_test
