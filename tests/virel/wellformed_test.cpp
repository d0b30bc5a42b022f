// Well-formed documents and the events they must produce, parsed in one
// call. The same table is replayed split in every way by split_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

std::vector<WellFormedCase> buildWellFormed() {
  return {
      // ---- XML declaration (XML 1.0 §2.8) ----
      {"xml_decl_version_only", "<?xml version=\"1.0\"?><a/>", {"start a", "end a"}},
      {"xml_decl_all_single_quotes",
       "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>\n<a/>",
       {"start a", "end a"}},
      {"xml_decl_spaces_around_equals",
       "<?xml  version = \"1.0\"\tencoding =\"utf-8\"  standalone= \"no\" ?>\r\n<a/>",
       {"start a", "end a"}},
      // VersionNum is '1.' [0-9]+ in the Fifth Edition.
      {"xml_decl_other_minor_version", "<?xml version=\"1.7\"?><a/>", {"start a", "end a"}},
      {"xml_decl_encoding_name_chars",
       "<?xml version=\"1.0\" encoding=\"Utf-8\"?><a/>",
       {"start a", "end a"}},

      // ---- Comments and processing instructions (§2.5, §2.6) ----
      {"comments_everywhere",
       "<!-- c -->\n<a><!--x-y--></a>\n<!---->",
       {"comment \" c \"", "start a", "comment \"x-y\"", "end a", "comment \"\""}},
      {"comment_with_markup_chars",
       "<a><!--<b>&amp;]]>--></a>",
       {"start a", "comment \"<b>&amp;]]>\"", "end a"}},
      {"pi_without_data", "<?t?><a/>", {"pi t \"\"", "start a", "end a"}},
      {"pi_data_keeps_trailing_space",
       "<a><?t   d ?e  ?></a>",
       {"start a", "pi t \"d ?e  \"", "end a"}},
      // Targets that merely begin with "xml" are not the reserved one.
      {"pi_target_starting_with_xml",
       "<?xml-stylesheet href=\"s\"?><a><?xmlx?></a>",
       {"pi xml-stylesheet \"href=\\\"s\\\"\"", "start a", "pi xmlx \"\"", "end a"}},
      {"pi_after_root", "<a/><?t d?>\n", {"start a", "end a", "pi t \"d\""}},

      // ---- Document type declaration (§2.8) ----
      {"doctype_bare",
       "<!DOCTYPE a><a/>",
       {"doctype a sys=- pub=- subset=0", "doctype-end", "start a", "end a"}},
      {"doctype_system",
       "<!DOCTYPE a SYSTEM \"a.dtd\">\n<a/>",
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "doctype-end", "start a", "end a"}},
      {"doctype_public",
       "<!DOCTYPE  a  PUBLIC '-//Us//DTD A//EN' 'http://x/a.dtd' ><a/>",
       {"doctype a sys=\"http://x/a.dtd\" pub=\"-//Us//DTD A//EN\" subset=0", "doctype-end",
        "start a", "end a"}},
      // With an external subset left unread, an undeclared entity is not an
      // error (XML 1.0 §4.1, WFC Entity Declared): the reference is skipped.
      {"undeclared_entity_with_unread_external_subset",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a>x&u;y</a>",
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "doctype-end", "start a", "text \"xy\"",
        "end a"}},

      // ---- Elements and attributes (§3.1) ----
      {"nested_elements",
       "<a><b/><c></c><d x='1'/></a >",
       {"start a", "start b", "end b", "start c", "end c", "start d x=\"1\"", "end d", "end a"}},
      {"attributes_quotes_and_spaces",
       "<a x = \"it's\" y='say \"hi\"'\n\tz=\"\" />",
       {"start a x=\"it's\" y=\"say \\\"hi\\\"\" z=\"\"", "end a"}},
      {"text_around_children",
       "<a> <b>t</b> </a>",
       {"start a", "text \" \"", "start b", "text \"t\"", "end b", "text \" \"", "end a"}},
      {"gt_and_brackets_in_text",
       "<a>a>b ]] ]>]]</a>",
       {"start a", "text \"a>b ]] ]>]]\"", "end a"}},
      // §3.3.3: each white space character becomes a space, CR LF as one;
      // characters given by reference stay as they are.
      {"attribute_value_normalization",
       "<a x=\"a&#9;b&#10;c&#13;d&#x20;e\" y=\"p\tq\nr\rs\r\nt\"/>",
       {"start a x=\"a\\tb\\nc\\rd e\" y=\"p q r s t\"", "end a"}},
      {"attribute_predefined_and_char_refs",
       "<a x=\"&lt;&amp;&gt;&quot;&apos;&#65;&#x1F600;\"/>",
       {"start a x=\"<&>\\\"'A\xF0\x9F\x98\x80\"", "end a"}},

      // ---- References in content (§4.1, §4.6) ----
      {"char_refs_in_text",
       "<a>&#65;&#x42;&#x00e9;&#x1F600;&#1114111;</a>",
       {"start a", "text \"ABé\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\"", "end a"}},
      {"char_ref_of_markup_char_is_data",
       "<a>&#60;b&#62;&#38;</a>",
       {"start a", "text \"<b>&\"", "end a"}},
      {"predefined_entities",
       "<a>&lt;&gt;&amp;&apos;&quot;</a>",
       {"start a", "text \"<>&'\\\"\"", "end a"}},

      // ---- CDATA sections (§2.7) ----
      {"cdata_section",
       "<a><![CDATA[<b>&amp;]]]]></a>",
       {"start a", "cdata-start", "text \"<b>&amp;]]\"", "cdata-end", "end a"}},
      {"cdata_empty",
       "<a>x<![CDATA[]]>y</a>",
       {"start a", "text \"x\"", "cdata-start", "cdata-end", "text \"y\"", "end a"}},

      // ---- Line ends (§2.11) ----
      {"line_ends_in_text",
       "<a>1\r\n2\r3\n4\r\r\n5\n\r6\r</a>",
       {"start a", "text \"1\\n2\\n3\\n4\\n\\n5\\n\\n6\\n\"", "end a"}},
      {"line_ends_in_comment_pi_cdata",
       "<a><!--a\r\nb\rc--><?t a\r\nb\rc\r?><![CDATA[a\r\nb\r]]></a>",
       {"start a", "comment \"a\\nb\\nc\"", "pi t \"a\\nb\\nc\\n\"", "cdata-start",
        "text \"a\\nb\\n\"", "cdata-end", "end a"}},
      {"line_end_between_pi_target_and_data", "<?t\r\nd?><a/>", {"pi t \"d\"", "start a", "end a"}},

      // ---- Names (§2.3, Fifth Edition classes) ----
      // é U+E9 and 日本 start names; · U+B7 and ‿ U+203F may only follow.
      {"names_non_ascii",
       "<\xC3\xA9\xC2\xB7\xE2\x80\xBF><\xE6\x97\xA5\xE6\x9C\xAC \xF0\x90\x80\x80=\"v\"/>"
       "</\xC3\xA9\xC2\xB7\xE2\x80\xBF>",
       {"start \xC3\xA9\xC2\xB7\xE2\x80\xBF",
        "start \xE6\x97\xA5\xE6\x9C\xAC \xF0\x90\x80\x80=\"v\"", "end \xE6\x97\xA5\xE6\x9C\xAC",
        "end \xC3\xA9\xC2\xB7\xE2\x80\xBF"}},
      // U+037F and U+200C start names; U+0300 and digits follow.
      {"names_class_edges",
       "<\xCD\xBF\xCC\x80\xE2\x80\x8C-.9 _:x=\"1\" :y=\"2\"/>",
       {"start \xCD\xBF\xCC\x80\xE2\x80\x8C-.9 _:x=\"1\" :y=\"2\"",
        "end \xCD\xBF\xCC\x80\xE2\x80\x8C-.9"}},

      // ---- Characters and the byte order mark (§2.2, §4.3.3) ----
      {"utf8_bom", "\xEF\xBB\xBF<a/>", {"start a", "end a"}},
      {"utf8_bom_then_xml_decl",
       "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>",
       {"start a", "end a"}},
      {"supplementary_characters",
       "<a x=\"\xF0\x9F\x98\x80\"><!--\xF0\x9F\x98\x80-->\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD</a>",
       {"start a x=\"\xF0\x9F\x98\x80\"", "comment \"\xF0\x9F\x98\x80\"",
        "text \"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBD\"", "end a"}},
      // The last characters before the U+FFFE/U+FFFF and surrogate gaps.
      {"chars_at_class_edges",
       "<a>\xEE\x80\x80\xED\x9F\xBF\xEF\xBF\xBD\tx</a>",
       {"start a", "text \"\xEE\x80\x80\xED\x9F\xBF\xEF\xBF\xBD\\tx\"", "end a"}},

      // ---- Encodings other than UTF-8 (§4.3.3) ----
      {"latin1_declaration",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a x='\xFF'>\xE9</a>",
       {"start a x=\"\xC3\xBF\"", "text \"\xC3\xA9\"", "end a"}},
      {"utf16le_bom",
       std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18),
       {"start a", "text \"\xC3\xA9\"", "end a"}},
      {"utf16le_bom_supplementary",
       std::string("\xFF\xFE<\0a\0>\0\x3D\xD8\x00\xDE<\0/\0a\0>\0", 20),
       {"start a", "text \"\xF0\x9F\x98\x80\"", "end a"}},
      {"utf16be_bom_supplementary",
       std::string("\xFE\xFF\0<\0a\0>\xD8\x3D\xDE\x00\0<\0/\0a\0>", 20),
       {"start a", "text \"\xF0\x9F\x98\x80\"", "end a"}},

      // ---- Internal subset: entities (§4.2, §4.4, §4.5) ----
      {"internal_entity_in_content_and_attribute",
       "<!DOCTYPE a [<!ENTITY e \"ent\">]><a x=\"1&e;2\">t&e;t</a>",
       {"doctype a sys=- pub=- subset=1", "entity e value=\"ent\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a x=\"1ent2\"", "text \"tentt\"", "end a"}},
      {"entity_with_markup",
       "<!DOCTYPE a [\n<!ENTITY m \"<b x='1'>in</b><!--c-->\">\n]><a>&m;</a>",
       {"doctype a sys=- pub=- subset=1",
        "entity m value=\"<b x='1'>in</b><!--c-->\" base=- sys=- pub=- ndata=-", "doctype-end",
        "start a", "start b x=\"1\"", "text \"in\"", "end b", "comment \"c\"", "end a"}},
      // General entity references in an entity value are bypassed (§4.5)
      // and expanded where the entity is used; the declaration order does
      // not matter for that.
      {"nested_entities",
       "<!DOCTYPE a [<!ENTITY x \"1&y;2\"><!ENTITY y \"Y\">]><a>&x;</a>",
       {"doctype a sys=- pub=- subset=1", "entity x value=\"1&y;2\" base=- sys=- pub=- ndata=-",
        "entity y value=\"Y\" base=- sys=- pub=- ndata=-", "doctype-end", "start a", "text \"1Y2\"",
        "end a"}},
      // Character references in an entity value are replaced at once, so
      // &#38;#60; leaves the reference &#60; for the place of use (§4.5).
      {"char_ref_in_entity_value",
       "<!DOCTYPE a [<!ENTITY c \"&#38;#60;&#65;\">]><a>&c;</a>",
       {"doctype a sys=- pub=- subset=1", "entity c value=\"&#60;A\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "text \"<A\"", "end a"}},
      // A TAB from replacement text is normalized in an attribute value
      // (§3.3.3), but stays in content.
      {"entity_tab_in_attribute_and_content",
       "<!DOCTYPE a [<!ENTITY t \"a&#9;b\">]><a x=\"&t;\">&t;</a>",
       {"doctype a sys=- pub=- subset=1", "entity t value=\"a\\tb\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a x=\"a b\"", "text \"a\\tb\"", "end a"}},
      {"parameter_entity_between_declarations",
       "<!DOCTYPE a [<!ENTITY % d \"<!ENTITY g 'G'>\">%d;]><a>&g;</a>",
       {"doctype a sys=- pub=- subset=1",
        "entity %d value=\"<!ENTITY g 'G'>\" base=- sys=- pub=- ndata=-",
        "entity g value=\"G\" base=- sys=- pub=- ndata=-", "doctype-end", "start a", "text \"G\"",
        "end a"}},
      // The first declaration of an entity binds (§4.2).
      {"first_entity_declaration_binds",
       "<!DOCTYPE a [<!ENTITY e \"1\"><!ENTITY e \"2\">]><a>&e;</a>",
       {"doctype a sys=- pub=- subset=1", "entity e value=\"1\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a", "text \"1\"", "end a"}},
      {"notation_and_unparsed_entity",
       "<!DOCTYPE a [<!NOTATION n SYSTEM \"viewer\"><!NOTATION p PUBLIC \"-//P\">"
       "<!ENTITY u SYSTEM \"u.bin\" NDATA n>]><a/>",
       {"doctype a sys=- pub=- subset=1", "notation n base=- sys=\"viewer\" pub=-",
        "notation p base=- sys=- pub=\"-//P\"",
        "entity u value=- base=- sys=\"u.bin\" pub=- ndata=\"n\"", "doctype-end", "start a",
        "end a"}},
      {"comment_and_pi_in_subset",
       "<!DOCTYPE a [<!--c--><?p d?><!ELEMENT a ANY>]><a/>",
       {"doctype a sys=- pub=- subset=1", "comment \"c\"", "pi p \"d\"", "doctype-end", "start a",
        "end a"}},

      // ---- Internal subset: attribute defaults (§3.3.2) ----
      {"attribute_defaults_and_id",
       "<!DOCTYPE a [<!ATTLIST a d CDATA \"def\" i ID #IMPLIED f CDATA #FIXED 'fx'>]>"
       "<a i=\"k\" o=\"1\"/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end",
        "start a i=\"k\" o=\"1\" d=\"def\" f=\"fx\" {specified=4} {id=0}", "end a"}},
      {"attribute_default_overridden",
       "<!DOCTYPE a [<!ATTLIST a d CDATA 'def'>]><a d='mine'><a/></a>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a d=\"mine\"",
        "start a d=\"def\" {specified=0}", "end a", "end a"}},
      // Values of declared non-CDATA types lose leading, trailing and
      // repeated spaces (§3.3.3).
      {"non_cdata_attribute_normalization",
       "<!DOCTYPE a [<!ATTLIST a t NMTOKENS #IMPLIED i ID #IMPLIED>]><a t=\"  x \n  y  \" i=' k'/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "start a t=\"x y\" i=\"k\" {id=2}",
        "end a"}},
      {"default_value_with_entity",
       "<!DOCTYPE a [<!ENTITY e \"E\"><!ATTLIST a d CDATA \"&e;&#33;\">]><a/>",
       {"doctype a sys=- pub=- subset=1", "entity e value=\"E\" base=- sys=- pub=- ndata=-",
        "doctype-end", "start a d=\"E!\" {specified=0}", "end a"}},

      // ---- Namespaces ----
      {"namespaces_prefixed_and_default",
       "<p:a xmlns:p=\"urn:p\" xmlns=\"urn:d\"><b p:x=\"1\" y=\"2\"/></p:a>",
       {"ns-start \"p\" \"urn:p\"", "ns-start - \"urn:d\"", "start urn:p|a",
        "start urn:d|b urn:p|x=\"1\" y=\"2\"", "end urn:d|b", "end urn:p|a", "ns-end -",
        "ns-end \"p\""},
       true},
      // An empty default value is kept, and its name is expanded.
      {"namespaces_empty_default_with_bound_prefix",
       "<!DOCTYPE a [<!ATTLIST a p:b CDATA \"\" xmlns:p CDATA 'urn:p'>]><a/>",
       {"doctype a sys=- pub=- subset=1", "doctype-end", "ns-start \"p\" \"urn:p\"",
        "start a urn:p|b=\"\" {specified=0}", "end a", "ns-end \"p\""},
       true},
      {"namespaces_xml_prefix_is_bound",
       "<a xml:lang=\"en\"/>",
       {"start a http://www.w3.org/XML/1998/namespace|lang=\"en\"", "end a"},
       true},
  };
}

