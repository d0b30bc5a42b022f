// Calls that feed a parser from inside one of its own handlers are refused
// and fail the running parse, which reports no further event; a parser
// freed from its own handler is freed when the running call returns. Each
// of the calls is made from each kind of handler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "virel.h"

namespace {

// The calls a handler makes on its own running parser. The first three are refused on the spot;
// Free is accepted but takes effect when the running call returns.
enum class Call { Parse, ParseBuffer, GetBuffer, Free };

const char *callName(Call c) {
  switch (c) {
    case Call::Parse:
      return "XML_Parse";
    case Call::ParseBuffer:
      return "XML_ParseBuffer";
    case Call::GetBuffer:
      return "XML_GetBuffer";
    case Call::Free:
      return "XML_ParserFree";
  }
  // Reached just for a value outside the enumeration; the switch has no default.
  return "?";
}

// The handler that makes the call, and a document whose event for it comes
// before other events.
struct Site {
  // Must be spelled exactly as the kind that the matching handler passes to event(), since the two
  // are compared as strings.
  const char *handler;
  const char *doc;
  bool namespaces = false;
  bool defaultHandler = false;
  bool external = false;
};

// Something reportable follows the chosen event in each document, often directly: two bindings on
// one tag, or a second entity declaration. A parse that did not stop at once would therefore add
// an event to the list.
const Site kSites[] = {
    {"start", "<a><b/>text</a>"},
    {"end", "<a><b/>text</a>"},
    {"text", "<a>t<b/>u</a>"},
    {"pi", "<a><?p d?><b/></a>"},
    {"comment", "<a><!--c--><b/></a>"},
    {"cdata-start", "<a><![CDATA[x]]><b/></a>"},
    {"cdata-end", "<a><![CDATA[x]]><b/></a>"},
    {"doctype", "<!DOCTYPE a [<!ENTITY e 'v'>]><a><b/></a>"},
    {"doctype-end", "<!DOCTYPE a [<!ENTITY e 'v'>]><a><b/></a>"},
    {"entity", "<!DOCTYPE a [<!ENTITY e 'v'><!ENTITY f 'w'>]><a><b/></a>"},
    {"notation", "<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY f 'w'>]><a><b/></a>"},
    {"ns-start", "<a xmlns:p='urn:p' xmlns:q='urn:q'><b/></a>", true},
    {"ns-end", "<a><b xmlns:p='urn:p' xmlns:q='urn:q'/><c/></a>", true},
    {"default", "<?xml version='1.0'?><a><b/></a>", false, true},
    {"external", "<!DOCTYPE a [<!ENTITY e SYSTEM 'e'>]><a>&e;<b/></a>", false, false, true},
};

// The user data of the parser under test. It holds what to do (site and call) and what was seen,
// and must outlive the parse, as the handlers write to it.
struct World {
  XML_Parser parser = nullptr;
  std::string site;
  Call call = Call::Parse;
  // Limits the call to the first matching event, so that a parse wrongly continuing would show up
  // as extra events, not as further calls.
  bool called = false;
  bool refused = false;
  std::vector<std::string> events;
  unsigned long line = 0, column = 0;
  long index = 0;
};

World &world(void *ud) {
  return *static_cast<World *>(ud);
}

// Records the event and, the first time the site's handler runs, makes the
// call and notes the position of the event.
void event(void *ud, const std::string &kind) {
  World &w = world(ud);
  // Recorded before the call is made, so that the calling event is the last in the list if the
  // parse stops there.
  w.events.push_back(kind);
  if (w.called || kind != w.site) return;
  w.called = true;
  // Read before the call; the test compares these with the position reported after the failure,
  // which must still be that of this event.
  w.line = XML_GetCurrentLineNumber(w.parser);
  w.column = XML_GetCurrentColumnNumber(w.parser);
  w.index = XML_GetCurrentByteIndex(w.parser);
  static const char kMore[] = "<more/>";
  switch (w.call) {
    case Call::Parse:
      w.refused = XML_Parse(w.parser, kMore, sizeof kMore - 1, 0) == XML_STATUS_ERROR;
      break;
    case Call::ParseBuffer:
      // No bytes are offered, yet the call must be refused: making it is what counts, not the
      // data.
      w.refused = XML_ParseBuffer(w.parser, 0, 0) == XML_STATUS_ERROR;
      break;
    case Call::GetBuffer:
      // Asks for 1048576 bytes, far more than the documents of the table, and null is the refusal.
      w.refused = XML_GetBuffer(w.parser, 1 << 20) == nullptr;
      break;
    case Call::Free:
      XML_ParserFree(w.parser);
      // XML_ParserFree returns nothing to check, so this is set for the assertion shared with the
      // other calls. The parser is not touched again from here.
      w.refused = true;
      break;
  }
}

// This handler and those after it just pass on their kind; recording and calling happen in
// event().
void onStart(void *ud, const XML_Char *, const XML_Char **) {
  event(ud, "start");
}
void onEnd(void *ud, const XML_Char *) {
  event(ud, "end");
}
void onText(void *ud, const XML_Char *, int) {
  event(ud, "text");
}
void onPi(void *ud, const XML_Char *, const XML_Char *) {
  event(ud, "pi");
}
void onComment(void *ud, const XML_Char *) {
  event(ud, "comment");
}
void onCdataStart(void *ud) {
  event(ud, "cdata-start");
}
void onCdataEnd(void *ud) {
  event(ud, "cdata-end");
}
void onDoctype(void *ud, const XML_Char *, const XML_Char *, const XML_Char *, int) {
  event(ud, "doctype");
}
void onDoctypeEnd(void *ud) {
  event(ud, "doctype-end");
}
void onEntity(void *ud, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
              const XML_Char *, const XML_Char *, const XML_Char *) {
  event(ud, "entity");
}
void onNotation(void *ud, const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *) {
  event(ud, "notation");
}
void onNsStart(void *ud, const XML_Char *, const XML_Char *) {
  event(ud, "ns-start");
}
void onNsEnd(void *ud, const XML_Char *) {
  event(ud, "ns-end");
}
void onDefault(void *ud, const XML_Char *, int) {
  event(ud, "default");
}
// Gets the parser where the other handlers get the user data, so the World is fetched from it.
// Returning 1 reports success, so a failing parse is due to the call made inside and not to this
// result.
int onExternal(XML_Parser p, const XML_Char *, const XML_Char *, const XML_Char *,
               const XML_Char *) {
  event(XML_GetUserData(p), "external");
  return 1;
}

// Installs nearly all the handlers whatever the site, so that an event coming after the call is
// recorded whichever kind it is.
XML_Parser makeParser(World *w, const Site &s) {
  XML_Parser p = s.namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  XML_SetUserData(p, w);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetProcessingInstructionHandler(p, onPi);
  XML_SetCommentHandler(p, onComment);
  XML_SetCdataSectionHandler(p, onCdataStart, onCdataEnd);
  XML_SetDoctypeDeclHandler(p, onDoctype, onDoctypeEnd);
  XML_SetEntityDeclHandler(p, onEntity);
  XML_SetNotationDeclHandler(p, onNotation);
  XML_SetNamespaceDeclHandler(p, onNsStart, onNsEnd);
  // Set for its own site alone: elsewhere, markup without a handler of its own would add default
  // events to the list.
  if (s.defaultHandler) XML_SetDefaultHandler(p, onDefault);
  if (s.external) XML_SetExternalEntityRefHandler(p, onExternal);
  w->parser = p;
  w->site = s.handler;
  return p;
}

struct Case {
  Site site;
  Call call;
  bool throughBuffer;  // the document itself is fed through XML_GetBuffer
};

void PrintTo(const Case &c, std::ostream *os) {
  *os << callName(c.call) << " from " << c.site.handler << (c.throughBuffer ? " (buffer)" : "");
}

// Fifteen sites, four calls and two ways of feeding the document give 120 cases.
std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Site &s : kSites)
    for (Call c : {Call::Parse, Call::ParseBuffer, Call::GetBuffer, Call::Free})
      for (bool b : {false, true}) cases.push_back(Case{s, c, b});
  return cases;
}

