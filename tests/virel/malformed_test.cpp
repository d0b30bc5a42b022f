// Documents that are not well-formed, each with the error code and the
// line and column of the character that makes it so, parsed in one call.
// split_test.cpp replays the same table split in every way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

// Byte strings that may hold NUL.
std::string operator""_b(const char *s, size_t n) {
  // The compiler passes the literal's full length, inner NULs included and the terminator left
  // out. "<a>ab\0</a>"_b therefore holds 10 bytes; without the suffix the string would end after
  // "<a>ab", and the row would test an unclosed element instead of a NUL in text.
  return std::string(s, n);
}

// A start tag with twenty distinct attributes, left open: more than are
// compared pairwise.
std::string manyAttributes() {
  // No ">" is added here, so a row can append further attributes and its own ending to the tag.
  std::string tag = "<a";
  // The names run from a0 to a19. Ten attributes of 6 bytes and ten of 7 follow the 2 bytes of
  // "<a", which makes 132 bytes, all ASCII, so that bytes and columns agree.
  for (int i = 0; i < 20; ++i) tag += " a" + std::to_string(i) + "=''";
  // The row that uses this also derives its expected column from the size. It appends " a7='x'
  // z=1/>": the space takes column 133 and the repeated name starts at 134, which is the size plus
  // 2. Changing the number of attributes here keeps that row right, as long as a7 stays among
  // them.
  return tag;
}

