// Lengths and counts that reach the application as int. Text longer than an
// int can count goes to the default handler in pieces that fit, cut between
// characters; what cannot be cut (an entity's value, the attribute array)
// fails with XML_ERROR_TOO_LARGE instead of wrapping. The limit is lowered
// here so that a few bytes stand for gigabytes; the full-size run is in
// tests/large.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_recorder.h"
#include "lengths.h"
#include "virel.h"

namespace {

constexpr size_t kLimit = 8;  // bytes of one piece while these tests run

class IntLengths : public ::testing::Test {
 protected:
  void SetUp() override { virel::setIntLengthMaxForTests(kLimit); }
  void TearDown() override { virel::setIntLengthMaxForTests(0); }
};

struct Piece {
  std::string text;
  XML_Index index;
  int count;
};

struct Pieces {
  XML_Parser parser = nullptr;
  std::vector<Piece> got;
  // What the default handler does after its n-th piece.
  size_t stopAfter = SIZE_MAX;
  bool unsetAfterStop = false;  // remove the handler instead of stopping
};

void onDefault(void *ud, const XML_Char *s, int len) {
  Pieces &p = *static_cast<Pieces *>(ud);
  p.got.push_back({std::string(s, static_cast<size_t>(len)), XML_GetCurrentByteIndex(p.parser),
                   XML_GetCurrentByteCount(p.parser)});
  if (p.got.size() == p.stopAfter) {
    if (p.unsetAfterStop)
      XML_SetDefaultHandler(p.parser, nullptr);
    else
      XML_StopParser(p.parser, XML_FALSE);
  }
}

// Whether s begins and ends on character boundaries of UTF-8.
bool wholeCharacters(const std::string &s) {
  auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
  if (s.empty() || continuation(s[0])) return false;
  size_t i = s.size();
  size_t back = 0;  // continuation bytes at the end
  while (back < i && continuation(s[i - 1 - back])) ++back;
  if (back == i) return false;
  unsigned char lead = static_cast<unsigned char>(s[i - 1 - back]);
  size_t need = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  return back == need;
}

// Every markup that goes to the default handler when no other handler is
// set, with tokens longer than the lowered limit and characters of every
// length around the places where it cuts.
const char *const kDocuments[] = {
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<!DOCTYPE doc [<!ENTITY e 'caf\xC3\xA9 na\xC3\xAFve'> <!-- \xE2\x82\xAC\xE2\x82\xAC -->]>"
    "<doc attr='\xF0\x9F\x98\x80\xF0\x9F\x98\x80'><!-- a comment \xF0\x9F\x98\x80 longer than "
    "a piece --><?target \xE2\x82\xAC data of a processing instruction?>&e;"
    "<![CDATA[\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9]]></doc>\n",
    "<d><!--\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9-->"
    "<!--\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC-->"
    "<!--\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80--></d>",
};

TEST_F(IntLengths, DefaultHandlerGetsPiecesThatFit) {
  for (const char *doc : kDocuments) {
    std::string text(doc);
    for (size_t split : {text.size(), static_cast<size_t>(30)}) {
      Pieces p;
      p.parser = XML_ParserCreate(nullptr);
      XML_SetUserData(p.parser, &p);
      XML_SetDefaultHandler(p.parser, onDefault);
      std::string a = text.substr(0, split), b = text.substr(split);
      ASSERT_EQ(XML_Parse(p.parser, a.data(), static_cast<int>(a.size()), b.empty()),
                XML_STATUS_OK);
      if (!b.empty()) {
        ASSERT_EQ(XML_Parse(p.parser, b.data(), static_cast<int>(b.size()), 1), XML_STATUS_OK);
      }
      std::string joined;
      bool anyCut = false;
      for (const Piece &q : p.got) {
        EXPECT_LE(q.text.size(), kLimit) << q.text;
        EXPECT_TRUE(wholeCharacters(q.text)) << virel_test::quoted(q.text);
        // Each piece is an event of its own.
        EXPECT_EQ(q.index, static_cast<XML_Index>(joined.size()));
        EXPECT_EQ(q.count, static_cast<int>(q.text.size()));
        if (q.text.size() + 4 > kLimit) anyCut = true;
        joined += q.text;
      }
      EXPECT_EQ(joined, text);
      EXPECT_TRUE(anyCut);
      XML_ParserFree(p.parser);
    }
  }
}

// A handler that stops the parser, or removes itself, ends the pieces.
TEST_F(IntLengths, PiecesEndWhenTheHandlerStopsOrGoes) {
  for (bool unset : {false, true}) {
    Pieces p;
    p.parser = XML_ParserCreate(nullptr);
    p.stopAfter = 2;
    p.unsetAfterStop = unset;
    XML_SetUserData(p.parser, &p);
    XML_SetDefaultHandler(p.parser, onDefault);
    std::string doc = "<d><!--0123456789abcdefghijklmnopqrstuvwxyz--></d>";
    enum XML_Status st = XML_Parse(p.parser, doc.data(), static_cast<int>(doc.size()), 1);
    ASSERT_EQ(p.got.size(), 2u);
    if (unset) {
      EXPECT_EQ(st, XML_STATUS_OK);
    } else {
      EXPECT_EQ(st, XML_STATUS_ERROR);
      EXPECT_EQ(XML_GetErrorCode(p.parser), XML_ERROR_ABORTED);
    }
    XML_ParserFree(p.parser);
  }
}

// XML_DefaultCurrent from inside a handler hands over the event's text in
// pieces too.
TEST_F(IntLengths, DefaultCurrentGivesPiecesThatFit) {
  Pieces p;
  p.parser = XML_ParserCreate(nullptr);
  XML_SetUserData(p.parser, &p);
  XML_SetDefaultHandler(p.parser, onDefault);
  XML_SetCommentHandler(p.parser, [](void *ud, const XML_Char *) {
    XML_DefaultCurrent(static_cast<Pieces *>(ud)->parser);
  });
  std::string comment = "<!--\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC-->";
  std::string doc = "<d>" + comment + "</d>";
  ASSERT_EQ(XML_Parse(p.parser, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
  std::string joined;
  for (size_t i = 1; i + 1 < p.got.size(); ++i) {
    EXPECT_LE(p.got[i].text.size(), kLimit);
    EXPECT_TRUE(wholeCharacters(p.got[i].text));
    joined += p.got[i].text;
  }
  EXPECT_EQ(joined, comment);
  XML_ParserFree(p.parser);
}

std::string valueOf(size_t n) {
  return std::string(n, 'v');
}

struct TooLargeCase {
  const char *title;
  std::string doc;
  bool withEntityHandler;
  enum XML_Error error;
};

void PrintTo(const TooLargeCase &c, std::ostream *os) {
  *os << c.title;
}

std::string attributes(int n) {
  std::string s = "<d";
  for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=''";
  return s + "/>";
}

// 2 * 3 + 1 entries of the attribute array fit a limit of 8, 2 * 4 + 1 do not.
const TooLargeCase kTooLargeCases[] = {
    {"entity_value_that_fits", "<!DOCTYPE d [<!ENTITY e '" + valueOf(kLimit) + "'>]><d/>", true,
     XML_ERROR_NONE},
    {"entity_value_too_long_for_the_handler",
     "<!DOCTYPE d [<!ENTITY e '" + valueOf(kLimit + 1) + "'>]><d/>", true, XML_ERROR_TOO_LARGE},
    {"entity_value_without_a_handler",
     "<!DOCTYPE d [<!ENTITY e '" + valueOf(100) + "'>]><d>&e;</d>", false, XML_ERROR_NONE},
    {"attributes_that_fit", attributes(3), false, XML_ERROR_NONE},
    {"too_many_attributes", attributes(4), false, XML_ERROR_TOO_LARGE},
    // In content, with 64 bytes after the tag: the plain reading's step.
    {"attributes_that_fit_in_content", "<r>" + attributes(3) + std::string(64, ' ') + "</r>", false,
     XML_ERROR_NONE},
    {"too_many_attributes_in_content", "<r>" + attributes(4) + std::string(64, ' ') + "</r>", false,
     XML_ERROR_TOO_LARGE},
    {"too_many_with_defaults",
     "<!DOCTYPE d [<!ATTLIST d x CDATA 'x' y CDATA 'y'>]>" + attributes(2), false,
     XML_ERROR_TOO_LARGE},
};

class TooLarge : public ::testing::TestWithParam<TooLargeCase> {
 protected:
  void SetUp() override { virel::setIntLengthMaxForTests(kLimit); }
  void TearDown() override { virel::setIntLengthMaxForTests(0); }
};

TEST_P(TooLarge, FailsInsteadOfWrapping) {
  const TooLargeCase &c = GetParam();
  XML_Parser p = XML_ParserCreate(nullptr);
  if (c.withEntityHandler)
    XML_SetEntityDeclHandler(
        p, [](void *, const XML_Char *, int, const XML_Char *, int length, const XML_Char *,
              const XML_Char *, const XML_Char *,
              const XML_Char *) { EXPECT_LE(length, static_cast<int>(kLimit)); });
  XML_SetStartElementHandler(p, [](void *, const XML_Char *, const XML_Char **) {});
  enum XML_Status st = XML_Parse(p, c.doc.data(), static_cast<int>(c.doc.size()), 1);
  EXPECT_EQ(XML_GetErrorCode(p), c.error) << XML_ErrorString(XML_GetErrorCode(p));
  EXPECT_EQ(st, c.error == XML_ERROR_NONE ? XML_STATUS_OK : XML_STATUS_ERROR);
  XML_ParserFree(p);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TooLarge, ::testing::ValuesIn(kTooLargeCases),
                         [](const ::testing::TestParamInfo<TooLargeCase> &i) {
                           return std::string(i.param.title);
                         });

}  // namespace
