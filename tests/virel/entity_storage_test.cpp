// Declaration records held across the external-entity handler. A parser
// holds an entity's record while the handler reads that entity with a parser
// of its own, and that parser may declare more entities, attribute lists
// and element types in the same shared tables: the records must not move.
// When they did, the record written after the handler was freed memory
// (a use-after-free under the sanitizer build), the entity stayed marked as
// being expanded (a false "entity refers to itself" at its next reference),
// and the text read for a parameter entity went to a stale copy (its
// entities were silently lost). Each test here declares enough to make the
// tables grow several times across one handler call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity_server.h"

namespace virel_test {
namespace {

// n entity declarations e<first>..e<first+n-1> with values t<i>.
std::string entityDecls(int first, int n) {
  std::string s;
  for (int i = first; i < first + n; ++i)
    s += "<!ENTITY e" + std::to_string(i) + " \"t" + std::to_string(i) + "\">\n";
  return s;
}

std::vector<std::string> declEvents(int first, int n, const char *base) {
  std::vector<std::string> v;
  for (int i = first; i < first + n; ++i)
    v.push_back("entity e" + std::to_string(i) + " value=\"t" + std::to_string(i) + "\" base=\"" +
                base + "\" sys=-");
  return v;
}

// Every way of feeding: the document whole and split at each byte, the
// entities whole and a byte per call.
void expectEverywhere(EntityServer &s, const std::string &doc, const ParseResult &want) {
  for (bool bytewise : {false, true}) {
    s.entitiesBytewise = bytewise;
    SCOPED_TRACE(bytewise ? "entities a byte per call" : "entities whole");
    ASSERT_EQ(s.parse(doc), want) << doc;
    for (size_t k = 0; k <= doc.size(); ++k) ASSERT_EQ(s.parse(doc, {k}), want) << "split at " << k;
  }
}

// The smallest form of the fault: twenty declarations in one external
// parameter entity, and a reference to the last one.
TEST(EntityStorage, TwentyDeclarationsInAnExternalParameterEntity) {
  EntityServer s;
  s.files["p.ent"] = entityDecls(1, 20);
  std::string doc = "<!DOCTYPE d [<!ENTITY % p SYSTEM \"p.ent\"> %p;]><d>&e20;</d>";
  ParseResult want;
  want.ok = true;
  want.events.push_back("entity %p value=- base=\"doc.xml\" sys=\"p.ent\"");
  for (const std::string &e : declEvents(1, 20, "p.ent")) want.events.push_back(e);
  want.events.insert(want.events.end(), {"start d", "text \"t20\"", "end d"});
  expectEverywhere(s, doc, want);
}

// Referenced twice in a row: the second reference must not find the entity
// still marked open ("entity refers to itself"). The second reading
// declares nothing new, since the first declaration binds.
TEST(EntityStorage, ExternalParameterEntityReferencedTwice) {
  for (int n : {16, 20, 300}) {
    SCOPED_TRACE(n);
    EntityServer s;
    s.files["p.ent"] = entityDecls(1, n);
    std::string doc = "<!DOCTYPE d [<!ENTITY % p SYSTEM \"p.ent\"> %p; %p; %p;]><d>&e1;&e" +
                      std::to_string(n) + ";</d>";
    ParseResult got = s.parse(doc);
    ASSERT_TRUE(got.ok) << got;
    std::vector<std::string> tail(got.events.end() - 3, got.events.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"start d", "text \"t1t" + std::to_string(n) + "\"",
                                              "end d"}));
    EXPECT_EQ(got.events.size(), static_cast<size_t>(1 + n + 3));
  }
}

// Seventeen and more external parameter entities, each declaring entities
// and referring to the next: every level holds its entity's record while
// all deeper levels add theirs.
TEST(EntityStorage, NestedExternalParameterEntities) {
  for (int depth : {17, 40}) {
    SCOPED_TRACE(depth);
    EntityServer s;
    std::string refs;
    for (int i = 0; i < depth; ++i) {
      std::string next = i + 1 < depth ? "<!ENTITY % n" + std::to_string(i + 1) + " SYSTEM \"n" +
                                             std::to_string(i + 1) + ".ent\"> %n" +
                                             std::to_string(i + 1) + ";\n"
                                       : "";
      // Several declarations per level, before and after the nested one.
      s.files["n" + std::to_string(i) + ".ent"] =
          entityDecls(i * 10, 5) + next + entityDecls(i * 10 + 5, 5);
      refs += "&e" + std::to_string(i * 10) + ";&e" + std::to_string(i * 10 + 9) + ";";
    }
    std::string doc = "<!DOCTYPE d [<!ENTITY % n0 SYSTEM \"n0.ent\"> %n0;]><d>" + refs + "</d>";
    std::string want;
    for (int i = 0; i < depth; ++i)
      want += "t" + std::to_string(i * 10) + "t" + std::to_string(i * 10 + 9);
    for (bool bytewise : {false, true}) {
      s.entitiesBytewise = bytewise;
      ParseResult got = s.parse(doc);
      ASSERT_TRUE(got.ok) << got;
      EXPECT_EQ(s.deepest, static_cast<size_t>(depth + 1));
      std::vector<std::string> tail(got.events.end() - 3, got.events.end());
      EXPECT_EQ(tail,
                (std::vector<std::string>{"start d", "text " + virel_test::quoted(want), "end d"}));
    }
  }
}