// Builds the table afresh on each call; malformedCases below calls it once and keeps the result. A
// row gives a name, the document, the expected error, and the line and column. Two more values may
// follow: whether to parse with namespaces, and a second error code that is accepted as well. Rows
// that need neither leave both off, and a row that needs only the second code has to spell out
// false before it. A line of 0 leaves the position unchecked.
std::vector<MalformedCase> buildMalformed() {
  // Lines and columns count from 1, and input that ends too early is reported one past its last
  // character: "<a" fails at column 3. Errors of syntax point at the offending character, so
  // "<a>&#12a;</a>" fails at the "a" in column 8, while a complete reference to a forbidden
  // character points at its "&", column 4 for "<a>&#0;</a>". In string literals a hex escape takes
  // in every hex digit that follows, and \0 before a digit would read as octal, which is why the
  // UTF-16 row writes its digits as \x31, \x30 and \x38.
  return {
      // ---- Document structure (§2.1) ----
      {"empty_document", "", XML_ERROR_EMPTY_DOCUMENT, 1, 1},
      {"only_bom", "\xEF\xBB\xBF", XML_ERROR_EMPTY_DOCUMENT, 0, 0},
      {"no_root_only_comment", "<!--c-->\n", XML_ERROR_NO_ROOT_ELEMENT, 2, 1},
      {"no_root_only_space", "  \n ", XML_ERROR_NO_ROOT_ELEMENT, 2, 2},
      {"no_root_doctype_only", "<!DOCTYPE a>", XML_ERROR_NO_ROOT_ELEMENT, 1, 13},
      {"text_before_root", "hi<a/>", XML_ERROR_TEXT_BEFORE_ROOT, 1, 1},
      {"text_before_root_after_space", " \n x<a/>", XML_ERROR_TEXT_BEFORE_ROOT, 2, 2},
      {"text_after_root", "<a/>\n x", XML_ERROR_JUNK_AFTER_ROOT, 2, 2},
      {"two_roots", "<a/><b/>", XML_ERROR_JUNK_AFTER_ROOT, 1, 5},
      {"end_tag_after_root", "<a></a></a>", XML_ERROR_JUNK_AFTER_ROOT, 1, 8},
      {"reference_after_root", "<a/>&#65;", XML_ERROR_JUNK_AFTER_ROOT, 1, 5},
      {"unclosed_element", "<a><b></b>", XML_ERROR_UNCLOSED_ELEMENT, 1, 11},
      {"unclosed_element_text", "<a>\ntext", XML_ERROR_UNCLOSED_ELEMENT, 2, 5},
      {"unclosed_comment", "<a><!-- x", XML_ERROR_UNCLOSED_COMMENT, 1, 10},
      {"unclosed_comment_one_dash", "<a><!-- x -", XML_ERROR_UNCLOSED_COMMENT, 1, 12},
      {"unclosed_pi", "<a><?p x", XML_ERROR_UNCLOSED_PI, 1, 9},
      {"unclosed_pi_question_mark", "<a><?p x?", XML_ERROR_UNCLOSED_PI, 1, 10},
      {"unclosed_cdata", "<a><![CDATA[x]]", XML_ERROR_UNCLOSED_CDATA, 1, 16},
      {"unclosed_start_tag", "<a x=\"1\"", XML_ERROR_UNCLOSED_TAG, 1, 9},
      {"unclosed_start_tag_in_value", "<a x=\"1", XML_ERROR_UNCLOSED_TAG, 1, 8},
      {"unclosed_start_tag_name", "<a", XML_ERROR_UNCLOSED_TAG, 1, 3},
      {"unclosed_end_tag", "<a></a", XML_ERROR_UNCLOSED_TAG, 1, 7},
      {"misplaced_doctype_after_root", "<a/><!DOCTYPE a>", XML_ERROR_MISPLACED_DOCTYPE, 1, 5, false,
       XML_ERROR_JUNK_AFTER_ROOT},
      {"second_doctype", "<!DOCTYPE a><!DOCTYPE a><a/>", XML_ERROR_MISPLACED_DOCTYPE, 1, 13},
      {"doctype_in_content", "<a><!DOCTYPE a></a>", XML_ERROR_MISPLACED_DOCTYPE, 1, 4, false,
       XML_ERROR_BAD_MARKUP},

      // ---- Tags (§3.1) ----
      {"tag_mismatch", "<a>\n  <b></c></a>", XML_ERROR_TAG_MISMATCH, 2, 6},
      {"tag_mismatch_longer_name", "<a></ab>", XML_ERROR_TAG_MISMATCH, 1, 4},
      {"tag_mismatch_shorter_name", "<ab></a>", XML_ERROR_TAG_MISMATCH, 1, 5},
      {"tag_mismatch_case", "<a></A>", XML_ERROR_TAG_MISMATCH, 1, 4},
      {"name_starts_with_digit", "<1a/>", XML_ERROR_NAME_EXPECTED, 1, 2},
      {"space_before_name", "<a>< b/></a>", XML_ERROR_NAME_EXPECTED, 1, 5},
      // U+00B7 and U+0300 are NameChar but not NameStartChar (§2.3).
      {"name_starts_with_name_char", "<\xC2\xB7/>", XML_ERROR_NAME_EXPECTED, 1, 2},
      {"name_starts_with_combining", "<a><\xCC\x80/></a>", XML_ERROR_NAME_EXPECTED, 1, 5},
      // U+00D7 is in neither class.
      {"name_holds_times_sign", "<a\xC3\x97/>", XML_ERROR_BAD_START_TAG, 1, 3},
      {"attribute_name_bad_start", "<a 1=\"x\"/>", XML_ERROR_BAD_START_TAG, 1, 4},
      {"slash_not_followed_by_gt", "<a/ >", XML_ERROR_BAD_START_TAG, 1, 4},
      {"bad_end_tag", "<a></a x>", XML_ERROR_BAD_END_TAG, 1, 8},

      // ---- Attributes (§3.1, §3.3) ----
      {"duplicate_attribute", "<a x=\"1\" x=\"2\"/>", XML_ERROR_DUPLICATE_ATTRIBUTE, 1, 10},
      {"duplicate_attribute_far", "<a x='1' y='2'\n z='3' y='4'/>", XML_ERROR_DUPLICATE_ATTRIBUTE,
       2, 8},
      // The first error in the tag wins: a repeated attribute before a
      // later error, also one in the repeated attribute's own value.
      {"duplicate_attribute_before_unquoted_value",
       "<a xmlns:p=\"u\" xmlns:p=\"v\"\n\n b=\"1\" c=1/>", XML_ERROR_DUPLICATE_ATTRIBUTE, 1, 16},
      {"duplicate_declaration_before_unquoted_value",
       "<a xmlns:p=\"u\" xmlns:p=\"v\"\n\n b=\"1\" c=1/>", XML_ERROR_DUPLICATE_ATTRIBUTE, 1, 16,
       true},
      {"duplicate_attribute_before_lt_in_its_value", "<a x=\"1\" x=\"<\"/>",
       XML_ERROR_DUPLICATE_ATTRIBUTE, 1, 10},
      {"duplicate_attribute_before_missing_equals", "<a x='1' x '2'/>",
       XML_ERROR_DUPLICATE_ATTRIBUTE, 1, 10},
      {"duplicate_attribute_in_unclosed_tag", "<a x='1' x='2'", XML_ERROR_DUPLICATE_ATTRIBUTE, 1,
       10},
      {"duplicate_among_many_before_error", manyAttributes() + " a7='x' z=1/>",
       XML_ERROR_DUPLICATE_ATTRIBUTE, 1, static_cast<XML_Size>(manyAttributes().size() + 2)},
      {"error_before_duplicate_attribute", "<a x='1' y=2 x='2'/>", XML_ERROR_ATTRIBUTE_QUOTE, 1,
       12},
      {"lt_in_attribute", "<a x=\"a<b\"/>", XML_ERROR_LT_IN_ATTRIBUTE, 1, 8},
      {"attribute_missing_quotes", "<a x=1/>", XML_ERROR_ATTRIBUTE_QUOTE, 1, 6},
      {"attribute_missing_equals", "<a x \"1\"/>", XML_ERROR_ATTRIBUTE_EQUALS, 1, 6},
      {"attribute_missing_value", "<a x/>", XML_ERROR_ATTRIBUTE_EQUALS, 1, 5},
      {"attribute_missing_space", "<a x=\"1\"y=\"2\"/>", XML_ERROR_ATTRIBUTE_SPACE, 1, 9},
      {"attribute_unclosed_value_at_gt", "<a x=\"1>text</a>", XML_ERROR_LT_IN_ATTRIBUTE, 1, 13},

      // ---- Character data, comments, PIs, CDATA (§2.4 to §2.7) ----
      {"cdata_end_in_text", "<a>x]]>y</a>", XML_ERROR_CDATA_END_IN_TEXT, 1, 5},
      {"cdata_end_after_brackets", "<a>]]]></a>", XML_ERROR_CDATA_END_IN_TEXT, 1, 5},
      {"cdata_end_in_text_after_line", "<a>\r\n]]></a>", XML_ERROR_CDATA_END_IN_TEXT, 2, 1},
      {"double_hyphen_in_comment", "<!-- a -- b --><a/>", XML_ERROR_COMMENT_DOUBLE_HYPHEN, 1, 8},
      {"comment_ends_with_three_hyphens", "<a><!-- a ---></a>", XML_ERROR_COMMENT_DOUBLE_HYPHEN, 1,
       11},
      {"reserved_pi_target", "<a><?xml version=\"1.0\"?></a>", XML_ERROR_MISPLACED_XML_DECL, 1, 4},
      {"reserved_pi_target_mixed_case", "<?XmL x?><a/>", XML_ERROR_RESERVED_PI_TARGET, 1, 3},
      {"reserved_pi_target_upper_after_root", "<a/><?XML?>", XML_ERROR_RESERVED_PI_TARGET, 1, 7},
      {"xml_decl_after_space", " <?xml version=\"1.0\"?><a/>", XML_ERROR_MISPLACED_XML_DECL, 1, 2},
      {"xml_decl_after_comment", "<!--c--><?xml version=\"1.0\"?><a/>",
       XML_ERROR_MISPLACED_XML_DECL, 1, 9},
      {"pi_target_missing", "<a><? x?></a>", XML_ERROR_BAD_PI, 1, 6},
      {"pi_target_not_followed_by_space", "<a><?t\"x\"?></a>", XML_ERROR_BAD_PI, 1, 7},
      // A CDATA section is character data, which may not stand before the root.
      {"cdata_in_prolog", "<![CDATA[x]]><a/>", XML_ERROR_TEXT_BEFORE_ROOT, 1, 1, false,
       XML_ERROR_UNEXPECTED_MARKUP},
      {"bad_markup", "<a><!DOC></a>", XML_ERROR_BAD_MARKUP, 1, 4},

      // ---- XML declaration (§2.8, §4.3.3) ----
      {"xml_decl_without_version", "<?xml?><a/>", XML_ERROR_XML_DECL_VERSION, 1, 6},
      {"xml_decl_encoding_first", "<?xml encoding=\"UTF-8\"?><a/>", XML_ERROR_XML_DECL_VERSION, 1,
       7},
      {"xml_decl_version_2", "<?xml version=\"2.0\"?><a/>", XML_ERROR_XML_DECL_VERSION, 1, 16},
      {"xml_decl_version_no_digits", "<?xml version=\"1.\"?><a/>", XML_ERROR_XML_DECL_VERSION, 1,
       16},
      {"xml_decl_encoding_bad_name", "<?xml version=\"1.0\" encoding=\"8bit\"?><a/>",
       XML_ERROR_XML_DECL_ENCODING, 1, 31},
      {"xml_decl_encoding_empty", "<?xml version=\"1.0\" encoding=\"\"?><a/>",
       XML_ERROR_XML_DECL_ENCODING, 1, 31},
      {"xml_decl_standalone_bad", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
       XML_ERROR_XML_DECL_STANDALONE, 1, 33},
      {"xml_decl_wrong_order", "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><a/>",
       XML_ERROR_XML_DECL, 1, 38},
      {"xml_decl_missing_space", "<?xml version=\"1.0\"encoding=\"UTF-8\"?><a/>",
       XML_ERROR_XML_DECL, 1, 20},
      {"xml_decl_unknown_pseudo_attribute", "<?xml version=\"1.0\" other=\"1\"?><a/>",
       XML_ERROR_XML_DECL, 1, 21},

      // ---- References (§4.1) ----
      {"char_ref_empty", "<a>&#;</a>", XML_ERROR_BAD_CHAR_REF, 1, 6},
      {"char_ref_hex_empty", "<a>&#x;</a>", XML_ERROR_BAD_CHAR_REF, 1, 7},
      {"char_ref_bad_digit", "<a>&#12a;</a>", XML_ERROR_BAD_CHAR_REF, 1, 8},
      {"char_ref_bad_hex_digit", "<a>&#xG;</a>", XML_ERROR_BAD_CHAR_REF, 1, 7},
      {"char_ref_upper_x", "<a>&#X41;</a>", XML_ERROR_BAD_CHAR_REF, 1, 6},
      {"char_ref_unterminated", "<a>&#65</a>", XML_ERROR_BAD_CHAR_REF, 1, 8},
      {"char_ref_zero", "<a>&#0;</a>", XML_ERROR_INVALID_CHAR_REF, 1, 4},
      {"char_ref_control", "<a>x&#x1;</a>", XML_ERROR_INVALID_CHAR_REF, 1, 5},
      {"char_ref_surrogate", "<a>&#xD800;</a>", XML_ERROR_INVALID_CHAR_REF, 1, 4},
      {"char_ref_fffe", "<a>&#xFFFE;</a>", XML_ERROR_INVALID_CHAR_REF, 1, 4},
      {"char_ref_ffff_decimal", "<a>&#65535;</a>", XML_ERROR_INVALID_CHAR_REF, 1, 4},
      {"char_ref_beyond_unicode", "<a>&#x110000;</a>", XML_ERROR_INVALID_CHAR_REF, 1, 4},
      {"char_ref_overflowing", "<a>&#x100000000000041;</a>", XML_ERROR_INVALID_CHAR_REF, 1, 4},
      {"char_ref_overflowing_decimal", "<a>&#18446744073709551681;</a>", XML_ERROR_INVALID_CHAR_REF,
       1, 4},
      {"char_ref_invalid_in_attribute", "<a x=\"&#0;\"/>", XML_ERROR_INVALID_CHAR_REF, 1, 7},
      {"undefined_entity", "<a>&u;</a>", XML_ERROR_UNDEFINED_ENTITY, 1, 4},
      {"undefined_entity_in_attribute", "<a x=\"&u;\"/>", XML_ERROR_UNDEFINED_ENTITY, 1, 7},
      {"undefined_entity_with_internal_subset", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&f;</a>",
       XML_ERROR_UNDEFINED_ENTITY, 1, 34},
      {"entity_ref_unterminated", "<a>&amp</a>", XML_ERROR_BAD_ENTITY_REF, 1, 8},
      {"entity_ref_no_name", "<a>& b</a>", XML_ERROR_BAD_ENTITY_REF, 1, 5},
      {"ampersand_in_attribute", "<a x=\"a&b\"/>", XML_ERROR_BAD_ENTITY_REF, 1, 10},

      // ---- Characters (§2.2) ----
      {"c0_control_in_text", "<a>\x01</a>", XML_ERROR_INVALID_CHAR, 1, 4},
      {"nul_in_text", "<a>ab\0</a>"_b, XML_ERROR_INVALID_CHAR, 1, 6},
      {"form_feed_in_attribute", "<a x=\"\x0C\"/>", XML_ERROR_INVALID_CHAR, 1, 7},
      {"control_in_comment", "<a><!--\x1F--></a>", XML_ERROR_INVALID_CHAR, 1, 8},
      {"control_in_pi", "<a><?t \x02?></a>", XML_ERROR_INVALID_CHAR, 1, 8},
      {"control_in_cdata", "<a><![CDATA[\x0B]]></a>", XML_ERROR_INVALID_CHAR, 1, 13},
      {"control_in_prolog", "\x07<a/>", XML_ERROR_INVALID_CHAR, 1, 1},
      {"control_after_cr", "<a>\r\x01</a>", XML_ERROR_INVALID_CHAR, 2, 1},
      {"fffe_in_text", "<a>\xEF\xBF\xBE</a>", XML_ERROR_INVALID_CHAR, 1, 4},
      {"ffff_in_attribute", "<a x=\"\xEF\xBF\xBF\"/>", XML_ERROR_INVALID_CHAR, 1, 7},
      {"fffe_in_comment", "<a><!--\xEF\xBF\xBE--></a>", XML_ERROR_INVALID_CHAR, 1, 8},
      {"fffe_in_name", "<a\xEF\xBF\xBE/>", XML_ERROR_INVALID_CHAR, 1, 3},

      // ---- UTF-8 (Unicode §3.9: the shortest form, no surrogates) ----
      {"utf8_overlong_two_bytes", "<a>\xC0\x80</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_overlong_slash", "<a>\xC1\xBF</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_overlong_three_bytes", "<a>\xE0\x80\xBC</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_overlong_four_bytes", "<a>\xF0\x8F\xBF\xBF</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_surrogate", "<a>\xED\xA0\x80</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_low_surrogate", "<a>\xED\xBF\xBF</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_beyond_unicode", "<a>\xF4\x90\x80\x80</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_f5_lead", "<a>\xF5\x80\x80\x80</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_truncated_before_markup", "<a>\xE2\x82</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_truncated_by_ascii", "<a>\xF0\x9F\x98x</a>", XML_ERROR_INVALID_UTF8, 1, 4},
      {"utf8_stray_continuation", "<a>x\x80</a>", XML_ERROR_INVALID_UTF8, 1, 5},
      {"utf8_ff", "<a>\xC3\xA9\xFF</a>", XML_ERROR_INVALID_UTF8, 1, 5},
      {"utf8_bad_in_attribute", "<a x=\"\xC3\"/>", XML_ERROR_INVALID_UTF8, 1, 7},
      {"utf8_bad_in_comment", "<a><!--\xE2\x28\xA1--></a>", XML_ERROR_INVALID_UTF8, 1, 8},
      {"utf8_bad_in_name", "<a\xC3\x28/>", XML_ERROR_INVALID_UTF8, 1, 3},
      {"utf8_bad_in_prolog", "\xFE<a/>", XML_ERROR_INVALID_UTF8, 1, 1},
      {"utf8_input_ends_mid_character", "<a>x\xE2\x82", XML_ERROR_PARTIAL_CHAR, 1, 5},
      // Columns count characters: é is one column, U+1F600 too.
      {"column_counts_characters", "<a>\xC3\xA9\xF0\x9F\x98\x80</b>", XML_ERROR_TAG_MISMATCH, 1, 6},
      {"line_count_crlf_and_cr", "<a>\r\n\r\r\n<b></c></a>", XML_ERROR_TAG_MISMATCH, 4, 4},

      // ---- Encodings ----
      {"unknown_encoding", "<?xml version=\"1.0\" encoding=\"x-none-9\"?><a/>",
       XML_ERROR_UNKNOWN_ENCODING, 1, 31},
      // A UTF-16 byte order mark before a declaration of another encoding.
      {"utf16_bom_with_utf8_declaration",
       "\xFF\xFE<\0?\0x\0m\0l\0 \0v\0e\0r\0s\0i\0o\0n\0=\0'\0\x31\0.\0\x30\0'\0 \0"
       "e\0n\0c\0o\0d\0i\0n\0g\0=\0'\0U\0T\0F\0-\0\x38\0'\0?\0>\0<\0a\0/\0>\0"_b,
       XML_ERROR_INCORRECT_ENCODING, 0, 0, false, XML_ERROR_UNKNOWN_ENCODING},

      // ---- Document type declaration (§2.8, §4) ----
      {"doctype_missing_name", "<!DOCTYPE>", XML_ERROR_BAD_DOCTYPE, 1, 10, false,
       XML_ERROR_NAME_EXPECTED},
      {"doctype_unclosed", "<!DOCTYPE a [", XML_ERROR_UNCLOSED_DOCTYPE, 1, 14},
      {"doctype_unclosed_after_subset", "<!DOCTYPE a []", XML_ERROR_UNCLOSED_DOCTYPE, 1, 15},
      {"doctype_bad_pubid_char", "<!DOCTYPE a PUBLIC \"a{b\" \"x\"><a/>", XML_ERROR_BAD_PUBID_CHAR,
       1, 22},
      {"doctype_nul_in_public_id", "<!DOCTYPE a PUBLIC \"a\0b\" \"x.dtd\"><a/>"_b,
       XML_ERROR_INVALID_CHAR, 1, 22, false, XML_ERROR_BAD_PUBID_CHAR},
      {"unknown_declaration", "<!DOCTYPE a [<!FOO a>]><a/>", XML_ERROR_BAD_DECLARATION, 1, 16},
      {"element_decl_without_name", "<!DOCTYPE a [<!ELEMENT>]><a/>", XML_ERROR_BAD_ELEMENT_DECL, 0,
       0, false, XML_ERROR_NAME_EXPECTED},
      {"element_decl_bad_model", "<!DOCTYPE a [<!ELEMENT a (b|c,d)>]><a/>",
       XML_ERROR_BAD_CONTENT_MODEL, 1, 30},
      {"entity_decl_junk", "<!DOCTYPE a [<!ENTITY e \"x\" junk>]><a/>", XML_ERROR_BAD_ENTITY_DECL,
       1, 29},
      {"entity_value_unclosed", "<!DOCTYPE a [<!ENTITY e \"x>]><a/>",
       XML_ERROR_UNCLOSED_ENTITY_VALUE, 1, 34, false, XML_ERROR_UNCLOSED_DECLARATION},
      {"attlist_bad_type", "<!DOCTYPE a [<!ATTLIST a x BOGUS #IMPLIED>]><a/>",
       XML_ERROR_BAD_ATTLIST_DECL, 1, 28},
      {"attribute_default_with_lt", "<!DOCTYPE a [<!ATTLIST a x CDATA \"<\">]><a/>",
       XML_ERROR_BAD_DEFAULT_VALUE, 1, 35, false, XML_ERROR_LT_IN_ATTRIBUTE},
      {"notation_decl_without_id", "<!DOCTYPE a [<!NOTATION n>]><a/>", XML_ERROR_BAD_NOTATION_DECL,
       1, 26},
      {"declaration_unclosed", "<!DOCTYPE a [<!ELEMENT a ANY", XML_ERROR_UNCLOSED_DECLARATION, 0, 0,
       false, XML_ERROR_UNCLOSED_DOCTYPE},
      // §2.8 WFC PEs in Internal Subset.
      {"pe_reference_inside_internal_declaration",
       "<!DOCTYPE a [<!ENTITY % p \"x\"><!ENTITY e \"%p;\">]><a/>", XML_ERROR_PE_IN_INTERNAL_DECL,
       1, 43},
      {"pe_reference_in_internal_element_decl",
       "<!DOCTYPE a [<!ENTITY % p \"ANY\"><!ELEMENT a %p;>]><a/>", XML_ERROR_PE_IN_INTERNAL_DECL, 1,
       45},
      {"conditional_in_internal_subset", "<!DOCTYPE a [<![INCLUDE[]]>]><a/>",
       XML_ERROR_MISPLACED_CONDITIONAL, 1, 14},
      // §4.1 WFC No Recursion; the error points at the reference in the
      // document that led into the loop.
      {"recursive_entities", "<!DOCTYPE a [<!ENTITY e \"&f;\"><!ENTITY f \"&e;\">]><a>&e;</a>",
       XML_ERROR_RECURSIVE_ENTITY, 1, 53},
      {"self_recursive_entity_in_attribute", "<!DOCTYPE a [<!ENTITY e \"x&e;\">]><a v=\"&e;\"/>",
       XML_ERROR_RECURSIVE_ENTITY, 1, 40},
      // §4.1 WFC Parsed Entity.
      {"unparsed_entity_reference",
       "<!DOCTYPE a [<!NOTATION n SYSTEM \"v\"><!ENTITY u SYSTEM \"u\" NDATA n>]><a>&u;</a>",
       XML_ERROR_UNPARSED_ENTITY_REF, 1, 73},
      // §3.1 WFC No External Entity References.
      {"external_entity_in_attribute", "<!DOCTYPE a [<!ENTITY x SYSTEM \"x.xml\">]><a v=\"&x;\"/>",
       XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE, 1, 48},
      // §3.1 WFC No < in Attribute Values, through an entity.
      {"entity_with_lt_in_attribute", "<!DOCTYPE a [<!ENTITY l \"a<b\">]><a v=\"&l;\"/>",
       XML_ERROR_LT_IN_ENTITY_ATTRIBUTE, 1, 39},
      // §4.3.2: a parsed entity must match content on its own.
      {"entity_not_balanced", "<!DOCTYPE a [<!ENTITY b \"<x>\">]><a>&b;</x></a>",
       XML_ERROR_ENTITY_NOT_BALANCED, 1, 36},

      // ---- Namespaces ----
      {"unbound_element_prefix", "<p:a/>", XML_ERROR_UNBOUND_PREFIX, 1, 2, true},
      {"unbound_attribute_prefix", "<a q:x=\"1\"/>", XML_ERROR_UNBOUND_PREFIX, 1, 4, true},
      {"duplicate_expanded_attribute", "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>",
       XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE, 1, 36, true},
      // A defaulted attribute is checked like a specified one, also when its
      // default is empty; the error points at the tag.
      {"unbound_prefix_in_empty_default", "<!DOCTYPE a [<!ATTLIST a p:b CDATA \"\">]><a/>",
       XML_ERROR_UNBOUND_PREFIX, 1, 41, true},
      {"unbound_prefix_in_default_after_empty_one",
       "<!DOCTYPE a [<!ATTLIST a b CDATA '' p:c CDATA ''>]>\n<a/>", XML_ERROR_UNBOUND_PREFIX, 2, 1,
       true},
      {"defaulted_declaration_undeclaring_prefix",
       "<!DOCTYPE a [<!ATTLIST a xmlns:p CDATA ''>]><a/>", XML_ERROR_UNDECLARING_PREFIX, 1, 45,
       true},
  };
}

