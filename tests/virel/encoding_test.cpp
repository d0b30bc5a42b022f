// Documents in the built-in encodings (XML 1.0 §4.3.3 and Appendix F):
// UTF-8 with and without a byte order mark, UTF-16 in both byte orders with
// a mark or with a declaration, ISO-8859-1 and US-ASCII. Handlers always get
// UTF-8; lines and columns count characters; byte indexes and counts are in
// the document's own bytes. Each document is checked against the same text
// in plain UTF-8, whose byte offsets are carried over into the other
// encoding character by character, and fed in every way the push interface
// allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

// ---- Building documents in an encoding ------------------------------------

// The code points of a UTF-8 string known to be valid.
std::u32string codePoints(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out += cp;
    i += static_cast<size_t>(n);
  }
  return out;
}

std::string utf8Of(char32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

enum class Form { Utf8, Utf16LE, Utf16BE, Latin1 };

void appendUnit(std::string &out, unsigned unit, Form f) {
  char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
  if (f == Form::Utf16LE) {
    out += lo;
    out += hi;
  } else {
    out += hi;
    out += lo;
  }
}

// One character in the form; Latin-1 only holds code points below 256.
std::string encodeChar(char32_t cp, Form f) {
  std::string out;
  switch (f) {
    case Form::Utf8:
      return utf8Of(cp);
    case Form::Latin1:
      out += static_cast<char>(cp);
      return out;
    default:
      if (cp < 0x10000) {
        appendUnit(out, static_cast<unsigned>(cp), f);
      } else {
        unsigned v = static_cast<unsigned>(cp - 0x10000);
        appendUnit(out, 0xD800 + (v >> 10), f);
        appendUnit(out, 0xDC00 + (v & 0x3FF), f);
      }
      return out;
  }
}

std::string encode(std::string_view utf8, Form f) {
  std::string out;
  for (char32_t cp : codePoints(utf8)) out += encodeChar(cp, f);
  return out;
}

// Byte strings that may hold NUL.
std::string operator""_b(const char *s, size_t n) {
  return std::string(s, n);
}

const std::string kBom8 = "\xEF\xBB\xBF";
const std::string kBomLE = "\xFF\xFE";
const std::string kBomBE = "\xFE\xFF";

// ---- Carrying positions over from the UTF-8 text ----------------------------

// Maps each byte offset of a UTF-8 text that falls on a character boundary
// to the offset of the same character in the encoded document.
class OffsetMap {
 public:
  OffsetMap(std::string_view utf8, Form f, size_t prefix) {
    size_t at = prefix;
    size_t i = 0;
    for (char32_t cp : codePoints(utf8)) {
      map_[i] = at;
      i += utf8Of(cp).size();
      at += encodeChar(cp, f).size();
    }
    map_[i] = at;
  }

  long operator()(long utf8Offset) const {
    auto it = map_.find(static_cast<size_t>(utf8Offset));
    return it == map_.end() ? -1000000 : static_cast<long>(it->second);
  }

 private:
  std::map<size_t, size_t> map_;
};

// Rewrites the " @line:column:index+count" of each event and the error's
// byte index through the map.
ParseResult carriedOver(ParseResult r, const OffsetMap &m) {
  for (std::string &e : r.events) {
    size_t at = e.rfind(" @");
    if (at == std::string::npos) continue;
    unsigned long line = 0, column = 0;
    long index = 0, count = 0;
    if (std::sscanf(e.c_str() + at, " @%lu:%lu:%ld+%ld", &line, &column, &index, &count) != 4)
      continue;
    long from = m(index), to = m(index + count);
    e = e.substr(0, at) + " @" + std::to_string(line) + ":" + std::to_string(column) + ":" +
        std::to_string(from) + "+" + std::to_string(to - from);
  }
  if (!r.ok) r.byteIndex = m(r.byteIndex);
  return r;
}

RecordOptions piecesAndPositions() {
  RecordOptions o;
  o.joinText = false;
  o.positions = true;
  return o;
}

// ---- The same texts in every encoding -----------------------------------------

// A declaration naming enc, padded with spaces before "?>" to a fixed
// length so that the UTF-8 reference keeps every column.
std::string declaration(const std::string &enc) {
  std::string d = "<?xml version=\"1.0\" encoding=\"" + enc + "\"";
  d += std::string(44 - d.size(), ' ');
  return d + "?>";
}

struct Text {
  const char *name;
  std::string body;     // UTF-8, after any declaration
  bool latin1 = false;  // every character below U+0100
  bool ascii = false;
};

std::vector<Text> texts() {
  return {
      {"mixed_markup",
       "<a x=\"\xC3\xA9\xE2\x82\xAC\">\n \xC3\xA9<b/>\xF0\x9F\x98\x80\r\n<!--c\xC3\xA9-->\r"
       "<?p d\xF0\x9F\x98\x80?><![CDATA[z\xE2\x82\xAC]]>&amp;&#x1F600;</a>"},
      {"prolog_and_entities",
       "<!DOCTYPE a [\n<!ENTITY e \"\xC3\xA9\xF0\x9F\x98\x80<b/>\">\n]>\n"
       "<a y='\xF0\x9F\x98\x80&e;'>&e;\xF4\x8F\xBF\xBD</a>"},
      {"latin1_range",
       "<a x=\"\xC3\xA9\xC3\xBF\">\n\xC2\x80\xC2\x9F<b\xC3\x80\xC3\xBF/>\xC2\xA0\xC3\xBF</a>",
       true},
      {"ascii_only", "<r>\r\n <s k='v'>t</s>\r<!--x--></r>\n", true, true},
      {"mismatch_after_wide_characters", "<a>\xC3\xA9\xF0\x9F\x98\x80\n  \xE2\x82\xAC</b>"},
      {"latin1_mismatch", "<a>\xC3\xA9\n\xC3\xBF</b>", true},
      {"bad_character_after_wide_ones", "<a>\xE2\x82\xAC\xF0\x9F\x98\x80\x01</a>"},
      {"unclosed_after_wide_ones", "<a>\xF0\x9F\x98\x80\xC3\xA9"},
  };
}

struct Variant {
  const char *name;
  Form form;
  std::string prefix;      // byte order mark
  std::string declaredAs;  // empty: no declaration
  bool needsLatin1 = false;
  bool needsAscii = false;
};

std::vector<Variant> variants() {
  return {
      {"utf8_bom", Form::Utf8, kBom8, ""},
      {"utf8_bom_declared", Form::Utf8, kBom8, "utf-8"},
      {"utf8_declared", Form::Utf8, "", "UTF-8"},
      {"utf16le_bom", Form::Utf16LE, kBomLE, ""},
      {"utf16be_bom", Form::Utf16BE, kBomBE, ""},
      {"utf16le_bom_declared", Form::Utf16LE, kBomLE, "UTF-16"},
      {"utf16be_bom_declared", Form::Utf16BE, kBomBE, "utf-16"},
      {"utf16le_declared", Form::Utf16LE, "", "UTF-16"},
      {"utf16be_declared", Form::Utf16BE, "", "Utf-16"},
      {"latin1_declared", Form::Latin1, "", "ISO-8859-1", true},
      {"latin1_declared_lower", Form::Latin1, "", "iso-8859-1", true},
      {"ascii_declared", Form::Utf8, "", "US-ASCII", false, true},
      {"ascii_declared_lower", Form::Utf8, "", "us-ascii", false, true},
  };
}

struct Encoded {
  std::string name;
  std::string doc;        // in the variant's encoding
  std::string reference;  // the same characters in UTF-8
  Form form;
  size_t prefix;
};

void PrintTo(const Encoded &e, std::ostream *os) {
  *os << e.name;
}

std::vector<Encoded> encodedDocuments() {
  std::vector<Encoded> out;
  for (const Text &t : texts()) {
    for (const Variant &v : variants()) {
      if (v.needsLatin1 && !t.latin1) continue;
      if (v.needsAscii && !t.ascii) continue;
      std::string decl = v.declaredAs.empty() ? "" : declaration(v.declaredAs);
      std::string refDecl = v.declaredAs.empty() ? "" : declaration("UTF-8");
      out.push_back({std::string(t.name) + "_" + v.name, v.prefix + encode(decl + t.body, v.form),
                     refDecl + t.body, v.form, v.prefix.size()});
    }
  }
  return out;
}

class EncodedDocument : public ::testing::TestWithParam<Encoded> {};

// Events and errors match the UTF-8 text's, with positions in the
// document's own bytes.
TEST_P(EncodedDocument, SameEventsAsUtf8WithPositionsInOwnBytes) {
  const Encoded &e = GetParam();
  ParseResult reference = parseAll(e.reference, piecesAndPositions());
  ParseResult want = carriedOver(reference, OffsetMap(e.reference, e.form, e.prefix));
  ParseResult got = parseAll(e.doc, piecesAndPositions());
  EXPECT_EQ(got, want) << "reference in UTF-8:" << reference;
}

TEST_P(EncodedDocument, EverySplitGivesTheOneCallResult) {
  const Encoded &e = GetParam();
  RecordOptions o = piecesAndPositions();
  ParseResult whole = parseAll(e.doc, o);
  for (size_t k = 0; k <= e.doc.size(); ++k)
    ASSERT_EQ(parseSplit(e.doc, k, o), whole) << "split at byte " << k;
  ASSERT_EQ(parseBytewise(e.doc, o), whole) << "a byte per call";
  for (size_t chunk : {1, 2, 3, 5})
    ASSERT_EQ(parseWithGetBuffer(e.doc, chunk, o), whole) << "XML_GetBuffer chunks of " << chunk;
}

INSTANTIATE_TEST_SUITE_P(Table, EncodedDocument, ::testing::ValuesIn(encodedDocuments()),
                         [](const ::testing::TestParamInfo<Encoded> &i) { return i.param.name; });

// ---- Positions written out by hand -------------------------------------------

TEST(EncodingPositions, Utf16StartTagAfterTheMark) {
  const std::string doc = kBomLE + encode("<a>\xC3\xA9</a>", Form::Utf16LE);
  ParseResult r = parseAll(doc, piecesAndPositions());
  std::vector<std::string> want = {"start a @1:1:2+6", "text \"\xC3\xA9\" @1:4:8+2",
                                   "end a @1:5:10+8"};
  EXPECT_TRUE(r.ok) << r;
  EXPECT_EQ(r.events, want) << r;
}

TEST(EncodingPositions, Utf16BigEndianPairCountsAsOneColumn) {
  const std::string doc = kBomBE + encode("<a>\xF0\x9F\x98\x80x</b>", Form::Utf16BE);
  ParseResult r = parseAll(doc, piecesAndPositions());
  ASSERT_FALSE(r.ok) << r;
  EXPECT_EQ(r.error, XML_ERROR_TAG_MISMATCH);
  EXPECT_EQ(r.line, 1u);
  EXPECT_EQ(r.column, 6u);
  EXPECT_EQ(r.byteIndex, 14);
  ASSERT_EQ(r.events.size(), 2u) << r;
  EXPECT_EQ(r.events[1], "text \"\xF0\x9F\x98\x80x\" @1:4:8+6");
}

TEST(EncodingPositions, Latin1ByteIsOneColumnAndOneByte) {
  ParseResult r = parseAll("<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>\xE9\xFF</b>",
                           piecesAndPositions());
  ASSERT_FALSE(r.ok) << r;
  EXPECT_EQ(r.error, XML_ERROR_TAG_MISMATCH);
  EXPECT_EQ(r.line, 2u);
  EXPECT_EQ(r.column, 6u);
  EXPECT_EQ(r.byteIndex, 49);
  ASSERT_EQ(r.events.size(), 2u) << r;
  EXPECT_EQ(r.events[1], "text \"\xC3\xA9\xC3\xBF\" @2:4:47+2");
}

// ---- ISO-8859-1 covers U+0080..U+00FF --------------------------------------------

TEST(EncodingLatin1, EveryHighByteIsItsCodePoint) {
  std::string high, want;
  for (int b = 0x80; b <= 0xFF; ++b) {
    high += static_cast<char>(b);
    want += utf8Of(static_cast<char32_t>(b));
  }
  std::string doc = "<?xml version='1.0' encoding='ISO-8859-1'?><a v='" + high + "'>" + high +
                    "<!--" + high + "--></a>";
  ParseResult r = parseAll(doc);
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> events = {"start a v=" + virel_test::quoted(want),
                                     "text " + virel_test::quoted(want),
                                     "comment " + virel_test::quoted(want), "end a"};
  EXPECT_EQ(r.events, events);
}

// ---- Invalid bytes and characters, at their place ---------------------------------

struct BadCase {
  const char *name;
  std::string doc;
  enum XML_Error error;
  XML_Size line;
  XML_Size column;
  XML_Index byteIndex;
  enum XML_Error alsoAccepted = XML_ERROR_NONE;
};

void PrintTo(const BadCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

const std::string kAsciiDecl = "<?xml version=\"1.0\" encoding=\"US-ASCII\"?>";     // 41 bytes
const std::string kLatin1Decl = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";  // 43 bytes

std::vector<BadCase> badCases() {
  const std::string le = kBomLE + encode("<a>", Form::Utf16LE);  // text starts at byte 8
  const std::string be = kBomBE + encode("<a>", Form::Utf16BE);
  const std::string endLE = encode("</a>", Form::Utf16LE);
  const std::string endBE = encode("</a>", Form::Utf16BE);
  return {
      // XML 1.0 §2.2: surrogates are no characters; in UTF-16 they only
      // come in pairs, high then low.
      {"utf16le_lone_high_surrogate", le + "\x00\xD8x\0"_b + endLE, XML_ERROR_INVALID_CHAR, 1, 4,
       8},
      {"utf16le_lone_low_surrogate", le + "\x00\xDCx\0"_b + endLE, XML_ERROR_INVALID_CHAR, 1, 4, 8},
      {"utf16be_two_high_surrogates", be + "\xD8\x3D\xD8\x3D\xDE\x00"_b + endBE,
       XML_ERROR_INVALID_CHAR, 1, 4, 8},
      {"utf16be_low_before_high", be + "\xDE\x00\xD8\x3D"_b + endBE, XML_ERROR_INVALID_CHAR, 1, 4,
       8},
      {"utf16le_lone_surrogate_after_pair", le + "\x3D\xD8\x00\xDE\x3D\xD8<\0"_b + endLE,
       XML_ERROR_INVALID_CHAR, 1, 5, 12},
      {"utf16le_lone_surrogate_in_attribute",
       kBomLE + encode("<a x='", Form::Utf16LE) + "\x00\xD8'\0/\0>\0"_b, XML_ERROR_INVALID_CHAR, 1,
       7, 14},
      {"utf16be_lone_surrogate_in_name", kBomBE + encode("<ab", Form::Utf16BE) + "\xDC\x00\0/\0>"_b,
       XML_ERROR_INVALID_CHAR, 1, 4, 8},
      // The input ends inside a pair or inside a code unit.
      {"utf16le_ends_after_high_surrogate", le + "x\0\x3D\xD8"_b, XML_ERROR_PARTIAL_CHAR, 1, 5, 10,
       XML_ERROR_INVALID_CHAR},
      {"utf16be_ends_inside_a_unit", be + "\0x\0"_b, XML_ERROR_PARTIAL_CHAR, 1, 5, 10},
      // A bad sequence ends the text, but an error in the text before it
      // comes first in the document; an error that only says the text ran
      // out (an unclosed token, a keyword cut short) is the bad bytes' own.
      {"utf16le_tag_error_lines_before_odd_trailing_byte",
       kBomLE + encode("<a<bxxx\nline two\nline three", Form::Utf16LE) + "x"_b,
       XML_ERROR_BAD_START_TAG, 1, 3, 6, XML_ERROR_NAME_EXPECTED},
      {"utf16le_tag_error_before_lone_surrogate",
       kBomLE + encode("<a<b", Form::Utf16LE) + "\x00\xD8>\0"_b, XML_ERROR_BAD_START_TAG, 1, 3, 6,
       XML_ERROR_NAME_EXPECTED},
      {"utf16be_control_in_comment_before_odd_byte",
       kBomBE + encode("<a><!-- \x01 x", Form::Utf16BE) + "\0"_b, XML_ERROR_INVALID_CHAR, 1, 9, 18},
      {"utf16le_unclosed_comment_start_before_odd_byte",
       kBomLE + encode("<a><!-", Form::Utf16LE) + "x"_b, XML_ERROR_PARTIAL_CHAR, 1, 7, 14},
      {"utf16le_keyword_cut_by_lone_surrogate",
       kBomLE + encode("<!DOCTYPE a SYST", Form::Utf16LE) +
           "\x00\xD8"
           "E\0"_b,
       XML_ERROR_INVALID_CHAR, 1, 17, 34},
      {"utf16le_pi_target_cut_by_odd_byte", kBomLE + encode("<a/><?xml", Form::Utf16LE) + "x"_b,
       XML_ERROR_PARTIAL_CHAR, 1, 10, 20},
      {"utf16le_element_unclosed_before_odd_byte",
       kBomLE + encode("<a>text", Form::Utf16LE) + "x"_b, XML_ERROR_PARTIAL_CHAR, 1, 8, 16},
      // §2.2 Char: U+FFFE, U+FFFF and most controls are not characters.
      {"utf16le_fffe", le + "\xFE\xFF"_b + endLE, XML_ERROR_INVALID_CHAR, 1, 4, 8},
      {"utf16be_ffff", be + "\xFF\xFF"_b + endBE, XML_ERROR_INVALID_CHAR, 1, 4, 8},
      {"utf16le_nul", le + "x\0\0\0"_b + endLE, XML_ERROR_INVALID_CHAR, 1, 5, 10},
      {"utf16be_control_on_line_two", be + "\0\n\0 \0\x01"_b + endBE, XML_ERROR_INVALID_CHAR, 2, 2,
       12},
      // US-ASCII has no byte above 0x7F.
      {"ascii_high_byte_in_text", kAsciiDecl + "<a>x\xE9</a>", XML_ERROR_INVALID_CHAR, 1, 46, 45,
       XML_ERROR_INVALID_UTF8},
      {"ascii_high_byte_in_attribute", kAsciiDecl + "\n<a v='\x80'/>", XML_ERROR_INVALID_CHAR, 2, 7,
       48, XML_ERROR_INVALID_UTF8},
      {"ascii_high_byte_in_comment", kAsciiDecl + "<!--\xFF-->", XML_ERROR_INVALID_CHAR, 1, 46, 45,
       XML_ERROR_INVALID_UTF8},
      {"ascii_control_byte", kAsciiDecl + "<a>\x02</a>", XML_ERROR_INVALID_CHAR, 1, 45, 44},
      // ISO-8859-1 decodes every byte, but C0 controls stay no characters.
      {"latin1_control_byte", kLatin1Decl + "<a>\xE9\x01</a>", XML_ERROR_INVALID_CHAR, 1, 48, 47},
  };
}

class EncodingBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(EncodingBad, FailsAtTheBadCharacter) {
  const BadCase &c = GetParam();
  ParseResult r = parseAll(c.doc);
  ASSERT_FALSE(r.ok) << r;
  if (c.alsoAccepted == XML_ERROR_NONE || r.error != c.alsoAccepted) {
    EXPECT_EQ(r.error, c.error) << r;
  }
  EXPECT_EQ(r.line, c.line) << r;
  EXPECT_EQ(r.column, c.column) << r;
  EXPECT_EQ(r.byteIndex, c.byteIndex) << r;
}

TEST_P(EncodingBad, EverySplitGivesTheOneCallResult) {
  const BadCase &c = GetParam();
  RecordOptions o = piecesAndPositions();
  ParseResult whole = parseAll(c.doc, o);
  for (size_t k = 0; k <= c.doc.size(); ++k)
    ASSERT_EQ(parseSplit(c.doc, k, o), whole) << "split at byte " << k;
  ASSERT_EQ(parseBytewise(c.doc, o), whole) << "a byte per call";
  for (size_t chunk : {1, 2, 3})
    ASSERT_EQ(parseWithGetBuffer(c.doc, chunk, o), whole) << "XML_GetBuffer chunks of " << chunk;
}

INSTANTIATE_TEST_SUITE_P(Table, EncodingBad, ::testing::ValuesIn(badCases()),
                         [](const ::testing::TestParamInfo<BadCase> &i) {
                           return std::string(i.param.name);
                         });

// ---- What was detected against what is declared ----------------------------------
// XML 1.0 §4.3.3: an entity must be in the encoding its declaration names,
// and one without a byte order mark or a declaration is UTF-8.

struct DetectCase {
  const char *name;
  std::string doc;
  enum XML_Error error;  // XML_ERROR_NONE: well-formed
  XML_Size line = 0;     // 0: the place is not checked
  XML_Size column = 0;
  XML_Index byteIndex = 0;
  enum XML_Error alsoAccepted = XML_ERROR_NONE;
};

void PrintTo(const DetectCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

std::string decl(const std::string &enc) {
  return "<?xml version=\"1.0\" encoding=\"" + enc + "\"?>";  // the name at column 31
}

std::vector<DetectCase> detectCases() {
  const std::string root = "<a/>";
  return {
      {"utf16le_bom_declares_latin1", kBomLE + encode(decl("ISO-8859-1") + root, Form::Utf16LE),
       XML_ERROR_INCORRECT_ENCODING, 1, 31, 62},
      {"utf16be_bom_declares_ascii", kBomBE + encode(decl("US-ASCII") + root, Form::Utf16BE),
       XML_ERROR_INCORRECT_ENCODING, 1, 31, 62},
      {"utf16le_bom_declares_utf8", kBomLE + encode(decl("utf-8") + root, Form::Utf16LE),
       XML_ERROR_INCORRECT_ENCODING, 1, 31, 62},
      {"utf16le_unmarked_declares_latin1", encode(decl("ISO-8859-1") + root, Form::Utf16LE),
       XML_ERROR_INCORRECT_ENCODING, 1, 31, 60},
      {"utf16be_unmarked_declares_utf8", encode(decl("UTF-8") + root, Form::Utf16BE),
       XML_ERROR_INCORRECT_ENCODING, 1, 31, 60},
      {"utf16be_unmarked_declares_utf16le", encode(decl("UTF-16LE") + root, Form::Utf16BE),
       XML_ERROR_INCORRECT_ENCODING},
      {"utf8_declares_utf16", decl("UTF-16") + root, XML_ERROR_INCORRECT_ENCODING, 1, 31, 30},
      {"utf8_declares_utf16_lower", decl("utf-16") + root, XML_ERROR_INCORRECT_ENCODING, 1, 31, 30},
      {"utf8_bom_declares_latin1", kBom8 + decl("ISO-8859-1") + root, XML_ERROR_INCORRECT_ENCODING,
       1, 31, 33},
      {"utf8_bom_declares_utf16", kBom8 + decl("UTF-16") + root, XML_ERROR_INCORRECT_ENCODING, 1,
       31, 33},
      // UTF-16 with neither a mark nor a declaration that says so.
      {"utf16le_unmarked_undeclared", encode("<?xml version=\"1.0\"?>" + root, Form::Utf16LE),
       XML_ERROR_INCORRECT_ENCODING},
      {"utf16be_unmarked_no_declaration", encode(root, Form::Utf16BE), XML_ERROR_INVALID_CHAR, 0, 0,
       0, XML_ERROR_INCORRECT_ENCODING},
      {"utf16le_unmarked_no_declaration", encode(root, Form::Utf16LE), XML_ERROR_INVALID_CHAR, 0, 0,
       0, XML_ERROR_INCORRECT_ENCODING},
      // Accepted: the names in any case, and the byte-order names.
      {"utf16le_unmarked_declares_utf16le", encode(decl("utf-16le") + root, Form::Utf16LE),
       XML_ERROR_NONE},
      {"utf16be_unmarked_declares_utf16be", encode(decl("UTF-16BE") + root, Form::Utf16BE),
       XML_ERROR_NONE},
      {"utf8_bom_declares_utf8_mixed_case", kBom8 + decl("uTf-8") + root, XML_ERROR_NONE},
      {"latin1_mixed_case", decl("Iso-8859-1") + "<a>\xE9</a>", XML_ERROR_NONE},
      {"ascii_mixed_case", decl("Us-Ascii") + root, XML_ERROR_NONE},
  };
}

class EncodingDetection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(EncodingDetection, DeclarationAgreesWithWhatWasDetected) {
  const DetectCase &c = GetParam();
  ParseResult r = parseAll(c.doc);
  if (c.error == XML_ERROR_NONE) {
    EXPECT_TRUE(r.ok) << r;
    EXPECT_FALSE(r.events.empty()) << r;
    return;
  }
  ASSERT_FALSE(r.ok) << r;
  EXPECT_TRUE(r.events.empty()) << r;
  if (c.alsoAccepted == XML_ERROR_NONE || r.error != c.alsoAccepted) {
    EXPECT_EQ(r.error, c.error) << r;
  }
  if (c.line != 0) {
    EXPECT_EQ(r.line, c.line) << r;
    EXPECT_EQ(r.column, c.column) << r;
    EXPECT_EQ(r.byteIndex, c.byteIndex) << r;
  }
  EXPECT_EQ(parseBytewise(c.doc), r) << "a byte per call";
}

INSTANTIATE_TEST_SUITE_P(Table, EncodingDetection, ::testing::ValuesIn(detectCases()),
                         [](const ::testing::TestParamInfo<DetectCase> &i) {
                           return std::string(i.param.name);
                         });

// ---- An encoding given at parser creation ---------------------------------------------

// The text of the first element's character data, and the error if any.
struct Forced {
  bool ok = false;
  enum XML_Error error = XML_ERROR_NONE;
  std::string text;
  std::vector<std::string> names;
};

Forced parseForced(const char *encoding, std::string_view doc, bool namespaces = false,
                   bool bytewise = false) {
  Forced f;
  XML_Parser p = namespaces ? XML_ParserCreateNS(encoding, '|') : XML_ParserCreate(encoding);
  XML_SetUserData(p, &f);
  XML_SetStartElementHandler(p, [](void *ud, const XML_Char *name, const XML_Char **) {
    static_cast<Forced *>(ud)->names.push_back(name);
  });
  XML_SetCharacterDataHandler(p, [](void *ud, const XML_Char *s, int len) {
    static_cast<Forced *>(ud)->text.append(s, static_cast<size_t>(len));
  });
  bool ok = true;
  if (bytewise) {
    for (size_t i = 0; ok && i < doc.size(); ++i)
      ok = XML_Parse(p, doc.data() + i, 1, 0) == XML_STATUS_OK;
    if (ok) ok = XML_Parse(p, "", 0, 1) == XML_STATUS_OK;
  } else {
    ok = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1) == XML_STATUS_OK;
  }
  f.ok = ok;
  f.error = XML_GetErrorCode(p);
  XML_ParserFree(p);
  return f;
}

TEST(EncodingForced, Latin1OverridesADeclarationOfUtf8) {
  for (bool bytewise : {false, true}) {
    Forced f = parseForced("ISO-8859-1", decl("UTF-8") + "<a>\xC3\xA9</a>", false, bytewise);
    EXPECT_TRUE(f.ok) << XML_ErrorString(f.error);
    EXPECT_EQ(f.text, "\xC3\x83\xC2\xA9");
  }
}

TEST(EncodingForced, Utf8OverridesADeclarationOfLatin1) {
  Forced f = parseForced("UTF-8", decl("ISO-8859-1") + "<a>\xC3\xA9</a>");
  EXPECT_TRUE(f.ok) << XML_ErrorString(f.error);
  EXPECT_EQ(f.text, "\xC3\xA9");
}

TEST(EncodingForced, WithNamespacesAndInLowerCase) {
  Forced f = parseForced("iso-8859-1", "<p:a xmlns:p='urn:\xE9'>\xFF</p:a>", true);
  EXPECT_TRUE(f.ok) << XML_ErrorString(f.error);
  EXPECT_EQ(f.text, "\xC3\xBF");
  EXPECT_EQ(f.names, std::vector<std::string>{"urn:\xC3\xA9|a"});
}

TEST(EncodingForced, Utf16LittleEndianWithoutMarkOrDeclaration) {
  for (bool bytewise : {false, true}) {
    Forced f =
        parseForced("UTF-16LE", encode("<a>\xE2\x82\xAC</a>", Form::Utf16LE), false, bytewise);
    EXPECT_TRUE(f.ok) << XML_ErrorString(f.error);
    EXPECT_EQ(f.text, "\xE2\x82\xAC");
  }
}

TEST(EncodingForced, Utf16BigEndianOverridesAnUnmarkedDocumentThatLooksLittleEndian) {
  // Detection would say UTF-16LE from "<\0?\0"; forced, the same bytes read
  // big-endian are U+3C00 U+3F00 ..., no markup at all.
  Forced f = parseForced("UTF-16BE", encode(decl("UTF-16") + "<a/>", Form::Utf16LE));
  EXPECT_FALSE(f.ok);
  EXPECT_TRUE(f.names.empty());
}

TEST(EncodingForced, AsciiRejectsTheHighByteItsDeclarationAllows) {
  Forced f = parseForced("US-ASCII", decl("ISO-8859-1") + "<a>\xE9</a>");
  EXPECT_FALSE(f.ok);
  EXPECT_NE(f.error, XML_ERROR_NONE);
  EXPECT_TRUE(f.text.empty());
}

TEST(EncodingForced, Latin1OverridesTheUtf16Detection) {
  // The UTF-16LE bytes of "<a/>" read as ISO-8859-1 hold NUL bytes, which
  // are no characters.
  Forced f = parseForced("ISO-8859-1", encode("<a/>", Form::Utf16LE));
  EXPECT_FALSE(f.ok);
  EXPECT_EQ(f.error, XML_ERROR_INVALID_CHAR);
}

// ---- Character-data pieces count the document's own bytes ------------------------

// The piece limit counts the text as parsed, UTF-8, whatever the document's
// encoding, so that a UTF-16 document gives the pieces of the same text in
// UTF-8; a surrogate pair is never cut.
TEST(EncodingPieces, Utf16PiecesAreBoundedInParsedText) {
  const size_t limit = VIREL_TEXT_PIECE_MAX;
  std::string text(limit - 2, 'x');
  text += "\xF0\x9F\x98\x80";  // four bytes of UTF-8 across the first piece's limit
  text += std::string(limit, 'y');
  const std::string utf16 = kBomLE + encode("<a>" + text + "</a>", Form::Utf16LE);
  const std::string utf8 = "<a>" + text + "</a>";
  RecordOptions o = piecesAndPositions();
  ParseResult whole = parseAll(utf16, o);
  ASSERT_TRUE(whole.ok) << whole.dump().substr(0, 500);
  // start, the pieces, end; in UTF-8 the pieces are 16382 bytes of x, then
  // the pair and 16380 of y, then 4 of y; in the document's own bytes each
  // x or y is two.
  std::vector<long> counts;
  std::vector<size_t> lengths;
  for (size_t i = 1; i + 1 < whole.events.size(); ++i) {
    const std::string &e = whole.events[i];
    ASSERT_EQ(e.rfind("text \"", 0), 0u) << e.substr(0, 80);
    counts.push_back(std::stol(e.substr(e.rfind('+') + 1)));
    lengths.push_back(e.rfind(" @") - 7);  // the quoted text, ASCII and the pair only
  }
  const long max = static_cast<long>(limit);
  EXPECT_EQ(counts, (std::vector<long>{2 * (max - 2), 4 + 2 * (max - 4), 8}));
  EXPECT_EQ(lengths, (std::vector<size_t>{limit - 2, limit, 4}));
  // The same text in UTF-8 is cut in the same places.
  ParseResult same = parseAll(utf8, o);
  ASSERT_EQ(same.events.size(), whole.events.size());
  for (size_t i = 0; i < same.events.size(); ++i)
    EXPECT_EQ(same.events[i].substr(0, same.events[i].rfind(" @")),
              whole.events[i].substr(0, whole.events[i].rfind(" @")));
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4093}, size_t{8192}})
    ASSERT_EQ(parseWithGetBuffer(utf16, chunk, o), whole) << "chunks of " << chunk;
  ASSERT_EQ(parseBytewise(utf16, o), whole) << "a byte per call";
}