// An external parameter entity referenced inside a declaration is read
// through the handler into its record; the record must be the one the name
// maps find afterwards, however much was declared before and around it.
TEST(EntityStorage, ParameterEntityTextReadInsideADeclaration) {
  EntityServer s;
  s.files["d.dtd"] = entityDecls(1, 40) +
                     "<!ENTITY % v SYSTEM \"v.ent\">\n"
                     "<!ENTITY x \"[%v;]\">\n" +
                     entityDecls(41, 40) + "<!ENTITY y \"(%v;)\">\n";
  s.files["v.ent"] = "value";
  std::string doc = "<!DOCTYPE d SYSTEM \"d.dtd\"><d>&x;&y;&e80;</d>";
  ParseResult got = s.parse(doc);
  ASSERT_TRUE(got.ok) << got;
  std::vector<std::string> tail(got.events.end() - 3, got.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"start d", "text \"[value](value)t80\"", "end d"}));
  for (size_t k = 0; k <= doc.size(); ++k) ASSERT_EQ(s.parse(doc, {k}), got) << "split at " << k;
}

// External general entities in content hold their record across the
// handler too; here the external subset that declares them grows the table
// while the document's own declarations are held.
TEST(EntityStorage, ExternalGeneralEntitiesAfterManyDeclarations) {
  EntityServer s;
  std::string dtd = entityDecls(1, 100);
  for (int i = 0; i < 50; ++i)
    dtd += "<!ENTITY g" + std::to_string(i) + " SYSTEM \"g" + std::to_string(i) + ".ent\">\n";
  s.files["d.dtd"] = dtd;
  std::string body, want;
  for (int i = 0; i < 50; ++i) {
    s.files["g" + std::to_string(i) + ".ent"] = "&e" + std::to_string(i + 1) + ";";
    body += "&g" + std::to_string(i) + ";&g" + std::to_string(i) + ";";
    want += "t" + std::to_string(i + 1) + "t" + std::to_string(i + 1);
  }
  std::string doc =
      "<!DOCTYPE d SYSTEM \"d.dtd\" [<!ENTITY % p SYSTEM \"p.ent\"> %p;]><d>" + body + "</d>";
  s.files["p.ent"] = entityDecls(1000, 64);
  s.record = true;
  ParseResult got = s.parse(doc);
  ASSERT_TRUE(got.ok) << got;
  std::vector<std::string> tail(got.events.end() - 3, got.events.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"start d", "text " + virel_test::quoted(want), "end d"}));
}

// Attribute-list declarations and element types in external parameter
// entities: defaults apply to the elements however many were declared.
TEST(EntityStorage, AttributeDefaultsFromNestedExternalEntities) {
  EntityServer s;
  std::string outer, inner;
  for (int i = 0; i < 100; ++i)
    outer += "<!ATTLIST a" + std::to_string(i) + " x CDATA \"o" + std::to_string(i) + "\">\n";
  outer += "<!ENTITY % in SYSTEM \"in.ent\"> %in; %in;\n";
  for (int i = 0; i < 100; ++i) {
    outer += "<!ATTLIST a" + std::to_string(i) + " z CDATA \"late\">\n";
    inner += "<!ATTLIST a" + std::to_string(i) + " y NMTOKEN \" i" + std::to_string(i) + " \">\n";
    inner += "<!ATTLIST b" + std::to_string(i) + " y CDATA \"b\">\n";
  }
  s.files["out.ent"] = outer;
  s.files["in.ent"] = inner;
  std::string doc =
      "<!DOCTYPE d [<!ENTITY % out SYSTEM \"out.ent\"> %out;]><d><a0/><a57 y='q'/><a99/><b99/></d>";
  ParseResult got = s.parse(doc);
  ASSERT_TRUE(got.ok) << got;
  std::vector<std::string> content(got.events.end() - 10, got.events.end());
  EXPECT_EQ(content,
            (std::vector<std::string>{"start d", "start a0 x=\"o0\" y=\"i0\" z=\"late\"", "end a0",
                                      "start a57 y=\"q\" x=\"o57\" z=\"late\"", "end a57",
                                      "start a99 x=\"o99\" y=\"i99\" z=\"late\"", "end a99",
                                      "start b99 y=\"b\"", "end b99", "end d"}));
}

// An external parameter entity referenced from the replacement text of
// internal ones (ref2 refers to ref1 twice, ref1 to ext): it is read while
// the expansion stack holds ref2 and ref1, and reads another in turn.
TEST(EntityStorage, ExternalReferencesInsideInternalParameterEntities) {
  EntityServer s;
  s.files["d.dtd"] =
      "<!ENTITY % ext SYSTEM \"x.ent\">\n"
      "<!ENTITY % ref1 '&#37;ext;'>\n"
      "<!ENTITY % ref2 '&#37;ref1; &#37;ref1;'>\n"
      "%ref2;\n";
  s.files["x.ent"] = entityDecls(1, 50) + "<!ENTITY % more SYSTEM \"y.ent\"> %more;";
  s.files["y.ent"] = entityDecls(51, 50);
  std::string doc = "<!DOCTYPE d SYSTEM \"d.dtd\"><d>&e1;&e50;&e51;&e100;</d>";
  ParseResult got = s.parse(doc);
  ASSERT_TRUE(got.ok) << got;
  std::vector<std::string> tail(got.events.end() - 3, got.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"start d", "text \"t1t50t51t100\"", "end d"}));
}

}  // namespace
}  // namespace virel_test
