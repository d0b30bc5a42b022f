// Namespace processing (Namespaces in XML 1.0, Third Edition): expanded
// names, declarations reported through their own handlers, scoping, the
// reserved prefixes and names, and the errors, each with its code and
// place. Every case runs with two separators, '|' and '\x01', whole and fed
// a byte per call; every malformed case is also parsed without namespace
// processing, where XML 1.0 alone accepts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

constexpr const char *kXmlNs = "http://www.w3.org/XML/1998/namespace";

// External entities by system identifier.
using Entities = std::map<std::string, std::string>;

// A recorder of the events namespace processing changes: elements with
// their attributes, namespace declarations, text, and what external
// entities did. Names are kept raw, so that the separator byte itself is
// compared.
class NsRecorder {
 public:
  NsRecorder(bool namespaces, char separator, const Entities &entities, bool triplets = false)
      : entities_(entities),
        parser_(namespaces ? XML_ParserCreateNS(nullptr, separator) : XML_ParserCreate(nullptr)) {
    current_ = parser_;
    if (triplets) XML_SetReturnNSTriplet(parser_, 1);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, onStart, onEnd);
    XML_SetCharacterDataHandler(parser_, onText);
    XML_SetNamespaceDeclHandler(parser_, onNsStart, onNsEnd);
    XML_SetExternalEntityRefHandler(parser_, onExternal);
  }
  ~NsRecorder() { XML_ParserFree(parser_); }
  NsRecorder(const NsRecorder &) = delete;
  NsRecorder &operator=(const NsRecorder &) = delete;

  bool feed(std::string_view piece, bool isFinal) {
    if (failed_) return false;
    if (XML_Parse(parser_, piece.data(), static_cast<int>(piece.size()), isFinal) == XML_STATUS_OK)
      return true;
    failed_ = true;
    result_.error = XML_GetErrorCode(parser_);
    result_.line = XML_GetCurrentLineNumber(parser_);
    result_.column = XML_GetCurrentColumnNumber(parser_);
    result_.byteIndex = XML_GetCurrentByteIndex(parser_);
    return false;
  }

  ParseResult finish() {
    ParseResult r = result_;
    r.ok = !failed_;
    return r;
  }

 private:
  static NsRecorder &self(void *ud) { return *static_cast<NsRecorder *>(ud); }

  void add(std::string line) {
    result_.events.push_back(std::move(line));
    joinText_ = false;
  }

  static void onStart(void *ud, const XML_Char *name, const XML_Char **atts) {
    NsRecorder &r = self(ud);
    std::string line = std::string("start ") + name;
    int n = 0;
    for (; atts[n]; n += 2) line += std::string(" ") + atts[n] + "=" + quoted(atts[n + 1]);
    int specified = XML_GetSpecifiedAttributeCount(r.current_);
    if (specified != n) line += " {specified=" + std::to_string(specified) + "}";
    r.add(line);
  }

  static void onEnd(void *ud, const XML_Char *name) { self(ud).add(std::string("end ") + name); }

  static void onText(void *ud, const XML_Char *s, int len) {
    NsRecorder &r = self(ud);
    if (r.joinText_) {
      r.text_.append(s, static_cast<size_t>(len));
      r.result_.events.back() = "text " + virel_test::quoted(r.text_);
      return;
    }
    r.text_.assign(s, static_cast<size_t>(len));
    r.add("text " + virel_test::quoted(r.text_));
    r.joinText_ = true;
  }

  static void onNsStart(void *ud, const XML_Char *prefix, const XML_Char *uri) {
    self(ud).add(std::string("ns-start ") + (prefix ? prefix : "-") + " " +
                 (uri ? quoted(uri) : std::string("-")));
  }

  static void onNsEnd(void *ud, const XML_Char *prefix) {
    self(ud).add(std::string("ns-end ") + (prefix ? prefix : "-"));
  }

  static int onExternal(XML_Parser parser, const XML_Char *context, const XML_Char *,
                        const XML_Char *systemId, const XML_Char *) {
    NsRecorder &r = self(XML_GetUserData(parser));
    auto it = r.entities_.find(systemId ? systemId : "");
    if (it == r.entities_.end()) return 0;
    XML_Parser sub = XML_ExternalEntityParserCreate(parser, context, nullptr);
    if (!sub) return 0;
    XML_Parser outer = r.current_;
    r.current_ = sub;
    bool ok =
        XML_Parse(sub, it->second.data(), static_cast<int>(it->second.size()), 1) == XML_STATUS_OK;
    if (!ok)
      r.add("entity-error " + std::to_string(static_cast<int>(XML_GetErrorCode(sub))) + " at " +
            std::to_string(XML_GetCurrentLineNumber(sub)) + ":" +
            std::to_string(XML_GetCurrentColumnNumber(sub)));
    r.current_ = outer;
    XML_ParserFree(sub);
    return ok ? 1 : 0;
  }

  const Entities &entities_;
  XML_Parser parser_;
  XML_Parser current_;
  ParseResult result_;
  bool failed_ = false;
  bool joinText_ = false;
  std::string text_;
};

