// General entities: the well-formedness constraints on references (XML 1.0
// §3.1, §4.1, §4.3.2), what a processor that does not read every
// declaration must skip (§5.1), the events that expansion gives and where
// they are reported, references passed to a default handler, and attribute
// defaults and normalization (§3.3.2, §3.3.3). Every document is also fed
// split at each byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity_harness.h"

namespace virel_test {
namespace {

const std::vector<RejectedDoc> &malformedReferences() {
  static const std::vector<RejectedDoc> cases = {
      // WFC Entity Declared (§4.1) holds without a DTD, with only an internal
      // subset free of parameter-entity references, and with standalone="yes".
      {"undeclared_without_dtd_in_attribute", "<a x=\"1&e;\"/>", XML_ERROR_UNDEFINED_ENTITY, 1, 8},
      {"undeclared_with_internal_subset", "<!DOCTYPE a [<!ENTITY f \"\">]><a>\n &e;</a>",
       XML_ERROR_UNDEFINED_ENTITY, 2, 2},
      {"undeclared_with_internal_subset_in_attribute",
       "<!DOCTYPE a [<!ENTITY f \"\">]><a v=\"&e;\"/>", XML_ERROR_UNDEFINED_ENTITY, 1, 36},
      {"undeclared_in_replacement_text", "<!DOCTYPE a [<!ENTITY x \"1&u;2\">]><a>&x;</a>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 38},
      {"undeclared_in_replacement_text_in_attribute",
       "<!DOCTYPE a [<!ENTITY x \"1&u;2\">]><a v=\"&x;\"/>", XML_ERROR_UNDEFINED_ENTITY, 1, 41},
      {"undeclared_standalone_with_external_subset",
       "<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE a SYSTEM \"a.dtd\"><a>&e;</a>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 69},
      {"undeclared_standalone_with_pe_reference",
       "<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE a [<!ENTITY % p \"\"> %p;]><a>&e;</a>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 77},
      // With standalone="yes" the declaration must not be inside a parameter
      // entity either.
      {"standalone_entity_declared_in_pe",
       "<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE a [<!ENTITY % p \"<!ENTITY e "
       "'x'>\">%p;]><a>&e;</a>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 91},

      // WFC Parsed Entity.
      {"unparsed_in_attribute", "<!DOCTYPE a [<!ENTITY u SYSTEM \"u\" NDATA n>]><a v=\"&u;\"/>",
       XML_ERROR_UNPARSED_ENTITY_REF, 1, 52, XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE},
      {"unparsed_through_internal_entity",
       "<!DOCTYPE a [<!ENTITY u SYSTEM \"u\" NDATA n><!ENTITY i \"x&u;\">]><a>&i;</a>",
       XML_ERROR_UNPARSED_ENTITY_REF, 1, 67},

      // WFC No Recursion; the error is at the reference in the document.
      {"recursion_direct", "<!DOCTYPE a [<!ENTITY e \"x&e;y\">]><a>&e;</a>",
       XML_ERROR_RECURSIVE_ENTITY, 1, 38},
      {"recursion_through_two",
       "<!DOCTYPE a [<!ENTITY e \"&f;\"><!ENTITY f \"1&g;\"><!ENTITY g \"&e;2\">]>\n<a>t&f;</a>",
       XML_ERROR_RECURSIVE_ENTITY, 2, 5},
      {"recursion_inside_element", "<!DOCTYPE a [<!ENTITY e \"<b>&e;</b>\">]><a>&e;</a>",
       XML_ERROR_RECURSIVE_ENTITY, 1, 43},
      {"recursion_in_attribute_through_two",
       "<!DOCTYPE a [<!ENTITY e \"&f;\"><!ENTITY f \"&e;\">]><a v=\"x&e;\"/>",
       XML_ERROR_RECURSIVE_ENTITY, 1, 57},

      // WFC No External Entity References (§3.1).
      {"external_in_attribute", "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.xml\">]><a w=\"\" v=\"&x;\"/>",
       XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE, 1, 53},
      {"external_in_attribute_through_internal",
       "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.xml\"><!ENTITY i \"&x;\">]><a v=\"&i;\"/>",
       XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE, 1, 65},
      // The first declaration binds (§4.2): e stays external.
      {"first_declaration_external_in_attribute",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\"><!ENTITY e \"2\">]><a v=\"&e;\"/>",
       XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE, 1, 63},

      // WFC No < in Attribute Values: &#60; in an entity value is a literal "<"
      // in the replacement text.
      {"lt_through_char_ref_in_entity", "<!DOCTYPE a [<!ENTITY l \"&#60;\">]><a v=\"&l;\"/>",
       XML_ERROR_LT_IN_ENTITY_ATTRIBUTE, 1, 41},
      {"lt_through_two_entities",
       "<!DOCTYPE a [<!ENTITY l \"a<b\"><!ENTITY m \"&l;\">]><a v=\"&m;\"/>",
       XML_ERROR_LT_IN_ENTITY_ATTRIBUTE, 1, 56},

      // Replacement text that is not well-formed content (§4.3.2): the error
      // is at the reference.
      {"start_tag_ended_outside", "<!DOCTYPE a [<!ENTITY b \"<x>\">]><a>&b;</x></a>",
       XML_ERROR_ENTITY_NOT_BALANCED, 1, 36},
      {"end_tag_of_outer_element", "<!DOCTYPE a [<!ENTITY e \"</a>\">]><a>&e;",
       XML_ERROR_ENTITY_NOT_BALANCED, 1, 37, XML_ERROR_TAG_MISMATCH},
      {"element_left_open_after_balanced_one",
       "<!DOCTYPE a [<!ENTITY e \"<b></b><c>\">]><a>&e;</c></a>", XML_ERROR_ENTITY_NOT_BALANCED, 1,
       43},
      {"element_split_over_two_entities",
       "<!DOCTYPE a [<!ENTITY s \"<b>\"><!ENTITY e \"</b>\">]><a>&s;&e;</a>",
       XML_ERROR_ENTITY_NOT_BALANCED, 1, 54},
      {"tag_cut_by_entity_end", "<!DOCTYPE a [<!ENTITY e \"<b\">]><a>&e;/></a>",
       XML_ERROR_ENTITY_NOT_BALANCED, 1, 35, XML_ERROR_UNCLOSED_TAG},
      {"comment_cut_by_entity_end", "<!DOCTYPE a [<!ENTITY e \"<!--\">]><a>&e;--></a>",
       XML_ERROR_ENTITY_NOT_BALANCED, 1, 37, XML_ERROR_UNCLOSED_COMMENT},
      {"cdata_cut_by_entity_end", "<!DOCTYPE a [<!ENTITY e \"<![CDATA[x\">]><a>&e;]]></a>",
       XML_ERROR_ENTITY_NOT_BALANCED, 1, 43, XML_ERROR_UNCLOSED_CDATA},
      {"ampersand_from_char_ref", "<!DOCTYPE a [<!ENTITY e \"&#38;\">]><a>&e;</a>",
       XML_ERROR_BAD_ENTITY_REF, 1, 38},
      {"cdata_end_from_char_ref", "<!DOCTYPE a [<!ENTITY e \"]]&#62;\">]><a>&e;</a>",
       XML_ERROR_CDATA_END_IN_TEXT, 1, 40},
      {"invalid_char_ref_in_replacement_text", "<!DOCTYPE a [<!ENTITY e \"&#38;#0;\">]><a>&e;</a>",
       XML_ERROR_INVALID_CHAR_REF, 1, 41},
      {"xml_declaration_in_replacement_text",
       "<!DOCTYPE a [<!ENTITY e \"<?xml version='1.0'?>\">]><a>&e;</a>",
       XML_ERROR_MISPLACED_XML_DECL, 1, 54, XML_ERROR_RESERVED_PI_TARGET},
      {"duplicate_attribute_in_replacement_text",
       "<!DOCTYPE a [<!ENTITY e \"<b x='1' x='2'/>\">]><a>&e;</a>", XML_ERROR_DUPLICATE_ATTRIBUTE,
       1, 49},
  };
  return cases;
}

class MalformedReferences : public ::testing::TestWithParam<RejectedDoc> {};

TEST_P(MalformedReferences, FailAtTheReference) {
  expectRejected(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedReferences, ::testing::ValuesIn(malformedReferences()),
                         caseName<RejectedDoc>);

const std::vector<AcceptedDoc> &acceptedReferences() {
  static const std::vector<AcceptedDoc> cases = {
      // Where WFC Entity Declared does not hold, an undeclared entity is
      // skipped (§4.1, §4.4.3).
      {"undeclared_with_external_subset",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a>x&u;y</a>",
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "doctype-end", "start a", "text \"xy\"",
        "end a"}},
      {"undeclared_with_external_subset_standalone_no",
       "<?xml version=\"1.0\" standalone=\"no\"?><!DOCTYPE a PUBLIC \"-//A\" "
       "\"a.dtd\"><a>x&u;y</a>",
       {"doctype a sys=\"a.dtd\" pub=\"-//A\" subset=0", "doctype-end", "start a", "text \"xy\"",
        "end a"}},
      {"undeclared_with_pe_reference_in_internal_subset",
       "<!DOCTYPE a [<!ENTITY % p \"\"> %p;]><a>x&u;y</a>",
       {"doctype a sys=- pub=- subset=1", "entity %p value=\"\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "text \"xy\"", "end a"}},
      {"predefined_need_no_declaration",
       "<?xml version=\"1.0\" standalone=\"yes\"?><a v=\"&lt;&gt;&amp;&apos;&quot;\">"
       "&lt;&gt;&amp;&apos;&quot;</a>",
       {"start a v=\"<>&'\\\"\"", "text \"<>&'\\\"\"", "end a"}},
      // An external parsed entity that nobody reads is skipped in content
      // (§4.4.3); an unparsed entity may be named by an ENTITY attribute.
      {"external_entity_in_content_not_read",
       "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.xml\">]><a>1&x;2</a>",
       {"doctype a sys=- pub=- subset=1", "entity x value=- base=- sys=\"x.xml\" pub=- ndata=-",
        "doctype-end", "start a", "text \"12\"", "end a"}},
      {"unparsed_entity_named_by_attribute",
       "<!DOCTYPE a [<!NOTATION n SYSTEM \"n\"><!ENTITY u SYSTEM \"u\" NDATA n>"
       "<!ATTLIST a v ENTITY #IMPLIED>]><a v=\"u\"/>",
       {"doctype a sys=- pub=- subset=1", "notation n base=- sys=\"n\" pub=-",
        "entity u value=- base=- sys=\"u\" pub=- ndata=\"n\"", "doctype-end", "start a v=\"u\"",
        "end a"}},
      // Using an entity twice, or two entities that use the same one, is
      // no recursion.
      {"repeated_use_is_not_recursion",
       "<!DOCTYPE a [<!ENTITY x \"X\"><!ENTITY y \"&x;&x;\"><!ENTITY z \"&y;&y;\">]>"
       "<a v=\"&z;&y;\">&z;&y;</a>",
       {"doctype a sys=- pub=- subset=1", "entity x value=\"X\" base=- sys=- pub=- ndata=-",
        "entity y value=\"&x;&x;\" base=- sys=- pub=- ndata=-",
        "entity z value=\"&y;&y;\" base=- sys=- pub=- ndata=-", "doctype-end",
        "start a v=\"XXXXXX\"", "text \"XXXXXX\"", "end a"}},
      // &#38;lt; leaves the reference &lt; in the replacement text, which is
      // fine in an attribute value.
      {"escaped_lt_in_attribute_through_entity",
       "<!DOCTYPE a [<!ENTITY l \"&#38;lt;\">]><a v=\"&l;\">&l;</a>",
       {"doctype a sys=- pub=- subset=1", "entity l value=\"&lt;\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a v=\"<\"", "text \"<\"", "end a"}},
      {"markup_of_every_kind_from_entity",
       "<!DOCTYPE a [<!ENTITY m \"<b x='&#49;'>in<![CDATA[<c>]]></b>&#38;#60;<!--k--><?p q?>\">]>"
       "<a>&m;</a>",
       {"doctype a sys=- pub=- subset=1",
        "entity m value=\"<b x='1'>in<![CDATA[<c>]]></b>&#60;<!--k--><?p q?>\" base=- sys=- "
        "pub=- ndata=-",
        "doctype-end", "start a", "start b x=\"1\"", "text \"in\"", "cdata-start", "text \"<c>\"",
        "cdata-end", "end b", "text \"<\"", "comment \"k\"", "pi p \"q\"", "end a"}},
      {"elements_from_nested_entities",
       "<!DOCTYPE a [<!ENTITY i \"<i/>\"><!ENTITY o \"<o>&i;t&i;</o>\">]><a>&o;&i;</a>",
       {"doctype a sys=- pub=- subset=1", "entity i value=\"<i/>\" base=- sys=- pub=- ndata=-",
        "entity o value=\"<o>&i;t&i;</o>\" base=- sys=- pub=- ndata=-", "doctype-end", "start a",
        "start o", "start i", "end i", "text \"t\"", "start i", "end i", "end o", "start i",
        "end i", "end a"}},
      // Line ends from character references stay in content; in an
      // attribute value each white space character becomes a space (§3.3.3).
      {"line_end_char_refs_in_entity",
       "<!DOCTYPE a [<!ENTITY n \"a&#13;&#10;b\">]><a v=\"&n;\">&n;</a>",
       {"doctype a sys=- pub=- subset=1", "entity n value=\"a\\r\\nb\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a v=\"a  b\"", "text \"a\\r\\nb\"", "end a"}},
      // The first declaration binds (§4.2), also against a later external one.
      {"first_declaration_internal_then_external",
       "<!DOCTYPE a [<!ENTITY e \"1\"><!ENTITY e SYSTEM \"e.xml\">]><a v=\"&e;\">&e;</a>",
       {"doctype a sys=- pub=- subset=1", "entity e value=\"1\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a v=\"1\"", "text \"1\"", "end a"}},
  };
  return cases;
}

class References : public ::testing::TestWithParam<AcceptedDoc> {};

TEST_P(References, ExpandAsDeclared) {
  expectAccepted(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, References, ::testing::ValuesIn(acceptedReferences()),
                         caseName<AcceptedDoc>);

// §4.6: lt, gt, amp, apos and quot may be declared, as character
// references; they keep their meaning.
TEST(PredefinedEntities, RedeclaredKeepTheirMeaning) {
  const std::string doc =
      "<!DOCTYPE a [<!ENTITY lt \"&#38;#60;\"><!ENTITY gt \"&#62;\"><!ENTITY amp \"&#38;#38;\">"
      "<!ENTITY apos \"&#39;\"><!ENTITY quot \"&#34;\">]>"
      "<a v=\"&lt;&gt;&amp;&apos;&quot;\">&lt;&gt;&amp;&apos;&quot;</a>";
  ParseResult r = feedWhole(doc);
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> want = {"start a v=\"<>&'\\\"\"", "text \"<>&'\\\"\"", "end a"};
  EXPECT_EQ(contentEvents(r), want) << r;
  expectSameForEverySplit(doc, r);
}

// ---- §5.1: declarations after a parameter entity that is not read ----------

// b is declared before the unread %x;, e and the default of d after it: a
// non-validating processor must not process those, so &e; is skipped as
// undeclared (not an error) and d gets no default.
const char kAfterUnreadPe[] =
    "<!DOCTYPE a [<!ENTITY b \"B\"><!ENTITY e0 \"first\"><!ENTITY % x SYSTEM \"x.ent\">"
    "<!ELEMENT a ANY> %x; <!ENTITY e \"E\"><!ENTITY e0 \"second\"><!ATTLIST a d CDATA \"D\">]>"
    "<a>&b;&e;&e0;</a>";

void expectLaterDeclarationsSkipped(const RecorderSetup &setup) {
  ParseResult r = feedWhole(kAfterUnreadPe, {}, setup);
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> want = {"start a", "text \"Bfirst\"", "end a"};
  EXPECT_EQ(contentEvents(r), want) << r;
  expectSameForEverySplit(kAfterUnreadPe, r, {}, setup);
}

TEST(UnreadParameterEntity, LaterDeclarationsAreNotProcessedByDefault) {
  expectLaterDeclarationsSkipped({});
}

TEST(UnreadParameterEntity, LaterDeclarationsAreNotProcessedWhenParsingNever) {
  expectLaterDeclarationsSkipped([](EventRecorder &r) {
    XML_SetParamEntityParsing(r.parser(), XML_PARAM_ENTITY_PARSING_NEVER);
  });
}

TEST(UnreadParameterEntity, LaterDeclarationsAreNotProcessedWithoutExternalEntityHandler) {
  expectLaterDeclarationsSkipped([](EventRecorder &r) {
    XML_SetParamEntityParsing(r.parser(), XML_PARAM_ENTITY_PARSING_ALWAYS);
  });
}

// The internal subset comes before the external one (§2.8), so an unread
// external subset does not stop its declarations.
TEST(UnreadParameterEntity, UnreadExternalSubsetLeavesTheInternalSubsetAlone) {
  const std::string doc =
      "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"E\"><!ATTLIST a d CDATA \"D\">]><a>&e;</a>";
  ParseResult r = feedWhole(doc);
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> want = {"start a d=\"D\" {specified=0}", "text \"E\"", "end a"};
  EXPECT_EQ(contentEvents(r), want) << r;
  expectSameForEverySplit(doc, r);
}

// ---- Where events from replacement text are reported -----------------------

// Every event from the replacement text, at any depth of nesting, has the
// position of the reference in the document.
TEST(EntityPositions, EventsFromReplacementTextAreAtTheReference) {
  const std::string doc =
      "<!DOCTYPE a [<!ENTITY i \"<i/>in\"><!ENTITY m \"<b x='1'>t</b>&i;u\">]>\n<a>x&m;y</a>";
  RecordOptions o;
  o.positions = true;
  o.joinText = false;
  ParseResult r = feedWhole(doc, o);
  ASSERT_TRUE(r.ok) << r;
  const std::string at = " @2:5:" + std::to_string(doc.find("&m;")) + "+";
  std::vector<std::string> fromEntity;
  bool inside = false;
  for (const std::string &e : r.events) {
    if (e.rfind("start b", 0) == 0) inside = true;
    if (e.rfind("text \"y\"", 0) == 0) inside = false;
    if (!inside) continue;
    fromEntity.push_back(e.substr(0, e.rfind(" @")));
    EXPECT_NE(e.find(at), std::string::npos) << e << " (want" << at << ")";
  }
  std::vector<std::string> want = {"start b x=\"1\"", "text \"t\"",  "end b",     "start i",
                                   "end i",           "text \"in\"", "text \"u\""};
  EXPECT_EQ(fromEntity, want) << r;
  expectSameForEverySplit(doc, r, o);
}

// ---- With a default handler --------------------------------------------------

// References to internal entities in content reach the default handler as
// written and are not expanded, so that a copy of the document stays exact;
// attribute values are still expanded.
TEST(DefaultHandler, ReceivesInternalEntityReferencesUnexpanded) {
  const std::string doc =
      "<!DOCTYPE a [<!ENTITY e \"E\"><!ENTITY m \"<b/>&e;\">]><a v=\"&e;\">1&e;&m;&#65;2</a>";
  RecordOptions o;
  o.defaultHandler = true;
  ParseResult r = feedWhole(doc, o);
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> want = {"start a v=\"E\"", "text \"1\"", "default \"&e;&m;\"",
                                   "text \"A2\"", "end a"};
  EXPECT_EQ(contentEvents(r), want) << r;
  expectSameForEverySplit(doc, r, o);
}

// ---- Attribute defaults and normalization ------------------------------------

const std::vector<AcceptedDoc> &attributeCases() {
  static const std::vector<AcceptedDoc> cases = {
      // Defaults follow the specified attributes, in declaration order.
      {"defaults_after_specified",
       "<!DOCTYPE a [<!ATTLIST a x CDATA \"X\" y CDATA \"Y\" z CDATA #IMPLIED w CDATA 'W'>]>"
       "<a z=\"1\" y=\"2\"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end",
        "start a z=\"1\" y=\"2\" x=\"X\" w=\"W\" {specified=4}", "end a"}},
      {"specified_empty_value_is_not_defaulted",
       "<!DOCTYPE a [<!ATTLIST a x CDATA \"X\">]><a x=\"\"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a x=\"\"", "end a"}},
      // Two lists for one element add up; the first definition of an
      // attribute binds (§3.3).
      {"lists_merge_and_first_definition_binds",
       "<!DOCTYPE a [<!ATTLIST a x CDATA \"1\" x CDATA \"0\"><!ATTLIST a x CDATA \"2\" y CDATA "
       "\"Y\">]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a x=\"1\" y=\"Y\" {specified=0}",
        "end a"}},
      {"defaults_per_element",
       "<!DOCTYPE a [<!ATTLIST b f CDATA #FIXED 'F'>]><a><b/><c/><b f='F'/></a>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a", "start b f=\"F\" {specified=0}",
        "end b", "start c", "end c", "start b f=\"F\"", "end b", "end a"}},
      // The index of the ID attribute, specified or defaulted.
      {"id_specified_last",
       "<!DOCTYPE a [<!ATTLIST a i ID #IMPLIED>]><a p=\"1\" q=\"2\" i=\"k\"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a p=\"1\" q=\"2\" i=\"k\" {id=4}",
        "end a"}},
      {"id_defaulted",
       "<!DOCTYPE a [<!ATTLIST a o CDATA #IMPLIED i ID \"d\">]><a o=\"1\"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end",
        "start a o=\"1\" i=\"d\" {specified=2} {id=2}", "end a"}},
      {"id_declared_for_other_element",
       "<!DOCTYPE a [<!ATTLIST b i ID #IMPLIED>]><a i=\"x\"><b i=\"y\"/><b/></a>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a i=\"x\"",
        "start b i=\"y\" {id=0}", "end b", "start b", "end b", "end a"}},

