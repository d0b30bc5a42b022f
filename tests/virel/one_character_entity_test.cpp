// A reference in content to an internal entity whose replacement text is one
// character that character data takes as it is (&mdash; and the like) is
// reported without a region of its own at every level but the scalar one.
// Its events must be those of the region: one call of its own at the
// reference, between the stretches before and after it. Each document is
// parsed at every level, whole, cut at every byte, a byte at a time and
// stopped at every event, and must give the scalar level's events, which
// come from the region.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "event_recorder.h"
#include "scan_levels.h"

namespace virel_test {
namespace {

using virel::ScanLevel;

struct OneCharacterCase {
  const char *name;
  std::string doc;
  // Unjoined, each with " @line:column:index+count"; empty: only the
  // agreement with the scalar level is checked.
  std::vector<std::string> events = {};
  bool defaultHandler = false;
  bool wellFormed = true;
};

void PrintTo(const OneCharacterCase &c, std::ostream *os) {
  *os << c.name;
}

const std::string kDeclared =
    "<!DOCTYPE a [<!ENTITY m '&#x2014;'><!ENTITY q 'q'><!ENTITY t '&#9;'>"
    "<!ENTITY s '&#x10000;'><!ENTITY two 'ab'><!ENTITY lt2 '&#38;#60;'>"
    "<!ENTITY gt2 '&#62;'><!ENTITY cr '&#13;'><!ENTITY w 'x&m;y'>]>";

const std::vector<OneCharacterCase> &oneCharacterCases() {
  static const std::vector<OneCharacterCase> cases = {
      {"between_text",
       "<!DOCTYPE a [<!ENTITY m '&#x2014;'>]><a>x&m;y</a>",
       {"start a @1:38:37+3", "text \"x\" @1:41:40+1", "text \"\xE2\x80\x94\" @1:42:41+3",
        "text \"y\" @1:45:44+1", "end a @1:46:45+4"}},
      {"after_a_predefined_one_and_alone",
       "<!DOCTYPE a [<!ENTITY q 'q'>]><a>&amp;&q;&q;<b>&q;</b></a>",
       {"start a @1:31:30+3", "text \"&\" @1:34:33+5", "text \"q\" @1:39:38+3",
        "text \"q\" @1:42:41+3", "start b @1:45:44+3", "text \"q\" @1:48:47+3", "end b @1:51:50+4",
        "end a @1:55:54+4"}},
      {"in_the_text_of_another_entity",
       "<!DOCTYPE a [<!ENTITY m '&#x2014;'><!ENTITY w 'x&m;y'>]><a>1&w;2</a>",
       {"start a @1:57:56+3", "text \"1\" @1:60:59+1", "text \"x\" @1:61:60+3",
        "text \"\xE2\x80\x94\" @1:61:60+3", "text \"y\" @1:61:60+3", "text \"2\" @1:64:63+1",
        "end a @1:65:64+4"}},
      {"declared_twice_the_first_binds",
       "<!DOCTYPE a [<!ENTITY m 'ab'><!ENTITY m '&#x2014;'><!ENTITY n '&#x2014;'>"
       "<!ENTITY n 'cd'>]><a>&m;&n;</a>",
       {"start a @1:92:91+3", "text \"ab\" @1:95:94+3", "text \"\xE2\x80\x94\" @1:98:97+3",
        "end a @1:101:100+4"}},
      {"every_kind_of_value", kDeclared + "<a>&m;&q;&t;&s;&two;&gt2;&cr;&w;.&m;</a>"},
      {"markup_value_is_markup", kDeclared + "<a>&lt2;</a>"},
      // '<' and '&' alone begin markup that the text cannot finish.
      {"lt_value_is_an_error", "<!DOCTYPE a [<!ENTITY l '&#60;'>]><a>x&l;</a>", {}, false, false},
      {"amp_value_is_an_error", "<!DOCTYPE a [<!ENTITY p '&#38;'>]><a>&p;y</a>", {}, false, false},
      {"in_attribute_values", kDeclared + "<a v='&m;&q;&t;' w=\"x&s;y\">&m;</a>"},
      {"with_a_default_handler", kDeclared + "<a>x&m;y&q;</a>", {}, true},
      {"at_the_end_of_the_document_text", kDeclared + "<a>" + std::string(100, 'z') + "&m;</a>"},
      // Long enough after each reference for the short paths of the
      // content loop, which take the text that follows one.
      {"before_text_the_short_paths_take",
       kDeclared + "<a>x&m;" + std::string(40, 'y') + "&amp;\xC3\xA9" + std::string(70, 'z') +
           "&m;&#233;" + std::string(80, 'w') + "&m;<b/>&q;" + std::string(90, 'v') + "&m;\r\n" +
           std::string(70, 'u') + "</a>"},
  };
  return cases;
}

RecordOptions optionsFor(const OneCharacterCase &c) {
  RecordOptions o;
  o.joinText = false;
  o.positions = true;
  o.defaultHandler = c.defaultHandler;
  return o;
}

// The events without the declarations' own: the prolog's lines stay out of
// the tables.
std::vector<std::string> fromRoot(const std::vector<std::string> &events) {
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].rfind("start a", 0) == 0)
      return std::vector<std::string>(events.begin() + static_cast<long>(i), events.end());
  return events;
}