// Adds nothing to the base class. It exists to give the tests a parameter, so each row of the
// table runs and is reported as a test of its own.
class Malformed : public ::testing::TestWithParam<MalformedCase> {};

// Parses the row's document, then checks in turn that it failed, that the error code is one the
// row accepts, and that the position is the expected one. The position is compared whichever of
// the two codes came back, so an alternative code has to be reported at the same character.
TEST_P(Malformed, FailsWithTheExpectedErrorAndPosition) {
  const MalformedCase &c = GetParam();
  RecordOptions o;
  // The namespace rows depend on this. "<p:a/>" is expected to fail because p is bound to nothing,
  // and that is an error only when prefixes are looked up. One document stands in the table both
  // with and without the option, the one with xmlns:p given twice, and has to fail in the same way
  // both times.
  o.namespaces = c.namespaces;
  ParseResult r = parseAll(c.doc, o);
  // Ends the test here if the document was accepted, since there is then no error and no position
  // to compare.
  ASSERT_FALSE(r.ok) << "document: " << quoted(c.doc) << r;
  // XML_ERROR_NONE in alsoAccepted means that the row has no second code, so it must never count
  // as a match. "<!DOCTYPE>", for example, may fail with XML_ERROR_BAD_DOCTYPE or with
  // XML_ERROR_NAME_EXPECTED, in both cases at column 10.
  if (c.alsoAccepted != XML_ERROR_NONE && r.error == c.alsoAccepted) {
    // The other acceptable code.
  } else {
    // Does not end the test, so a wrong code and a wrong position show up together. For a row with
    // two codes the message names just the first as expected.
    EXPECT_EQ(r.error, c.error) << "document: " << quoted(c.doc) << r;
  }
  // A real line is at least 1, so 0 is free to mean that the row names no position. A row with
  // only a byte order mark and the one with a declaration cut off after "ANY" use it.
  if (c.line != 0) {
    EXPECT_EQ(r.line, c.line) << "document: " << quoted(c.doc) << r;
    EXPECT_EQ(r.column, c.column) << "document: " << quoted(c.doc) << r;
  }
}