// ---- External entities are decoded on their own ------------------------------------

const std::map<std::string, std::string> *gEntities = nullptr;

int readEntity(XML_Parser parser, const XML_Char *context, const XML_Char *,
               const XML_Char *systemId, const XML_Char *) {
  auto it = gEntities->find(systemId);
  if (it == gEntities->end()) return 0;
  XML_Parser sub = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!sub) return 0;
  enum XML_Status st = XML_Parse(sub, it->second.data(), static_cast<int>(it->second.size()), 1);
  XML_ParserFree(sub);
  return st == XML_STATUS_OK ? 1 : 0;
}

ParseResult parseWithEntities(const std::string &doc,
                              const std::map<std::string, std::string> &entities) {
  gEntities = &entities;
  EventRecorder r;
  XML_SetExternalEntityRefHandler(r.parser(), readEntity);
  r.feed(doc, true);
  ParseResult res = r.finish();
  gEntities = nullptr;
  return res;
}

const std::string kTwoEntities =
    "<!DOCTYPE a [<!ENTITY l SYSTEM 'l.xml'><!ENTITY u SYSTEM 'u.xml'>]>";

TEST(EncodingExternalEntities, EachEntityHasItsOwnEncoding) {
  std::map<std::string, std::string> ents = {
      {"l.xml", "<?xml encoding='ISO-8859-1'?>\xE9"},
      {"u.xml", kBomLE + encode("<b>\xF0\x9F\x98\x80</b>", Form::Utf16LE)},
  };
  ParseResult r = parseWithEntities(kTwoEntities + "<a>&l;&u;&l;</a>", ents);
  ASSERT_TRUE(r.ok) << r;
  std::vector<std::string> want = {"doctype a sys=- pub=- subset=1",
                                   "entity l value=- base=- sys=\"l.xml\" pub=- ndata=-",
                                   "entity u value=- base=- sys=\"u.xml\" pub=- ndata=-",
                                   "doctype-end",
                                   "start a",
                                   "text \"\xC3\xA9\"",
                                   "start b",
                                   "text \"\xF0\x9F\x98\x80\"",
                                   "end b",
                                   "text \"\xC3\xA9\"",
                                   "end a"};
  EXPECT_EQ(r.events, want) << r;
}