ParseResult scalarParse(const OneCharacterCase &c) {
  AtScanLevel level(ScanLevel::Scalar);
  return parseAll(c.doc, optionsFor(c));
}

class OneCharacterEntities
    : public ::testing::TestWithParam<std::tuple<ScanLevel, OneCharacterCase>> {};

TEST_P(OneCharacterEntities, AreTheEventsOfTheirRegion) {
  const OneCharacterCase &c = std::get<1>(GetParam());
  ParseResult reference = scalarParse(c);
  ASSERT_EQ(reference.ok, c.wellFormed) << reference;
  if (!c.events.empty()) {
    EXPECT_EQ(fromRoot(reference.events), c.events);
  }
  AtScanLevel level(std::get<0>(GetParam()));
  EXPECT_EQ(parseAll(c.doc, optionsFor(c)), reference);
}

TEST_P(OneCharacterEntities, AreTheSameHoweverTheInputIsCut) {
  const OneCharacterCase &c = std::get<1>(GetParam());
  ParseResult reference = scalarParse(c);
  AtScanLevel level(std::get<0>(GetParam()));
  RecordOptions o = optionsFor(c);
  for (size_t k = 0; k <= c.doc.size(); ++k)
    ASSERT_EQ(parseSplit(c.doc, k, o), reference) << "split at byte " << k;
  ASSERT_EQ(parseBytewise(c.doc, o), reference) << "a byte per call";
  ASSERT_EQ(parseWithGetBuffer(c.doc, 5, o), reference) << "XML_GetBuffer, chunks of 5";
}

// A handler that stops the parser in the entity's call, or in any other,
// and is resumed at once, changes nothing; a final stop there ends the
// parse at that event.
TEST_P(OneCharacterEntities, AreTheSameWhenStoppedAtEveryEvent) {
  const OneCharacterCase &c = std::get<1>(GetParam());
  ParseResult reference = scalarParse(c);
  AtScanLevel level(std::get<0>(GetParam()));
  RecordOptions o = optionsFor(c);
  o.stopEveryEvent = true;
  EXPECT_EQ(parseAll(c.doc, o), reference);
  EXPECT_EQ(parseBytewise(c.doc, o), reference);
  for (long event = 0; event < static_cast<long>(reference.events.size()); ++event) {
    RecordOptions f = optionsFor(c);
    f.stopAtEvent = event;
    f.stopResumable = false;
    ParseResult stopped = parseAll(c.doc, f);
    ParseResult want;
    {
      AtScanLevel scalar(ScanLevel::Scalar);
      want = parseAll(c.doc, f);
    }
    EXPECT_EQ(stopped, want) << "a final stop at event " << event;
    if (c.wellFormed) {
      EXPECT_EQ(want.error, XML_ERROR_ABORTED) << "a final stop at event " << event;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, OneCharacterEntities,
    ::testing::Combine(::testing::ValuesIn(wideLevels()), ::testing::ValuesIn(oneCharacterCases())),
    [](const ::testing::TestParamInfo<std::tuple<ScanLevel, OneCharacterCase>> &i) {
      return levelName(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
    });

}  // namespace
}  // namespace virel_test
