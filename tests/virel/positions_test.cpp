// The position the parser reports inside each handler: line and column of
// the event's first character, its byte index and byte count. Lines end at
// LF, CR LF and a lone CR; columns count characters; a byte order mark
// comes before column 1; events from an internal entity's replacement text
// carry the position of the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

struct PositionCase {
  const char *name;
  std::string doc;
  std::vector<std::string> events;  // unjoined, each with " @line:column:index+count"
};

void PrintTo(const PositionCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

const std::vector<PositionCase> &positionCases() {
  static const std::vector<PositionCase> cases = {
      {"every_kind_of_event",
       "<a>\n <b x='1'>t\xC3\xA9xt</b><!--c-->\r\n<?p d?><![CDATA[z]]>&amp;</a>",
       {"start a @1:1:0+3", "text \"\\n \" @1:4:3+2", "start b x=\"1\" @2:2:5+9",
        "text \"t\xC3\xA9xt\" @2:11:14+5", "end b @2:15:19+4", "comment \"c\" @2:19:23+8",
        "text \"\\n\" @2:27:31+2", "pi p \"d\" @3:1:33+7", "cdata-start @3:8:40+9",
        "text \"z\" @3:17:49+1", "cdata-end @3:18:50+3", "text \"&\" @3:21:53+5",
        "end a @3:26:58+4"}},
      {"doctype_and_entity_replacement",
       "<!DOCTYPE a [\n<!ENTITY e \"<b/>x\">\n]>\r<a>&e;&#65;</a>",
       {"doctype a sys=- pub=- subset=1 @1:1:0+13",
        "entity e value=\"<b/>x\" base=- sys=- pub=- ndata=- @2:1:14+19", "doctype-end @3:1:34+2",
        "start a @4:1:37+3", "start b @4:4:40+3", "end b @4:4:40+3", "text \"x\" @4:4:40+3",
        "text \"A\" @4:7:43+5", "end a @4:12:48+4"}},
      {"bom_cr_lines_and_wide_characters",
       "\xEF\xBB\xBF<a>\r\r\n\xF0\x9F\x98\x80<b/></a>\n<!--z-->",
       {"start a @1:1:3+3", "text \"\\n\\n\xF0\x9F\x98\x80\" @1:4:6+7", "start b @3:2:13+4",
        "end b @3:2:13+4", "end a @3:6:17+4", "comment \"z\" @4:1:22+8"}},
      {"attribute_line_ends_count_as_lines",
       "<a x='1\r\n2'\ny='3'>\r</a>",
       {"start a x=\"1 2\" y=\"3\" @1:1:0+18", "text \"\\n\" @3:7:18+1", "end a @4:1:19+4"}},
  };
  return cases;
}

class Positions : public ::testing::TestWithParam<PositionCase> {};

TEST_P(Positions, EachEventReportsItsOwnPosition) {
  const PositionCase &c = GetParam();
  RecordOptions o;
  o.joinText = false;
  o.positions = true;
  ParseResult got = parseAll(c.doc, o);
  ParseResult want;
  want.events = c.events;
  want.ok = true;
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Table, Positions, ::testing::ValuesIn(positionCases()),
                         [](const ::testing::TestParamInfo<PositionCase> &i) {
                           return std::string(i.param.name);
                         });

// The end of a namespace scope is reported with the end tag that closes it,
// whatever the split.
TEST(PositionsNamespaces, EndOfScopeReportsTheEndTag) {
  RecordOptions o;
  o.namespaces = true;
  o.positions = true;
  const std::string doc = "<p:a xmlns:p='urn:p'>\n<b/></p:a>";
  for (size_t k : {doc.size(), size_t{21}, size_t{27}}) {
    ParseResult r = parseSplit(doc, k, o);
    ASSERT_TRUE(r.ok) << r;
    ASSERT_EQ(r.events.size(), 7u) << r;
    EXPECT_EQ(r.events[5], "end urn:p|a @2:5:26+6") << "split at " << k << r;
    EXPECT_EQ(r.events[6].substr(0, r.events[6].find('+')), "ns-end \"p\" @2:5:26")
        << "split at " << k << r;
  }
}

// The end event of an empty-element tag stands at its tag, as its start
// event does, and has no raw text of its own, whatever the start handler
// asked meanwhile and whether it set the end handler itself, in the
// document, in an entity's replacement text and with namespaces.
struct EmptyTagProbe {
  XML_Parser parser = nullptr;
  std::vector<std::string> seen;
  std::string defaulted;  // what XML_DefaultCurrent passed on, per event
};

std::string describe(EmptyTagProbe &p, const char *what) {
  p.defaulted.clear();
  XML_DefaultCurrent(p.parser);
  int offset = 0;
  int size = 0;
  bool context = XML_GetInputContext(p.parser, &offset, &size) != nullptr;
  return std::string(what) + " @" + std::to_string(XML_GetCurrentLineNumber(p.parser)) + ":" +
         std::to_string(XML_GetCurrentColumnNumber(p.parser)) + ":" +
         std::to_string(XML_GetCurrentByteIndex(p.parser)) + "+" +
         std::to_string(XML_GetCurrentByteCount(p.parser)) +
         " raw=" + virel_test::quoted(p.defaulted) + (context ? "" : " no-context");
}

void probeDefault(void *ud, const XML_Char *s, int len) {
  static_cast<EmptyTagProbe *>(ud)->defaulted.append(s, static_cast<size_t>(len));
}

void probeEnd(void *ud, const XML_Char *name) {
  EmptyTagProbe &p = *static_cast<EmptyTagProbe *>(ud);
  p.seen.push_back(describe(p, (std::string("end ") + name).c_str()));
}

void probeStart(void *ud, const XML_Char *name, const XML_Char **) {
  EmptyTagProbe &p = *static_cast<EmptyTagProbe *>(ud);
  p.seen.push_back(describe(p, (std::string("start ") + name).c_str()));
  // Asked twice: a query changes nothing of the event.
  describe(p, "again");
  XML_SetEndElementHandler(p.parser, probeEnd);
}

struct EmptyTagCase {
  const char *name;
  std::string doc;
  bool namespaces;
  std::vector<std::string> seen;
};

TEST(PositionsEmptyTag, EndEventStandsAtTheTagWithoutRawText) {
  const std::vector<EmptyTagCase> cases = {
      {"document",
       "<a>\n  <b x='1'/><c/></a>",
       false,
       {"start a @1:1:0+3 raw=\"<a>\"", "start b @2:3:6+10 raw=\"<b x='1'/>\"",
        "end b @2:3:6+10 raw=\"\"", "start c @2:13:16+4 raw=\"<c/>\"", "end c @2:13:16+4 raw=\"\"",
        "end a @2:17:20+4 raw=\"</a>\""}},
      {"replacement_text",
       "<!DOCTYPE a [<!ENTITY e '<b/>'>]><a>&e;</a>",
       false,
       {"start a @1:34:33+3 raw=\"<a>\"", "start b @1:37:36+3 raw=\"\"",
        "end b @1:37:36+3 raw=\"\"", "end a @1:40:39+4 raw=\"</a>\""}},
      {"namespaces",
       "<a xmlns='urn:x'><b/><p:c xmlns:p='urn:p'/></a>",
       true,
       {"start urn:x|a @1:1:0+17 raw=\"<a xmlns='urn:x'>\"",
        "start urn:x|b @1:18:17+4 raw=\"<b/>\"", "end urn:x|b @1:18:17+4 raw=\"\"",
        "start urn:p|c @1:22:21+22 raw=\"<p:c xmlns:p='urn:p'/>\"",
        "end urn:p|c @1:22:21+22 raw=\"\"", "end urn:x|a @1:44:43+4 raw=\"</a>\""}},
  };
  for (const EmptyTagCase &c : cases) {
    EmptyTagProbe p;
    p.parser = c.namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
    ASSERT_NE(p.parser, nullptr);
    XML_SetUserData(p.parser, &p);
    XML_SetStartElementHandler(p.parser, probeStart);
    XML_SetDefaultHandlerExpand(p.parser, probeDefault);
    EXPECT_EQ(XML_Parse(p.parser, c.doc.data(), static_cast<int>(c.doc.size()), 1), XML_STATUS_OK)
        << c.name;
    XML_ParserFree(p.parser);
    EXPECT_EQ(p.seen, c.seen) << c.name;
  }
}

// Between calls and after the final one, the position is where parsing
// stopped; after an error it stays on the error.
TEST(PositionsOutsideHandlers, AfterAnErrorThePositionStays) {
  EventRecorder r;
  ASSERT_EQ(r.feed("<a>\n<b>", false), XML_STATUS_OK);
  ASSERT_EQ(r.feed("</c>", false), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetCurrentLineNumber(r.parser()), 2u);
  EXPECT_EQ(XML_GetCurrentColumnNumber(r.parser()), 4u);
  EXPECT_EQ(XML_GetCurrentByteIndex(r.parser()), 7);
  // Further calls fail and leave the error where it was.
  EXPECT_EQ(r.feed("</b></a>", true), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(r.parser()), XML_ERROR_TAG_MISMATCH);
  EXPECT_EQ(XML_GetCurrentLineNumber(r.parser()), 2u);
  EXPECT_EQ(XML_GetCurrentColumnNumber(r.parser()), 4u);
  EXPECT_EQ(XML_GetCurrentByteIndex(r.parser()), 7);
}

// Far into a long document, positions are still exact (counted, not
// estimated).
TEST(PositionsLongDocument, ErrorFarAwayHasExactPosition) {
  std::string doc = "<a>";
  for (int i = 0; i < 5000; ++i) doc += "line \xC3\xA9 \r\n";
  doc += "  \xC3\xA9</b>";
  for (size_t chunk : {size_t{1}, size_t{8192}, doc.size()}) {
    ParseResult r = parseWithGetBuffer(doc, chunk);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, XML_ERROR_TAG_MISMATCH);
    EXPECT_EQ(r.line, 5001u) << "chunks of " << chunk;
    EXPECT_EQ(r.column, 4u) << "chunks of " << chunk;
    EXPECT_EQ(r.byteIndex, static_cast<XML_Index>(doc.size() - 4)) << "chunks of " << chunk;
  }
}

}  // namespace
}  // namespace virel_test
