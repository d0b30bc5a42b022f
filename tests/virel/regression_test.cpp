// Regressions found by the whole-against-split fuzzer: documents whose
// error, or whose survival, once depended on where the input was cut. Each
// is parsed whole and then split at every byte and fed a byte at a time,
// with and without namespaces and a default handler, and every way must
// give the same events and error.
#include <gtest/gtest.h>

#include <string>

#include "event_recorder.h"

namespace {

using virel_test::ParseResult;
using virel_test::RecordOptions;

struct Regression {
  const char *name;
  std::string doc;
  enum XML_Error error;            // the error of the one-call parse, without namespaces
  const char *encoding = nullptr;  // forced at parser creation
};

void PrintTo(const Regression &c, std::ostream *os) {
  *os << c.name;
}

const Regression kRegressions[] = {
    // The end of an XML declaration was not searched for across pieces, so a
    // cut inside it judged the declaration on part of its bytes.
    {"xml_declaration_cut_before_its_end",
     "<?xml encoding=\"UTF-<d?>\r\n<doc></;\x92<doc>\rdo\nc/ >", XML_ERROR_XML_DECL},
    {"xml_declaration_with_bad_standalone", "<?xml version=\"1.0\" standalone=\"maybe\"?><a/>",
     XML_ERROR_XML_DECL_STANDALONE},
    // A multi-byte character cut by a piece's end was judged as incomplete
    // before the rest of it arrived.
    {"invalid_utf8_before_the_root", "\xE0\x41<a/>", XML_ERROR_INVALID_UTF8},
    {"text_before_the_root_in_two_bytes", "\xC3\xA9<a/>", XML_ERROR_TEXT_BEFORE_ROOT},
    {"invalid_utf8_after_the_root", "<a/>\xE0\x41", XML_ERROR_INVALID_UTF8},
    {"invalid_utf8_in_a_parameter_entity_name", "<!DOCTYPE a [%\xCE\x54;]><a/>",
     XML_ERROR_INVALID_UTF8},
    {"invalid_utf8_after_the_internal_subset", "<!DOCTYPE a []\xC9\xF2><a/>",
     XML_ERROR_INVALID_UTF8},
    {"invalid_utf8_between_declarations", "<!DOCTYPE a [\xC9\xF2]><a/>", XML_ERROR_INVALID_UTF8},
    // "<![" before the root was taken for a CDATA section when the piece
    // ended before the keyword.
    {"bracket_markup_before_the_root", "<![x]]><a/>", XML_ERROR_BAD_MARKUP},
    {"cdata_section_before_the_root", "<![CDATA[x]]><a/>", XML_ERROR_TEXT_BEFORE_ROOT},
    // A declaration cut off at the end of the input read past it.
    {"attribute_list_ending_after_a_name", "<!DOCTYPE foo [\n<!ELEMENT foo ANY>\n<!ATTLIST foo r\n",
     XML_ERROR_UNCLOSED_DECLARATION},
    {"attribute_list_ending_after_a_type", "<!DOCTYPE foo [<!ATTLIST foo r CDATA",
     XML_ERROR_UNCLOSED_DECLARATION},
    // A tag cut by a piece's end is parsed, fails, and its failure is
    // dropped; the position of that failure moved the byte-offset
    // checkpoint of a decoded document past the next real error.
    {"dropped_tag_failure_in_a_decoded_document", "<oA:c/>\xcc", XML_ERROR_INVALID_CHAR,
     "US-ASCII"},
};

class SplitRegression : public ::testing::TestWithParam<Regression> {};

TEST_P(SplitRegression, SameErrorForEverySplit) {
  const Regression &c = GetParam();
  for (int mode = 0; mode < 4; ++mode) {
    RecordOptions o;
    o.namespaces = mode & 1;
    o.defaultHandler = mode & 2;
    o.positions = true;
    o.joinText = false;
    o.encoding = c.encoding;
    ParseResult whole = virel_test::parseAll(c.doc, o);
    if (mode == 0) {
      EXPECT_EQ(whole.error, c.error) << whole;
    }
    for (size_t k = 1; k < c.doc.size(); ++k)
      ASSERT_EQ(virel_test::parseSplit(c.doc, k, o), whole)
          << "split at " << k << ", mode " << mode;
    ASSERT_EQ(virel_test::parseBytewise(c.doc, o), whole) << "bytewise, mode " << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzzed, SplitRegression, ::testing::ValuesIn(kRegressions),
                         [](const ::testing::TestParamInfo<Regression> &i) {
                           return std::string(i.param.name);
                         });

// Copy mode over a real DTD lost the markup of conditional sections: the
// default handler never saw "<![INCLUDE[", "]]>" or an ignored section, so
// the copy of an external subset was not its text. The subset is fed whole
// and a byte at a time, so that an ignored section is also found across
// pieces.
struct SubsetCopy {
  std::string subset;
  bool bytewise;
  std::string copy;
};

void appendDefault(void *userData, const XML_Char *s, int len) {
  static_cast<SubsetCopy *>(XML_GetUserData(static_cast<XML_Parser>(userData)))
      ->copy.append(s, static_cast<size_t>(len));
}

int readSubset(XML_Parser parser, const XML_Char *context, const XML_Char *, const XML_Char *,
               const XML_Char *) {
  SubsetCopy *c = static_cast<SubsetCopy *>(XML_GetUserData(parser));
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!child) return 0;
  bool ok = true;
  if (c->bytewise) {
    for (size_t i = 0; ok && i < c->subset.size(); ++i)
      ok = XML_Parse(child, c->subset.data() + i, 1, 0) == XML_STATUS_OK;
    ok = ok && XML_Parse(child, "", 0, 1) == XML_STATUS_OK;
  } else {
    ok = XML_Parse(child, c->subset.data(), static_cast<int>(c->subset.size()), 1) == XML_STATUS_OK;
  }
  XML_ParserFree(child);
  return ok ? 1 : 0;
}

TEST(CopyMode, ConditionalSectionsReachTheDefaultHandler) {
  const std::string document = "<!DOCTYPE d SYSTEM \"s.dtd\"><d>&a;</d>";
  const std::string subset =
      "<!ENTITY % on \"INCLUDE\">\n<![%on;[<!ENTITY a 'x'>]]>\n"
      "<![ IGNORE [<!ENTITY b 'y'><![ INCLUDE [ ]]> ]]>\n<![INCLUDE[<![IGNORE[]]>]]>";
  const size_t cut = document.find('>') + 1;
  for (bool bytewise : {false, true}) {
    SubsetCopy c{subset, bytewise, ""};
    XML_Parser p = XML_ParserCreate(nullptr);
    ASSERT_NE(p, nullptr);
    XML_SetUserData(p, &c);
    XML_UseParserAsHandlerArg(p);
    XML_SetDefaultHandler(p, appendDefault);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS);
    XML_SetExternalEntityRefHandler(p, readSubset);
    EXPECT_EQ(XML_Parse(p, document.data(), static_cast<int>(document.size()), 1), XML_STATUS_OK)
        << XML_ErrorString(XML_GetErrorCode(p));
    EXPECT_EQ(c.copy, document.substr(0, cut) + subset + document.substr(cut))
        << (bytewise ? "bytewise" : "whole");
    XML_ParserFree(p);
  }
}

}  // namespace
