// Declarations of an external subset with parameter-entity references in
// them are expanded into a copy, run by run between the references, which
// are found with the scanners of the level in use. The declarations'
// events (their expanded texts), errors and positions must not depend on
// the level, nor on how the subset's text or the document is cut: each
// subset is read whole, in pieces of every size, and with the document cut
// at every byte, at every level, and compared with the scalar level's
// parse of the whole.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "event_recorder.h"
#include "scan_levels.h"

namespace virel_test {
namespace {

using virel::ScanLevel;

struct SubsetCase {
  const char *name;
  std::string subset;  // the text of d.dtd
  std::string body = "<a b='x'>&g;</a>";
  bool wellFormed = true;
};

void PrintTo(const SubsetCase &c, std::ostream *os) {
  *os << c.name;
}

// Long enough that the references and quotes lie past the first blocks of
// the widest scanner.
const std::string kPad(70, ' ');

const std::vector<SubsetCase> &subsetCases() {
  static const std::vector<SubsetCase> cases = {
      {"references_everywhere",
       "<!ENTITY % n 'a'><!ENTITY % t 'CDATA'><!ENTITY % m '(#PCDATA|%n;)*'>"
       "<!ENTITY % d \"'dflt'\"><!ENTITY % v 'v%n;v'>\n"
       "<!ELEMENT %n; %m;>" +
           kPad + "<!ATTLIST %n;" + kPad + " b %t; %d; c %t; '%n;' e (x|%n;) 'x'>\n" +
           "<!ENTITY g \"%v;" + kPad + "%v;\"><!ENTITY % e '%v;'>"},
      {"nested_and_repeated",
       "<!ENTITY % x 'b CDATA #IMPLIED'><!ENTITY % y '%x; c CDATA \"pc\"'>"
       "<!ENTITY % z '%y; %y;'><!ATTLIST a %z;" +
           kPad + "%x;>\n<!ENTITY g 'G'>"},
      {"percent_in_literals_and_before_space",
       "<!ENTITY % p 'P'><!ENTITY g '100&#37; %p;'><!ATTLIST a b CDATA '%p; 50% %'>" + kPad +
           "<!ATTLIST a c CDATA \"%p\">"},
      {"a_reference_to_an_entity_declared_later",
       "<!ENTITY % later 'x'><!ATTLIST a b CDATA #IMPLIED %undeclared; c CDATA 'y'>" + kPad +
           "<!ENTITY g 'not processed'>",
       "<a b='x'/>"},
      {"a_reference_that_is_no_reference",
       "<!ENTITY % p 'x'><!ATTLIST a b CDATA %p ;>" + kPad + "<!ENTITY g 'G'>", "<a/>", false},
      {"a_recursive_reference",
       "<!ENTITY % p '&#37;q;'><!ENTITY % q 'b CDATA &#37;p;'><!ATTLIST a %q;>", "<a/>", false},
      {"a_quote_from_one_entity_closed_in_another",
       "<!ENTITY % o \"'x\"><!ENTITY % c \"y'\"><!ENTITY g %o;%c;>" + kPad, "<a>&g;</a>", false},
      {"conditional_sections",
       "<!ENTITY % on 'INCLUDE'><!ENTITY % off 'IGNORE'><![%on;[<!ENTITY g '%on;'>]]>"
       "<![%off;[<!ENTITY g 'ignored'>]]>" +
           kPad + "<!ATTLIST a b CDATA '%on;'>"},
  };
  return cases;
}

RecordOptions optionsFor(const SubsetCase &c, size_t entityPiece) {
  RecordOptions o;
  o.positions = true;
  o.declarations = true;
  o.entities = {{"d.dtd", c.subset}};
  o.entityPiece = entityPiece;
  return o;
}

std::string documentOf(const SubsetCase &c) {
  return "<!DOCTYPE a SYSTEM 'd.dtd'>" + c.body;
}

class SubsetExpansion : public ::testing::TestWithParam<std::tuple<ScanLevel, SubsetCase>> {};

TEST_P(SubsetExpansion, TheSameEventsAtEveryLevelAndEveryCut) {
  const SubsetCase &c = std::get<1>(GetParam());
  const std::string doc = documentOf(c);
  ParseResult reference;
  {
    AtScanLevel scalar(ScanLevel::Scalar);
    reference = parseAll(doc, optionsFor(c, 0));
  }
  ASSERT_EQ(reference.ok, c.wellFormed) << reference;
  AtScanLevel level(std::get<0>(GetParam()));
  EXPECT_EQ(parseAll(doc, optionsFor(c, 0)), reference);
  for (size_t piece = 1; piece <= c.subset.size(); ++piece)
    ASSERT_EQ(parseAll(doc, optionsFor(c, piece)), reference) << "subset in pieces of " << piece;
  for (size_t k = 0; k <= doc.size(); ++k)
    ASSERT_EQ(parseSplit(doc, k, optionsFor(c, 0)), reference) << "document split at byte " << k;
}

INSTANTIATE_TEST_SUITE_P(Table, SubsetExpansion,
                         ::testing::Combine(::testing::ValuesIn(availableLevels()),
                                            ::testing::ValuesIn(subsetCases())),
                         [](const ::testing::TestParamInfo<std::tuple<ScanLevel, SubsetCase>> &i) {
                           return levelName(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
                         });

// What the expansion makes of the references, in the declarations' events.
TEST(SubsetExpansion, ReferencesBecomeTheirTextWithSpaceAround) {
  const SubsetCase &c = subsetCases()[0];
  ParseResult r = parseAll(documentOf(c), optionsFor(c, 0));
  ASSERT_TRUE(r.ok) << r;
  std::string all;
  for (const std::string &e : r.events) all += e + "\n";
  EXPECT_NE(all.find("element-decl a (#PCDATA|a)*"), std::string::npos) << all;
  EXPECT_NE(all.find("attlist a b CDATA default=\"dflt\""), std::string::npos) << all;
  // In an attribute value a '%' is only text.
  EXPECT_NE(all.find("attlist a c CDATA default=\"%n;\""), std::string::npos) << all;
  EXPECT_NE(all.find("attlist a e (x|a) default=\"x\""), std::string::npos) << all;
  EXPECT_NE(all.find("entity g value=\"vav" + kPad + "vav\""), std::string::npos) << all;
}

}  // namespace
}  // namespace virel_test