TEST(EncodingExternalEntities, Utf16DocumentWithUtf8AndLatin1Entities) {
  std::map<std::string, std::string> ents = {
      {"l.xml", "<?xml version='1.0' encoding='iso-8859-1'?>\xFF"},
      {"u.xml", "\xC3\xBF"},
  };
  ParseResult r =
      parseWithEntities(kBomBE + encode(kTwoEntities + "<a>&l;&u;</a>", Form::Utf16BE), ents);
  ASSERT_TRUE(r.ok) << r;
  ASSERT_GE(r.events.size(), 3u);
  std::vector<std::string> tail(r.events.end() - 3, r.events.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"start a", "text \"\xC3\xBF\xC3\xBF\"", "end a"}));
}

TEST(EncodingExternalEntities, EntityWhoseDeclarationContradictsItsMarkFails) {
  std::map<std::string, std::string> ents = {
      {"l.xml", kBomLE + encode("<?xml encoding='ISO-8859-1'?>x", Form::Utf16LE)},
      {"u.xml", "y"},
  };
  ParseResult r = parseWithEntities(kTwoEntities + "<a>&l;</a>", ents);
  EXPECT_FALSE(r.ok) << r;
  EXPECT_EQ(r.error, XML_ERROR_EXTERNAL_ENTITY_HANDLING) << r;
}

}  // namespace
}  // namespace virel_test