      // §3.3.3: every white space character becomes a space, a CR LF pair
      // one; for types other than CDATA, spaces are then trimmed and
      // collapsed. Characters from character references stay.
      {"cdata_value_spaces",
       "<!DOCTYPE a [<!ATTLIST a c CDATA #IMPLIED>]><a c=\"\ta\r\nb  c\n\" r=\"&#10;&#13;&#9;\"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a c=\" a b  c \" r=\"\\n\\r\\t\"",
        "end a"}},
      {"tokenized_value_trimmed_and_collapsed",
       "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED i ID #IMPLIED e (x|y) #IMPLIED "
       "r IDREFS #IMPLIED>]><a t=\"\tx\r\n\r\ny \" i=\"  k  \" e=\" y \" r=\"p  q\"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end",
        "start a t=\"x y\" i=\"k\" e=\"y\" r=\"p q\" {id=2}", "end a"}},
      {"tokenized_value_char_refs",
       "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED s NMTOKENS #IMPLIED>]>"
       "<a t=\"a&#9;&#9;b\" s=\"&#32;a&#32;&#32;b&#32;\"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a t=\"a\\t\\tb\" s=\"a b\"",
        "end a"}},
      {"tokenized_value_from_entity",
       "<!DOCTYPE a [<!ENTITY s \"  x  \"><!ATTLIST a t NMTOKENS #IMPLIED>]><a t=\"&s;y \"/>",
       {"doctype a sys=- pub=- subset=1", "entity s value=\"  x  \" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a t=\"x y\"", "end a"}},
      {"default_values_normalized",
       "<!DOCTYPE a [<!ATTLIST a t NMTOKENS \"  x   y  \" c CDATA \"\tp\nq \">]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end",
        "start a t=\"x y\" c=\" p q \" {specified=0}", "end a"}},
      // Undeclared attributes, attributes declared for another element and
      // a first declaration as CDATA are not collapsed.
      {"cdata_unless_declared_otherwise",
       "<!DOCTYPE a [<!ATTLIST b u NMTOKENS #IMPLIED><!ATTLIST a t CDATA #IMPLIED>"
       "<!ATTLIST a t NMTOKENS #IMPLIED>]><a u=\" a  b \" t=\" x  y \"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a u=\" a  b \" t=\" x  y \"",
        "end a"}},
  };
  return cases;
}

class AttributeDefaults : public ::testing::TestWithParam<AcceptedDoc> {};

TEST_P(AttributeDefaults, AreAppliedAndNormalized) {
  expectAccepted(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, AttributeDefaults, ::testing::ValuesIn(attributeCases()),
                         caseName<AcceptedDoc>);

}  // namespace
}  // namespace virel_test
