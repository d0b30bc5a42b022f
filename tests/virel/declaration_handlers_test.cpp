// The handlers of declarations and of skipped entities: XML and text
// declarations, element type declarations with their content models,
// attribute-list declarations, unparsed entities, references that are not
// expanded, and the registration calls that set one half of a pair or
// change how another handler behaves. Every table row is also fed split at
// each byte, a byte per call and through XML_GetBuffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entity_harness.h"

namespace virel_test {
namespace {

// ---- External entities served from memory ------------------------------------

// The entity texts of one test, keyed by system identifier. The handler
// gets this table as its argument (XML_SetExternalEntityRefHandlerArg), so
// it no longer receives the calling parser: it keeps the stack of parsers
// itself, as an application would.
struct EntityFiles {
  std::map<std::string, std::string> files;
  // Served by returning 1 without reading anything.
  std::vector<std::string> declined;
  std::vector<XML_Parser> parsers;
  // Calls that did not receive this table as their first argument.
  int wrongArgument = 0;
};

int serveEntity(XML_Parser arg, const XML_Char *context, const XML_Char *, const XML_Char *systemId,
                const XML_Char *) {
  // The argument set with XML_SetExternalEntityRefHandlerArg, cast back.
  auto *t = reinterpret_cast<EntityFiles *>(arg);
  for (const std::string &d : t->declined)
    if (d == systemId) return 1;
  auto f = t->files.find(systemId ? systemId : "");
  if (f == t->files.end()) return 0;
  XML_Parser e = XML_ExternalEntityParserCreate(t->parsers.back(), context, nullptr);
  if (!e) return 0;
  t->parsers.push_back(e);
  int ok = XML_Parse(e, f->second.data(), static_cast<int>(f->second.size()), 1) == XML_STATUS_OK;
  t->parsers.pop_back();
  XML_ParserFree(e);
  return ok;
}

// A setup that reads external entities and parameter entities from files.
RecorderSetup withFiles(std::map<std::string, std::string> files,
                        std::vector<std::string> declined = {}) {
  auto t = std::make_shared<EntityFiles>();
  t->files = std::move(files);
  t->declined = std::move(declined);
  return [t](EventRecorder &r) {
    t->parsers = {r.parser()};
    XML_SetExternalEntityRefHandler(r.parser(), serveEntity);
    XML_SetExternalEntityRefHandlerArg(r.parser(), t.get());
    XML_SetParamEntityParsing(r.parser(), XML_PARAM_ENTITY_PARSING_ALWAYS);
  };
}

RecordOptions declarationEvents() {
  RecordOptions o;
  o.declarations = true;
  return o;
}

// A table row: a document, the setup of its recorder, and every event.
struct DeclCase {
  const char *name;
  std::string doc;
  std::vector<std::string> events;
  RecorderSetup setup = {};
  bool defaultHandler = false;
  // Some events come from the parsers of external entities (which the
  // stop tests leave out: their recorder stops the document's parser).
  bool entityParsers = false;
};

void PrintTo(const DeclCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

void expectCase(const DeclCase &c) {
  RecordOptions o = declarationEvents();
  o.defaultHandler = c.defaultHandler;
  expectAccepted(AcceptedDoc{c.name, c.doc, c.events}, o, c.setup);
}

// ---- XML and text declarations --------------------------------------------------

// An ASCII text in UTF-16, little-endian, after a byte order mark.
std::string utf16le(const std::string &ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

const std::vector<DeclCase> &xmlDeclCases() {
  static const std::vector<DeclCase> cases = {
      {"version_only",
       "<?xml version='1.0'?><a/>",
       {"xml-decl version=\"1.0\" encoding=- standalone=-1", "start a", "end a"}},
      {"all_three",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone='yes' ?><a/>",
       {"xml-decl version=\"1.0\" encoding=\"UTF-8\" standalone=1", "start a", "end a"}},
      {"standalone_no",
       "<?xml version='1.1' standalone=\"no\"?><a/>",
       {"xml-decl version=\"1.1\" encoding=- standalone=0", "start a", "end a"}},
      // The name as written, whatever the parser makes of it.
      {"other_encoding",
       "<?xml version='1.0' encoding='iso-8859-1'?><a>\xE9</a>",
       {"xml-decl version=\"1.0\" encoding=\"iso-8859-1\" standalone=-1", "start a",
        "text \"\xC3\xA9\"", "end a"}},
      {"utf16",
       utf16le("<?xml version='1.0' encoding='UTF-16'?><a/>"),
       {"xml-decl version=\"1.0\" encoding=\"UTF-16\" standalone=-1", "start a", "end a"}},
      {"none", "<a/>", {"start a", "end a"}},
      // With the handler set the declaration's text is not the default
      // handler's; the rest is.
      {"with_default_handler",
       "<?xml version='1.0'?>\n<a/>",
       {"xml-decl version=\"1.0\" encoding=- standalone=-1", "default \"\\n\"", "start a", "end a"},
       {},
       true},
      // The text declarations of external entities, reported by their
      // parsers: the version may be left out.
      {"text_declarations",
       "<!DOCTYPE a SYSTEM 'a.dtd' [<!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>",
       {"doctype a sys=\"a.dtd\" pub=- subset=1",
        "entity e value=- base=- sys=\"e.xml\" pub=- ndata=-", "doctype-end",
        "xml-decl version=\"1.0\" encoding=\"UTF-8\" standalone=-1", "start a",
        "xml-decl version=- encoding=\"us-ascii\" standalone=-1", "text \"x\"", "end a"},
       withFiles({{"a.dtd", "<?xml version='1.0' encoding='UTF-8'?>"},
                  {"e.xml", "<?xml encoding='us-ascii'?>x"}}),
       false,
       true},
  };
  return cases;
}

class XmlDecl : public ::testing::TestWithParam<DeclCase> {};

TEST_P(XmlDecl, ReportsTheValuesAsWritten) {
  expectCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, XmlDecl, ::testing::ValuesIn(xmlDeclCases()), caseName<DeclCase>);

// ---- Element type declarations ------------------------------------------------------

std::string declared(const std::string &decls) {
  return "<!DOCTYPE a [" + decls + "]><a/>";
}

std::vector<std::string> inSubset(std::vector<std::string> events) {
  events.insert(events.begin(), "doctype a sys=- pub=- subset=1");
  events.push_back("doctype-end");
  events.push_back("start a");
  events.push_back("end a");
  return events;
}

const std::vector<DeclCase> &elementDeclCases() {
  static const std::vector<DeclCase> cases = {
      {"empty_and_any", declared("<!ELEMENT a EMPTY><!ELEMENT b ANY>"),
       inSubset({"element-decl a EMPTY", "element-decl b ANY"})},
      {"mixed_forms",
       declared("<!ELEMENT a (#PCDATA)><!ELEMENT b (#PCDATA)*><!ELEMENT c ( #PCDATA | x | y:z )* >"
                "<!ELEMENT d (\n#PCDATA\t)>"),
       inSubset({"element-decl a (#PCDATA)", "element-decl b (#PCDATA)*",
                 "element-decl c (#PCDATA|x|y:z)*", "element-decl d (#PCDATA)"})},
      {"one_particle", declared("<!ELEMENT a (b)><!ELEMENT c (d?)><!ELEMENT e (f)+>"),
       inSubset({"element-decl a (b)", "element-decl c (d?)", "element-decl e (f)+"})},
      {"sequences_and_choices",
       declared("<!ELEMENT a (c?,d*,e+)><!ELEMENT b (b|(c,d*)|e)?><!ELEMENT c ((b|c)+,(d,e)*)*>"
                "<!ELEMENT d ( b , c ) ><!ELEMENT e ((b))>"),
       inSubset({"element-decl a (c?,d*,e+)", "element-decl b (b|(c,d*)|e)?",
                 "element-decl c ((b|c)+,(d,e)*)*", "element-decl d (b,c)",
                 "element-decl e ((b))"})},
      {"keywords_and_other_names_in_groups",
       declared("<!ELEMENT a (EMPTY|ANY|\xC3\xA9l\xC3\xA9ment|x.y-z_1)>"),
       inSubset({"element-decl a (EMPTY|ANY|\xC3\xA9l\xC3\xA9ment|x.y-z_1)"})},
      // A second declaration of a type is a validity matter: both come.
      {"declared_twice", declared("<!ELEMENT a ANY><!ELEMENT a EMPTY>"),
       inSubset({"element-decl a ANY", "element-decl a EMPTY"})},
      // Element types do not change how a document is parsed, so they are
      // reported after a parameter entity that was not read too.
      {"after_unread_parameter_entity", declared("%p;<!ELEMENT a (b)*>"),
       inSubset({"skipped %p", "element-decl a (b)*"})},
      {"with_default_handler",
       declared("<!ELEMENT a (b)>"),
       {"doctype a sys=- pub=- subset=1", "element-decl a (b)", "doctype-end", "start a", "end a"},
       {},
       true},
      // In the external subset and a parameter entity, also when a
      // parameter entity gives part of the model.
      {"external_subset_and_parameter_entities",
       "<!DOCTYPE a SYSTEM 'a.dtd' [<!ENTITY % p SYSTEM 'p.ent'>%p;]><a/>",
       {"doctype a sys=\"a.dtd\" pub=- subset=1",
        "entity %p value=- base=- sys=\"p.ent\" pub=- ndata=-", "element-decl p (x|y)*",
        "doctype-end", "entity %m value=\"(b,c)\" base=- sys=- pub=- ndata=-",
        "element-decl a (b,c)", "element-decl z ((b,c)|d)+", "start a", "end a"},
       withFiles({{"a.dtd", "<!ENTITY % m \"(b,c)\"><!ELEMENT a %m;><!ELEMENT z (%m;|d)+>"},
                  {"p.ent", "<!ELEMENT p (x|y)*>"}}),
       false,
       true},
  };
  return cases;
}

class ElementDecl : public ::testing::TestWithParam<DeclCase> {};

TEST_P(ElementDecl, ReportsTheContentModel) {
  expectCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, ElementDecl, ::testing::ValuesIn(elementDeclCases()),
                         caseName<DeclCase>);

// The tree itself: types, quantifiers and counts, and the layout of the one
// block that XML_FreeContentModel releases (nodes, then names).
struct TreeCheck {
  XML_Content *model = nullptr;
  XML_Parser parser = nullptr;
};

void keepModel(void *ud, const XML_Char *, XML_Content *model) {
  auto *t = static_cast<TreeCheck *>(ud);
  if (t->model) XML_FreeContentModel(t->parser, t->model);
  t->model = model;
}

// The model of the last element type declared in doc.
struct ParsedModel {
  explicit ParsedModel(const std::string &doc) {
    t.parser = XML_ParserCreate(nullptr);
    XML_SetUserData(t.parser, &t);
    XML_SetElementDeclHandler(t.parser, keepModel);
    ok = XML_Parse(t.parser, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  }
  ~ParsedModel() {
    XML_FreeContentModel(t.parser, t.model);
    XML_ParserFree(t.parser);
  }
  TreeCheck t;
  bool ok;
};

TEST(ContentModel, TreeOfTypesQuantifiersAndChildren) {
  ParsedModel m(declared("<!ELEMENT a (b|(c,d*)|e)?>"));
  ASSERT_TRUE(m.ok);
  const XML_Content *root = m.t.model;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->type, XML_CTYPE_CHOICE);
  EXPECT_EQ(root->quant, XML_CQUANT_OPT);
  EXPECT_EQ(root->name, nullptr);
  ASSERT_EQ(root->numchildren, 3u);
  const XML_Content *k = root->children;
  EXPECT_EQ(k[0].type, XML_CTYPE_NAME);
  EXPECT_STREQ(k[0].name, "b");
  EXPECT_EQ(k[0].children, nullptr);
  EXPECT_EQ(k[1].type, XML_CTYPE_SEQ);
  EXPECT_EQ(k[1].quant, XML_CQUANT_NONE);
  ASSERT_EQ(k[1].numchildren, 2u);
  EXPECT_STREQ(k[1].children[0].name, "c");
  EXPECT_EQ(k[1].children[0].quant, XML_CQUANT_NONE);
  EXPECT_STREQ(k[1].children[1].name, "d");
  EXPECT_EQ(k[1].children[1].quant, XML_CQUANT_REP);
  EXPECT_STREQ(k[2].name, "e");
}

TEST(ContentModel, OneBlockOfNodesThenNames) {
  ParsedModel m(declared("<!ELEMENT a ((b|cc)+,(ddd,(e)),f?)*>"));
  ASSERT_TRUE(m.ok);
  const XML_Content *root = m.t.model;
  // The nodes: the root and its descendants, all within one array that
  // starts at the root; the names right behind it, in the block.
  const size_t nodes = 9;
  const char *namesStart = reinterpret_cast<const char *>(root + nodes);
  size_t nameBytes = std::strlen("b cc ddd e f ");
  std::vector<const XML_Content *> todo{root};
  size_t seen = 0;
  while (!todo.empty()) {
    const XML_Content *c = todo.back();
    todo.pop_back();
    ++seen;
    ASSERT_GE(c, root);
    ASSERT_LT(c, root + nodes);
    if (c->name) {
      ASSERT_GE(c->name, namesStart);
      ASSERT_LE(c->name + std::strlen(c->name) + 1, namesStart + nameBytes);
    }
    for (unsigned i = 0; i < c->numchildren; ++i) todo.push_back(&c->children[i]);
  }
  EXPECT_EQ(seen, nodes);
  EXPECT_EQ(contentModelText(root), "((b|cc)+,(ddd,(e)),f?)*");
}

// Models nest as deep as their declaration does and are built, laid out and
// walked without recursion; a group may hold any number of particles.
TEST(ContentModel, DeepAndWideModels) {
  const size_t depth = 200000;
  std::string deep = std::string(depth, '(') + "b";
  for (size_t i = 0; i < depth; ++i) deep += i % 2 ? ")+" : ")";
  ParsedModel d(declared("<!ELEMENT a " + deep + ">"));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(contentModelText(d.t.model), deep);

  std::string wide = "(#PCDATA";
  for (int i = 0; i < 100000; ++i) wide += "|n" + std::to_string(i);
  wide += ")*";
  ParsedModel w(declared("<!ELEMENT a " + wide + ">"));
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.t.model->numchildren, 100000u);
  EXPECT_EQ(contentModelText(w.t.model), wide);
}

// The model comes from the parser's memory suite, and XML_FreeContentModel
// gives it back there, also for a model reported by an external entity's
// parser and freed through the document's parser.
std::set<void *> gSuiteBlocks;

void *suiteMalloc(size_t n) {
  void *p = std::malloc(n);
  if (p) gSuiteBlocks.insert(p);
  return p;
}
void *suiteRealloc(void *p, size_t n) {
  gSuiteBlocks.erase(p);
  void *q = std::realloc(p, n);
  if (q) gSuiteBlocks.insert(q);
  return q;
}
void suiteFree(void *p) {
  if (p && !gSuiteBlocks.erase(p)) ADD_FAILURE() << "freed a block the suite did not allocate";
  std::free(p);
}

struct SuiteModels {
  XML_Parser document;
  std::vector<XML_Parser> parsers;
  int models = 0;
};

TEST(ContentModel, AllocatedAndFreedThroughTheParsersSuite) {
  const XML_Memory_Handling_Suite suite = {suiteMalloc, suiteRealloc, suiteFree};
  gSuiteBlocks.clear();
  SuiteModels s{XML_ParserCreate_MM(nullptr, &suite, nullptr), {}, 0};
  ASSERT_NE(s.document, nullptr);
  s.parsers.push_back(s.document);
  XML_SetUserData(s.document, &s);
  XML_SetElementDeclHandler(s.document, [](void *ud, const XML_Char *, XML_Content *model) {
    auto *m = static_cast<SuiteModels *>(ud);
    if (!gSuiteBlocks.count(model)) ADD_FAILURE() << "the model is not from the suite";
    ++m->models;
    XML_FreeContentModel(m->document, model);
  });
  XML_SetParamEntityParsing(s.document, XML_PARAM_ENTITY_PARSING_ALWAYS);
  XML_SetExternalEntityRefHandler(
      s.document, [](XML_Parser p, const XML_Char *context, const XML_Char *, const XML_Char *,
                     const XML_Char *) {
        static const char subset[] = "<!ELEMENT b (c|d)*>";
        XML_Parser e = XML_ExternalEntityParserCreate(p, context, nullptr);
        if (!e) return 0;
        int ok = XML_Parse(e, subset, static_cast<int>(sizeof subset - 1), 1) == XML_STATUS_OK;
        XML_ParserFree(e);
        return ok;
      });
  const std::string doc = "<!DOCTYPE a SYSTEM 'a.dtd' [<!ELEMENT a (b)+>]><a/>";
  EXPECT_EQ(XML_Parse(s.document, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
  XML_ParserFree(s.document);
  EXPECT_EQ(s.models, 2);
  EXPECT_TRUE(gSuiteBlocks.empty()) << gSuiteBlocks.size() << " blocks not freed";
}

TEST(ContentModel, NotBuiltForADeclarationThatFails) {
  ParsedModel m(declared("<!ELEMENT a (b|c,d)>"));
  EXPECT_FALSE(m.ok);
  EXPECT_EQ(XML_GetErrorCode(m.t.parser), XML_ERROR_BAD_CONTENT_MODEL);
  EXPECT_EQ(m.t.model, nullptr);
}

// ---- Attribute-list declarations ------------------------------------------------------

const std::vector<DeclCase> &attlistDeclCases() {
  static const std::vector<DeclCase> cases = {
      {"default_kinds",
       declared("<!ATTLIST a c CDATA #IMPLIED r CDATA #REQUIRED f CDATA #FIXED \" F  v \" "
                "d CDATA 'D'>"),
       {"doctype a sys=- pub=- subset=1", "attlist a c CDATA default=- required=0",
        "attlist a r CDATA default=- required=1", "attlist a f CDATA default=\" F  v \" required=1",
        "attlist a d CDATA default=\"D\" required=0", "doctype-end",
        "start a f=\" F  v \" d=\"D\" {specified=0}", "end a"}},
      {"every_type",
       declared("<!ATTLIST b i ID #IMPLIED r IDREF #IMPLIED rs IDREFS #IMPLIED e ENTITY #IMPLIED "
                "es ENTITIES #IMPLIED t NMTOKEN #IMPLIED ts NMTOKENS #IMPLIED "
                "n NOTATION ( x | y ) #IMPLIED en ( 1|b.c| -d ) #IMPLIED>"),
       inSubset({"attlist b i ID default=- required=0", "attlist b r IDREF default=- required=0",
                 "attlist b rs IDREFS default=- required=0",
                 "attlist b e ENTITY default=- required=0",
                 "attlist b es ENTITIES default=- required=0",
                 "attlist b t NMTOKEN default=- required=0",
                 "attlist b ts NMTOKENS default=- required=0",
                 "attlist b n NOTATION(x|y) default=- required=0",
                 "attlist b en (1|b.c|-d) default=- required=0"})},
      // Defaults normalized as values are: references replaced, white
      // space made spaces, and for tokenized types collapsed.
      {"normalized_defaults",
       declared("<!ENTITY e 'E'><!ATTLIST b c CDATA ' x\ty &#9;&lt;&e;' "
                "t NMTOKENS '  p \n q  ' n (p|q) \" q \">"),
       inSubset({"entity e value=\"E\" base=- sys=- pub=- ndata=-",
                 "attlist b c CDATA default=\" x y \\t<E\" required=0",
                 "attlist b t NMTOKENS default=\"p q\" required=0",
                 "attlist b n (p|q) default=\"q\" required=0"})},
      // A repeated definition is reported; the first one binds.
      {"repeated_definition",
       "<!DOCTYPE a [<!ATTLIST a x CDATA 'one'><!ATTLIST a x CDATA 'two' y CDATA #FIXED 'y'>]><a/>",
       {"doctype a sys=- pub=- subset=1", "attlist a x CDATA default=\"one\" required=0",
        "attlist a x CDATA default=\"two\" required=0",
        "attlist a y CDATA default=\"y\" required=1", "doctype-end",
        "start a x=\"one\" y=\"y\" {specified=0}", "end a"}},
      // No definition, no call: the text is the default handler's.
      {"without_definitions",
       "<!DOCTYPE a [<!ATTLIST a>]><a/>",
       {"doctype a sys=- pub=- subset=1", "default \"<!ATTLIST a>\"", "doctype-end", "start a",
        "end a"},
       {},
       true},
      // After a parameter entity that was not read, attribute-list
      // declarations are not processed (XML 1.0 §5.1), so not reported.
      {"after_unread_parameter_entity", declared("%p;<!ATTLIST a x CDATA 'v'>"),
       inSubset({"skipped %p"})},
      {"external_subset",
       "<!DOCTYPE a SYSTEM 'a.dtd'><a/>",
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "doctype-end",
        "entity %t value=\"NOTATION (n)\" base=- sys=- pub=- ndata=-",
        "attlist a x NOTATION(n) default=\"n\" required=1", "start a x=\"n\" {specified=0}",
        "end a"},
       withFiles({{"a.dtd", "<!ENTITY % t 'NOTATION (n)'><!ATTLIST a x %t; #FIXED 'n'>"}}),
       false,
       true},
  };
  return cases;
}

class AttlistDecl : public ::testing::TestWithParam<DeclCase> {};

TEST_P(AttlistDecl, ReportsEachDefinition) {
  expectCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, AttlistDecl, ::testing::ValuesIn(attlistDeclCases()),
                         caseName<DeclCase>);

// ---- Unparsed entities ----------------------------------------------------------------

void noEntityDeclHandler(EventRecorder &r) {
  XML_SetEntityDeclHandler(r.parser(), nullptr);
  XML_SetBase(r.parser(), "base/");
}

const std::vector<DeclCase> &unparsedCases() {
  static const std::vector<DeclCase> cases = {
      // Only without an entity-declaration handler; other entities then
      // have no event.
      {"without_entity_decl_handler",
       "<!DOCTYPE a [<!NOTATION n SYSTEM 'viewer'><!ENTITY pic SYSTEM 'pic.gif' NDATA n>"
       "<!ENTITY pub PUBLIC '-//P' 'p.gif' NDATA n><!ENTITY t 'text'><!ENTITY x SYSTEM 'x.xml'>"
       "<!ENTITY pic SYSTEM 'again.gif' NDATA n>]><a/>",
       inSubset({"notation n base=\"base/\" sys=\"viewer\" pub=-",
                 "unparsed pic base=\"base/\" sys=\"pic.gif\" pub=- ndata=\"n\"",
                 "unparsed pub base=\"base/\" sys=\"p.gif\" pub=\"-//P\" ndata=\"n\""}),
       noEntityDeclHandler},
      {"with_entity_decl_handler", "<!DOCTYPE a [<!ENTITY pic SYSTEM 'pic.gif' NDATA n>]><a/>",
       inSubset({"entity pic value=- base=- sys=\"pic.gif\" pub=- ndata=\"n\""})},
      // Entity declarations after an unread parameter entity are not
      // processed (XML 1.0 §5.1).
      {"after_unread_parameter_entity",
       "<!DOCTYPE a [%p;<!ENTITY pic SYSTEM 'pic.gif' NDATA n>]><a/>", inSubset({"skipped %p"}),
       noEntityDeclHandler},
  };
  return cases;
}

class UnparsedEntityDecl : public ::testing::TestWithParam<DeclCase> {};

TEST_P(UnparsedEntityDecl, ReportedWhenNoEntityDeclHandlerTakesIt) {
  expectCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, UnparsedEntityDecl, ::testing::ValuesIn(unparsedCases()),
                         caseName<DeclCase>);

// Handlers may replace the base while they hold the one they were given:
// what they received is the parser's own copy, not the string that
// XML_SetBase frees. (The sanitizer build reports a read of a freed one.)
struct BaseSeen {
  XML_Parser parser;
  std::vector<std::string> seen;
};

void notationReplacingBase(void *ud, const XML_Char *, const XML_Char *base, const XML_Char *,
                           const XML_Char *) {
  auto *b = static_cast<BaseSeen *>(ud);
  XML_SetBase(b->parser, "replaced-by-notation");
  b->seen.push_back(base ? base : "-");
}

void unparsedReplacingBase(void *ud, const XML_Char *, const XML_Char *base, const XML_Char *,
                           const XML_Char *, const XML_Char *) {
  auto *b = static_cast<BaseSeen *>(ud);
  XML_SetBase(b->parser, "replaced-by-unparsed");
  b->seen.push_back(base ? base : "-");
}

TEST(DeclarationStrings, StayValidWhenTheHandlerReplacesTheBase) {
  const std::string doc =
      "<!DOCTYPE a [<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u' NDATA n>"
      "<!NOTATION m SYSTEM 'm'>]><a/>";
  BaseSeen b{XML_ParserCreate(nullptr), {}};
  XML_SetUserData(b.parser, &b);
  ASSERT_EQ(XML_SetBase(b.parser, std::string(40, 'b').c_str()), XML_STATUS_OK);
  XML_SetNotationDeclHandler(b.parser, notationReplacingBase);
  XML_SetUnparsedEntityDeclHandler(b.parser, unparsedReplacingBase);
  EXPECT_EQ(XML_Parse(b.parser, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
  XML_ParserFree(b.parser);
  EXPECT_EQ(b.seen, (std::vector<std::string>{std::string(40, 'b'), "replaced-by-notation",
                                              "replaced-by-unparsed"}));
}

// ---- Skipped entities --------------------------------------------------------------------

const std::vector<DeclCase> &skippedCases() {
  static const std::vector<DeclCase> cases = {
      // Undeclared where that is no error: the document is not standalone
      // and has an external subset that was not read.
      {"undeclared_general_entity",
       "<!DOCTYPE a SYSTEM 'a.dtd'><a>1&u;2</a>",
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "doctype-end", "start a", "text \"1\"",
        "skipped u", "text \"2\"", "end a"}},
      // No external-entity handler: the external entity is not read.
      {"external_entity_without_handler",
       "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>",
       {"doctype a sys=- pub=- subset=1", "entity e value=- base=- sys=\"e.xml\" pub=- ndata=-",
        "doctype-end", "start a", "skipped e", "end a"}},
      // Parameter entities between declarations: undeclared, or external
      // and not read; entity declarations after them are not processed, so
      // the entity they declare is not declared either.
      {"parameter_entities",
       "<!DOCTYPE a [<!ENTITY % x SYSTEM 'x.ent'>%x;%u;<!ENTITY e 'v'>]><a>&e;</a>",
       {"doctype a sys=- pub=- subset=1", "entity %x value=- base=- sys=\"x.ent\" pub=- ndata=-",
        "skipped %x", "skipped %u", "doctype-end", "start a", "skipped e", "end a"}},
      // Inside an internal entity's replacement text.
      {"inside_replacement_text",
       "<!DOCTYPE a SYSTEM 'a.dtd' [<!ENTITY i '<b>&u;</b>'>]><a>&i;</a>",
       {"doctype a sys=\"a.dtd\" pub=- subset=1",
        "entity i value=\"<b>&u;</b>\" base=- sys=- pub=- ndata=-", "doctype-end", "start a",
        "start b", "skipped u", "end b", "end a"}},
      // In attribute values nothing is reported: the reference is left out.
      {"in_attribute_value",
       "<!DOCTYPE a SYSTEM 'a.dtd'><a v='1&u;2'/>",
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "doctype-end", "start a v=\"12\"", "end a"}},
      // Without the skipped-entity handler the default handler gets the
      // reference; with it, the skipped-entity handler does instead.
      {"with_default_handler",
       "<!DOCTYPE a SYSTEM 'a.dtd'><a>&u;</a>",
       {"default \"<!DOCTYPE a SYSTEM 'a.dtd'>\"", "start a", "skipped u", "end a"},
       [](EventRecorder &r) { XML_SetDoctypeDeclHandler(r.parser(), nullptr, nullptr); },
       true},
      // Inside declarations of the external subset: a parameter entity not
      // declared, or not read, stops the declaration.
      {"inside_external_declarations",
       "<!DOCTYPE a SYSTEM 'a.dtd'><a/>",
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "doctype-end",
        "entity %d value=- base=- sys=\"d.ent\" pub=- ndata=-", "skipped %d", "skipped %u",
        "element-decl a ANY", "start a", "end a"},
       withFiles({{"a.dtd",
                   "<!ENTITY % d SYSTEM 'd.ent'><!ATTLIST a x CDATA %d;><!ENTITY e \"1%u;2\">"
                   "<!ELEMENT a ANY>"}},
                 {"d.ent"}),
       false,
       true},
  };
  return cases;
}

class SkippedEntity : public ::testing::TestWithParam<DeclCase> {};

TEST_P(SkippedEntity, ReportedInPlaceOfTheReference) {
  expectCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, SkippedEntity, ::testing::ValuesIn(skippedCases()),
                         caseName<DeclCase>);

// ---- One half of a pair, and the default handler that expands ------------------------

EventRecorder &recorder(void *ud) {
  return *static_cast<EventRecorder *>(ud);
}

void recordDefault(void *ud, const XML_Char *s, int len) {
  recorder(ud).addDefault(s, len);
}

void recordStartDoctype(void *ud, const XML_Char *name, const XML_Char *, const XML_Char *, int) {
  recorder(ud).add(std::string("doctype-start-alone ") + name);
}

void recordEndDoctype(void *ud) {
  recorder(ud).add("doctype-end-alone");
}

void recordStartCdata(void *ud) {
  recorder(ud).add("cdata-start-alone");
}

void recordEndCdata(void *ud) {
  recorder(ud).add("cdata-end-alone");
}

const char kHalvesDoc[] = "<!DOCTYPE a [<!ENTITY e 'x<b/>y'>]><a><![CDATA[t]]>&e;</a>";

// Each setter replaces its half and leaves the other as the recorder set
// it; a half removed sends its text to the default handler.
const std::vector<DeclCase> &halvesCases() {
  static const std::vector<DeclCase> cases = {
      {"start_doctype_alone",
       kHalvesDoc,
       {"doctype-start-alone a", "entity e value=\"x<b/>y\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "cdata-start", "text \"t\"", "cdata-end", "skipped e", "end a"},
       [](EventRecorder &r) { XML_SetStartDoctypeDeclHandler(r.parser(), recordStartDoctype); },
       true},
      {"end_doctype_alone",
       kHalvesDoc,
       {"doctype a sys=- pub=- subset=1", "entity e value=\"x<b/>y\" base=- sys=- pub=- ndata=-",
        "doctype-end-alone", "start a", "cdata-start", "text \"t\"", "cdata-end", "skipped e",
        "end a"},
       [](EventRecorder &r) { XML_SetEndDoctypeDeclHandler(r.parser(), recordEndDoctype); },
       true},
      {"doctype_start_removed",
       kHalvesDoc,
       {"default \"<!DOCTYPE a [\"", "entity e value=\"x<b/>y\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "cdata-start", "text \"t\"", "cdata-end", "skipped e", "end a"},
       [](EventRecorder &r) { XML_SetStartDoctypeDeclHandler(r.parser(), nullptr); },
       true},
      {"start_cdata_alone",
       kHalvesDoc,
       {"doctype a sys=- pub=- subset=1", "entity e value=\"x<b/>y\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "cdata-start-alone", "text \"t\"", "cdata-end", "skipped e",
        "end a"},
       [](EventRecorder &r) { XML_SetStartCdataSectionHandler(r.parser(), recordStartCdata); },
       true},
      {"end_cdata_alone_start_removed",
       kHalvesDoc,
       {"doctype a sys=- pub=- subset=1", "entity e value=\"x<b/>y\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "default \"<![CDATA[\"", "text \"t\"", "cdata-end-alone",
        "skipped e", "end a"},
       [](EventRecorder &r) {
         XML_SetEndCdataSectionHandler(r.parser(), recordEndCdata);
         XML_SetStartCdataSectionHandler(r.parser(), nullptr);
       },
       true},
      // Under XML_SetDefaultHandlerExpand the replacement text is parsed
      // and its events reported; the reference reaches no handler.
      {"default_handler_expand",
       kHalvesDoc,
       {"doctype a sys=- pub=- subset=1", "entity e value=\"x<b/>y\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "cdata-start", "text \"t\"", "cdata-end", "text \"x\"", "start b",
        "end b", "text \"y\"", "end a"},
       [](EventRecorder &r) { XML_SetDefaultHandlerExpand(r.parser(), recordDefault); }},
      // Whichever registration came last decides.
      {"default_handler_after_expand",
       kHalvesDoc,
       {"doctype a sys=- pub=- subset=1", "entity e value=\"x<b/>y\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "cdata-start", "text \"t\"", "cdata-end", "skipped e", "end a"},
       [](EventRecorder &r) {
         XML_SetDefaultHandlerExpand(r.parser(), recordDefault);
         XML_SetDefaultHandler(r.parser(), recordDefault);
       }},
      // Without a skipped-entity handler the reference is the default
      // handler's, as written, and nothing of the replacement text is
      // reported.
      {"default_handler_takes_the_reference",
       kHalvesDoc,
       {"doctype a sys=- pub=- subset=1", "entity e value=\"x<b/>y\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "cdata-start", "text \"t\"", "cdata-end", "default \"&e;\"",
        "end a"},
       [](EventRecorder &r) { XML_SetSkippedEntityHandler(r.parser(), nullptr); },
       true},
      // Attribute values expand their references under either.
      {"attribute_values_expand_under_default_handler",
       "<!DOCTYPE a [<!ENTITY e 'x'>]><a v='&e;'/>",
       {"doctype a sys=- pub=- subset=1", "entity e value=\"x\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a v=\"x\"", "end a"},
       {},
       true},
  };
  return cases;
}

class HalvesAndVariants : public ::testing::TestWithParam<DeclCase> {};

TEST_P(HalvesAndVariants, SetOnlyWhatTheyName) {
  expectCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, HalvesAndVariants, ::testing::ValuesIn(halvesCases()),
                         caseName<DeclCase>);

// ---- The external-entity handler's argument ----------------------------------------------

// What the handler was given as its first argument in each call; the
// handler keeps the stack of parsers itself, since with an argument set it
// does not get the calling parser.
struct ArgumentSeen {
  std::vector<XML_Parser> parsers;
  std::vector<const void *> arguments;
};
ArgumentSeen *gArgumentSeen = nullptr;

int noteArgument(XML_Parser arg, const XML_Char *context, const XML_Char *,
                 const XML_Char *systemId, const XML_Char *) {
  ArgumentSeen *s = gArgumentSeen;
  s->arguments.push_back(arg);
  XML_Parser e = XML_ExternalEntityParserCreate(s->parsers.back(), context, nullptr);
  if (!e) return 0;
  const std::string text = std::strcmp(systemId, "e.xml") == 0 ? "<b>&f;</b>" : "x";
  s->parsers.push_back(e);
  int ok = XML_Parse(e, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  s->parsers.pop_back();
  XML_ParserFree(e);
  return ok;
}

// Parses a document whose entity e refers to f, after configure; returns
// the arguments of both handler calls; *document is the document's parser.
std::vector<const void *> argumentsOfNestedEntities(void (*configure)(XML_Parser, void *),
                                                    void *token, XML_Parser *document) {
  const std::string doc =
      "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'><!ENTITY f SYSTEM 'f.xml'>]><a>&e;</a>";
  ArgumentSeen seen;
  gArgumentSeen = &seen;
  XML_Parser p = XML_ParserCreate(nullptr);
  *document = p;
  seen.parsers.push_back(p);
  XML_SetExternalEntityRefHandler(p, noteArgument);
  configure(p, token);
  EXPECT_EQ(XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
  XML_ParserFree(p);
  gArgumentSeen = nullptr;
  return seen.arguments;
}

TEST(ExternalEntityRefHandlerArg, EveryParserOfTheDocumentPassesIt) {
  int token = 0;
  XML_Parser doc;
  auto args = argumentsOfNestedEntities(
      [](XML_Parser p, void *t) { XML_SetExternalEntityRefHandlerArg(p, t); }, &token, &doc);
  EXPECT_EQ(args, (std::vector<const void *>{&token, &token}));
}

TEST(ExternalEntityRefHandlerArg, WithoutOneEachParserPassesItself) {
  int token = 0;
  XML_Parser doc;
  auto args = argumentsOfNestedEntities(
      [](XML_Parser p, void *t) {
        XML_SetExternalEntityRefHandlerArg(p, t);
        XML_SetExternalEntityRefHandlerArg(p, nullptr);
      },
      &token, &doc);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], static_cast<const void *>(doc));
  // The second call comes from the parser of e, which is neither.
  EXPECT_NE(args[1], static_cast<const void *>(doc));
  EXPECT_NE(args[1], static_cast<const void *>(&token));
  EXPECT_NE(args[1], nullptr);
}

// ---- XML_SetEncoding ---------------------------------------------------------------------

TEST(SetEncoding, BeforeTheFirstCallActsAsTheCreationEncoding) {
  const std::string doc = "<?xml version='1.0' encoding='US-ASCII'?><a>\xE9</a>";
  for (const char *created : {static_cast<const char *>(nullptr), "UTF-8"}) {
    EventRecorder r(RecordOptions{.encoding = created});
    ASSERT_EQ(XML_SetEncoding(r.parser(), "ISO-8859-1"), XML_STATUS_OK);
    r.feed(doc, true);
    ParseResult got = r.finish();
    ASSERT_TRUE(got.ok) << got;
    EXPECT_EQ(contentEvents(got),
              (std::vector<std::string>{"start a", "text \"\xC3\xA9\"", "end a"}));
  }
  // NULL removes a forced encoding: the document's own declaration counts.
  EventRecorder r(RecordOptions{.encoding = "US-ASCII"});
  ASSERT_EQ(XML_SetEncoding(r.parser(), nullptr), XML_STATUS_OK);
  r.feed("<a>\xC3\xA9</a>", true);
  EXPECT_TRUE(r.finish().ok);
}

TEST(SetEncoding, FailsOnceParsingHasBegun) {
  EventRecorder r;
  ASSERT_EQ(r.feed("<a>", false), XML_STATUS_OK);
  EXPECT_EQ(XML_SetEncoding(r.parser(), "ISO-8859-1"), XML_STATUS_ERROR);
  // Still read as UTF-8: a Latin-1 byte is no character.
  r.feed("\xE9</a>", true);
  EXPECT_EQ(r.finish().error, XML_ERROR_INVALID_UTF8);
  EXPECT_EQ(XML_SetEncoding(nullptr, "UTF-8"), XML_STATUS_ERROR);
}

// ---- Namespace triplets --------------------------------------------------------------------

RecordOptions withNamespaces() {
  RecordOptions o = declarationEvents();
  o.namespaces = true;
  return o;
}

void triplets(EventRecorder &r) {
  XML_SetReturnNSTriplet(r.parser(), 1);
}

TEST(NamespaceTriplets, PrefixedNamesCarryTheirPrefix) {
  AcceptedDoc c{"triplets",
                "<p:a xmlns:p='urn:p' xmlns='urn:d' p:x='1' y='2' xml:lang='en'><b/><p:c/></p:a>",
                {"ns-start \"p\" \"urn:p\"", "ns-start - \"urn:d\"",
                 "start urn:p|a|p urn:p|x|p=\"1\" y=\"2\" "
                 "http://www.w3.org/XML/1998/namespace|lang|xml=\"en\"",
                 "start urn:d|b", "end urn:d|b", "start urn:p|c|p", "end urn:p|c|p",
                 "end urn:p|a|p", "ns-end -", "ns-end \"p\""}};
  expectAccepted(c, withNamespaces(), triplets);
}

TEST(NamespaceTriplets, ExpandedNamesStillUniqueWhatEverTheirPrefixes) {
  RejectedDoc c{"duplicate", "<a xmlns:p='u' xmlns:q='u' p:x='1' q:x='2'/>",
                XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE, 0, 0};
  expectRejected(c, withNamespaces(), triplets);
}

TEST(NamespaceTriplets, OnlyBeforeParsingAndInheritedByEntityParsers) {
  // Turned on after the first call: nothing changes.
  EventRecorder late(withNamespaces());
  ASSERT_EQ(late.feed("<p:a xmlns:p='urn:p'>", false), XML_STATUS_OK);
  XML_SetReturnNSTriplet(late.parser(), 1);
  late.feed("<p:b/></p:a>", true);
  EXPECT_EQ(contentEvents(late.finish()),
            (std::vector<std::string>{"start urn:p|a", "start urn:p|b", "end urn:p|b",
                                      "end urn:p|a", "ns-end \"p\""}));
  // An external entity's parser takes the setting.
  AcceptedDoc c{
      "in_entity",
      "<!DOCTYPE p:a [<!ENTITY e SYSTEM 'e.xml'>]><p:a xmlns:p='urn:p'>&e;</p:a>",
      {"doctype p:a sys=- pub=- subset=1", "entity e value=- base=- sys=\"e.xml\" pub=- ndata=-",
       "doctype-end", "ns-start \"p\" \"urn:p\"", "start urn:p|a|p", "start urn:p|c|p",
       "end urn:p|c|p", "end urn:p|a|p", "ns-end \"p\""}};
  RecorderSetup files = withFiles({{"e.xml", "<p:c/>"}});
  expectAccepted(c, withNamespaces(), [files](EventRecorder &r) {
    files(r);
    triplets(r);
  });
}

// ---- Stopping from the handlers ----------------------------------------------------------

// Every row of the tables above, stopped from each handler call: resumed at
// once, the parse gives the events of one never stopped; stopped for good
// at an event, it ends there. An attribute-list declaration makes one call
// per definition, so a stop between two of them leaves the rest for
// resuming. Rows whose events come from external entities' parsers are left
// out: the recorder would stop the document's parser from their events.
std::vector<DeclCase> allCases() {
  std::vector<DeclCase> all;
  for (const auto *table : {&xmlDeclCases(), &elementDeclCases(), &attlistDeclCases(),
                            &unparsedCases(), &skippedCases(), &halvesCases()})
    for (const DeclCase &c : *table)
      if (!c.entityParsers) all.push_back(c);
  return all;
}

TEST(StoppedInDeclarationHandlers, ResumingGivesTheUninterruptedParse) {
  for (const DeclCase &c : allCases()) {
    RecordOptions o = declarationEvents();
    o.defaultHandler = c.defaultHandler;
    o.joinText = false;
    o.positions = true;
    ParseResult want = feedWhole(c.doc, o, c.setup);
    ASSERT_TRUE(want.ok) << c.name << want;
    o.stopEveryEvent = true;
    ASSERT_EQ(feedWhole(c.doc, o, c.setup), want) << c.name;
    ASSERT_EQ(feedBytewise(c.doc, o, c.setup), want) << c.name << ", a byte per call";
  }
}

TEST(StoppedInDeclarationHandlers, AFinalStopEndsTheParseAtThatEvent) {
  for (const DeclCase &c : allCases()) {
    RecordOptions o = declarationEvents();
    o.defaultHandler = c.defaultHandler;
    o.joinText = false;
    ParseResult whole = feedWhole(c.doc, o, c.setup);
    o.stopResumable = false;
    for (size_t k = 0; k < whole.events.size(); ++k) {
      o.stopAtEvent = static_cast<long>(k);
      ParseResult got = feedWhole(c.doc, o, c.setup);
      std::vector<std::string> before(whole.events.begin(),
                                      whole.events.begin() + static_cast<long>(k) + 1);
      ASSERT_FALSE(got.ok) << c.name << ", stopped at event " << k << got;
      ASSERT_EQ(got.error, XML_ERROR_ABORTED) << c.name << ", stopped at event " << k << got;
      ASSERT_EQ(got.events, before) << c.name << ", stopped at event " << k;
    }
  }
}

}  // namespace
}  // namespace virel_test
