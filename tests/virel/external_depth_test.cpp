// The nesting of external entities is bounded. Each level is a call of the
// application's external-entity handler, which creates a parser for the
// entity and parses it, on the application's stack: a document whose
// entities refer to each other thousands of levels deep must fail with
// XML_ERROR_ENTITY_DEPTH at its reference, not overflow the stack, and
// nesting as deep as real DTDs go must parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity_server.h"

namespace virel_test {
namespace {

// A chain of external general entities: the document refers to g0, each gk
// to g(k+1), the last holds text.
struct GeneralChain {
  std::string doc;
  EntityServer server;
};

void makeGeneralChain(int levels, GeneralChain *c) {
  std::string decls;
  for (int k = 0; k < levels; ++k)
    decls += "<!ENTITY g" + std::to_string(k) + " SYSTEM \"g" + std::to_string(k) + "\">";
  c->doc = "<!DOCTYPE d [" + decls + "]>\n<d>&g0;</d>";
  c->server.record = false;
  c->server.generate = [levels](const std::string &sys, std::string *text) {
    int k = std::stoi(sys.substr(1));
    *text = k + 1 < levels ? "&g" + std::to_string(k + 1) + ";" : "bottom";
    return true;
  };
}

// A chain of external parameter entities, each declaring the next and
// referring to it.
void makeParamChain(int levels, EntityServer *s, std::string *doc) {
  *doc = "<!DOCTYPE d [<!ENTITY % p0 SYSTEM \"p0\">\n%p0;]><d>&bottom;</d>";
  s->record = false;
  s->generate = [levels](const std::string &sys, std::string *text) {
    int k = std::stoi(sys.substr(1));
    std::string next = std::to_string(k + 1);
    *text = k + 1 < levels ? "<!ENTITY % p" + next + " SYSTEM \"p" + next + "\"> %p" + next + ";"
                           : "<!ENTITY bottom 'reached'>";
    return true;
  };
}

constexpr size_t kDefaultLimit = 1024;

TEST(ExternalEntityDepth, ThousandNestedGeneralEntitiesParse) {
  GeneralChain c;
  makeGeneralChain(1000, &c);
  ParseResult r = c.server.parse(c.doc);
  EXPECT_TRUE(r.ok) << r;
  EXPECT_EQ(c.server.deepest, 1001u);
}

TEST(ExternalEntityDepth, ThousandNestedParameterEntitiesParse) {
  EntityServer s;
  std::string doc;
  makeParamChain(1000, &s, &doc);
  s.record = true;
  ParseResult r = s.parse(doc);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(s.deepest, 1001u);
  EXPECT_EQ(r.events.back(), "end d");
  EXPECT_EQ(r.events[r.events.size() - 2], "text \"reached\"");
}

// Three thousand levels: the parse stops at the limit with its own error,
// reported at the document's reference, and no deeper parser is made.
TEST(ExternalEntityDepth, ThreeThousandNestedGeneralEntitiesFail) {
  for (int resultOnFailure : {0, 1}) {
    SCOPED_TRACE(resultOnFailure ? "handler goes on" : "handler gives up");
    GeneralChain c;
    makeGeneralChain(3000, &c);
    c.server.resultOnFailure = resultOnFailure;
    ParseResult r = c.server.parse(c.doc);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XML_ERROR_ENTITY_DEPTH) << XML_ErrorString(r.error);
    EXPECT_EQ(r.line, 2u);
    EXPECT_EQ(r.column, 4u);
    EXPECT_EQ(c.server.deepest, kDefaultLimit + 1);
  }
}

TEST(ExternalEntityDepth, ThreeThousandNestedParameterEntitiesFail) {
  EntityServer s;
  std::string doc;
  makeParamChain(3000, &s, &doc);
  ParseResult r = s.parse(doc);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, XML_ERROR_ENTITY_DEPTH) << XML_ErrorString(r.error);
  EXPECT_EQ(r.line, 2u);
  EXPECT_EQ(r.column, 1u);
  EXPECT_EQ(s.deepest, kDefaultLimit + 1);
}

// The limit set on the document's parser holds for every level, the
// external subset included; 0 refuses every external entity.
TEST(ExternalEntityDepth, LimitIsInheritedAndCountsEveryKindOfEntity) {
  struct Case {
    const char *title;
    unsigned int limit;
    bool ok;
  };
  // The document reads its external subset (level 1), which reads a
  // parameter entity (level 2), which declares a general entity read from
  // content by the document (level 1) and itself referring to another
  // (level 2).
  const Case cases[] = {
      {"zero_refuses_the_subset", 0, false},
      {"one_refuses_the_parameter_entity", 1, false},
      {"two_is_enough", 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.title);
    EntityServer s;
    s.files["d.dtd"] = "<!ENTITY % p SYSTEM \"p.ent\">%p;";
    s.files["p.ent"] = "<!ENTITY g SYSTEM \"g.ent\"><!ENTITY h SYSTEM \"h.ent\">";
    s.files["g.ent"] = "[&h;]";
    s.files["h.ent"] = "deep";
    s.setup = [&c](XML_Parser p) { EXPECT_EQ(XML_SetExternalEntityDepthLimit(p, c.limit), 1); };
    ParseResult r = s.parse("<!DOCTYPE d SYSTEM \"d.dtd\"><d>&g;</d>");
    if (c.ok) {
      ASSERT_TRUE(r.ok) << r;
      EXPECT_EQ(r.events[r.events.size() - 2], "text \"[deep]\"");
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, XML_ERROR_ENTITY_DEPTH) << XML_ErrorString(r.error);
      // At the end of the document type declaration, where the subset is read.
      EXPECT_EQ(r.column, 27u);
    }
  }
}

// The limit is exact: limit levels parse, one more fails.
TEST(ExternalEntityDepth, LimitIsExact) {
  for (unsigned int limit : {1u, 5u, 64u}) {
    SCOPED_TRACE(limit);
    for (int extra : {0, 1}) {
      GeneralChain c;
      makeGeneralChain(static_cast<int>(limit) + extra, &c);
      c.server.setup = [limit](XML_Parser p) { XML_SetExternalEntityDepthLimit(p, limit); };
      ParseResult r = c.server.parse(c.doc);
      EXPECT_EQ(r.ok, extra == 0) << r.error;
      if (extra) {
        EXPECT_EQ(r.error, XML_ERROR_ENTITY_DEPTH);
      }
      EXPECT_EQ(c.server.deepest, limit + 1);
    }
  }
}

TEST(ExternalEntityDepth, InTheFeatureList) {
  long value = -1;
  for (const XML_Feature *f = XML_GetFeatureList(); f->feature != XML_FEATURE_END; ++f)
    if (f->feature == XML_FEATURE_EXTERNAL_ENTITY_DEPTH) value = f->value;
  EXPECT_EQ(value, static_cast<long>(kDefaultLimit));
  EXPECT_EQ(XML_SetExternalEntityDepthLimit(nullptr, 3), 0);
}

}  // namespace
}  // namespace virel_test