// Test names may hold letters, digits and underscores, so the hyphens of the handler names are
// replaced: XML_Parse from cdata-start, buffered, becomes XML_Parse_from_cdata_start_buffer.
std::string caseName(const ::testing::TestParamInfo<Case> &i) {
  std::string n = std::string(callName(i.param.call)) + "_from_" + i.param.site.handler +
                  (i.param.throughBuffer ? "_buffer" : "");
  for (char &c : n)
    if (c == '-') c = '_';
  return n;
}

// Feeds the whole document as one final piece. In the buffered way the bytes being parsed lie in
// the parser's own buffer while a handler calls XML_GetBuffer or XML_ParseBuffer on it.
enum XML_Status feed(XML_Parser p, const std::string &doc, bool throughBuffer) {
  if (!throughBuffer) return XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1);
  void *buf = XML_GetBuffer(p, static_cast<int>(doc.size()));
  if (!buf) return XML_STATUS_ERROR;
  std::memcpy(buf, doc.data(), doc.size());
  return XML_ParseBuffer(p, static_cast<int>(doc.size()), 1);
}

class Reentrancy : public ::testing::TestWithParam<Case> {};

TEST_P(Reentrancy, IsRefusedAndFailsTheRunningParse) {
  const Case &c = GetParam();
  World w;
  w.call = c.call;
  XML_Parser p = makeParser(&w, c.site);
  std::string doc = c.site.doc;
  enum XML_Status st = feed(p, doc, c.throughBuffer);
  // Guards against a table entry whose document never raises its event, in which case the checks
  // below would say nothing about the call.
  ASSERT_TRUE(w.called) << "the handler never ran";
  EXPECT_TRUE(w.refused);
  EXPECT_EQ(st, XML_STATUS_ERROR);
  // Nothing after the event whose handler made the call.
  ASSERT_FALSE(w.events.empty());
  EXPECT_EQ(w.events.back(), c.site.handler);
  // From here on p is dangling in the Free cases; neither the queries below nor a second
  // XML_ParserFree may use it.
  if (c.call == Call::Free) return;  // the call freed the parser on its way out
  EXPECT_EQ(XML_GetErrorCode(p), XML_ERROR_REENTRANT_CALL);
  EXPECT_EQ(XML_GetCurrentLineNumber(p), w.line);
  EXPECT_EQ(XML_GetCurrentColumnNumber(p), w.column);
  EXPECT_EQ(XML_GetCurrentByteIndex(p), w.index);
  // The parser stays failed.
  EXPECT_EQ(XML_Parse(p, "", 0, 1), XML_STATUS_ERROR);
  // Even an empty final piece fails, and the first error code is still the one reported.
  EXPECT_EQ(XML_GetErrorCode(p), XML_ERROR_REENTRANT_CALL);
  XML_ParserFree(p);
}

