// Errors of the parser of an external entity. Those that are no fault of
// the entity's text but of the parse as a whole (memory, nesting depth,
// entity expansion) become the document's error, at the reference, whatever
// the handler returns; a well-formedness error of the entity stays the
// entity's, and the document fails with "external entity could not be read"
// when the handler gives up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity_server.h"
#include "memory.h"

namespace virel_test {
namespace {

// Entities of each kind, two levels deep, so that allocations fail in the
// parsers of the subset, of parameter entities and of general entities.
EntityServer nestedEntities() {
  EntityServer s;
  s.setBase = false;  // a failed XML_SetBase is the application's to handle
  s.record = false;
  s.files["d.dtd"] =
      "<!ENTITY % p SYSTEM \"p.ent\">%p;<!ATTLIST d a CDATA 'v'><!ENTITY i 'internal'>";
  s.files["p.ent"] = "<!ENTITY g SYSTEM \"g.ent\"><!ENTITY h SYSTEM \"h.ent\">";
  s.files["g.ent"] = "<e x='1'>[&h;&i;]</e>";
  s.files["h.ent"] = "<f/>deep";
  return s;
}

const char kNestedDoc[] = "<!DOCTYPE d SYSTEM \"d.dtd\">\n<d>&g;</d>";

class ChildAllocationFailure : public ::testing::Test {
 protected:
  void TearDown() override { virel::failAllocationsAfter(-1); }
};

// Every allocation of the parse fails in turn: the document's error is
// always out of memory, never "external entity could not be read", also
// when the handler ignores the entity's failure.
TEST_F(ChildAllocationFailure, ReachesTheDocumentAsOutOfMemory) {
  for (int resultOnFailure : {0, 1}) {
    SCOPED_TRACE(resultOnFailure ? "handler goes on" : "handler gives up");
    EntityServer s = nestedEntities();
    s.resultOnFailure = resultOnFailure;
    virel::failAllocationsAfter(-1);
    ParseResult whole = s.parse(kNestedDoc);
    ASSERT_TRUE(whole.ok) << whole;
    long needed = virel::allocationsMade();
    int inEntities = 0;  // failures that arose in an entity's parser
    for (long n = 0; n < needed; ++n) {
      s.entityErrors.clear();
      virel::failAllocationsAfter(n);
      ParseResult r = s.parse(kNestedDoc);
      virel::failAllocationsAfter(-1);
      if (r.error == XML_ERROR_NONE && !r.ok) continue;  // the document's parser was not made
      ASSERT_FALSE(r.ok) << "allocation " << n << " failed, yet the parse succeeded";
      ASSERT_EQ(r.error, XML_ERROR_NO_MEMORY)
          << "allocation " << n << ": " << XML_ErrorString(r.error);
      if (!s.entityErrors.empty()) {
        ++inEntities;
        // At the reference that led to the failing entity.
        EXPECT_TRUE((r.line == 1 && r.column == 27) || (r.line == 2 && r.column == 4))
            << "allocation " << n << " at " << r.line << ":" << r.column;
      }
    }
    EXPECT_GT(inEntities, 10);
  }
}

// A parse that runs out of memory inside an entity parser that has been
// made: its error passes up through every level.
TEST_F(ChildAllocationFailure, PassesUpThroughEveryLevel) {
  EntityServer s = nestedEntities();
  s.record = false;
  virel::failAllocationsAfter(-1);
  ASSERT_TRUE(s.parse(kNestedDoc).ok);
  long needed = virel::allocationsMade();
  bool sawDeep = false;
  for (long n = 0; n < needed && !sawDeep; ++n) {
    s.entityErrors.clear();
    virel::failAllocationsAfter(n);
    ParseResult r = s.parse(kNestedDoc);
    virel::failAllocationsAfter(-1);
    // h.ent failed in its parser, which g.ent's parser made: both levels
    // took the error over.
    if (s.entityErrors.size() == 2 && s.entityErrors[0].rfind("h.ent: 1 ", 0) == 0) {
      sawDeep = true;
      EXPECT_EQ(s.entityErrors[1].rfind("g.ent: 1 ", 0), 0u) << s.entityErrors[1];
      EXPECT_EQ(r.error, XML_ERROR_NO_MEMORY);
      EXPECT_EQ(r.line, 2u);
      EXPECT_EQ(r.column, 4u);
    }
  }
  EXPECT_TRUE(sawDeep) << "no run failed inside h.ent's own parser";
}

struct ChildErrorCase {
  const char *title;
  std::string doc;
  std::vector<std::pair<std::string, std::string>> files;
  enum XML_Error docError;
  XML_Size line, column;
  std::string entityError;  // the first entity parser's error line
};

void PrintTo(const ChildErrorCase &c, std::ostream *os) {
  *os << c.title;
}

// Ten levels of entities that each refer ten times to the next level.
std::string laughs() {
  std::string s = "<!ENTITY l0 'laugh'>";
  for (int i = 1; i < 10; ++i) {
    std::string prev = "&l" + std::to_string(i - 1) + ";";
    std::string v;
    for (int k = 0; k < 10; ++k) v += prev;
    s += "<!ENTITY l" + std::to_string(i) + " '" + v + "'>";
  }
  return s;
}

const ChildErrorCase kChildErrorCases[] = {
    // Expansion inside an entity's parser is counted with the document's.
    {"amplification_in_a_general_entity",
     "<!DOCTYPE d [" + laughs() + "<!ENTITY x SYSTEM 'x.ent'>]>\n<d>&x;</d>",
     {{"x.ent", "&l9;"}},
     XML_ERROR_ENTITY_AMPLIFICATION,
     2,
     4,
     "x.ent: 47 at 1:1"},
    {"amplification_in_the_external_subset",
     "<!DOCTYPE d SYSTEM 'd.dtd'>\n<d/>",
     {{"d.dtd", laughs() + "<!ATTLIST d a CDATA '&l9;'>"}},
     XML_ERROR_ENTITY_AMPLIFICATION,
     1,
     27,
     "d.dtd: 47 at 1:"},
    // A well-formedness error is the entity's own.
    {"mismatched_tag_in_an_entity",
     "<!DOCTYPE d [<!ENTITY x SYSTEM 'x.ent'>]>\n<d>&x;</d>",
     {{"x.ent", "<a></b>"}},
     XML_ERROR_EXTERNAL_ENTITY_HANDLING,
     2,
     4,
     "x.ent: 7 at 1:4"},
    {"bad_character_reference_in_a_parameter_entity",
     "<!DOCTYPE d [<!ENTITY % p SYSTEM 'p.ent'>\n%p;]><d/>",
     {{"p.ent", "<!ENTITY a '&#0;'>"}},
     XML_ERROR_EXTERNAL_ENTITY_HANDLING,
     2,
     1,
     "p.ent: 39 at 1:"},
};

class ChildError : public ::testing::TestWithParam<ChildErrorCase> {};

TEST_P(ChildError, ReachesTheDocumentAsItShould) {
  const ChildErrorCase &c = GetParam();
  EntityServer s;
  s.record = false;  // expansion makes megabytes of text before it is stopped
  for (const auto &f : c.files) s.files[f.first] = f.second;
  ParseResult r = s.parse(c.doc);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, c.docError) << XML_ErrorString(r.error);
  EXPECT_EQ(r.line, c.line);
  EXPECT_EQ(r.column, c.column);
  ASSERT_FALSE(s.entityErrors.empty());
  EXPECT_EQ(s.entityErrors[0].rfind(c.entityError, 0), 0u) << s.entityErrors[0];
}

INSTANTIATE_TEST_SUITE_P(Entities, ChildError, ::testing::ValuesIn(kChildErrorCases),
                         [](const ::testing::TestParamInfo<ChildErrorCase> &i) {
                           return std::string(i.param.title);
                         });

// A resource error of the entity's parser fails the document even when the
// handler returns 1.
TEST(ChildError, ResourceErrorFailsTheDocumentWhateverTheHandlerReturns) {
  EntityServer s;
  s.record = false;
  s.resultOnFailure = 1;
  s.files["x.ent"] = "&l9;";
  ParseResult r = s.parse("<!DOCTYPE d [" + laughs() + "<!ENTITY x SYSTEM 'x.ent'>]>\n<d>&x;</d>");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, XML_ERROR_ENTITY_AMPLIFICATION);
  // A well-formedness error is the handler's to judge: going on is allowed.
  s.files["x.ent"] = "<a></b>";
  r = s.parse("<!DOCTYPE d [<!ENTITY x SYSTEM 'x.ent'>]>\n<d>&x;</d>");
  EXPECT_TRUE(r.ok) << r.error;
}

}  // namespace
}  // namespace virel_test