ParseResult parseWhole(std::string_view doc, bool namespaces, char sep, const Entities &ents,
                       bool triplets = false) {
  NsRecorder r(namespaces, sep, ents, triplets);
  r.feed(doc, true);
  return r.finish();
}

// A comment after the root element: with it, every tag of the documents
// here lies far enough before the end of the input for the fast path of
// start tags to read it, which it does not for a tag in the last 64 bytes.
const std::string kTail = "<!--" + std::string(64, '.') + "-->";

ParseResult parseByteByByte(std::string_view doc, bool namespaces, char sep, const Entities &ents) {
  NsRecorder r(namespaces, sep, ents);
  for (size_t i = 0; i < doc.size(); ++i)
    if (!r.feed(doc.substr(i, 1), false)) return r.finish();
  r.feed({}, true);
  return r.finish();
}

// Expected events are written with '|' as the separator.
std::vector<std::string> withSeparator(std::vector<std::string> events, char sep) {
  for (std::string &e : events)
    for (char &c : e)
      if (c == '|') c = sep;
  return events;
}

struct Separator {
  char sep;
  const char *name;
};
constexpr Separator kSeparators[] = {{'|', "bar"}, {'\x01', "ctrl_a"}};

// ---- Well-formed documents -------------------------------------------------

struct NsCase {
  const char *name;
  std::string doc;
  std::vector<std::string> events;
  Entities entities = {};
};

// " p:a0='0' p:a1='1' ..." and what the start handler gets of them.
std::string manyPrefixed(int n) {
  std::string atts;
  for (int i = 0; i < n; ++i) atts += " p:a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return atts;
}

std::string manyExpanded(int n) {
  std::string atts;
  for (int i = 0; i < n; ++i)
    atts += " urn:p|a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return atts;
}

