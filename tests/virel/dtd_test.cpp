// Declarations in the internal subset: element types, attribute lists,
// entities, notations, comments and processing instructions between them,
// parameter-entity references between declarations (XML 1.0 §2.8, §3.2,
// §3.3, §4.2, §4.7), and when a document is not standalone. Every document
// is also fed split at each byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "entity_harness.h"

namespace virel_test {
namespace {

// Byte strings that may hold NUL.
std::string operator""_b(const char *s, size_t n) {
  // The length is passed on so that a NUL in the text does not end it. Building the string from
  // the pointer alone would stop at the first NUL and cut the document short: for "a\0b" in
  // doctype_public_id_with_nul the parser would see nothing after the a. The compiler supplies n
  // without the literal's own closing NUL, so no stray byte is added at the end of the document.
  return std::string(s, n);
}

// ---- Accepted declarations -----------------------------------------------

const std::vector<AcceptedDoc> &acceptedDeclarations() {
  // Each row holds a case name, the document and the events expected, in order. In an event a dash
  // marks something absent while "" marks something present but empty: the entity declared as ''
  // has value="", an external one has value=-. Defaulted attributes follow the order of their
  // declarations, and {specified=0} says that none was written in the tag. A default is reported
  // after normalization by type: ' ' for the NMTOKEN attribute e loses its space and becomes "",
  // and '&lt;&#x41;&amp;"' for a CDATA attribute becomes <A&".
  static const std::vector<AcceptedDoc> cases = {
      // Element type declarations have no handler of their own: accepting
      // them is what is checked.
      {"element_empty_and_any",
       "<!DOCTYPE a [<!ELEMENT a EMPTY><!ELEMENT b ANY>]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a", "end a"}},
      {"element_mixed_forms",
       "<!DOCTYPE a [<!ELEMENT a (#PCDATA)><!ELEMENT b (#PCDATA)*>"
       "<!ELEMENT c ( #PCDATA | x | y:z )* ><!ELEMENT d (\n#PCDATA\t)>]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a", "end a"}},
      // Repeated names in Mixed and a second declaration of an element
      // type are validity errors only (§3.2, §3.2.2).
      {"element_mixed_repeated_name_and_declared_twice",
       "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b|b)*><!ELEMENT a ANY>]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a", "end a"}},
      {"element_children_forms",
       "<!DOCTYPE a [<!ELEMENT a (b)><!ELEMENT b (c?,d*,e+)><!ELEMENT c (b|(c,d*)|e)?>"
       "<!ELEMENT d ((b|c)+,(d,e)*)*><!ELEMENT e ( b , c ) ><!ELEMENT f ((b))>"
       "<!ELEMENT g (b|c|d)+><!ELEMENT h (b?)>]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a", "end a"}},
      // EMPTY and ANY inside a group are plain element names.
      {"element_keywords_as_names_in_group",
       "<!DOCTYPE a [<!ELEMENT a (EMPTY|ANY)>]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a", "end a"}},

      {"attlist_every_type",
       "<!DOCTYPE a [<!NOTATION x SYSTEM \"x\"><!ATTLIST a c CDATA #IMPLIED i ID #IMPLIED "
       "r IDREF #IMPLIED rs IDREFS #IMPLIED e ENTITY #IMPLIED es ENTITIES #IMPLIED "
       "t NMTOKEN #IMPLIED ts NMTOKENS #IMPLIED n NOTATION ( x | y ) #IMPLIED "
       "en (1|b.c| -d ) #IMPLIED>]><a/>",
       {"doctype a sys=- pub=- subset=1", "notation x base=- sys=\"x\" pub=-", "doctype-end",
        "start a", "end a"}},
      {"attlist_without_definitions",
       "<!DOCTYPE a [<!ATTLIST a><!ATTLIST a >]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a", "end a"}},
      // A missing #REQUIRED attribute is a validity error only (§3.3.2).
      {"attlist_default_kinds",
       "<!DOCTYPE a [<!ATTLIST a r CDATA #REQUIRED i CDATA #IMPLIED f CDATA #FIXED \"F\" "
       "d CDATA 'D'>]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a f=\"F\" d=\"D\" {specified=0}",
        "end a"}},
      {"attlist_enumeration_default",
       "<!DOCTYPE a [<!ATTLIST a e (x|y) 'y' n NOTATION (p) \"p\">]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a e=\"y\" n=\"p\" {specified=0}",
        "end a"}},
      // Parameter-entity references are not recognized in attribute values
      // (§4.4.1); predefined entities and character references are.
      {"attlist_default_references",
       "<!DOCTYPE a [<!ENTITY % p \"x\"><!ATTLIST a v CDATA \"%p;\" w CDATA '&lt;&#x41;&amp;\"'>]>"
       "<a/>",
       {"doctype a sys=- pub=- subset=1", "entity %p value=\"x\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a v=\"%p;\" w=\"<A&\\\"\" {specified=0}", "end a"}},
      // An empty default is a default like any other, first in the DTD's
      // text or not.
      {"attlist_empty_defaults",
       "<!DOCTYPE a [<!ATTLIST a b CDATA \"\" c CDATA \"x\"><!ATTLIST d e NMTOKEN ' ' f CDATA "
       "''>]><a><d/></a>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a b=\"\" c=\"x\" {specified=0}",
        "start d e=\"\" f=\"\" {specified=0}", "end d", "end a"}},
      {"attlist_for_undeclared_element_and_other_element",
       "<!DOCTYPE a [<!ATTLIST b v CDATA 'bv'>]><a><b/></a>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a",
        "start b v=\"bv\" {specified=0}", "end b", "end a"}},

      // Character references are replaced in the entity value at once;
      // general entity references are kept for the place of use (§4.5).
      {"entity_value_references",
       "<!DOCTYPE a [<!ENTITY e \"&#60;&#x3E;&#38;amp;a&f;b&lt;\"><!ENTITY f \"F\">]><a/>",
       {"doctype a sys=- pub=- subset=1",
        "entity e value=\"<>&amp;a&f;b&lt;\" base=- sys=- pub=- ndata=-",
        "entity f value=\"F\" base=- sys=- pub=- ndata=-", "doctype-end", "start a", "end a"}},
      // Literal line ends are normalized on input (§2.11); a CR from a
      // character reference stays.
      {"entity_value_line_ends",
       "<!DOCTYPE a [<!ENTITY e \"1\r\n2\r3\n4&#13;5&#xA;6\">]><a/>",
       {"doctype a sys=- pub=- subset=1",
        "entity e value=\"1\\n2\\n3\\n4\\r5\\n6\" base=- sys=- pub=- ndata=-", "doctype-end",
        "start a", "end a"}},
      {"entity_value_quotes",
       "<!DOCTYPE a [<!ENTITY d \"it's\"><!ENTITY s 'say \"x\"'><!ENTITY n ''>]><a/>",
       {"doctype a sys=- pub=- subset=1", "entity d value=\"it's\" base=- sys=- pub=- ndata=-",
        "entity s value=\"say \\\"x\\\"\" base=- sys=- pub=- ndata=-",
        "entity n value=\"\" base=- sys=- pub=- ndata=-", "doctype-end", "start a", "end a"}},
      // Only entities that are referenced need be well-formed (§4.3.2).
      {"entity_value_not_content_but_unused",
       "<!DOCTYPE a [<!ENTITY e \"</a><b\"><!ENTITY f \"&#38;\">]><a/>",
       {"doctype a sys=- pub=- subset=1", "entity e value=\"</a><b\" base=- sys=- pub=- ndata=-",
        "entity f value=\"&\" base=- sys=- pub=- ndata=-", "doctype-end", "start a", "end a"}},
      {"entity_external_forms",
       "<!DOCTYPE a [<!ENTITY s SYSTEM \"s.xml\"><!ENTITY p PUBLIC '-//P//EN' \"p.xml\">"
       "<!ENTITY u SYSTEM 'u.bin' NDATA gif><!ENTITY v PUBLIC \"-//V\" 'v.bin' NDATA gif >]><a/>",
       {"doctype a sys=- pub=- subset=1", "entity s value=- base=- sys=\"s.xml\" pub=- ndata=-",
        "entity p value=- base=- sys=\"p.xml\" pub=\"-//P//EN\" ndata=-",
        "entity u value=- base=- sys=\"u.bin\" pub=- ndata=\"gif\"",
        "entity v value=- base=- sys=\"v.bin\" pub=\"-//V\" ndata=\"gif\"", "doctype-end",
        "start a", "end a"}},
      // Parameter and general entities have separate names (§4.2).
      {"parameter_entities_internal_and_external",
       "<!DOCTYPE a [<!ENTITY % e \"pe\"><!ENTITY e \"ge\"><!ENTITY % x SYSTEM \"x.ent\">"
       "<!ENTITY % y PUBLIC \"-//Y\" \"y.ent\">]><a>&e;</a>",
       {"doctype a sys=- pub=- subset=1", "entity %e value=\"pe\" base=- sys=- pub=- ndata=-",
        "entity e value=\"ge\" base=- sys=- pub=- ndata=-",
        "entity %x value=- base=- sys=\"x.ent\" pub=- ndata=-",
        "entity %y value=- base=- sys=\"y.ent\" pub=\"-//Y\" ndata=-", "doctype-end", "start a",
        "text \"ge\"", "end a"}},
      // A system literal is any text but its quote; nothing in it is a
      // reference.
      {"system_literal_any_characters",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"%p;&x;#f'<\"><!NOTATION n SYSTEM '\"'>]><a/>",
       {"doctype a sys=- pub=- subset=1",
        "entity e value=- base=- sys=\"%p;&x;#f'<\" pub=- ndata=-",
        "notation n base=- sys=\"\\\"\" pub=-", "doctype-end", "start a", "end a"}},

      {"notation_forms",
       "<!DOCTYPE a [<!NOTATION s SYSTEM \"s\"><!NOTATION p PUBLIC \"-//P\"><!NOTATION b PUBLIC "
       "'-//B' 'b' ><!NOTATION e SYSTEM ''>]><a/>",
       {"doctype a sys=- pub=- subset=1", "notation s base=- sys=\"s\" pub=-",
        "notation p base=- sys=- pub=\"-//P\"", "notation b base=- sys=\"b\" pub=\"-//B\"",
        "notation e base=- sys=\"\" pub=-", "doctype-end", "start a", "end a"}},
      // [13] PubidChar: letters, digits, space and -'()+,./:=?;!*#@$_%
      {"public_id_characters",
       "<!DOCTYPE a PUBLIC \"-//A B//x'()+,./:=?;!*#@$_%09Zz\" 's'><a/>",
       {"doctype a sys=\"s\" pub=\"-//A B//x'()+,./:=?;!*#@$_%09Zz\" subset=0", "doctype-end",
        "start a", "end a"}},
      {"public_id_characters_in_single_quotes",
       "<!DOCTYPE a [<!NOTATION n PUBLIC '-:;()'><!ENTITY e PUBLIC \"x'y\" 'e'>]><a/>",
       {"doctype a sys=- pub=- subset=1", "notation n base=- sys=- pub=\"-:;()\"",
        "entity e value=- base=- sys=\"e\" pub=\"x'y\" ndata=-", "doctype-end", "start a",
        "end a"}},

      // Nothing is recognized in comments and processing instructions.
      {"comments_and_pis_between_declarations",
       "<!DOCTYPE a [\n<!-- %p; &e; -->\n<?t %p; <x>?>\n<!ELEMENT a ANY><!--b--><?u?>\n]><a/>",
       {"doctype a sys=- pub=- subset=1", "comment \" %p; &e; \"", "pi t \"%p; <x>\"",
        "comment \"b\"", "pi u \"\"", "doctype-end", "start a", "end a"}},
      {"doctype_with_both_subsets",
       "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"x\">]><a/>",
       {"doctype a sys=\"a.dtd\" pub=- subset=1", "entity e value=\"x\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "end a"}},
  };
  // Several rows pin down what a parser that does not validate lets pass. NDATA gif is accepted
  // although no notation gif is declared, and the type NOTATION ( x | y ) is accepted although
  // just x is. A default for an element that has no ELEMENT declaration still applies to it. The
  // external subset a.dtd yields no events beyond its name in the doctype event. The table is a
  // local static, built on the first call, so the reference returned stays valid until the program
  // ends.
  return cases;
}