// The table is fetched through malformedCases, which is defined at the end of the file, so its
// declaration has to come from a header. Going through the function also means that the table is
// complete whenever it is first asked for, whatever the order in which the globals of the test
// program are set up.
INSTANTIATE_TEST_SUITE_P(Table, Malformed, ::testing::ValuesIn(malformedCases()),
                         [](const ::testing::TestParamInfo<MalformedCase> &i) {
                           // The row's name becomes the end of the test's name. GoogleTest accepts
                           // only letters, digits and underscores there and refuses duplicates, so
                           // a new row needs a name of its own in that form.
                           return std::string(i.param.name);
                         });

// The byte index of an error is that of the character the column names.
TEST(MalformedPosition, ByteIndexMatchesLineAndColumn) {
  // The two é take two bytes each but one column each, so that a byte count and a character count
  // give different answers for the end tag that fails.
  ParseResult r = parseAll("<a>\n\xC3\xA9\xC3\xA9<b></c></a>");
  // Stops here on success, because the fields compared below describe an error.
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, XML_ERROR_TAG_MISMATCH);
  EXPECT_EQ(r.line, 2u);
  // On the second line the two é are columns 1 and 2 and "<b>" is 3 to 5, so "</c>" starts in
  // column 6.
  EXPECT_EQ(r.column, 6u);
  // The index counts from 0 over the whole document: 4 bytes for "<a>" and the line feed, 4 for
  // the two é and 3 for "<b>" put "</c>" at 11. Counting characters instead would give 9.
  EXPECT_EQ(r.byteIndex, 11);
}

// Events before the error are reported; none after it.
TEST(MalformedEvents, EventsStopAtTheError) {
  // The error is in the middle, at "</d>" where c is open. The document goes on after it with an
  // element and an end tag that would give events of their own if the parser carried on.
  ParseResult r = parseAll("<a><b>t</b><c></d><e/></a>");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, XML_ERROR_TAG_MISMATCH);
  // The list ends with the start of c. The failing end tag gives no end event, no end is made up
  // for c or a, which are still open, and nothing is heard of e.
  std::vector<std::string> want = {"start a", "start b", "text \"t\"", "end b", "start c"};
  // Comparing the whole lists checks the order as well, and fails both on a missing event and on
  // an extra one.
  EXPECT_EQ(r.events, want);
}

}  // namespace

const std::vector<MalformedCase> &malformedCases() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for every caller and the documents are not copied on each call. The language guarantees that a
  // local static is initialised just once, even when several threads make the first call together.
  static const std::vector<MalformedCase> cases = buildMalformed();
  return cases;
}

}  // namespace virel_test