std::vector<NsCase> wellFormedNsCases() {
  const std::string x = kXmlNs;
  return {
      {"prefixed_element_and_attribute",
       "<p:a xmlns:p=\"urn:p\" p:x=\"1\" y=\"2\"/>",
       {"ns-start p \"urn:p\"", "start urn:p|a urn:p|x=\"1\" y=\"2\"", "end urn:p|a", "ns-end p"}},
      // Long values send the tag to the look at each name: names around
      // the 16 bytes of one load, with and without a prefix, and names that
      // begin with x or xmlns but do not declare.
      {"names_around_one_load_with_long_values",
       "<a xmlns:p=\"urn:p\"><b abcdefghijklmno=\"" + std::string(30, 'v') +
           "\" p:bcdefghijklmn=\"" + std::string(30, 'w') + "\" p:bcdefghijklmno=\"1" +
           std::string(30, ':') + "\" abcdefghijklmnop=\"2\" p:abcdefghijklmnopq=\"3" +
           std::string(30, 'x') + "\" x=\"4" + std::string(30, 'm') + "\" xmlnsx=\"5" +
           std::string(30, 'y') + "\" xml=\"6\" p:xmlns=\"7\"/></a>",
       {"ns-start p \"urn:p\"", "start a",
        "start b abcdefghijklmno=\"" + std::string(30, 'v') + "\" urn:p|bcdefghijklmn=\"" +
            std::string(30, 'w') + "\" urn:p|bcdefghijklmno=\"1" + std::string(30, ':') +
            "\" abcdefghijklmnop=\"2\" urn:p|abcdefghijklmnopq=\"3" + std::string(30, 'x') +
            "\" x=\"4" + std::string(30, 'm') + "\" xmlnsx=\"5" + std::string(30, 'y') +
            "\" xml=\"6\" urn:p|xmlns=\"7\"",
        "end b", "end a", "ns-end p"}},
      {"default_declared_beside_long_values",
       "<a xmlns:p=\"urn:p\"><b p:x=\"" + std::string(40, 'v') + "\" xmlns=\"urn:d\" y=\"" +
           std::string(40, 'w') + "\"/></a>",
       {"ns-start p \"urn:p\"", "start a", "ns-start - \"urn:d\"",
        "start urn:d|b urn:p|x=\"" + std::string(40, 'v') + "\" y=\"" + std::string(40, 'w') + "\"",
        "end urn:d|b", "ns-end -", "end a", "ns-end p"}},
      {"no_namespace_names_unchanged",
       "<a x=\"1\"><b y=\"2\"/></a>",
       {"start a x=\"1\"", "start b y=\"2\"", "end b", "end a"}},
      // Namespaces §6.2: the default namespace does not apply to attributes.
      {"default_applies_to_elements_only",
       "<a xmlns=\"urn:d\" x=\"1\"><b y=\"2\"/></a>",
       {"ns-start - \"urn:d\"", "start urn:d|a x=\"1\"", "start urn:d|b y=\"2\"", "end urn:d|b",
        "end urn:d|a", "ns-end -"}},
      // Namespaces §6.2: an empty default declaration means no namespace.
      {"empty_default_undeclares",
       "<a xmlns=\"urn:d\"><b xmlns=\"\"><c/></b><d/></a>",
       {"ns-start - \"urn:d\"", "start urn:d|a", "ns-start - -", "start b", "start c", "end c",
        "end b", "ns-end -", "start urn:d|d", "end urn:d|d", "end urn:d|a", "ns-end -"}},
      // Declarations start in document order and end in the reverse one,
      // after the element's end.
      {"several_declarations_order",
       "<a xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" xmlns=\"urn:d\"><q:b/></a>",
       {"ns-start p \"urn:p\"", "ns-start q \"urn:q\"", "ns-start - \"urn:d\"", "start urn:d|a",
        "start urn:q|b", "end urn:q|b", "end urn:d|a", "ns-end -", "ns-end q", "ns-end p"}},
      // A declaration holds for the whole start tag, also before it.
      {"prefix_used_before_its_declaration",
       "<p:a p:x=\"1\" xmlns:p=\"urn:p\"/>",
       {"ns-start p \"urn:p\"", "start urn:p|a urn:p|x=\"1\"", "end urn:p|a", "ns-end p"}},
      // Namespaces §6.1: an inner declaration hides an outer one until the
      // end of its element.
      {"inner_redeclaration_hides_outer",
       "<p:a xmlns:p=\"urn:1\"><p:b xmlns:p=\"urn:2\"><p:c/></p:b><p:d/></p:a>",
       {"ns-start p \"urn:1\"", "start urn:1|a", "ns-start p \"urn:2\"", "start urn:2|b",
        "start urn:2|c", "end urn:2|c", "end urn:2|b", "ns-end p", "start urn:1|d", "end urn:1|d",
        "end urn:1|a", "ns-end p"}},
      {"default_redeclared_inside",
       "<a xmlns=\"urn:1\"><b xmlns=\"urn:2\"/><c/></a>",
       {"ns-start - \"urn:1\"", "start urn:1|a", "ns-start - \"urn:2\"", "start urn:2|b",
        "end urn:2|b", "ns-end -", "start urn:1|c", "end urn:1|c", "end urn:1|a", "ns-end -"}},
      // Namespaces §3: the xml prefix is bound without a declaration and may
      // be declared to its own name.
      {"xml_prefix_predeclared",
       "<xml:a xml:lang=\"en\"/>",
       {"start " + x + "|a " + x + "|lang=\"en\"", "end " + x + "|a"}},
      // Namespaces §6.3: a:x and x are different names even when the
      // default namespace is a's.
      {"unprefixed_and_prefixed_same_local_name",
       "<a xmlns=\"urn:u\" xmlns:p=\"urn:u\" x=\"1\" p:x=\"2\"/>",
       {"ns-start - \"urn:u\"", "ns-start p \"urn:u\"", "start urn:u|a x=\"1\" urn:u|x=\"2\"",
        "end urn:u|a", "ns-end p", "ns-end -"}},
      {"attribute_merely_starting_with_xmlns",
       "<a xmlnsx=\"1\"/>",
       {"start a xmlnsx=\"1\"", "end a"}},
      // Tags that namespace processing leaves as they are, among tags that
      // just miss being such: a colon in the last attribute only, xmlns as
      // the last attribute, a default namespace undeclared, prefixes and a
      // default namespace declared on an ancestor.
      {"colon_in_the_last_attribute_only",
       "<a xmlns:p=\"urn:p\"><b x=\"1\" y=\"2\"/><b x=\"1\" y=\"2\" p:z=\"3\"/></a>",
       {"ns-start p \"urn:p\"", "start a", "start b x=\"1\" y=\"2\"", "end b",
        "start b x=\"1\" y=\"2\" urn:p|z=\"3\"", "end b", "end a", "ns-end p"}},
      {"xmlns_as_the_last_attribute",
       "<r><a x=\"1\" y=\"2\"/><a x=\"1\" y=\"2\" xmlns=\"urn:d\"><b z=\"3\"/></a><c/></r>",
       {"start r", "start a x=\"1\" y=\"2\"", "end a", "ns-start - \"urn:d\"",
        "start urn:d|a x=\"1\" y=\"2\"", "start urn:d|b z=\"3\"", "end urn:d|b", "end urn:d|a",
        "ns-end -", "start c", "end c", "end r"}},
      // A namespace name without a colon, so that no colon in the tag
      // sends it to the look at each name.
      {"xmlns_as_the_second_of_two_attributes",
       "<r><a y=\"1\" xmlns=\"d\"><b/></a><c/></r>",
       {"start r", "ns-start - \"d\"", "start d|a y=\"1\"", "start d|b", "end d|b", "end d|a",
        "ns-end -", "start c", "end c", "end r"}},
      {"prefix_declaration_as_the_last_attribute",
       "<r><a x=\"1\" xmlns:p=\"urn:p\"><p:b p:z=\"3\"/></a><b/></r>",
       {"start r", "ns-start p \"urn:p\"", "start a x=\"1\"", "start urn:p|b urn:p|z=\"3\"",
        "end urn:p|b", "end a", "ns-end p", "start b", "end b", "end r"}},
      {"default_undeclared_then_names_as_written",
       "<a xmlns=\"urn:d\" x=\"1\"><b xmlns=\"\" y=\"2\"><c z=\"3\"/><c/></b><d w=\"4\"/></a>",
       {"ns-start - \"urn:d\"", "start urn:d|a x=\"1\"", "ns-start - -", "start b y=\"2\"",
        "start c z=\"3\"", "end c", "start c", "end c", "end b", "ns-end -",
        "start urn:d|d w=\"4\"", "end urn:d|d", "end urn:d|a", "ns-end -"}},
      {"prefixes_declared_on_an_ancestor",
       "<a xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><b><p:c q:x=\"1\" y=\"2\" p:x=\"3\"/>"
       "<q:d xml:lang=\"en\"/></b></a>",
       {"ns-start p \"urn:p\"", "ns-start q \"urn:q\"", "start a", "start b",
        "start urn:p|c urn:q|x=\"1\" y=\"2\" urn:p|x=\"3\"", "end urn:p|c",
        "start urn:q|d " + x + "|lang=\"en\"", "end urn:q|d", "end b", "end a", "ns-end q",
        "ns-end p"}},
      {"default_namespace_declared_on_an_ancestor",
       "<a xmlns=\"urn:d\"><b><c x=\"1\"/><xmlns y=\"2\"/></b></a>",
       {"ns-start - \"urn:d\"", "start urn:d|a", "start urn:d|b", "start urn:d|c x=\"1\"",
        "end urn:d|c", "start urn:d|xmlns y=\"2\"", "end urn:d|xmlns", "end urn:d|b", "end urn:d|a",
        "ns-end -"}},
      // Prefixes of one first byte whose lengths differ by eight.
      {"prefixes_alike_in_first_byte",
       "<a xmlns:p=\"urn:1\" xmlns:pabcdefgh=\"urn:9\"><b pabcdefgh:x=\"1\" p:y=\"2\"/><p:c/></a>",
       {"ns-start p \"urn:1\"", "ns-start pabcdefgh \"urn:9\"", "start a",
        "start b urn:9|x=\"1\" urn:1|y=\"2\"", "end b", "start urn:1|c", "end urn:1|c", "end a",
        "ns-end pabcdefgh", "ns-end p"}},
      {"many_prefixed_attributes_from_an_ancestor",
       "<a xmlns:p=\"urn:p\"><b" + manyPrefixed(40) + "/></a>",
       {"ns-start p \"urn:p\"", "start a", "start b" + manyExpanded(40), "end b", "end a",
        "ns-end p"}},
      // Declarations are not attributes: they leave the specified count.
      {"declarations_not_counted_with_defaults",
       "<!DOCTYPE a [<!ATTLIST a d CDATA \"v\">]><a xmlns:p=\"urn:p\" x=\"1\"/>",
       {"ns-start p \"urn:p\"", "start a x=\"1\" d=\"v\" {specified=2}", "end a", "ns-end p"}},
      // A default value from the DTD for xmlns declares the namespace.
      {"defaulted_declaration",
       "<!DOCTYPE a [<!ATTLIST a xmlns CDATA \"urn:d\">]><a/>",
       {"ns-start - \"urn:d\"", "start urn:d|a", "end urn:d|a", "ns-end -"}},
      // Elements from an entity's replacement text use the bindings in
      // scope at the reference.
      {"internal_entity_sees_bindings",
       "<!DOCTYPE a [<!ENTITY e \"<p:b p:y='1'/>\">]><a xmlns:p=\"urn:p\">&e;</a>",
       {"ns-start p \"urn:p\"", "start a", "start urn:p|b urn:p|y=\"1\"", "end urn:p|b", "end a",
        "ns-end p"}},
      {"external_entity_sees_bindings",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]>"
       "<a xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:b>&e;</p:b></a>",
       {"ns-start p \"urn:p\"", "ns-start - \"urn:d\"", "start urn:d|a", "start urn:p|b",
        "start urn:p|c urn:p|x=\"1\"", "end urn:p|c", "start urn:d|d", "end urn:d|d", "end urn:p|b",
        "end urn:d|a", "ns-end -", "ns-end p"},
       {{"e.xml", "<p:c p:x=\"1\"/><d/>"}}},
      {"external_entity_scopes_its_own_declarations",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a xmlns:p=\"urn:p\">&e;<p:z/></a>",
       {"ns-start p \"urn:p\"", "start a", "ns-start p \"urn:q\"", "start c", "start urn:q|x",
        "end urn:q|x", "end c", "ns-end p", "start urn:p|y", "end urn:p|y", "start urn:p|z",
        "end urn:p|z", "end a", "ns-end p"},
       {{"e.xml", "<c xmlns:p=\"urn:q\"><p:x/></c><p:y/>"}}},
  };
}