// The fixture adds nothing of its own. It exists so that the table gets a suite name of its own
// and the test body can reach its row through GetParam().
class Declarations : public ::testing::TestWithParam<AcceptedDoc> {};

// Runs once per row, so a failing document is reported by itself and the other rows still run. The
// expected events are the complete list, which means that an extra event counts as much as a
// missing one: a declaration without an event, such as ELEMENT, has to leave no trace between
// "doctype-end" and its neighbours.
TEST_P(Declarations, AreAcceptedWithTheirEvents) {
  expectAccepted(GetParam());
}

// The rows are copied out of the table when gtest registers the tests. The last argument turns a
// row into the final part of the test's name, in the form
// Table/Declarations.AreAcceptedWithTheirEvents/element_empty_and_any. gtest accepts just letters,
// digits and underscores there and wants the names within one instantiation to differ, so a new
// row needs a fresh name of that shape.
INSTANTIATE_TEST_SUITE_P(Table, Declarations, ::testing::ValuesIn(acceptedDeclarations()),
                         caseName<AcceptedDoc>);

// ---- Malformed declarations ----------------------------------------------

const std::vector<RejectedDoc> &malformedDeclarations() {
  // A row gives name, document, error code, line and column, and sometimes a second code. Lines
  // and columns count from 1, so 0, 0 is no real position. In mixed_names_without_star 36
  // characters precede the '>', which makes it column 37. The position falls where the text can no
  // longer be continued correctly. For "(#PCDATA|b) *" that is the space at 37, since ")*" must
  // stand together, while for "(b) *" it is the star at 30, since a plain ")" may be followed by a
  // space.
  static const std::vector<RejectedDoc> cases = {
      // ---- Element type declarations (§3.2, [45] to [51]) ----
      // Mixed content with names must end in ")*" [51].
      {"mixed_names_without_star", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 37},
      {"mixed_names_with_plus", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b)+>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 37},
      {"mixed_star_after_space", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b) *>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 37, XML_ERROR_BAD_ELEMENT_DECL},
      {"mixed_pcdata_only_question", "<!DOCTYPE a [<!ELEMENT a (#PCDATA)?>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 35, XML_ERROR_BAD_ELEMENT_DECL},
      {"mixed_pcdata_not_first", "<!DOCTYPE a [<!ELEMENT a (b|#PCDATA)*>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 29},
      {"mixed_with_comma", "<!DOCTYPE a [<!ELEMENT a (#PCDATA,b)*>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 34},
      {"mixed_with_nested_group", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|(b))*>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 35},
      {"mixed_name_with_occurrence", "<!DOCTYPE a [<!ELEMENT a (#PCDATA|b?)*>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 36},
      {"pcdata_lower_case", "<!DOCTYPE a [<!ELEMENT a (#pcdata)>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 0, 0, XML_ERROR_BAD_ELEMENT_DECL},
      // One group either chooses or sequences [49] [50].
      {"choice_then_comma", "<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>", XML_ERROR_BAD_CONTENT_MODEL,
       1, 30},
      {"sequence_then_bar", "<!DOCTYPE a [<!ELEMENT a (b,c|d)>]><a/>", XML_ERROR_BAD_CONTENT_MODEL,
       1, 30},
      {"nested_group_mixes", "<!DOCTYPE a [<!ELEMENT a (b,(c|d,e))>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 33},
      {"empty_group", "<!DOCTYPE a [<!ELEMENT a ()>]><a/>", XML_ERROR_BAD_CONTENT_MODEL, 1, 27},
      {"trailing_bar", "<!DOCTYPE a [<!ELEMENT a (b|)>]><a/>", XML_ERROR_BAD_CONTENT_MODEL, 1, 29},
      {"leading_comma", "<!DOCTYPE a [<!ELEMENT a (,b)>]><a/>", XML_ERROR_BAD_CONTENT_MODEL, 1, 27},
      {"names_without_separator", "<!DOCTYPE a [<!ELEMENT a (b c)>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 29},
      {"occurrence_after_space", "<!DOCTYPE a [<!ELEMENT a (b *)>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 29},
      {"group_occurrence_after_space", "<!DOCTYPE a [<!ELEMENT a (b) *>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 30, XML_ERROR_BAD_ELEMENT_DECL},
      {"two_occurrence_markers", "<!DOCTYPE a [<!ELEMENT a (b)**>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 30, XML_ERROR_BAD_ELEMENT_DECL},
      {"group_unclosed", "<!DOCTYPE a [<!ELEMENT a (b>]><a/>", XML_ERROR_BAD_CONTENT_MODEL, 1, 28},
      {"nested_group_unclosed", "<!DOCTYPE a [<!ELEMENT a ((b,c)>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 32},
      {"name_in_model_bad", "<!DOCTYPE a [<!ELEMENT a (1b)>]><a/>", XML_ERROR_BAD_CONTENT_MODEL, 1,
       27, XML_ERROR_NAME_EXPECTED},
      {"keyword_lower_case", "<!DOCTYPE a [<!ELEMENT a empty>]><a/>", XML_ERROR_BAD_ELEMENT_DECL, 1,
       26, XML_ERROR_BAD_CONTENT_MODEL},
      {"content_spec_missing", "<!DOCTYPE a [<!ELEMENT a>]><a/>", XML_ERROR_BAD_ELEMENT_DECL, 1,
       25},
      {"content_spec_missing_after_space", "<!DOCTYPE a [<!ELEMENT a >]><a/>",
       XML_ERROR_BAD_ELEMENT_DECL, 1, 26},
      {"element_name_missing_space", "<!DOCTYPE a [<!ELEMENT a(b)>]><a/>",
       XML_ERROR_BAD_ELEMENT_DECL, 1, 25},
      {"element_name_bad", "<!DOCTYPE a [<!ELEMENT 1a ANY>]><a/>", XML_ERROR_BAD_ELEMENT_DECL, 1,
       24, XML_ERROR_NAME_EXPECTED},
      {"junk_after_content_spec", "<!DOCTYPE a [<!ELEMENT a ANY x>]><a/>",
       XML_ERROR_BAD_ELEMENT_DECL, 1, 30},
      {"junk_after_group", "<!DOCTYPE a [<!ELEMENT a (b),>]><a/>", XML_ERROR_BAD_ELEMENT_DECL, 1,
       29, XML_ERROR_BAD_CONTENT_MODEL},

      // ---- Attribute-list declarations (§3.3, [52] to [60]) ----
      {"default_missing", "<!DOCTYPE a [<!ATTLIST a x CDATA>]><a/>", XML_ERROR_BAD_ATTLIST_DECL, 1,
       33},
      {"fixed_without_value", "<!DOCTYPE a [<!ATTLIST a x CDATA #FIXED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 40},
      {"fixed_without_space", "<!DOCTYPE a [<!ATTLIST a x CDATA #FIXED\"v\">]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 40},
      {"default_keyword_unknown", "<!DOCTYPE a [<!ATTLIST a x CDATA #DEFAULT>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 34},
      {"default_keyword_lower_case", "<!DOCTYPE a [<!ATTLIST a x CDATA #implied>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 34},
      {"type_lower_case", "<!DOCTYPE a [<!ATTLIST a x cdata #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 28},
      {"type_missing", "<!DOCTYPE a [<!ATTLIST a x #IMPLIED>]><a/>", XML_ERROR_BAD_ATTLIST_DECL, 1,
       28},
      {"enumeration_empty", "<!DOCTYPE a [<!ATTLIST a x () #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 29},
      {"enumeration_trailing_bar", "<!DOCTYPE a [<!ATTLIST a x (y|) #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 31},
      {"enumeration_without_bar", "<!DOCTYPE a [<!ATTLIST a x (y z) #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 31},
      {"enumeration_with_comma", "<!DOCTYPE a [<!ATTLIST a x (y,z) #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 30},
      {"enumeration_bad_token", "<!DOCTYPE a [<!ATTLIST a x (y|=) #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 31},
      {"enumeration_unclosed", "<!DOCTYPE a [<!ATTLIST a x (y|z #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 33},
      {"enumeration_default_without_space", "<!DOCTYPE a [<!ATTLIST a x (y)\"y\">]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 31},
      {"notation_without_group", "<!DOCTYPE a [<!ATTLIST a x NOTATION n #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 37},
      {"notation_without_space", "<!DOCTYPE a [<!ATTLIST a x NOTATION(n) #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 36},
      // NOTATION lists Names [58]; an enumeration lists Nmtokens [59].
      {"notation_token_not_a_name", "<!DOCTYPE a [<!ATTLIST a x NOTATION (1n) #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 38, XML_ERROR_NAME_EXPECTED},
      {"definitions_without_space", "<!DOCTYPE a [<!ATTLIST a x CDATA \"d\"y CDATA #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 37},
      {"default_without_space", "<!DOCTYPE a [<!ATTLIST a x CDATA\"d\">]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 33},
      {"default_unquoted", "<!DOCTYPE a [<!ATTLIST a x CDATA d>]><a/>", XML_ERROR_BAD_ATTLIST_DECL,
       1, 34},
      {"attribute_name_bad", "<!DOCTYPE a [<!ATTLIST a 1x CDATA #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 26, XML_ERROR_NAME_EXPECTED},
      {"element_name_missing", "<!DOCTYPE a [<!ATTLIST >]><a/>", XML_ERROR_BAD_ATTLIST_DECL, 1, 24,
       XML_ERROR_NAME_EXPECTED},

      // ---- Default values must be well-formed (§3.1 WFCs, §4.1) ----
      {"default_with_lt", "<!DOCTYPE a [<!ATTLIST a x CDATA \"a<b\">]><a/>",
       XML_ERROR_BAD_DEFAULT_VALUE, 1, 36, XML_ERROR_LT_IN_ATTRIBUTE},
      {"default_with_undeclared_entity", "<!DOCTYPE a [<!ATTLIST a x CDATA \"&u;\">]><a/>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 35, XML_ERROR_BAD_DEFAULT_VALUE},
      // "The declaration of a general entity MUST precede any reference to it
      // which appears in a default value" (§4.1).
      {"default_with_entity_declared_later",
       "<!DOCTYPE a [<!ATTLIST a x CDATA \"&e;\"><!ENTITY e \"v\">]><a/>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 35, XML_ERROR_BAD_DEFAULT_VALUE},
      {"default_with_external_entity",
       "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.xml\"><!ATTLIST a v CDATA \"&x;\">]><a/>",
       XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE, 1, 61, XML_ERROR_BAD_DEFAULT_VALUE},
      {"default_with_lt_through_entity",
       "<!DOCTYPE a [<!ENTITY l \"&#60;\"><!ATTLIST a v CDATA \"&l;\">]><a/>",
       XML_ERROR_LT_IN_ENTITY_ATTRIBUTE, 1, 54, XML_ERROR_BAD_DEFAULT_VALUE},
      {"default_with_unparsed_entity",
       "<!DOCTYPE a [<!NOTATION n SYSTEM \"v\"><!ENTITY u SYSTEM \"u\" NDATA n><!ATTLIST a v CDATA "
       "\"&u;\">]><a/>",
       XML_ERROR_UNPARSED_ENTITY_REF, 1, 89, XML_ERROR_BAD_DEFAULT_VALUE},
      {"default_with_recursive_entity",
       "<!DOCTYPE a [<!ENTITY e \"x&e;\"><!ATTLIST a v CDATA \"&e;\">]><a/>",
       XML_ERROR_RECURSIVE_ENTITY, 1, 53, XML_ERROR_BAD_DEFAULT_VALUE},
      {"default_with_bare_ampersand", "<!DOCTYPE a [<!ATTLIST a v CDATA \"a& b\">]><a/>",
       XML_ERROR_BAD_ENTITY_REF, 1, 37, XML_ERROR_BAD_DEFAULT_VALUE},
      {"default_with_bad_char_ref", "<!DOCTYPE a [<!ATTLIST a v CDATA \"&#x;\">]><a/>",
       XML_ERROR_BAD_CHAR_REF, 1, 38, XML_ERROR_BAD_DEFAULT_VALUE},
      {"default_with_invalid_char_ref", "<!DOCTYPE a [<!ATTLIST a v CDATA \"&#1;\">]><a/>",
       XML_ERROR_INVALID_CHAR_REF, 1, 35, XML_ERROR_BAD_DEFAULT_VALUE},
      {"default_with_control_char", "<!DOCTYPE a [<!ATTLIST a v CDATA \"\x01\">]><a/>",
       XML_ERROR_INVALID_CHAR, 1, 35, XML_ERROR_BAD_DEFAULT_VALUE},

      // ---- Entity declarations (§4.2, [70] to [76]) ----
      {"entity_definition_missing", "<!DOCTYPE a [<!ENTITY e>]><a/>", XML_ERROR_BAD_ENTITY_DECL, 1,
       24},
      {"entity_value_unquoted", "<!DOCTYPE a [<!ENTITY e x>]><a/>", XML_ERROR_BAD_ENTITY_DECL, 1,
       25},
      {"entity_value_without_space", "<!DOCTYPE a [<!ENTITY e\"x\">]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 24},
      {"entity_name_bad", "<!DOCTYPE a [<!ENTITY 1e \"x\">]><a/>", XML_ERROR_BAD_ENTITY_DECL, 1, 23,
       XML_ERROR_NAME_EXPECTED},
      {"entity_system_literal_missing", "<!DOCTYPE a [<!ENTITY e SYSTEM>]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 31},
      {"entity_system_without_space", "<!DOCTYPE a [<!ENTITY e SYSTEM\"u\">]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 31},
      // PUBLIC needs a system literal in an ExternalID [75].
      {"entity_public_without_system_literal", "<!DOCTYPE a [<!ENTITY e PUBLIC \"p\">]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 35},
      {"entity_public_literals_without_space", "<!DOCTYPE a [<!ENTITY e PUBLIC \"p\"\"u\">]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 35},
      {"entity_junk_after_system_literal", "<!DOCTYPE a [<!ENTITY e SYSTEM 'u' junk>]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 36},
      {"internal_entity_with_ndata", "<!DOCTYPE a [<!ENTITY e \"x\" NDATA n>]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 29},
      // [74] PEDef has no NDATA.
      {"parameter_entity_with_ndata", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"p\" NDATA n>]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 38},
      {"ndata_without_space", "<!DOCTYPE a [<!ENTITY e SYSTEM \"u\"NDATA n>]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 35},
      {"ndata_without_name", "<!DOCTYPE a [<!ENTITY e SYSTEM \"u\" NDATA>]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 41},
      {"ndata_lower_case", "<!DOCTYPE a [<!ENTITY e SYSTEM \"u\" ndata n>]><a/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 36},
      {"percent_without_space", "<!DOCTYPE a [<!ENTITY %e \"x\">]><a/>", XML_ERROR_BAD_ENTITY_DECL,
       0, 0, XML_ERROR_PE_IN_INTERNAL_DECL},
      // [9] EntityValue: "&" only in a reference.
      {"entity_value_bare_ampersand", "<!DOCTYPE a [<!ENTITY e \"x&y z\">]><a/>",
       XML_ERROR_BAD_ENTITY_REF, 1, 29},
      {"entity_value_bad_char_ref", "<!DOCTYPE a [<!ENTITY e \"&#y;\">]><a/>",
       XML_ERROR_BAD_CHAR_REF, 1, 28},
      {"entity_value_invalid_char_ref", "<!DOCTYPE a [<!ENTITY e \"&#0;\">]><a/>",
       XML_ERROR_INVALID_CHAR_REF, 1, 26},
      {"entity_value_surrogate_char_ref", "<!DOCTYPE a [<!ENTITY e \"x&#xDFFF;\">]><a/>",
       XML_ERROR_INVALID_CHAR_REF, 1, 27},
      {"entity_value_control_char", "<!DOCTYPE a [<!ENTITY e \"a\x01\">]><a/>",
       XML_ERROR_INVALID_CHAR, 1, 27},

      // ---- Notation declarations (§4.7, [82], [83]) ----
      {"notation_system_literal_missing", "<!DOCTYPE a [<!NOTATION n SYSTEM>]><a/>",
       XML_ERROR_BAD_NOTATION_DECL, 1, 33},
      {"notation_public_literal_missing", "<!DOCTYPE a [<!NOTATION n PUBLIC>]><a/>",
       XML_ERROR_BAD_NOTATION_DECL, 1, 33},
      {"notation_literal_without_keyword", "<!DOCTYPE a [<!NOTATION n \"x\">]><a/>",
       XML_ERROR_BAD_NOTATION_DECL, 1, 27},
      {"notation_system_two_literals", "<!DOCTYPE a [<!NOTATION n SYSTEM \"x\" \"y\">]><a/>",
       XML_ERROR_BAD_NOTATION_DECL, 1, 38},
      {"notation_junk_after_literals", "<!DOCTYPE a [<!NOTATION n PUBLIC \"p\" \"s\" x>]><a/>",
       XML_ERROR_BAD_NOTATION_DECL, 1, 42},
      {"notation_public_without_space", "<!DOCTYPE a [<!NOTATION n PUBLIC\"p\">]><a/>",
       XML_ERROR_BAD_NOTATION_DECL, 1, 33},
      {"notation_name_bad", "<!DOCTYPE a [<!NOTATION 1n SYSTEM \"x\">]><a/>",
       XML_ERROR_BAD_NOTATION_DECL, 1, 25, XML_ERROR_NAME_EXPECTED},

      // ---- Public identifiers: [13] PubidChar ----
      {"pubid_tab", "<!DOCTYPE a PUBLIC \"a\tb\" \"s\"><a/>", XML_ERROR_BAD_PUBID_CHAR, 1, 22},
      {"pubid_brace_in_notation", "<!DOCTYPE a [<!NOTATION n PUBLIC \"a{\">]><a/>",
       XML_ERROR_BAD_PUBID_CHAR, 1, 36},
      {"pubid_bracket_in_notation", "<!DOCTYPE a [<!NOTATION n PUBLIC \"a[b\">]><a/>",
       XML_ERROR_BAD_PUBID_CHAR, 1, 36},
      {"pubid_double_quote_in_single_quotes", "<!DOCTYPE a [<!NOTATION n PUBLIC 'a\"'>]><a/>",
       XML_ERROR_BAD_PUBID_CHAR, 1, 36},
      {"pubid_non_ascii_in_entity", "<!DOCTYPE a [<!ENTITY e PUBLIC \"x\xC3\xA9\" \"s\">]><a/>",
       XML_ERROR_BAD_PUBID_CHAR, 1, 34},
      {"pubid_ampersand_in_entity", "<!DOCTYPE a [<!ENTITY e PUBLIC \"a&b\" \"s\">]><a/>",
       XML_ERROR_BAD_PUBID_CHAR, 1, 34},
      {"pubid_lt", "<!DOCTYPE a [<!NOTATION n PUBLIC \"<\">]><a/>", XML_ERROR_BAD_PUBID_CHAR, 1,
       35},

      // ---- Comments, processing instructions and other markup in the subset ----
      {"comment_double_hyphen_in_subset", "<!DOCTYPE a [<!--a--b-->]><a/>",
       XML_ERROR_COMMENT_DOUBLE_HYPHEN, 1, 19},
      {"comment_unclosed_in_subset", "<!DOCTYPE a [<!-- x", XML_ERROR_UNCLOSED_COMMENT, 1, 20,
       XML_ERROR_UNCLOSED_DOCTYPE},
      {"pi_reserved_target_in_subset", "<!DOCTYPE a [<?XML x?>]><a/>", XML_ERROR_RESERVED_PI_TARGET,
       1, 16},
      {"xml_declaration_in_subset", "<!DOCTYPE a [<?xml version=\"1.0\"?>]><a/>",
       XML_ERROR_MISPLACED_XML_DECL, 0, 0, XML_ERROR_RESERVED_PI_TARGET},
      {"pi_without_target_in_subset", "<!DOCTYPE a [<? x?>]><a/>", XML_ERROR_BAD_PI, 1, 16},
      {"text_in_subset", "<!DOCTYPE a [ x ]><a/>", XML_ERROR_BAD_DECLARATION, 1, 15,
       XML_ERROR_BAD_DOCTYPE},
      {"char_ref_in_subset", "<!DOCTYPE a [&#60;]><a/>", XML_ERROR_BAD_DECLARATION, 1, 14,
       XML_ERROR_BAD_DOCTYPE},
      {"entity_ref_in_subset", "<!DOCTYPE a [<!ENTITY e \"x\">&e;]><a/>", XML_ERROR_BAD_DECLARATION,
       1, 29, XML_ERROR_BAD_DOCTYPE},
      {"element_in_subset", "<!DOCTYPE a [<a/>]><a/>", XML_ERROR_BAD_DECLARATION, 0, 0,
       XML_ERROR_BAD_DOCTYPE},
      {"cdata_section_in_subset", "<!DOCTYPE a [<![CDATA[x]]>]><a/>",
       XML_ERROR_MISPLACED_CONDITIONAL, 1, 14, XML_ERROR_BAD_DECLARATION},
      {"declaration_keyword_lower_case", "<!DOCTYPE a [<!entity e \"x\">]><a/>",
       XML_ERROR_BAD_DECLARATION, 1, 16},
      {"junk_after_subset", "<!DOCTYPE a [] x><a/>", XML_ERROR_BAD_DOCTYPE, 1, 16},
      {"doctype_system_without_space", "<!DOCTYPE a SYSTEM\"a\"><a/>", XML_ERROR_BAD_DOCTYPE, 1,
       19},
      {"doctype_public_without_system_literal", "<!DOCTYPE a PUBLIC \"p\"><a/>",
       XML_ERROR_BAD_DOCTYPE, 1, 23},
      {"doctype_subset_after_junk", "<!DOCTYPE a x [ ]><a/>", XML_ERROR_BAD_DOCTYPE, 1, 13},
      // U+0000 is neither a Char nor a PubidChar ([2], [13]), wherever the
      // public identifier stands.
      {"doctype_public_id_with_nul", "<!DOCTYPE a PUBLIC \"a\0b\" \"x\"><a/>"_b,
       XML_ERROR_INVALID_CHAR, 1, 22, XML_ERROR_BAD_PUBID_CHAR},
      {"entity_public_id_with_nul", "<!DOCTYPE a [<!ENTITY e PUBLIC '\0' 'x'>]><a/>"_b,
       XML_ERROR_INVALID_CHAR, 1, 33, XML_ERROR_BAD_PUBID_CHAR},
      {"notation_public_id_with_nul", "<!DOCTYPE a [<!NOTATION n PUBLIC \"-//N\0\">]><a/>"_b,
       XML_ERROR_INVALID_CHAR, 1, 39, XML_ERROR_BAD_PUBID_CHAR},
      {"notation_public_id_with_control", "<!DOCTYPE a [<!NOTATION n PUBLIC \"\x01\">]><a/>",
       XML_ERROR_INVALID_CHAR, 1, 35, XML_ERROR_BAD_PUBID_CHAR},
      {"declaration_positions_count_lines",
       "<!DOCTYPE a [\n  <!ELEMENT a ANY>\r\n  <!ATTLIST a\n    x (p|q) #FIXED>\n]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 4, 19},
  };
  return cases;
}

// Kept apart from the fixture for accepted documents because the parameter type differs: a row
// here carries an error and a position instead of a list of events.
class MalformedDeclarations : public ::testing::TestWithParam<RejectedDoc> {};

// The position matters as much as the error code. Many rows share one code, such as
// XML_ERROR_BAD_ATTLIST_DECL, and differ just in where the declaration went wrong. An enumeration
// "(y,z)" fails at the comma in column 30, but "(y z)" at the z in column 31, because white space
// after a token is allowed and the missing bar shows only at the next character.
TEST_P(MalformedDeclarations, FailAtTheOffendingCharacter) {
  expectRejected(GetParam());
}

// The prefix Table can be used again here because the suite name is different. Row names have to
// differ within this table, though not from those of the other tables.
INSTANTIATE_TEST_SUITE_P(Table, MalformedDeclarations, ::testing::ValuesIn(malformedDeclarations()),
                         caseName<RejectedDoc>);

// ---- Parameter entities in the internal subset (§2.8, §4.4.8) -------------

const std::vector<AcceptedDoc> &parameterEntitiesBetweenDeclarations() {
  // Declarations produced by a reference raise the same events as declarations written out, at the
  // place of the reference and before "doctype-end". In pe_of_white_space_used_twice the value "
  // &#10;\t" is stored as space, line feed and tab, and its three references add no event. In
  // pe_first_declaration_binds the second declaration of %p has no event either, and %p; then
  // declares g as "1", which the content confirms.
  static const std::vector<AcceptedDoc> cases = {
      {"pe_expanding_to_declarations",
       "<!DOCTYPE a [<!ENTITY % d \"<!ELEMENT a ANY><!ATTLIST a x CDATA 'dx'><!ENTITY g 'G'>\">"
       " %d; ]><a>&g;</a>",
       {"doctype a sys=- pub=- subset=1",
        "entity %d value=\"<!ELEMENT a ANY><!ATTLIST a x CDATA 'dx'><!ENTITY g 'G'>\" base=- "
        "sys=- pub=- ndata=-",
        "entity g value=\"G\" base=- sys=- pub=- ndata=-", "doctype-end",
        "start a x=\"dx\" {specified=0}", "text \"G\"", "end a"}},
      {"pe_with_comment_and_pi",
       "<!DOCTYPE a [<!ENTITY % c \"<!--in--><?t d?>\">%c;]><a/>",
       {"doctype a sys=- pub=- subset=1",
        "entity %c value=\"<!--in--><?t d?>\" base=- sys=- pub=- ndata=-", "comment \"in\"",
        "pi t \"d\"", "doctype-end", "start a", "end a"}},
      // &#37; and &#34; become % and " when p is declared, so %p; declares
      // q, and %q; declares g.
      {"pe_declaring_a_pe",
       "<!DOCTYPE a [<!ENTITY % p \"<!ENTITY &#37; q '<!ENTITY g &#34;G&#34;>'>\"> %p; %q;]>"
       "<a>&g;</a>",
       {"doctype a sys=- pub=- subset=1",
        "entity %p value=\"<!ENTITY % q '<!ENTITY g \\\"G\\\">'>\" base=- sys=- pub=- ndata=-",
        "entity %q value=\"<!ENTITY g \\\"G\\\">\" base=- sys=- pub=- ndata=-",
        "entity g value=\"G\" base=- sys=- pub=- ndata=-", "doctype-end", "start a", "text \"G\"",
        "end a"}},
      // The replacement text of p is the reference %q;, which stands
      // between declarations and is expanded in turn.
      {"pe_whose_text_is_a_pe_reference",
       "<!DOCTYPE a [<!ENTITY % q \"<!ENTITY y 'Y'>\"><!ENTITY % p \"&#37;q;\"> %p;]><a>&y;</a>",
       {"doctype a sys=- pub=- subset=1",
        "entity %q value=\"<!ENTITY y 'Y'>\" base=- sys=- pub=- ndata=-",
        "entity %p value=\"%q;\" base=- sys=- pub=- ndata=-",
        "entity y value=\"Y\" base=- sys=- pub=- ndata=-", "doctype-end", "start a", "text \"Y\"",
        "end a"}},
      {"pe_of_white_space_used_twice",
       "<!DOCTYPE a [<!ENTITY % s \" &#10;\t\">%s;%s;<!ELEMENT a ANY>%s;]><a/>",
       {"doctype a sys=- pub=- subset=1", "entity %s value=\" \\n\\t\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "end a"}},
      {"pe_first_declaration_binds",
       "<!DOCTYPE a [<!ENTITY % p \"<!ENTITY g '1'>\"><!ENTITY % p \"<!ENTITY g '2'>\">%p;]>"
       "<a>&g;</a>",
       {"doctype a sys=- pub=- subset=1",
        "entity %p value=\"<!ENTITY g '1'>\" base=- sys=- pub=- ndata=-",
        "entity g value=\"1\" base=- sys=- pub=- ndata=-", "doctype-end", "start a", "text \"1\"",
        "end a"}},
      // Under standalone="yes", WFC Entity Declared does not cover
      // references that stand in a parameter entity: here the default names
      // an entity declared in the same one.
      {"pe_default_referencing_entity_of_the_pe_when_standalone",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % d "
       "\"<!ENTITY m 'x'><!ATTLIST a c CDATA '&m;'>\"> %d;]><a/>",
       {"doctype a sys=- pub=- subset=1",
        "entity %d value=\"<!ENTITY m 'x'><!ATTLIST a c CDATA '&m;'>\" base=- sys=- pub=- "
        "ndata=-",
        "entity m value=\"x\" base=- sys=- pub=- ndata=-", "doctype-end",
        "start a c=\"x\" {specified=0}", "end a"}},
      // Parameter-entity references are recognized only in the DTD (§4.4.1).
      {"pe_reference_in_content_is_text",
       "<!DOCTYPE a [<!ENTITY % p \"x\">]><a v='%p;'>%p;</a>",
       {"doctype a sys=- pub=- subset=1", "entity %p value=\"x\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a v=\"%p;\"", "text \"%p;\"", "end a"}},
  };
  // Where a row declares a general entity through a parameter entity and uses it in the content,
  // the text event is the real proof that the expansion took effect: "text "G"" can appear only if
  // the declaration inside the replacement text was processed before the root element. The last
  // row is the opposite check, that %p; outside the DTD is left as plain characters in both an
  // attribute value and text.
  return cases;
}

// A suite of its own, although the row type is the same as for Declarations, since a suite name
// ties a test body to the table instantiated for it.
class ParameterEntities : public ::testing::TestWithParam<AcceptedDoc> {};

// The references in these rows stand between complete declarations, the one place where the
// internal subset allows them. The rows of malformedParameterEntities cover references inside a
// declaration and replacement text that is not whole declarations.
TEST_P(ParameterEntities, ExpandBetweenDeclarations) {
  expectAccepted(GetParam());
}

// The table function is called through ValuesIn, which copies the rows, so nothing a test does can
// change what a later test sees.
INSTANTIATE_TEST_SUITE_P(Table, ParameterEntities,
                         ::testing::ValuesIn(parameterEntitiesBetweenDeclarations()),
                         caseName<AcceptedDoc>);

// The rows fall into three groups: references inside a declaration, which fail whatever the entity
// holds and even if it is undeclared; references in the right place whose replacement text is
// malformed, unbalanced or recursive; and, under standalone="yes", general entities that were
// declared only through a parameter entity.
const std::vector<RejectedDoc> &malformedParameterEntities() {
  // An error inside replacement text is placed at the reference in the document, not at the spot
  // in the literal where the bad text was written. In pe_with_malformed_declaration the wrong
  // comma stands within the value of p, but the error is at column 51, where %p; begins. With
  // nested references the outermost one counts: in pe_recursive_through_another the loop closes
  // inside q, yet the position is column 61, the %p; between the declarations.
  static const std::vector<RejectedDoc> cases = {
      // WFC PEs in Internal Subset: never inside a declaration.
      {"pe_in_entity_value", "<!DOCTYPE a [<!ENTITY % p \"x\"><!ENTITY e '%p;'>]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 43},
      {"pe_in_parameter_entity_value",
       "<!DOCTYPE a [<!ENTITY % p \"x\"><!ENTITY % q \"a%p;\">]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 46},
      {"pe_as_attribute_type",
       "<!DOCTYPE a [<!ENTITY % p \"CDATA\"><!ATTLIST a x %p; #IMPLIED>]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 49},
      {"pe_as_attribute_list",
       "<!DOCTYPE a [<!ENTITY % p \"x CDATA #IMPLIED\"><!ATTLIST a %p;>]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 58},
      {"pe_in_content_model", "<!DOCTYPE a [<!ENTITY % p \"b\"><!ELEMENT a (%p;)>]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 44},
      {"pe_as_element_name", "<!DOCTYPE a [<!ENTITY % p \"a\"><!ELEMENT %p; ANY>]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 41},
      {"pe_as_notation_id", "<!DOCTYPE a [<!ENTITY % p \"SYSTEM 'x'\"><!NOTATION n %p;>]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 53},
      {"pe_as_entity_definition", "<!DOCTYPE a [<!ENTITY % p \"'x'\"><!ENTITY e %p;>]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 44},
      {"undeclared_pe_in_declaration", "<!DOCTYPE a [<!ELEMENT a %u;>]><a/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 1, 26, XML_ERROR_UNDEFINED_ENTITY},
      // An error before the reference comes first in the document: here the
      // missing space before the value, whose quote then hides the '>'.
      {"error_before_pe_in_declaration",
       "<!DOCTYPE d [<!ENTITY % e\">\n<!ATTLIST d a CDATA \"%e;\">]><d/>",
       XML_ERROR_BAD_ENTITY_DECL, 1, 26},
      {"error_in_literal_before_pe_in_declaration",
       "<!DOCTYPE d [<!ATTLIST d a CDATA \"<\" %e;>]><d/>", XML_ERROR_LT_IN_ATTRIBUTE, 1, 35,
       XML_ERROR_BAD_DEFAULT_VALUE},
      {"pe_in_declaration_after_good_text", "<!DOCTYPE d [<!ATTLIST d a CDATA \"x\"\n %e;>]><d/>",
       XML_ERROR_PE_IN_INTERNAL_DECL, 2, 2},
      // WFC PE Between Declarations: the replacement text is whole declarations.
      {"pe_with_half_a_declaration", "<!DOCTYPE a [<!ENTITY % p \"<!ELEMENT a\"> %p; ANY>]><a/>",
       XML_ERROR_PE_NOT_BALANCED, 1, 42, XML_ERROR_UNCLOSED_DECLARATION},
      {"pe_with_text", "<!DOCTYPE a [<!ENTITY % p \"junk\"> %p;]><a/>", XML_ERROR_BAD_DECLARATION,
       1, 35, XML_ERROR_BAD_DOCTYPE},
      {"pe_closing_the_subset", "<!DOCTYPE a [<!ENTITY % p \"]>\"> %p;]><a/>",
       XML_ERROR_BAD_DECLARATION, 1, 33, XML_ERROR_PE_NOT_BALANCED},
      {"pe_with_malformed_declaration",
       "<!DOCTYPE a [<!ENTITY % p \"<!ELEMENT a (b|c,d)>\"> %p;]><a/>", XML_ERROR_BAD_CONTENT_MODEL,
       1, 51},
      // WFC No Recursion for parameter entities.
      {"pe_recursive", "<!DOCTYPE a [<!ENTITY % p \"&#37;p;\"> %p;]><a/>",
       XML_ERROR_RECURSIVE_ENTITY, 1, 38},
      {"pe_recursive_through_another",
       "<!DOCTYPE a [<!ENTITY % p \"&#37;q;\"><!ENTITY % q \"&#37;p;\"> %p;]><a/>",
       XML_ERROR_RECURSIVE_ENTITY, 1, 61},
      {"pe_reference_unterminated", "<!DOCTYPE a [<!ENTITY % p \"x\"> %p ]><a/>",
       XML_ERROR_BAD_PE_REF, 1, 34},
      {"pe_reference_without_name", "<!DOCTYPE a [ % ]><a/>", XML_ERROR_BAD_PE_REF, 1, 16,
       XML_ERROR_BAD_DECLARATION},
      // WFC Entity Declared under standalone="yes": a reference in the
      // internal subset, outside parameter entities, must name an entity
      // declared there too, also when it stands in another entity's value
      // and is met only when that entity is expanded.
      {"standalone_default_referencing_entity_of_a_pe",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % d \"<!ENTITY m 'x'>\"> %d;"
       "<!ATTLIST a c CDATA \"&m;\">]><a/>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 108, XML_ERROR_BAD_DEFAULT_VALUE},
      {"standalone_value_referencing_entity_of_a_pe_in_content",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % d \"<!ENTITY v 'x'>\"> %d;"
       "<!ENTITY c \"&v;\">]><a>&c;</a>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 109},
      {"standalone_value_referencing_entity_of_a_pe_in_attribute",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % d \"<!ENTITY v 'x'>\"> %d;"
       "<!ENTITY c \"&v;\">]><a b='&c;'/>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 112},
  };
  // The three standalone rows differ in where the forbidden reference is met. In the default value
  // it is &m; itself, at column 108. In the other two, &v; sits harmlessly in the value of c until
  // c is used, so the position is that of &c;, column 109 in content and column 112 in the
  // attribute. Declaring c alone raises no error, which is why both rows need a root element that
  // refers to it.
  return cases;
}

// Uses the same row layout as MalformedDeclarations, including the optional second code, but is
// run over its own table.
class MalformedParameterEntities : public ::testing::TestWithParam<RejectedDoc> {};

// Most rows fail at the '%' or '&' of a reference, but not all do. The two rows named
// error_before_pe_in_declaration and error_in_literal_before_pe_in_declaration fail earlier, since
// the first error in document order wins over the misplaced reference. A reference that is itself
// malformed fails after its '%': "%p ]" at the space where the ';' should be, column 34, and "% ]"
// at the space where the name should be, column 16.
TEST_P(MalformedParameterEntities, FailAtTheReference) {
  expectRejected(GetParam());
}

// Here too the row names become part of the test names, so they are limited to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, MalformedParameterEntities,
                         ::testing::ValuesIn(malformedParameterEntities()), caseName<RejectedDoc>);

// Declarations that come from a parameter entity are reported at the
// reference's position.
TEST(ParameterEntityPositions, DeclarationsFromAnEntityAreAtTheReference) {
  // The reference is put on a second line, after two spaces, so that line, column and byte offset
  // are three different numbers: 2, 3 and 55. A mix-up of any two of them would show. The entity
  // holds two kinds of declaration that raise events, an entity and a comment, and the second does
  // not begin at the start of the replacement text, so a position that advanced within that text
  // would show as well.
  const std::string doc = "<!DOCTYPE a [<!ENTITY % d \"<!ENTITY g 'G'><!--c-->\">\n  %d;]><a/>";
  RecordOptions o;
  // Positions have to be asked for. The expected events in the tables above carry none, which is
  // why this check is a separate test and not one more row.
  o.positions = true;
  ParseResult r = feedWhole(doc, o);
  // Stops the test at once if the parse failed, since the events of a document that broke off
  // would say nothing useful about positions.
  ASSERT_TRUE(r.ok) << r;
  // Builds " @2:3:55+" from line, column and byte offset. The column counts from 1 but the offset
  // from 0, as find does. Searching for "%d;" cannot hit the declaration, which is written "% d"
  // with a space, so the first match is the reference. The closing '+' ends the digits, so that 55
  // does not also match an offset such as 550; what follows it in the event is not compared.
  const std::string at = " @2:3:" + std::to_string(doc.find("%d;")) + "+";
  int seen = 0;
  for (const std::string &e : r.events) {
    if (e.rfind("entity g ", 0) == 0 || e.rfind("comment ", 0) == 0) {
      // Looks for the position anywhere in the event, since it follows a description of varying
      // length. On failure both the event and the wanted position are printed.
      EXPECT_NE(e.find(at), std::string::npos) << e << " (want" << at << ")";
      ++seen;
    }
  }
  // Keeps the loop from passing without checking anything. If the prefixes stopped matching, or
  // the expansion raised no events, no expectation above would run; the count demands exactly the
  // entity g and the comment.
  EXPECT_EQ(seen, 2) << r;
  // The result of feeding the document whole is the reference for the split runs. The options go
  // along because the events in r contain positions: runs recorded without them would differ in
  // every event, and a split that falls inside "%d;" must not move the position.
  expectSameForEverySplit(doc, r, o);
}

// ---- Standalone (§2.9) ------------------------------------------------------

int acceptNotStandalone(void *userData) {
  // The cast from void pointer is unchecked, so the parser's user data has to be the EventRecorder
  // itself. The call is recorded among the ordinary events, which means that its place relative to
  // them, such as before or after an entity event, is part of what the split runs compare.
  static_cast<EventRecorder *>(userData)->add("not-standalone");
  // Any value but zero lets the parser go on, so the documents in the table can be read to their
  // end.
  return 1;
}

// Records the call in the same way as acceptNotStandalone and differs in its return value alone.
// Since the event is added before returning, the refusal leaves a trace even though the parse ends
// there.
int refuseNotStandalone(void *userData) {
  static_cast<EventRecorder *>(userData)->add("not-standalone");
  // Zero makes the parser stop with XML_ERROR_NOT_STANDALONE, the code that
  // RefusingFailsTheDocument looks for.
  return 0;
}

// The rows are written as brace lists, which fill the members in the order of their declaration,
// so a new member belongs at the end or the rows must change with it. No events are listed because
// the tests look just at whether the handler was called and how the parse ended.
struct StandaloneCase {
  const char *name;
  std::string doc;
  bool notStandalone;  // whether the handler must be called
};

// gtest finds this function through the namespace of its argument, so it has to stay in the same
// namespace as StandaloneCase. Without it a failing row would be shown as raw bytes instead of its
// name and document.
void PrintTo(const StandaloneCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

// The handler is due when the document has an external subset or refers to a parameter entity,
// unless it says standalone="yes". The reference is what counts: a parameter entity that is
// declared but not used does not matter, whereas a reference does even if the entity is internal.
// An external general entity does not matter either. Rows come close to being pairs, for example
// external_subset with and without standalone="yes", so that one difference decides the result.
const std::vector<StandaloneCase> &standaloneCases() {
  static const std::vector<StandaloneCase> cases = {
      {"no_doctype", "<a/>", false},
      {"doctype_without_subsets", "<!DOCTYPE a><a/>", false},
      {"internal_subset_only", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
      {"external_entity_declared_not_parameter", "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a/>",
       false},
      {"parameter_entity_declared_not_referenced", "<!DOCTYPE a [<!ENTITY % p \"\">]><a/>", false},
      {"external_subset", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", true},
      {"external_subset_public", "<!DOCTYPE a PUBLIC \"-//A\" \"a.dtd\" []><a/>", true},
      {"external_subset_standalone_no",
       "<?xml version=\"1.0\" standalone=\"no\"?><!DOCTYPE a SYSTEM \"a.dtd\"><a/>", true},
      {"external_subset_standalone_yes",
       "<?xml version=\"1.0\" standalone=\"yes\"?><!DOCTYPE a SYSTEM \"a.dtd\"><a/>", false},
      {"internal_parameter_entity_reference",
       "<!DOCTYPE a [<!ENTITY % p \"<!ENTITY e 'x'>\">%p;]><a>&e;</a>", true},
      {"external_parameter_entity_reference",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"p.ent\">%p;]><a/>", true},
      {"parameter_entity_reference_standalone_yes",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY % p \"\">%p;]><a/>", false},
  };
  return cases;
}

// One fixture for two tests: both take their rows from the same table, so a row added there is
// checked with an accepting and with a refusing handler.
class Standalone : public ::testing::TestWithParam<StandaloneCase> {};

// "Exactly" in the name is about which documents cause a call, not about how many calls there are.
// The handler here accepts, so a call changes nothing except the list of events, and each row can
// be judged by what was recorded.
TEST_P(Standalone, HandlerIsCalledExactlyForDocumentsThatAreNotStandalone) {
  const StandaloneCase &c = GetParam();
  // A handler belongs to one parser, so it is handed over as a setup step for the recorder and not
  // installed once. The same step can then be applied to each further parser that the split runs
  // need.
  RecorderSetup accept = [](EventRecorder &r) {
    XML_SetNotStandaloneHandler(r.parser(), acceptNotStandalone);
  };
  ParseResult got = feedWhole(c.doc, {}, accept);
  // Holds for the rows of both kinds, because the handler returns 1. A failure here would mean
  // that the document broke for another reason, and counting calls would be pointless.
  ASSERT_TRUE(got.ok) << got;
  // Compares whole events, so a text or comment that merely contained these words would not be
  // counted.
  long calls = std::count(got.events.begin(), got.events.end(), "not-standalone");
  if (c.notStandalone) {
    // At least one call is required and no upper limit is set, so the test does not fix how often
    // the handler may be called for one document. For the remaining rows the number is fixed at
    // zero.
    EXPECT_GE(calls, 1) << got;
  } else {
    EXPECT_EQ(calls, 0) << got;
  }
  // The accepting setup has to be passed again. Without it the split runs would have no handler,
  // their lists would lack "not-standalone", and they would differ from got for each row that
  // expects a call.
  expectSameForEverySplit(c.doc, got, {}, accept);
}

// Runs the same rows with the handler that returns 0. It shows that the return value is obeyed,
// which the test above cannot, since there the handler agrees to everything.
TEST_P(Standalone, RefusingFailsTheDocument) {
  const StandaloneCase &c = GetParam();
  RecorderSetup refuse = [](EventRecorder &r) {
    XML_SetNotStandaloneHandler(r.parser(), refuseNotStandalone);
  };
  ParseResult got = feedWhole(c.doc, {}, refuse);
  if (c.notStandalone) {
    // Ends the test if the document was accepted, because the error code of a successful parse has
    // no meaning for the next line.
    ASSERT_FALSE(got.ok) << got;
    // The failure alone would not be enough: a malformed row would fail too. The code ties the
    // failure to the refusal.
    EXPECT_EQ(got.error, XML_ERROR_NOT_STANDALONE) << got;
  } else {
    // With no call there is nothing to refuse, so the document must still parse to its end. A call
    // made by mistake would turn up here as a failed parse.
    EXPECT_TRUE(got.ok) << got;
  }
  // Stands outside the branches so that failed results are compared as well: where the input is
  // cut must not change that the document is refused or what was recorded up to then.
  expectSameForEverySplit(c.doc, got, {}, refuse);
}

// One instantiation serves both tests of the suite, which gives 24 tests from the 12 rows.
// caseName is used with StandaloneCase here, so a row's name has to meet gtest's rules just as in
// the other tables.
INSTANTIATE_TEST_SUITE_P(Table, Standalone, ::testing::ValuesIn(standaloneCases()),
                         caseName<StandaloneCase>);

}  // namespace
}  // namespace virel_test