INSTANTIATE_TEST_SUITE_P(EveryHandler, Reentrancy, ::testing::ValuesIn(allCases()), caseName);

// The entity's own parser is fed from the external-entity handler, and its
// handlers in turn may not feed it, nor the document's parser.
struct Nested {
  XML_Parser document = nullptr;
  // Non-null just while the entity's parse runs, which tells onNestedStart whether it may make its
  // call.
  XML_Parser entity = nullptr;
  bool feedDocument = false;
  enum XML_Status inner = XML_STATUS_OK;
  enum XML_Status entityStatus = XML_STATUS_OK;
  enum XML_Error entityError = XML_ERROR_NONE;
  // Counts start tags of both parsers, since the entity parser works with the same handler and
  // user data.
  int starts = 0;
};

void onNestedStart(void *ud, const XML_Char *, const XML_Char **) {
  Nested &n = *static_cast<Nested *>(ud);
  ++n.starts;
  // At <d> there is no entity parser yet, so nothing is called. At <x/>, and at <y/> if the parse
  // gets that far, the chosen parser is fed.
  if (!n.entity) return;
  XML_Parser target = n.feedDocument ? n.document : n.entity;
  n.inner = XML_Parse(target, "<z/>", 4, 0);
}

int onNestedExternal(XML_Parser p, const XML_Char *context, const XML_Char *, const XML_Char *,
                     const XML_Char *) {
  Nested &n = *static_cast<Nested *>(XML_GetUserData(p));
  n.entity = XML_ExternalEntityParserCreate(p, context, nullptr);
  if (!n.entity) return 0;
  n.entityStatus = XML_Parse(n.entity, "<x/><y/>", 8, 1);
  // Must be read before the entity parser is freed in the next step.
  n.entityError = XML_GetErrorCode(n.entity);
  XML_ParserFree(n.entity);
  n.entity = nullptr;
  // When the entity feeds itself, its parse fails and this returns 0, which fails the document as
  // well. When it feeds the document, this returns 1 and the document fails because of the refused
  // call.
  return n.entityStatus == XML_STATUS_OK;
}

class NestedReentrancy : public ::testing::TestWithParam<bool> {};