class WellFormed : public ::testing::TestWithParam<WellFormedCase> {};

TEST_P(WellFormed, GivesTheExpectedEvents) {
  const WellFormedCase &c = GetParam();
  RecordOptions o;
  o.namespaces = c.namespaces;
  ParseResult got = parseAll(c.doc, o);
  ParseResult want;
  want.events = c.events;
  want.ok = true;
  EXPECT_EQ(got, want) << "document: " << quoted(c.doc);
}

INSTANTIATE_TEST_SUITE_P(Table, WellFormed, ::testing::ValuesIn(wellFormedCases()),
                         [](const ::testing::TestParamInfo<WellFormedCase> &i) {
                           return std::string(i.param.name);
                         });

// Every character-data piece of a long run spans at most
// VIREL_TEXT_PIECE_MAX input bytes and ends on a character boundary.
TEST(WellFormedText, LongRunComesInBoundedPiecesOnCharacterBoundaries) {
  std::string body;
  while (body.size() < 3 * VIREL_TEXT_PIECE_MAX) body += "ab\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::string doc = "<a>" + body + "</a>";
  RecordOptions o;
  o.joinText = false;
  ParseResult r = parseAll(doc, o);
  ASSERT_TRUE(r.ok) << r;
  std::string joined;
  size_t pieces = 0;
  for (const std::string &e : r.events) {
    if (e.rfind("text ", 0) != 0) continue;
    std::string s = e.substr(6, e.size() - 7);  // within the quotes; nothing is escaped
    EXPECT_LE(s.size(), static_cast<size_t>(VIREL_TEXT_PIECE_MAX));
    EXPECT_NE(static_cast<unsigned char>(s[0]) & 0xC0, 0x80u) << "piece starts mid-character";
    joined += s;
    ++pieces;
  }
  EXPECT_EQ(joined, body);
  EXPECT_GE(pieces, 3u);
}

}  // namespace

const std::vector<WellFormedCase> &wellFormedCases() {
  static const std::vector<WellFormedCase> cases = buildWellFormed();
  return cases;
}

}  // namespace virel_test