void PrintTo(const NsCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

void PrintTo(const Separator &s, std::ostream *os) {
  *os << s.name;
}

// Run with each separator.
class NsWellFormed : public ::testing::TestWithParam<std::tuple<NsCase, Separator>> {};

TEST_P(NsWellFormed, GivesExpandedNamesAndDeclarations) {
  const auto &[c, s] = GetParam();
  std::vector<std::string> want = withSeparator(c.events, s.sep);
  ParseResult whole = parseWhole(c.doc, true, s.sep, c.entities);
  EXPECT_TRUE(whole.ok) << quoted(c.doc) << whole;
  EXPECT_EQ(whole.events, want) << quoted(c.doc) << whole;
  EXPECT_EQ(parseByteByByte(c.doc, true, s.sep, c.entities), whole) << "fed a byte per call";
  ParseResult fast = parseWhole(c.doc + kTail, true, s.sep, c.entities);
  EXPECT_EQ(fast, whole) << "with the fast path";
}

INSTANTIATE_TEST_SUITE_P(Table, NsWellFormed,
                         ::testing::Combine(::testing::ValuesIn(wellFormedNsCases()),
                                            ::testing::ValuesIn(kSeparators)),
                         [](const ::testing::TestParamInfo<std::tuple<NsCase, Separator>> &i) {
                           return std::string(std::get<0>(i.param).name) + "_" +
                                  std::get<1>(i.param).name;
                         });

// Namespaces §3: declaring xml to its own name is allowed; the declaration
// is no attribute of the element.
TEST(NsXmlPrefix, MayBeDeclaredToItsOwnName) {
  std::string doc = std::string("<xml:a xmlns:xml=\"") + kXmlNs + "\" x=\"1\"/>";
  ParseResult r = parseWhole(doc, true, '|', {});
  ASSERT_TRUE(r.ok) << r;
  std::string start = "start " + std::string(kXmlNs) + "|a x=\"1\"";
  EXPECT_NE(std::find(r.events.begin(), r.events.end(), start), r.events.end()) << r;
}

// With XML_SetReturnNSTriplet a prefixed name carries its prefix, whether
// the tag is read by the fast path or not; the expanded names must still be
// unique without their prefixes (Namespaces §6.3).
TEST(NsTriplets, PrefixedNamesCarryTheirPrefixOnEveryPath) {
  const std::string x = kXmlNs;
  const std::string doc =
      "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\"><b x=\"1\" p:y=\"2\"/><p:c xml:lang=\"en\"/></p:a>";
  const std::vector<std::string> want = {"ns-start p \"urn:p\"",
                                         "ns-start - \"urn:d\"",
                                         "start urn:p|a|p",
                                         "start urn:d|b x=\"1\" urn:p|y|p=\"2\"",
                                         "end urn:d|b",
                                         "start urn:p|c|p " + x + "|lang|xml=\"en\"",
                                         "end urn:p|c|p",
                                         "end urn:p|a|p",
                                         "ns-end -",
                                         "ns-end p"};
  const std::string duplicate = "<r xmlns:p=\"u\" xmlns:q=\"u\"><a p:x=\"1\" q:x=\"2\"/></r>";
  for (const Separator &s : kSeparators) {
    SCOPED_TRACE(s.name);
    for (const std::string &tail : {std::string(), kTail}) {
      ParseResult r = parseWhole(doc + tail, true, s.sep, {}, true);
      EXPECT_TRUE(r.ok) << r;
      EXPECT_EQ(r.events, withSeparator(want, s.sep)) << r;
      r = parseWhole(duplicate + tail, true, s.sep, {}, true);
      EXPECT_EQ(r.error, XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE) << r;
      EXPECT_EQ(r.column, 39u) << r;
    }
  }
}

// Without namespace processing names are taken as written and declarations
// are ordinary attributes, reported through no namespace handler.
TEST(NsOff, DeclarationsAreAttributesAndNamesStayQualified) {
  ParseResult r =
      parseWhole("<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:x=\"1\"><b/></p:a>", false, '|', {});
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> want = {"start p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:x=\"1\"",
                                   "start b", "end b", "end p:a"};
  EXPECT_EQ(r.events, want) << r;
}

// XML 1.0 §3 matches end tags by name as written, so two prefixes bound to
// the same name still do not match.
TEST(NsEndTag, MatchesByQualifiedName) {
  ParseResult r = parseWhole("<p:a xmlns:p=\"u\" xmlns:q=\"u\"></q:a>", true, '|', {});
  ASSERT_FALSE(r.ok) << r;
  EXPECT_EQ(r.error, XML_ERROR_TAG_MISMATCH) << r;
  EXPECT_EQ(r.line, 1u);
  EXPECT_EQ(r.column, 30u) << r;
}

// ---- Constraints of Namespaces in XML --------------------------------------

struct NsErrorCase {
  const char *name;
  std::string doc;
  enum XML_Error error;
  XML_Size line;  // 0: the place is not checked
  XML_Size column;
  // Another code that names the fault as well (NONE: none).
  enum XML_Error alsoAccepted = XML_ERROR_NONE;
};

std::vector<NsErrorCase> nsErrorCases() {
  const std::string x = kXmlNs;
  const std::string xmlns = "http://www.w3.org/2000/xmlns/";
  return {
      // Namespaces §5, NSC Prefix Declared.
      {"undeclared_element_prefix", "<p:a/>", XML_ERROR_UNBOUND_PREFIX, 1, 2},
      {"undeclared_nested_element_prefix", "<a>\n <p:b/></a>", XML_ERROR_UNBOUND_PREFIX, 2, 3},
      {"prefix_used_after_its_scope", "<r><a xmlns:p=\"u\"/><p:b/></r>", XML_ERROR_UNBOUND_PREFIX,
       1, 21},
      {"undeclared_attribute_prefix", "<a q:x=\"1\"/>", XML_ERROR_UNBOUND_PREFIX, 1, 4},
      {"undeclared_prefix_in_defaulted_attribute",
       "<!DOCTYPE a [<!ATTLIST a p:x CDATA \"1\">]><a/>", XML_ERROR_UNBOUND_PREFIX, 0, 0},
      // Namespaces §5, NSC No Prefix Undeclaring (1.0 has no undeclaring).
      {"prefix_undeclared_with_empty_name", "<a xmlns:p=\"\"/>", XML_ERROR_UNDECLARING_PREFIX, 1,
       4},
      // Namespaces §3, NSC Reserved Prefixes and Namespace Names.
      {"xml_bound_to_another_name", "<a xmlns:xml=\"urn:x\"/>", XML_ERROR_RESERVED_PREFIX_XML, 1,
       4},
      {"other_prefix_bound_to_xml_name", "<a xmlns:p=\"" + x + "\"/>",
       XML_ERROR_RESERVED_NAMESPACE_URI, 1, 4, XML_ERROR_RESERVED_PREFIX_XML},
      {"default_bound_to_xml_name", "<a xmlns=\"" + x + "\"/>", XML_ERROR_RESERVED_NAMESPACE_URI, 1,
       4, XML_ERROR_RESERVED_PREFIX_XML},
      {"xmlns_prefix_declared", "<a xmlns:xmlns=\"urn:x\"/>", XML_ERROR_RESERVED_PREFIX_XMLNS, 1,
       4},
      {"xmlns_prefix_declared_to_its_name", "<a xmlns:xmlns=\"" + xmlns + "\"/>",
       XML_ERROR_RESERVED_PREFIX_XMLNS, 1, 4},
      {"prefix_bound_to_xmlns_name", "<a xmlns:p=\"" + xmlns + "\"/>",
       XML_ERROR_RESERVED_NAMESPACE_URI, 1, 4, XML_ERROR_RESERVED_PREFIX_XMLNS},
      {"default_bound_to_xmlns_name", "<a xmlns=\"" + xmlns + "\"/>",
       XML_ERROR_RESERVED_NAMESPACE_URI, 1, 4, XML_ERROR_RESERVED_PREFIX_XMLNS},
      {"xmlns_prefix_on_element", "<xmlns:a/>", XML_ERROR_RESERVED_PREFIX_XMLNS, 1, 2},
      // Namespaces §6.3, NSC Attributes Unique.
      {"same_expanded_name_from_two_prefixes",
       "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>",
       XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE, 1, 36},
      {"same_expanded_name_prefix_from_parent",
       "<r xmlns:p=\"u\"><a xmlns:q=\"u\" q:x=\"1\" p:x=\"2\"/></r>",
       XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE, 1, 39},
      {"same_expanded_name_both_prefixes_from_parent",
       "<r xmlns:p=\"u\" xmlns:q=\"u\"><a b=\"0\" q:x=\"1\" p:x=\"2\"/></r>",
       XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE, 1, 45},
      {"undeclared_prefix_in_the_last_attribute",
       "<r xmlns:p=\"u\"><a p:x=\"1\" y=\"2\" q:z=\"3\"/></r>", XML_ERROR_UNBOUND_PREFIX, 1, 33},
      {"undeclared_element_prefix_with_a_default", "<r xmlns=\"u\"><a x=\"1\"/><q:b y=\"2\"/></r>",
       XML_ERROR_UNBOUND_PREFIX, 1, 25},
      // Namespaces §4: element and attribute names are QNames.
      {"element_name_two_colons", "<a:b:c xmlns:a=\"u\"/>", XML_ERROR_NOT_QNAME, 1, 2},
      {"element_name_leading_colon", "<:a/>", XML_ERROR_NOT_QNAME, 1, 2},
      {"element_name_trailing_colon", "<a:/>", XML_ERROR_NOT_QNAME, 1, 2},
      {"attribute_name_two_colons", "<a xmlns:b=\"u\" b:c:d=\"1\"/>", XML_ERROR_NOT_QNAME, 1, 16},
      {"attribute_name_leading_colon", "<a :x=\"1\"/>", XML_ERROR_NOT_QNAME, 1, 4},
      {"attribute_name_trailing_colon", "<a x:=\"1\"/>", XML_ERROR_NOT_QNAME, 1, 4},
      {"attribute_local_name_not_ncname", "<r xmlns:b=\"u\"><a y=\"0\" b:-c=\"1\"/></r>",
       XML_ERROR_NOT_QNAME, 1, 25},
      {"element_local_name_not_ncname", "<r xmlns:b=\"u\"><b:1c/></r>", XML_ERROR_NOT_QNAME, 1, 17},
      {"attribute_prefix_xmlns_without_local_name", "<a y=\"0\" xmlns:=\"1\"/>",
       XML_ERROR_NOT_QNAME, 1, 10},
      {"declared_prefix_not_ncname", "<a xmlns:1=\"u\"/>", XML_ERROR_NOT_QNAME, 1, 4},
      // Namespaces §7: entity names, PI targets and notation names hold no
      // colon.
      {"colon_in_general_entity_name", "<!DOCTYPE a [<!ENTITY a:b \"x\">]><a/>",
       XML_ERROR_COLON_IN_NAME, 1, 23},
      {"colon_in_parameter_entity_name", "<!DOCTYPE a [<!ENTITY % p:q \"x\">]><a/>",
       XML_ERROR_COLON_IN_NAME, 1, 25},
      {"colon_in_pi_target_before_root", "<?a:b x?><a/>", XML_ERROR_COLON_IN_NAME, 1, 3},
      {"colon_in_pi_target_in_content", "<a>\n<?p:i?></a>", XML_ERROR_COLON_IN_NAME, 2, 3},
      {"colon_in_notation_name", "<!DOCTYPE a [<!NOTATION n:m SYSTEM \"x\">]><a/>",
       XML_ERROR_COLON_IN_NAME, 1, 25},
  };
}

void PrintTo(const NsErrorCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

class NsMalformed : public ::testing::TestWithParam<NsErrorCase> {};

TEST_P(NsMalformed, FailsWithTheCodeAtThePlace) {
  const NsErrorCase &c = GetParam();
  for (const Separator &s : kSeparators) {
    SCOPED_TRACE(s.name);
    ParseResult r = parseWhole(c.doc, true, s.sep, {});
    ASSERT_FALSE(r.ok) << quoted(c.doc) << r;
    if (c.alsoAccepted == XML_ERROR_NONE || r.error != c.alsoAccepted) {
      EXPECT_EQ(r.error, c.error) << quoted(c.doc) << r;
    }
    if (c.line != 0) {
      EXPECT_EQ(r.line, c.line) << quoted(c.doc) << r;
      EXPECT_EQ(r.column, c.column) << quoted(c.doc) << r;
    }
    EXPECT_EQ(parseByteByByte(c.doc, true, s.sep, {}), r) << "fed a byte per call";
    EXPECT_EQ(parseWhole(c.doc + kTail, true, s.sep, {}), r) << "with the fast path";
  }
}

// None of these documents breaks XML 1.0 itself.
TEST_P(NsMalformed, AcceptedWithoutNamespaceProcessing) {
  const NsErrorCase &c = GetParam();
  ParseResult r = parseWhole(c.doc, false, '|', {});
  EXPECT_TRUE(r.ok) << quoted(c.doc) << r;
}

INSTANTIATE_TEST_SUITE_P(Table, NsMalformed, ::testing::ValuesIn(nsErrorCases()),
                         [](const ::testing::TestParamInfo<NsErrorCase> &i) {
                           return std::string(i.param.name);
                         });

// Namespaces §6.3 on tags with many attributes: expanded names compared
// pairwise or through a table, among any number of names without a prefix
// (which have no namespace and cannot be alike with one that has).
TEST(NsAttributesUnique, ManyAttributesWithAndWithoutADuplicate) {
  for (size_t plain : {0, 1, 7, 20, 40}) {
    for (size_t prefixed : {2, 3, 8, 9, 17, 40}) {
      for (int duplicateAt : {-1, 0, 1}) {
        std::string doc = "<r xmlns:p=\"u\" xmlns:q=\"u\"";
        for (size_t i = 0; i < plain; i++) doc += " a" + std::to_string(i) + "=\"1\"";
        for (size_t i = 0; i < prefixed; i++) doc += " p:b" + std::to_string(i) + "=\"1\"";
        // The same expanded name through the other prefix, after the first
        // of the prefixed names or after the last.
        if (duplicateAt >= 0)
          doc += " q:b" + std::to_string(duplicateAt == 0 ? 0 : prefixed - 1) + "=\"2\"";
        doc += "/>";
        SCOPED_TRACE(testing::Message()
                     << plain << " plain, " << prefixed << " prefixed, duplicate " << duplicateAt);
        for (const Separator &s : kSeparators) {
          ParseResult r = parseWhole(doc, true, s.sep, {});
          if (duplicateAt < 0) {
            EXPECT_TRUE(r.ok) << r;
          } else {
            ASSERT_FALSE(r.ok);
            EXPECT_EQ(r.error, XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE) << r;
            EXPECT_EQ(r.byteIndex, (XML_Index)doc.rfind(" q:b") + 1) << r;
          }
        }
      }
    }
  }
}

// A name that is no QName, or whose prefix is not declared, after any
// number of prefixed names is found at its place.
TEST(NsAttributesUnique, BadNamesAfterManyPrefixedOnes) {
  for (size_t prefixed : {0, 1, 31, 32, 33, 40}) {
    for (const char *bad : {" a:=\"1\"", " :a=\"1\"", " a:b:c=\"1\"", " z:a=\"1\""}) {
      std::string doc = "<r xmlns:p=\"u\" b=\"1\"";
      for (size_t i = 0; i < prefixed; i++) doc += " p:b" + std::to_string(i) + "=\"1\"";
      size_t at = doc.size() + 1;
      doc += bad;
      doc += " c=\"2\"/>";
      SCOPED_TRACE(testing::Message() << prefixed << " prefixed, then" << bad);
      ParseResult r = parseWhole(doc, true, '|', {});
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error, bad[1] == 'z' ? XML_ERROR_UNBOUND_PREFIX : XML_ERROR_NOT_QNAME) << r;
      EXPECT_EQ(r.byteIndex, (XML_Index)at) << r;
    }
  }
}

// XML 1.0 §3.1 WFC Unique Att Spec holds for declarations as for any
// attribute.
TEST(NsDuplicateDeclaration, IsADuplicateAttribute) {
  for (bool ns : {true, false}) {
    ParseResult r = parseWhole("<a xmlns:p=\"u\" xmlns:p=\"v\"/>", ns, '|', {});
    ASSERT_FALSE(r.ok) << r;
    EXPECT_EQ(r.error, XML_ERROR_DUPLICATE_ATTRIBUTE) << r;
    EXPECT_EQ(r.column, 16u) << r;
  }
}

// The namespace name is the attribute's normalized value, references
// replaced (Namespaces §3).
TEST(NsDeclarationValue, ReferencesAreReplaced) {
  ParseResult r = parseWhole("<p:a xmlns:p=\"urn:&amp;&#x41;\"/>", true, '|', {});
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> want = {"ns-start p \"urn:&A\"", "start urn:&A|a", "end urn:&A|a",
                                   "ns-end p"};
  EXPECT_EQ(r.events, want) << r;
}

// Many bindings on one element, each used by an attribute of a child.
TEST(NsManyBindings, EachPrefixKeepsItsOwnName) {
  constexpr int kCount = 300;
  std::string doc = "<r";
  for (int i = 0; i < kCount; ++i)
    doc += " xmlns:p" + std::to_string(i) + "=\"urn:" + std::to_string(i) + "\"";
  doc += "><c";
  for (int i = kCount - 1; i >= 0; --i)
    doc += " p" + std::to_string(i) + ":x=\"" + std::to_string(i) + "\"";
  doc += "/></r>";
  ParseResult r = parseWhole(doc, true, '|', {});
  ASSERT_TRUE(r.ok) << r.dump().substr(0, 2000);
  std::vector<std::string> want;
  for (int i = 0; i < kCount; ++i)
    want.push_back("ns-start p" + std::to_string(i) + " \"urn:" + std::to_string(i) + "\"");
  want.push_back("start r");
  std::string child = "start c";
  for (int i = kCount - 1; i >= 0; --i)
    child += " urn:" + std::to_string(i) + "|x=\"" + std::to_string(i) + "\"";
  want.push_back(child);
  want.push_back("end c");
  want.push_back("end r");
  for (int i = kCount - 1; i >= 0; --i) want.push_back("ns-end p" + std::to_string(i));
  EXPECT_EQ(r.events, want);
}

// A prefix redeclared at every level of a deep tree: each end restores the
// binding of the level above.
TEST(NsDeepRedeclaration, EachEndRestoresTheOuterBinding) {
  constexpr int kDepth = 400;
  std::string doc;
  for (int i = 0; i < kDepth; ++i) doc += "<p:e xmlns:p=\"urn:" + std::to_string(i) + "\">";
  for (int i = 0; i < kDepth; ++i) doc += "<p:t/></p:e>";
  ParseResult r = parseWhole(doc, true, '|', {});
  ASSERT_TRUE(r.ok) << r.dump().substr(0, 2000);
  std::vector<std::string> want;
  for (int i = 0; i < kDepth; ++i) {
    want.push_back("ns-start p \"urn:" + std::to_string(i) + "\"");
    want.push_back("start urn:" + std::to_string(i) + "|e");
  }
  for (int i = kDepth - 1; i >= 0; --i) {
    std::string u = "urn:" + std::to_string(i);
    want.push_back("start " + u + "|t");
    want.push_back("end " + u + "|t");
    want.push_back("end " + u + "|e");
    want.push_back("ns-end p");
  }
  EXPECT_EQ(r.events, want);
}

// An external entity that uses a prefix bound nowhere fails inside its own
// parser.
TEST(NsExternalEntity, UndeclaredPrefixInsideTheEntity) {
  Entities ents = {{"e.xml", "<q:c/>"}};
  ParseResult r = parseWhole("<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a xmlns:p=\"u\">&e;</a>",
                             true, '|', ents);
  ASSERT_FALSE(r.ok) << r;
  EXPECT_EQ(r.error, XML_ERROR_EXTERNAL_ENTITY_HANDLING) << r;
  std::string want = "entity-error " + std::to_string(XML_ERROR_UNBOUND_PREFIX) + " at 1:2";
  EXPECT_NE(std::find(r.events.begin(), r.events.end(), want), r.events.end()) << r;
}

}  // namespace
}  // namespace virel_test
