// Character data in content reaches the handler as one call per stretch:
// the runs of text and the characters of references (the predefined
// entities, character references) that follow one another in one region.
// A stretch ends before any other event, at the end of its region and
// where its next piece would take it past VIREL_TEXT_PIECE_MAX bytes; its
// position and raw text cover it from its first byte to its last. These
// are the events of each case, at every scan level and however the input
// is cut, and what a handler that stops the parser inside such a call sees.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "event_recorder.h"
#include "scan_levels.h"

namespace virel_test {
namespace {

using virel::ScanLevel;

struct StretchCase {
  const char *name;
  std::string doc;
  // Unjoined, each with " @line:column:index+count".
  std::vector<std::string> events;
  bool declarations = false;
  std::vector<std::pair<std::string, std::string>> entities = {};
};

void PrintTo(const StretchCase &c, std::ostream *os) {
  *os << c.name;
}

// A stretch of n pairs "x&amp;": 6 bytes of text and 2 characters each.
std::string pairs(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "x&amp;";
  return s;
}

std::string joinedPairs(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += "x&";
  return s;
}

const std::vector<StretchCase> &stretchCases() {
  // The cap: 2730 pairs are 16380 bytes, a further "x" makes 16381, and the
  // "&amp;" after it would pass 16384, so it begins the second stretch.
  static const size_t kPairs = VIREL_TEXT_PIECE_MAX / 6;
  static_assert(VIREL_TEXT_PIECE_MAX == 16384, "the cap case is worked out for this size");
  static const std::vector<StretchCase> cases = {
      {"text_reference_text",
       "<a>x &amp; y&#x41;z</a>",
       {"start a @1:1:0+3", "text \"x & yAz\" @1:4:3+16", "end a @1:20:19+4"}},
      {"references_only",
       "<a>&lt;&gt;&#65;&#x10000;</a>",
       {"start a @1:1:0+3", "text \"<>A\xF0\x90\x80\x80\" @1:4:3+22", "end a @1:26:25+4"}},
      {"reference_then_text",
       "<a>&amp;tail</a>",
       {"start a @1:1:0+3", "text \"&tail\" @1:4:3+9", "end a @1:13:12+4"}},
      {"cr_line_ends_in_the_stretch",
       "<a>a\r\nb&amp;c\rd\r</a>",
       {"start a @1:1:0+3", "text \"a\\nb&c\\nd\\n\" @1:4:3+13", "end a @4:1:16+4"}},
      {"cut_by_every_other_event",
       "<!DOCTYPE a [<!ENTITY e 'r&#38;amp;s'>]><a>1&amp;<b>2&lt;</b>3&gt;<c/>4&#65;<?p d?>"
       "5&apos;<!--c-->6&quot;<![CDATA[7]]>8&amp;&e;9&amp;</a>",
       {"doctype a sys=- pub=- subset=1 @1:1:0+13",
        "entity e value=\"r&amp;s\" base=- sys=- pub=- ndata=- @1:14:13+25",
        "doctype-end @1:39:38+2",
        "start a @1:41:40+3",
        "text \"1&\" @1:44:43+6",
        "start b @1:50:49+3",
        "text \"2<\" @1:53:52+5",
        "end b @1:58:57+4",
        "text \"3>\" @1:62:61+5",
        "start c @1:67:66+4",
        "end c @1:67:66+4",
        "text \"4A\" @1:71:70+6",
        "pi p \"d\" @1:77:76+7",
        "text \"5'\" @1:84:83+7",
        "comment \"c\" @1:91:90+8",
        "text \"6\\\"\" @1:99:98+7",
        "cdata-start @1:106:105+9",
        "text \"7\" @1:115:114+1",
        "cdata-end @1:116:115+3",
        "text \"8&\" @1:119:118+6",
        "text \"r&s\" @1:125:124+3",
        "text \"9&\" @1:128:127+6",
        "end a @1:134:133+4"}},
      {"entity_replacement_text",
       "<!DOCTYPE a [<!ENTITY e 'x&#38;#65;y&#38;amp;z'>]><a>p&e;q</a>",
       {"doctype a sys=- pub=- subset=1 @1:1:0+13",
        "entity e value=\"x&#65;y&amp;z\" base=- sys=- pub=- ndata=- @1:14:13+35",
        "doctype-end @1:49:48+2", "start a @1:51:50+3", "text \"p\" @1:54:53+1",
        "text \"xAy&z\" @1:55:54+3", "text \"q\" @1:58:57+1", "end a @1:59:58+4"}},
      {"skipped_entity",
       "<!DOCTYPE a SYSTEM 'd.dtd'><a>p&amp;&u;q&lt;</a>",
       {"doctype a sys=\"d.dtd\" pub=- subset=0 @1:1:0+26", "doctype-end @1:27:26+1",
        "start a @1:28:27+3", "text \"p&\" @1:31:30+6", "skipped u @1:37:36+3",
        "text \"q<\" @1:40:39+5", "end a @1:45:44+4"},
       true},
      {"external_entity",
       "<!DOCTYPE a [<!ENTITY x SYSTEM 'x.ent'>]><a>p&amp;&x;q</a>",
       {"doctype a sys=- pub=- subset=1 @1:1:0+13",
        "entity x value=- base=- sys=\"x.ent\" pub=- ndata=- @1:14:13+26", "doctype-end @1:40:39+2",
        "start a @1:42:41+3", "text \"p&\" @1:45:44+6", "external x.ent @1:51:50+3",
        "text \"in<side\" @1:1:0+10", "text \"q\" @1:54:53+1", "end a @1:55:54+4"},
       false,
       {{"x.ent", "in&lt;side"}}},
      // Characters up to the end of the join buffer: a long run, then
      // short pieces copied in wide moves.
      {"characters_near_the_cap",
       "<a>" + std::string(16330, 'x') + "&amp;" + std::string(40, 'z') + "&lt;</a>",
       {"start a @1:1:0+3",
        "text \"" + std::string(16330, 'x') + "&" + std::string(40, 'z') + "<\" @1:4:3+16379",
        "end a @1:16383:16382+4"}},
      {"stretch_at_the_cap",
       "<a>" + pairs(kPairs + 1) + "</a>",
       {"start a @1:1:0+3",
        "text \"" + joinedPairs(kPairs) + "x\" @1:4:3+" + std::to_string(6 * kPairs + 1),
        "text \"&\" @1:" + std::to_string(4 + 6 * kPairs + 1) + ":" +
            std::to_string(3 + 6 * kPairs + 1) + "+5",
        "end a @1:" + std::to_string(4 + 6 * (kPairs + 1)) + ":" +
            std::to_string(3 + 6 * (kPairs + 1)) + "+4"}},
  };
  return cases;
}

RecordOptions optionsFor(const StretchCase &c) {
  RecordOptions o;
  o.joinText = false;
  o.positions = true;
  o.declarations = c.declarations;
  o.entities = c.entities;
  return o;
}

class TextStretches : public ::testing::TestWithParam<std::tuple<ScanLevel, StretchCase>> {};

TEST_P(TextStretches, OneCallPerStretchWithItsPosition) {
  AtScanLevel level(std::get<0>(GetParam()));
  const StretchCase &c = std::get<1>(GetParam());
  ParseResult want;
  want.events = c.events;
  want.ok = true;
  EXPECT_EQ(parseAll(c.doc, optionsFor(c)), want);
}

// A stretch that reaches the end of a piece goes on in the next: the
// events never depend on where the input was cut.
TEST_P(TextStretches, TheSameStretchesHoweverTheInputIsCut) {
  AtScanLevel level(std::get<0>(GetParam()));
  const StretchCase &c = std::get<1>(GetParam());
  RecordOptions o = optionsFor(c);
  ParseResult whole = parseAll(c.doc, o);
  // The cap's document is long: cut it around the cap only.
  bool isLong = c.doc.size() > 1000;
  for (size_t k = 0; k <= c.doc.size(); ++k) {
    if (isLong && (k < VIREL_TEXT_PIECE_MAX - 16 || k > VIREL_TEXT_PIECE_MAX + 16)) continue;
    ASSERT_EQ(parseSplit(c.doc, k, o), whole) << "split at byte " << k;
  }
  ASSERT_EQ(parseBytewise(c.doc, o), whole) << "a byte per call";
  for (size_t chunk : {1, 3, 7})
    ASSERT_EQ(parseWithGetBuffer(c.doc, chunk, o), whole) << "XML_GetBuffer, chunks of " << chunk;
}

// Stopping the parser in any call, then resuming at once, changes nothing.
TEST_P(TextStretches, TheSameStretchesWhenStoppedAtEveryEvent) {
  AtScanLevel level(std::get<0>(GetParam()));
  const StretchCase &c = std::get<1>(GetParam());
  RecordOptions o = optionsFor(c);
  ParseResult whole = parseAll(c.doc, o);
  o.stopEveryEvent = true;
  EXPECT_EQ(parseAll(c.doc, o), whole);
  EXPECT_EQ(parseBytewise(c.doc, o), whole);
}

INSTANTIATE_TEST_SUITE_P(Table, TextStretches,
                         ::testing::Combine(::testing::ValuesIn(availableLevels()),
                                            ::testing::ValuesIn(stretchCases())),
                         [](const ::testing::TestParamInfo<std::tuple<ScanLevel, StretchCase>> &i) {
                           return levelName(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
                         });

// ---- Handlers that stop the parser inside a stretch's call ------------------

// A parser whose character-data handler records what it gets and where,
// and stops the parser in its call number stopAt (from 0).
struct StoppingParser {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::vector<std::string> events;
  int calls = 0;
  int stopAt = 0;
  bool resumable = true;

  StoppingParser() {
    XML_SetUserData(parser, this);
    XML_SetCharacterDataHandler(parser, [](void *ud, const XML_Char *s, int len) {
      auto &self = *static_cast<StoppingParser *>(ud);
      self.events.push_back("text " + quoted(std::string_view(s, static_cast<size_t>(len))) + " @" +
                            std::to_string(XML_GetCurrentByteIndex(self.parser)) + "+" +
                            std::to_string(XML_GetCurrentByteCount(self.parser)));
      if (self.calls++ == self.stopAt) XML_StopParser(self.parser, self.resumable);
    });
    XML_SetElementHandler(
        parser,
        [](void *ud, const XML_Char *name, const XML_Char **) {
          static_cast<StoppingParser *>(ud)->events.push_back(std::string("start ") + name);
        },
        [](void *ud, const XML_Char *name) {
          static_cast<StoppingParser *>(ud)->events.push_back(std::string("end ") + name);
        });
  }
  ~StoppingParser() { XML_ParserFree(parser); }
  StoppingParser(const StoppingParser &) = delete;
  StoppingParser &operator=(const StoppingParser &) = delete;

  enum XML_Status parse(const std::string &doc, bool isFinal = true) {
    return XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), isFinal);
  }
};

struct StopCase {
  const char *name;
  std::string doc;
  int stopAt;
  // The events up to the stop, then those that the resumed parse adds.
  std::vector<std::string> beforeStop;
  std::vector<std::string> afterResume;
  enum XML_Error errorAfterResume = XML_ERROR_NONE;
};

void PrintTo(const StopCase &c, std::ostream *os) {
  *os << c.name;
}

const std::vector<StopCase> &stopCases() {
  static const size_t kPairs = VIREL_TEXT_PIECE_MAX / 6;
  static const std::vector<StopCase> cases = {
      {"before_markup",
       "<a>x&amp;y<b/>z</a>",
       0,
       {"start a", "text \"x&y\" @3+7"},
       {"start b", "end b", "text \"z\" @14+1", "end a"}},
      // The error lies in the token after the stretch: stopped in the
      // stretch's call, the parse has not reached it.
      {"before_an_error_in_a_reference",
       "<a>x&amp;y&bogus;</a>",
       0,
       {"start a", "text \"x&y\" @3+7"},
       {},
       XML_ERROR_UNDEFINED_ENTITY},
      // The run that holds the error is no piece of the stretch.
      {"before_an_error_in_text",
       "<a>x&amp;y]]>z</a>",
       0,
       {"start a", "text \"x&\" @3+6"},
       {},
       XML_ERROR_CDATA_END_IN_TEXT},
      {"at_the_end_of_replacement_text",
       "<!DOCTYPE a [<!ENTITY e 'p&#38;amp;q'>]><a>&e;r</a>",
       0,
       {"start a", "text \"p&q\" @43+3"},
       {"text \"r\" @46+1", "end a"}},
      {"at_the_cap",
       "<a>" + pairs(kPairs + 1) + "</a>",
       0,
       {"start a", "text \"" + joinedPairs(kPairs) + "x\" @3+" + std::to_string(6 * kPairs + 1)},
       {"text \"&\" @" + std::to_string(3 + 6 * kPairs + 1) + "+5", "end a"}},
  };
  return cases;
}

class StopInStretch : public ::testing::TestWithParam<std::tuple<ScanLevel, StopCase>> {};

TEST_P(StopInStretch, SuspendsBeforeTheNextTokenAndResumesAtIt) {
  AtScanLevel level(std::get<0>(GetParam()));
  const StopCase &c = std::get<1>(GetParam());
  StoppingParser p;
  p.stopAt = c.stopAt;
  ASSERT_EQ(p.parse(c.doc), XML_STATUS_SUSPENDED);
  EXPECT_EQ(XML_GetErrorCode(p.parser), XML_ERROR_NONE);
  EXPECT_EQ(p.events, c.beforeStop);
  std::vector<std::string> all = c.beforeStop;
  all.insert(all.end(), c.afterResume.begin(), c.afterResume.end());
  enum XML_Status st = XML_ResumeParser(p.parser);
  EXPECT_EQ(p.events, all);
  if (c.errorAfterResume == XML_ERROR_NONE) {
    EXPECT_EQ(st, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(p.parser));
  } else {
    EXPECT_EQ(st, XML_STATUS_ERROR);
    EXPECT_EQ(XML_GetErrorCode(p.parser), c.errorAfterResume);
  }
}

TEST_P(StopInStretch, AFinalStopEndsTheParseInThatCall) {
  AtScanLevel level(std::get<0>(GetParam()));
  const StopCase &c = std::get<1>(GetParam());
  StoppingParser p;
  p.stopAt = c.stopAt;
  p.resumable = false;
  ASSERT_EQ(p.parse(c.doc), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(p.parser), XML_ERROR_ABORTED);
  EXPECT_EQ(p.events, c.beforeStop);
}

INSTANTIATE_TEST_SUITE_P(Table, StopInStretch,
                         ::testing::Combine(::testing::ValuesIn(availableLevels()),
                                            ::testing::ValuesIn(stopCases())),
                         [](const ::testing::TestParamInfo<std::tuple<ScanLevel, StopCase>> &i) {
                           return levelName(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
                         });

// A stretch held from one piece for the next is reported in the next
// call, where it is cut by the stop: the parse resumes in that piece.
TEST(StopInStretch, HeldAcrossPiecesThenStopped) {
  for (ScanLevel l : availableLevels()) {
    AtScanLevel level(l);
    StoppingParser p;
    ASSERT_EQ(p.parse("<a>x&amp;", false), XML_STATUS_OK);
    EXPECT_EQ(p.events, std::vector<std::string>{"start a"}) << levelName(l);
    ASSERT_EQ(p.parse("y<b/></a>"), XML_STATUS_SUSPENDED);
    EXPECT_EQ(p.events, (std::vector<std::string>{"start a", "text \"x&y\" @3+7"}));
    ASSERT_EQ(XML_ResumeParser(p.parser), XML_STATUS_OK);
    EXPECT_EQ(p.events, (std::vector<std::string>{"start a", "text \"x&y\" @3+7", "start b",
                                                  "end b", "end a"}));
  }
}

// ---- References around the edges of the 64-byte blocks ---------------------
//
// The fast paths follow a stretch through the masks of 64-byte blocks,
// looking for the run after a reference from the lane after its ';'. Here
// a run of every length up to past two blocks puts a reference at every
// lane around a block's end, and a second reference after a run of some
// lengths more; the stretch's one call must hold the characters worked out
// by hand, at its position, with the parser stopped in that call and
// resumed after it.

struct EdgeReference {
  const char *text;
  const char *character;
};

const EdgeReference kEdgeReferences[] = {
    {"&lt;", "<"},
    {"&amp;", "&"},
    {"&quot;", "\""},
    {"&#233;", "\xC3\xA9"},
    {"&#x4E2D;", "\xE4\xB8\xAD"},
    {"&#x10000;", "\xF0\x90\x80\x80"},
};

// n bytes of fill: ASCII, or two-byte characters (with an 'x' where n is
// odd) whose continuations the masks carry from lane to lane.
std::string edgeFill(size_t n, bool twoByte) {
  std::string s;
  if (!twoByte) return std::string(n, 'a');
  while (s.size() + 2 <= n) s += "\xD0\x96";
  if (s.size() < n) s += 'x';
  return s;
}

TEST(StretchAtBlockEdges, ReferencesAtEveryLaneGiveTheirCharacters) {
  // warm: an earlier stretch of two pieces, after which every stretch is
  // joined from its second piece on; without it the first stretch is.
  for (bool warm : {false, true}) {
    for (bool twoByte : {false, true}) {
      for (const EdgeReference &ref : kEdgeReferences) {
        for (size_t k = 0; k <= 140; ++k) {
          for (size_t m : {0, 1, 2, 31, 58, 59, 60, 61, 62, 63, 64, 65}) {
            // A tail long enough for the blocks, or none, which leaves the
            // stretch in the last bytes of the input.
            for (size_t tail : {0, 70}) {
              std::string prefix = warm ? "<r><w>v&amp;v</w><t>" : "<r><t>";
              std::string a = edgeFill(k, twoByte), b = edgeFill(m, twoByte);
              std::string c = std::string(tail, 'z');
              std::string body = a + ref.text + b + ref.text + c;
              std::string doc = prefix + body + "</t></r>";
              std::string text = a + ref.character + b + ref.character + c;
              std::vector<std::string> before = {"start r"};
              if (warm) before.insert(before.end(), {"start w", "text \"v&v\" @6+7", "end w"});
              before.push_back("start t");
              before.push_back("text " + quoted(std::string_view(text)) + " @" +
                               std::to_string(prefix.size()) + "+" + std::to_string(body.size()));
              std::vector<std::string> all = before;
              all.insert(all.end(), {"end t", "end r"});
              for (ScanLevel l : availableLevels()) {
                AtScanLevel level(l);
                StoppingParser p;
                p.stopAt = warm ? 1 : 0;
                ASSERT_EQ(p.parse(doc), XML_STATUS_SUSPENDED)
                    << levelName(l) << " " << quoted(std::string_view(doc));
                ASSERT_EQ(p.events, before) << levelName(l) << " " << quoted(std::string_view(doc));
                ASSERT_EQ(XML_ResumeParser(p.parser), XML_STATUS_OK)
                    << levelName(l) << " " << quoted(std::string_view(doc));
                ASSERT_EQ(p.events, all) << levelName(l) << " " << quoted(std::string_view(doc));
              }
            }
          }
        }
      }
    }
  }
}

// The same stretches however the input is cut: at every byte for the
// lanes just before and after the first block's end.
TEST(StretchAtBlockEdges, TheSameHoweverTheInputIsCut) {
  RecordOptions o;
  o.joinText = false;
  o.positions = true;
  for (const EdgeReference &ref : kEdgeReferences) {
    for (size_t k : {40, 41, 42, 43, 44, 45, 46, 47, 48}) {
      std::string doc = std::string("<r><w>v&amp;v</w><t>") + edgeFill(k, true) + ref.text +
                        edgeFill(60, false) + ref.text + std::string(70, 'z') + "</t></r>";
      ParseResult whole;
      {
        AtScanLevel level(ScanLevel::Scalar);
        whole = parseAll(doc, o);
      }
      ASSERT_TRUE(whole.ok) << whole;
      for (ScanLevel l : availableLevels()) {
        AtScanLevel level(l);
        for (size_t cut = 0; cut <= doc.size(); ++cut)
          ASSERT_EQ(parseSplit(doc, cut, o), whole)
              << levelName(l) << ", split at byte " << cut << ": " << quoted(std::string_view(doc));
      }
    }
  }
}

// ---- The raw text of a stretch ------------------------------------------------

struct RawTextParser {
  XML_Parser parser = XML_ParserCreate(nullptr);
  std::vector<std::string> events;

  RawTextParser() { XML_SetUserData(parser, this); }
  ~RawTextParser() { XML_ParserFree(parser); }
  RawTextParser(const RawTextParser &) = delete;
  RawTextParser &operator=(const RawTextParser &) = delete;

  static RawTextParser &of(void *ud) { return *static_cast<RawTextParser *>(ud); }
  void setDefault() {
    XML_SetDefaultHandler(parser, [](void *ud, const XML_Char *s, int len) {
      of(ud).events.push_back("default " + quoted(std::string_view(s, static_cast<size_t>(len))));
    });
  }
};

// Without a character-data handler the default handler gets the document's
// own text, piece by piece, as it always did.
TEST(StretchRawText, WithoutTheHandlerTheDefaultHandlerGetsEachPiece) {
  for (ScanLevel l : availableLevels()) {
    AtScanLevel level(l);
    RawTextParser p;
    p.setDefault();
    const std::string doc = "<a>x&amp;y&#65;</a>";
    ASSERT_EQ(XML_Parse(p.parser, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
    EXPECT_EQ(p.events,
              (std::vector<std::string>{"default \"<a>\"", "default \"x\"", "default \"&amp;\"",
                                        "default \"y\"", "default \"&#65;\"", "default \"</a>\""}))
        << levelName(l);
  }
}

// A stretch held for the next piece whose handler is taken away before
// that piece: the default handler gets its raw text before what follows.
TEST(StretchRawText, HeldWhenTheHandlerIsTakenAwayGoesToTheDefaultHandlerFirst) {
  for (ScanLevel l : availableLevels()) {
    AtScanLevel level(l);
    RawTextParser p;
    p.setDefault();
    XML_SetCharacterDataHandler(p.parser, [](void *ud, const XML_Char *s, int len) {
      RawTextParser::of(ud).events.push_back("text " +
                                             quoted(std::string_view(s, static_cast<size_t>(len))));
    });
    const std::string first = "<a>x&amp;", second = "y<b/></a>";
    ASSERT_EQ(XML_Parse(p.parser, first.data(), static_cast<int>(first.size()), 0), XML_STATUS_OK);
    XML_SetCharacterDataHandler(p.parser, nullptr);
    ASSERT_EQ(XML_Parse(p.parser, second.data(), static_cast<int>(second.size()), 1),
              XML_STATUS_OK);
    EXPECT_EQ(p.events,
              (std::vector<std::string>{"default \"<a>\"", "default \"x&amp;\"", "default \"y\"",
                                        "default \"<b/>\"", "default \"</a>\""}))
        << levelName(l);
  }
}

// XML_DefaultCurrent in the handler of a joined call passes on the
// stretch's raw text, from its first byte to its last.
TEST(StretchRawText, DefaultCurrentGivesTheWholeStretch) {
  for (ScanLevel l : availableLevels()) {
    AtScanLevel level(l);
    const std::string doc = "<a>x\r\n&amp;y&#65;</a>";
    // Cut inside the stretch too: the raw text then comes from the
    // parser's buffer.
    for (size_t k : {doc.size(), size_t{6}, size_t{9}}) {
      RawTextParser p;
      p.setDefault();
      XML_SetCharacterDataHandler(p.parser, [](void *ud, const XML_Char *s, int len) {
        RawTextParser &self = RawTextParser::of(ud);
        self.events.push_back("text " + quoted(std::string_view(s, static_cast<size_t>(len))));
        XML_DefaultCurrent(self.parser);
      });
      ASSERT_EQ(XML_Parse(p.parser, doc.data(), static_cast<int>(k), k == doc.size()),
                XML_STATUS_OK);
      if (k < doc.size()) {
        ASSERT_EQ(XML_Parse(p.parser, doc.data() + k, static_cast<int>(doc.size() - k), 1),
                  XML_STATUS_OK);
      }
      EXPECT_EQ(p.events,
                (std::vector<std::string>{"default \"<a>\"", "text \"x\\n&yA\"",
                                          "default \"x\\r\\n&amp;y&#65;\"", "default \"</a>\""}))
          << levelName(l) << ", cut at " << k;
    }
  }
}

}  // namespace
}  // namespace virel_test