TEST_P(NestedReentrancy, EntityHandlersCannotFeedEitherParser) {
  Nested n;
  n.feedDocument = GetParam();
  n.document = XML_ParserCreate(nullptr);
  XML_SetUserData(n.document, &n);
  XML_SetStartElementHandler(n.document, onNestedStart);
  XML_SetExternalEntityRefHandler(n.document, onNestedExternal);
  static const char kDoc[] = "<!DOCTYPE d [<!ENTITY e SYSTEM 'e'>]><d>&e;<after/></d>";
  EXPECT_EQ(XML_Parse(n.document, kDoc, sizeof kDoc - 1, 1), XML_STATUS_ERROR);
  EXPECT_EQ(n.inner, XML_STATUS_ERROR);
  if (n.feedDocument) {
    // The entity's parse is not disturbed; the document fails once its
    // external-entity handler returns, before <after/>.
    EXPECT_EQ(n.entityStatus, XML_STATUS_OK);
    // The tags d, x and y; <after/> would have made it 4.
    EXPECT_EQ(n.starts, 3);
    EXPECT_EQ(XML_GetErrorCode(n.document), XML_ERROR_REENTRANT_CALL);
  } else {
    EXPECT_EQ(n.entityStatus, XML_STATUS_ERROR);
    EXPECT_EQ(n.entityError, XML_ERROR_REENTRANT_CALL);
    // The tags d and x: the call made at <x/> fails the entity's parse before <y/>.
    EXPECT_EQ(n.starts, 2);
  }
  XML_ParserFree(n.document);
}

INSTANTIATE_TEST_SUITE_P(Both, NestedReentrancy, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return std::string(i.param ? "FeedingTheDocument" : "FeedingTheEntity");
                         });

// Freeing the document's parser from a handler of the entity's parser
// waits for the document's parse call; the entity's call goes on.
TEST(FreeInHandler, TheDocumentFreedFromAnEntityHandlerIsFreedWhenItsCallReturns) {
  // Lives on the test's stack, so the handlers can still use it after the parser it points to has
  // been freed.
  struct Both {
    XML_Parser document;
    int starts = 0;
  } b{XML_ParserCreate(nullptr)};
  XML_SetUserData(b.document, &b);
  XML_SetStartElementHandler(b.document, [](void *ud, const XML_Char *name, const XML_Char **) {
    Both &w = *static_cast<Both *>(ud);
    ++w.starts;
    // Tied to the name x so that the parser is freed once, not again at <y/>.
    if (std::string(name) == "x") XML_ParserFree(w.document);
  });
  XML_SetExternalEntityRefHandler(
      b.document, [](XML_Parser p, const XML_Char *context, const XML_Char *, const XML_Char *,
                     const XML_Char *) {
        XML_Parser e = XML_ExternalEntityParserCreate(p, context, nullptr);
        if (!e) return 0;
        // Runs on after the document parser was freed at <x/>. It must succeed and lead to a
        // return of 1, so that the outer error is due to the free and not to this handler.
        enum XML_Status st = XML_Parse(e, "<x/><y/>", 8, 1);
        XML_ParserFree(e);
        return st == XML_STATUS_OK ? 1 : 0;
      });
  static const char kDoc[] = "<!DOCTYPE d [<!ENTITY e SYSTEM 'e'>]><d>&e;<after/></d>";
  // The document parser is gone once this returns, so the test ends without freeing it or asking
  // it for an error code.
  EXPECT_EQ(XML_Parse(b.document, kDoc, sizeof kDoc - 1, 1), XML_STATUS_ERROR);
  EXPECT_EQ(b.starts, 3);  // d, x, y: not <after/>
}

// Settings that only make sense before parsing are refused from a handler.
TEST(ConfigurationInHandler, ParameterEntityParsingCannotChangeDuringTheParse) {
  struct Conf {
    XML_Parser parser;
    // Neither 0 nor 1, the two answers the setter can give, so a handler that never ran is
    // noticed; based starts as an error for the same reason.
    int taken = -1;
    enum XML_Status based = XML_STATUS_ERROR;
  } c{XML_ParserCreate(nullptr)};
  XML_SetUserData(c.parser, &c);
  XML_SetStartElementHandler(c.parser, [](void *ud, const XML_Char *, const XML_Char **) {
    Conf &w = *static_cast<Conf *>(ud);
    w.taken = XML_SetParamEntityParsing(w.parser, XML_PARAM_ENTITY_PARSING_ALWAYS);
    w.based = XML_SetBase(w.parser, "http://example.org/");
  });
  // Unlike a call that feeds the parser, a refused setting does not fail the running parse.
  EXPECT_EQ(XML_Parse(c.parser, "<a/>", 4, 1), XML_STATUS_OK);
  EXPECT_EQ(c.taken, 0);
  EXPECT_EQ(c.based, XML_STATUS_OK);  // the base only serves later references
  // The base set from the handler is still there after the parse has ended.
  EXPECT_STREQ(XML_GetBase(c.parser), "http://example.org/");
  XML_ParserFree(c.parser);
}

}  // namespace
