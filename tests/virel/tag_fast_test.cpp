// The fast path of tags against the general path: the scalar level takes
// the general path alone, every other level the fast path where it applies.
// Each document is parsed at every level, with every event's position, and
// must give the scalar level's events, error and error position. The
// documents put the bytes that end the fast path at every place around its
// 16- and 32-byte steps, and near the end of a piece, where the fast path
// hands over to the general one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_recorder.h"
#include "scan.h"
#include "scan_levels.h"

namespace virel_test {
namespace {

using virel::ScanLevel;

RecordOptions withPositions(bool namespaces = false) {
  RecordOptions o;
  o.namespaces = namespaces;
  o.joinText = false;
  o.positions = true;
  return o;
}

// How a document is fed: whole, or split in two at a byte.
struct Feed {
  bool split = false;
  size_t at = 0;
};

ParseResult parseAt(ScanLevel level, const std::string &doc, const RecordOptions &o, Feed f) {
  AtScanLevel forced(level);
  return f.split ? parseSplit(doc, f.at, o) : parseAll(doc, o);
}

// The scalar level's result for doc, after checking that every other level
// gives the same.
ParseResult expectSameAtEveryLevel(const std::string &doc, const RecordOptions &o = withPositions(),
                                   Feed f = {}) {
  ParseResult reference = parseAt(ScanLevel::Scalar, doc, o, f);
  for (ScanLevel l : wideLevels())
    EXPECT_EQ(parseAt(l, doc, o, f), reference)
        << "level " << static_cast<int>(l) << (f.split ? ", split at " : "")
        << (f.split ? std::to_string(f.at) : "") << ": " << quoted(doc);
  return reference;
}

// Room after the root element, so that a tag's values and names lie more
// than 16 bytes before the end and the fast path is taken.
const std::string kTail = "<!--" + std::string(40, '.') + "-->";

TEST(TagFast, TheDocumentsReachTheFastPath) {
  // Without a wide level nothing here compares anything.
  ASSERT_FALSE(wideLevels().empty());
  ParseResult r = expectSameAtEveryLevel("<d a='1' bb=\"22\"><e/></d>" + kTail);
  ASSERT_TRUE(r.ok) << r;
  EXPECT_EQ(r.events.size(), 5u) << r;
}

// A byte that a value cannot hold as it stands, at every position of values
// whose ends lie around the 16- and 32-byte steps.
TEST(TagFast, StopBytesAtEveryPositionOfAValue) {
  const std::vector<std::string> stops = {"&amp;",
                                          "&#x41;",
                                          "<",
                                          "\"",
                                          "'",
                                          "\t",
                                          "\n",
                                          "\r",
                                          "\r\n",
                                          "\x01",
                                          "\x7f",
                                          "\xc3\xa9",
                                          "\xe2\x82\xac",
                                          "\xf0\x9f\x98\x80",
                                          "\xff",
                                          "\xc3",
                                          "\xed\xa0\x80",
                                          "\xef\xbf\xbe",
                                          "\xef\xbf\xbf",
                                          "\xc0\x80",
                                          "\xf4\x90\x80\x80",
                                          "\x80",
                                          "\xe2\x82",
                                          "&nope;"};
  size_t failures = 0, passes = 0;
  for (size_t len : {1, 2, 15, 16, 17, 31, 32, 33, 47, 48})
    for (size_t at = 0; at < len; ++at)
      for (const std::string &stop : stops)
        for (char quote : {'"', '\''})
          for (const std::string &tail : {std::string(), kTail}) {
            std::string value(len, 'v');
            value.replace(at, 1, stop);
            std::string doc = std::string("<d><e first='1' a=") + quote + value + quote +
                              " z=\"last\"/></d>" + tail;
            ParseResult r = expectSameAtEveryLevel(doc);
            (r.ok ? passes : failures)++;
            if (HasFailure()) return;
          }
  // Both outcomes are among the cases.
  EXPECT_GT(passes, 0u);
  EXPECT_GT(failures, 0u);
}

// What the fast path replaces as it reads a value, and what it leaves to
// the general path, at every position of values around the 16- and
// 32-byte steps: alone, after a non-ASCII character (whose run is checked
// when the replacement ends it), and twice, so that the second is read
// after the output has moved back.
TEST(TagFast, ReplacementsAtEveryPositionOfAValue) {
  const std::vector<std::string> replaced = {
      "&amp;",    "&lt;",      "&gt;",       "&apos;", "&quot;", "&#65;",  "&#x41;", "&#X41;",
      "&#x263A;", "&#128512;", "&#x10FFFF;", "&#9;",   "&#xA;",  "&#13;",  "&#xd;",  "&#1114111;",
      "\t",       "\n",        "\r",         "\r\n",   "\n\r",   "\r\r\n", "\t\t",   "&#38;amp;"};
  const std::vector<std::string> refused = {
      "&am;",       "&amp",       "&#;",         "&#x;",        "&#0;", "&#xD800;",
      "&#1114112;", "&#x110000;", "&#00000065;", "&#x0000041;", "&#65", "&#xG;",
      "&e;",        "&AMP;",      "& ",          "&#x41 ;",     "&#-1;"};
  std::vector<std::string> stops = replaced;
  stops.insert(stops.end(), refused.begin(), refused.end());
  size_t failures = 0, passes = 0;
  for (size_t len : {1, 2, 13, 14, 15, 16, 17, 30, 31, 32, 33})
    for (size_t at = 0; at < len; ++at)
      for (const std::string &stop : stops)
        for (const char *before : {"", "\xc3\xa9", "\xe2\x82\xac"}) {
          std::string value(len, 'v');
          value.replace(at, 1, before + stop);
          std::string twice = value + stop + "w";
          for (const std::string &v : {value, twice}) {
            ParseResult r =
                expectSameAtEveryLevel("<d><e first='1' a=\"" + v + "\" z='last'/></d>" + kTail);
            (r.ok ? passes : failures)++;
            if (HasFailure()) return;
          }
        }
  EXPECT_GT(passes, 0u);
  EXPECT_GT(failures, 0u);
}

// A value with every kind of replacement, cut at each byte by the end of a
// first, non-final piece: the fast path must hand a value it cannot finish
// before the end to the general path, which waits for the rest.
TEST(TagFast, ReplacementsCutAtEveryByte) {
  std::string doc =
      "<root a='x&amp;y&lt;&gt;&apos;&quot;z' b=\"\t1\n2\r3\r\n4\xc3\xa9&#233;&#x263A;\">"
      "<e x='&#128512;&#9;&#xA;&#13;' y='0123456789abcdef&amp;0123456789abcdef'/>"
      "<f z='&#1114111;\xe2\x82\xac&#38;'>t</f></root>" +
      kTail;
  for (size_t k = 0; k <= doc.size(); ++k) {
    expectSameAtEveryLevel(doc, withPositions(), Feed{true, k});
    if (HasFailure()) return;
  }
}

// Tags larger than any before them, with more attributes than any before:
// the fast path grows attText and the pointer array in the middle of a tag
// (of a name, of a value, after replacements) and must keep what it wrote.
TEST(TagFast, TagsThatOutgrowTheBuffers) {
  std::string doc = "<d>";
  for (size_t size = 1; size <= 4096; size *= 2) {
    std::string value;
    for (size_t i = 0; i < size; ++i) value += i % 7 == 3 ? "&amp;" : i % 5 == 1 ? "\t" : "v";
    std::string name = "n" + std::string(size % 97, 'a');
    doc += "<e " + name + "='" + value + "' b='&#x41;" + value + "'/>";
    std::string many = "<m";
    for (size_t i = 0; i < size / 16 + 1; ++i)
      many += " a" + std::to_string(i) + "='&lt;" + std::to_string(i) + "'";
    doc += many + "/>";
  }
  doc += "</d>" + kTail;
  ParseResult r = expectSameAtEveryLevel(doc, withPositions());
  EXPECT_TRUE(r.ok) << r;
}

// Attributes read from the 64-byte window, which is classified in two
// halves: every form of attribute, shifted by an attribute or a name of
// every length before it, so that its name, '=', quotes, value and the
// white space before it fall on each side of the halves' edge, of the
// last lane at which an attribute begins in a window (56) and of the
// window's end.
TEST(TagFast, AttributesAroundTheWindowEdges) {
  std::vector<std::string> forms = {
      " a='1' b=\"2\"",
      " a='x\"y' b=\"x'y\" c='\"'",
      "\n\t a='1'\n    b='2'\r\n c='3'",
      " a='&amp;' b='&#x263A;x' c='\t'",
      " abcdefghijklmnopqrstuvwxyz0123456789_.-:ABCDEFGHIJKLMNOPQRSTUVWXYZ='v' b='1'",
      " a='" + std::string(40, 'v') + "' b='" + std::string(70, 'w') + "'",
      " a='\xc3\xa9\xe2\x82\xac' b='\xff'",
      " a = '1' b= '2'",
      " a='1'  ",
      " a='1'\n",
      " a='1'b='2'",
      " a='<'",
      " a='1' a='2'",
      " a='1' \xc3\xa9='2'",
      " a='1' 9='2'",
      " a",
      " a='1"};
  // Names that end at the last lanes of a window loaded at the space
  // before them.
  for (size_t len = 58; len <= 64; ++len)
    forms.push_back(" n" + std::string(len - 1, 'm') + "='v'");
  for (size_t pad = 0; pad <= 72; ++pad)
    for (const std::string &form : forms) {
      // Without namespaces the fast path writes the handler's array, with
      // them records, which the general path reads on from.
      for (bool ns : {false, true})
        for (const char *end : {">", "/>", " >", "\n/>", "/ >"}) {
          expectSameAtEveryLevel(
              "<d><e p='" + std::string(pad, 'x') + "'" + form + end + "</e></d>" + kTail,
              withPositions(ns));
          expectSameAtEveryLevel("<d><e" + std::string(pad, 'n') + form + end + "</e" +
                                     std::string(pad, 'n') + "></d>" + kTail,
                                 withPositions(ns));
        }
      if (HasFailure()) return;
    }
}

// A value with a replacement that ends at every lane of its window, then
// more attributes after white space of several lengths, some of which runs
// past the window: the fast path reads them from the same window, whose
// bytes after each replacement it writes again where they now belong, or
// from the next one. With an attribute-list declaration that makes the
// values tokens, the general path normalizes them again (XML 1.0 §3.3.3).
TEST(TagFast, AttributesAfterAReplacementInTheSameWindow) {
  const std::vector<std::string> replaced = {
      "&amp;", "&quot;", "&#x263A;",     "&#128512;",        "\r\n",
      "\r",    "\t",     "\xc3\xa9&lt;", "\xe2\x82\xac&#9;", "&#xA;&apos;"};
  const std::vector<std::string> spaces = {" ", "\n     ", "\r\n" + std::string(20, ' '),
                                           "\t\n" + std::string(40, ' ')};
  const std::string dtd = "<!DOCTYPE d [<!ATTLIST e a NMTOKENS #IMPLIED bb NMTOKEN #IMPLIED>]>";
  for (size_t pad = 0; pad <= 64; ++pad)
    for (const std::string &rep : replaced)
      for (const std::string &space : spaces) {
        std::string tag = "<e a='" + std::string(pad, 'x') + rep + "y'" + space + "bb=\"" + rep +
                          "z\"" + space + "cc='1'" + space + "dd='&lt;" + rep + "'/>";
        for (bool ns : {false, true}) {
          ParseResult r = expectSameAtEveryLevel("<d>" + tag + "</d>" + kTail, withPositions(ns));
          EXPECT_TRUE(r.ok) << r;
        }
        if (pad % 8 == 0) expectSameAtEveryLevel(dtd + "<d>" + tag + "</d>" + kTail);
        if (HasFailure()) return;
      }
}

// A value that goes on over several windows, with a stop that falls on
// each side of every window edge it crosses: a reference or a character
// that the edge cuts, a long run of non-ASCII characters, a fault at the
// end of one; the value's bytes after each edge come from a window loaded
// there, and so do the attributes after the value.
TEST(TagFast, ValuesOverSeveralWindows) {
  const std::string e9 = "\xc3\xa9";
  std::string longRun;
  for (int i = 0; i < 20; ++i) longRun += e9;
  const std::vector<std::string> pieces = {
      "&amp;",          "&#x263A;",      "&#128512;", e9,     "\xe2\x82\xac", "\xf0\x9f\x98\x80",
      "\xe2\x82",       "\xed\xa0\x80",  "\t",        "\r\n", "\"",           longRun,
      longRun + "\xc3", e9 + "&lt;" + e9};
  for (size_t pad = 0; pad <= 140; ++pad)
    for (const std::string &piece : pieces) {
      std::string value = std::string(pad, 'x') + piece + std::string(10, 'y') + piece +
                          std::string(70, 'z') + piece;
      std::string tag = "<e a='" + value + "' b='1' c=\"" + piece + "\"/>";
      for (bool ns : {false, true})
        expectSameAtEveryLevel("<d>" + tag + "</d>" + kTail, withPositions(ns));
      if (HasFailure()) return;
    }
}

// TAB and LF become spaces as a window's bytes are copied to attText, not
// as the value walk meets them: at every lane of a window, in a value that
// begins at every lane, after a replacement (whose end has the bytes after
// it copied again) at any distance, on either side of the edge into the
// next window; and as the white space between attributes.
TEST(TagFast, TabsAndLineFeedsAtEveryLaneAfterAReplacement) {
  for (size_t pad = 0; pad < 64; ++pad)
    for (const char *rep : {"&amp;", "&#x263A;", "\r\n", ""})
      for (size_t gap = 0; gap <= 70; ++gap) {
        std::string value = std::string(pad, 'x') + rep + std::string(gap, 'y') + "\t\nz\t";
        std::string tag = "<e p='" + std::string(pad % 7, 'p') + "' a=\"" + value + "\"\tb='\n'/>";
        for (bool ns : {false, true}) {
          ParseResult r = expectSameAtEveryLevel("<d>" + tag + "</d>" + kTail, withPositions(ns));
          EXPECT_TRUE(r.ok) << r;
        }
        if (HasFailure()) return;
      }
}

// As many attributes as can begin in one window, one after another from
// each lane, in tags that the plain reading leaves to the window walk (a
// reference in the first value, a TAB, a value in the other quote): the
// walk makes room for the most attributes a window can hold, each five
// bytes (" a=''"), and the names and values must come out whole at the
// end of every window, with and without records.
TEST(TagFast, TheMostAttributesAWindowHolds) {
  std::string dense;
  for (char c = 'b'; c <= 'z'; ++c) dense += std::string(" ") + c + "=''";
  const std::vector<std::string> firsts = {" a='&amp;'", " a='\t'", " a=\"'\""};
  for (size_t pad = 0; pad <= 70; ++pad)
    for (const std::string &first : firsts)
      for (const char *value : {"", "&lt;"}) {
        // Every other attribute of the run with a value of its own.
        std::string run;
        for (size_t i = 0; i < dense.size(); i += 5)
          run += dense.substr(i, 4) + (i % 10 ? value : "") + "'";
        std::string tag = "<e pad='" + std::string(pad, 'x') + "'" + first + run + "/>";
        for (bool ns : {false, true}) {
          ParseResult r = expectSameAtEveryLevel("<d>" + tag + "</d>" + kTail, withPositions(ns));
          EXPECT_TRUE(r.ok) << r;
        }
        if (HasFailure()) return;
      }
}

// The white space before an attribute comes from a mask of the window: of
// every kind and length, up to runs longer than a window, after a value
// that closes at every lane, so that the next name falls on each side of
// lane 56 (past which a window is loaded for it) and of the window's end;
// and what may follow it, right or wrong.
TEST(TagFast, WhiteSpaceBeforeAnAttributeAtEveryLane) {
  const std::vector<std::string> spaces = {
      " ",
      "\t",
      "\n",
      "\r",
      "\r\n",
      "  \t\n ",
      "",
      std::string(47, ' '),
      std::string(49, '\t'),
      std::string(64, ' '),
      "\n" + std::string(70, ' ') + "\r\n" + std::string(60, '\t')};
  const std::vector<std::string> nexts = {
      "b='2'/>",       "/>",          "b='2'c='3'/>", "9='2'/>",
      "b='&amp;'/>",   "/ >",         "b/>",          "\xc3\xa9='1'/>",
      "b='2' b='3'/>", "\x01b='1'/>", "b\t=\n'2'/>"};
  for (size_t pad = 0; pad <= 72; ++pad)
    for (const std::string &space : spaces)
      for (const std::string &next : nexts) {
        std::string tag = "<e a='" + std::string(pad, 'x') + "'" + space + next;
        for (bool ns : {false, true})
          expectSameAtEveryLevel("<d>" + tag + "</d>" + kTail, withPositions(ns));
        if (HasFailure()) return;
      }
}

// The characters of a value with bytes of 0x80 or more are checked once, at
// its closing quote, over the whole value: well-formed or not, before and
// after a replacement or a CR (at which the check steps on), at every lane
// and across windows; and before the value is read on by the 16-byte steps
// near the end of the input, which check only what follows.
TEST(TagFast, NonAsciiValuesCheckedAtTheirEnd) {
  struct Around {
    const char *before;
    const char *after;
  };
  const std::vector<Around> arounds = {{"\xc3\xa9", ""},
                                       {"", "\xc3\xa9"},
                                       {"\xc3\xa9", "\xe2\x82\xac"},
                                       {"\xff", ""},
                                       {"", "\xff"},
                                       {"\xc3\xa9", "\xc3"},
                                       {"\xed\xa0\x80", "\xc3\xa9"},
                                       {"\xf0\x9f\x98\x80", "\xef\xbf\xbf"}};
  size_t failures = 0, passes = 0;
  for (size_t pad = 0; pad <= 70; ++pad)
    for (const Around &a : arounds)
      for (const char *stop : {"&amp;", "\r", "\r\n", "&#x263A;"})
        for (size_t gap : {0, 20, 60})
          for (const std::string &tail : {std::string(), kTail}) {
            std::string value =
                std::string(pad, 'x') + a.before + stop + std::string(gap, 'y') + a.after + "z";
            std::string doc = "<d><e first='" + std::string(pad % 5, '1') + "' a='" + value +
                              "' b=\"" + a.after + "\"/></d>" + tail;
            ParseResult r = expectSameAtEveryLevel(doc);
            (r.ok ? passes : failures)++;
            if (HasFailure()) return;
          }
  EXPECT_GT(passes, 0u);
  EXPECT_GT(failures, 0u);
}

// Plain values of every length around the steps, where the units after the
// fast path read the value's length: namespace names and values of declared
// types.
TEST(TagFast, PlainValuesOfEveryLength) {
  const std::string dtd = "<!DOCTYPE d [<!ATTLIST e t NMTOKENS #IMPLIED>]>";
  for (size_t len = 0; len <= 40; ++len) {
    std::string value;
    for (size_t i = 0; i < len; ++i) value += static_cast<char>('a' + i % 26);
    std::string spaced = value;
    if (len > 2) spaced[len / 2] = ' ';
    ParseResult r = expectSameAtEveryLevel("<d a='" + value + "' b=\"" + value + "\"/>" + kTail);
    EXPECT_TRUE(r.ok) << r;
    if (len > 0) {
      r = expectSameAtEveryLevel("<p:d xmlns:p='" + value + "' p:a='1'><p:e/></p:d>" + kTail,
                                 withPositions(true));
      EXPECT_TRUE(r.ok) << r;
    }
    r = expectSameAtEveryLevel(dtd + "<d><e t='" + spaced + "  '/></d>" + kTail);
    EXPECT_TRUE(r.ok) << r;
  }
}

// Element and attribute names of every length around the 16-byte step,
// with a non-ASCII character or a byte that ends the name at each place.
TEST(TagFast, NamesOfEveryLengthAround16) {
  for (size_t len = 1; len <= 34; ++len) {
    std::string name = "n" + std::string(len - 1, 'a');
    for (const std::string &tail : {std::string(), kTail}) {
      ParseResult r = expectSameAtEveryLevel("<" + name + " " + name + "='v' x" + name +
                                             "='w'>t</" + name + ">" + tail);
      EXPECT_TRUE(r.ok) << r;
      // An end tag that differs from the open element's name.
      std::string other = name;
      other.back() = 'b';
      r = expectSameAtEveryLevel("<" + name + "></" + other + ">" + tail);
      EXPECT_EQ(r.error, XML_ERROR_TAG_MISMATCH) << r;
      expectSameAtEveryLevel("<" + name + "></" + name + "a>" + tail);
      expectSameAtEveryLevel("<" + name + "a></" + name + ">" + tail);
      expectSameAtEveryLevel("<" + name + "></" + name + " >" + tail);
      expectSameAtEveryLevel("<" + name + "></" + name + tail);
      for (size_t at = 0; at < len; ++at) {
        std::string wrong = name;
        wrong[at] = 'X';
        r = expectSameAtEveryLevel("<" + name + "></" + wrong + ">" + tail);
        EXPECT_EQ(r.error, XML_ERROR_TAG_MISMATCH) << r;
      }
      for (size_t at = 0; at < len; ++at)
        for (const char *odd : {"\xc3\xa9", "\xcc\x80", "\xff", "-", ".", "9", ":", "!", "/"}) {
          std::string n = name;
          n.replace(at, 1, odd);
          expectSameAtEveryLevel("<" + n + " a='1'/>" + tail);
          expectSameAtEveryLevel("<d " + n + "='1' b='2'/>" + tail);
          if (HasFailure()) return;
        }
    }
  }
}

// White space, '=' and the tag's end in every form the grammar allows or
// rejects; white space around '=' that takes a value past the room of
// attText as the first tag is read.
TEST(TagFast, SpacesEqualsAndTagEnds) {
  const std::vector<std::string> tags = {
      "<d a='1'>",
      "<d a = '1' >",
      "<d\ta='1'\n>",
      "<d\r\na='1'/>",
      "<d a='1'b='2'>",
      "<d a='1' / >",
      "<d a='1'/ >",
      "<d a>",
      "<d a=>",
      "<d a=1>",
      "<d a='1' ='2'>",
      "<d  a='1'   b='2'   >",
      "<d a='1'\t\t\tb='2'/>",
      "<d a='>'>",
      "<d a='1' b='2'>",
      "<d a=\"'\" b='\"'>",
      "<d" + std::string(40, ' ') + "a='1'>",
      "<d a" + std::string(20, ' ') + "=" + std::string(20, ' ') + "'1'>",
      "<d 1a='1'>",
      "<d a='1' -b='2'>",
      "<d a='1' \xc3\xa9='2'>",
      "<d a" + std::string(75, 'L') + "=" + std::string(50, '\r') + "'kg'>",
      "<d a" + std::string(20, 'L') + std::string(90, ' ') + "=" + std::string(90, '\n') +
          "'&amp;'>"};
  for (const std::string &tag : tags)
    for (const std::string &tail : {std::string(), kTail})
      expectSameAtEveryLevel(tag + "</d>" + tail);
}

// Tags read from one window as a whole when they are plain: each form
// shifted by an attribute so that its '>' falls on every lane of the
// window and past it, and forms that are plain but for one thing: a '>'
// or the other quote in a value, white space other than one space, a byte
// that needs a look, as many attributes as the window holds. With and
// without namespace processing, which takes plain tags that declare
// nothing as they are.
TEST(TagFast, PlainTagsAtEveryLaneOfTheWindow) {
  std::vector<std::string> forms = {
      "",
      " a='1'",
      " a='1' b=\"2\"",
      " a='x>y' b='2'",
      " a='1' b='>'",
      " a='x\"y'",
      " a=\"x'y\" b='2'",
      " a='x=y z'",
      " a='1' ",
      " a='1'  b='2'",
      " a='1'\tb='2'",
      " a='1'\nb='2'",
      " a='\t'",
      " a='&amp;' b='2'",
      " a='1' b='\xc3\xa9'",
      " a='1'b='2'",
      " a='1' 9='2'",
      " a='1' -b='2'",
      " a='1' :b='2'",
      " a=1",
      " a='1' a='2'",
      " b='' c='' d='' e='' f='' g='' h='' i='' j='' k='' l='' m=''",
      " b='' c='' d='' e='' f='' g='' h='' i='' j='' k='' l='' m='' n=''",
      " a='1' = '2'",
      " a='1' /"};
  for (size_t pad = 0; pad <= 66; ++pad)
    for (const std::string &form : forms)
      for (const char *end : {">", "/>"})
        for (bool ns : {false, true}) {
          std::string first = pad ? " p='" + std::string(pad - 1, 'x') + "'" : "";
          expectSameAtEveryLevel("<d><e" + first + form + end + "&amp;<f/></e></d>" + kTail,
                                 withPositions(ns));
          if (HasFailure()) return;
        }
}

// Every byte value at each place of a plain tag that the masks of its
// window look at: the element's name, an attribute's name, a value in
// either quote, between the attributes, before the '>' and in the text
// after it, in the first half of the window and, after a longer first
// attribute, in the second.
TEST(TagFast, EveryByteAtEachPlaceOfAPlainTag) {
  size_t passes = 0, failures = 0;
  for (int b = 0; b < 256; ++b) {
    const std::string c(1, static_cast<char>(b));
    for (size_t padLen : {0, 24}) {
      const std::string pad = padLen ? " p='" + std::string(padLen, 'p') + "'" : "";
      const std::vector<std::string> tags = {
          "<e" + c + pad + " a='1'>t</e" + c + ">", "<e" + pad + " a" + c + "='1'>t</e>",
          "<e" + pad + " " + c + "a='1'>t</e>",     "<e" + pad + " a='1" + c + "2'>t</e>",
          "<e" + pad + " a=\"1" + c + "2\">t</e>",  "<e" + pad + " a='1'" + c + "b='2'>t</e>",
          "<e" + pad + " a='1'" + c + ">t</e>",     "<e" + pad + " a='1'>t" + c + "u</e>",
          "<e" + pad + " a='1'/" + c + ">t"};
      for (const std::string &tag : tags) {
        ParseResult r = expectSameAtEveryLevel("<d>" + tag + "</d>" + kTail + kTail);
        (r.ok ? passes : failures)++;
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(passes, 0u);
  EXPECT_GT(failures, 0u);
}

// Every split of a document with tags of every kind, in two pieces: a tag
// cut by the end of the first (non-final) piece at each byte.
TEST(TagFast, TagsCutAtEveryByte) {
  std::string doc =
      "<root a='1' bb=\"two\" ccc='three four five six seven'>"
      "<e x='1'/><f y=\"&amp;\" z='0123456789abcdef0123'>t</f>"
      "<long-element-name-here k='v'></long-element-name-here>"
      "<g a='1' a='2'/></root>" +
      kTail;
  for (size_t k = 0; k <= doc.size(); ++k) {
    expectSameAtEveryLevel(doc, withPositions(), Feed{true, k});
    if (HasFailure()) return;
  }
}

// A repeated name at every pair of positions among 2 to 20 attributes, and
// names that share length, first and last byte without being equal; each
// tag as the root and in content, where the plain step reads the short
// ones.
TEST(TagFast, DuplicatesAtEveryPosition) {
  auto docOf = [](const std::string &tag, bool inContent) {
    return inContent ? "<r>" + tag + "/></r>" + kTail : tag + "/>" + kTail;
  };
  for (bool inContent : {false, true}) {
    for (size_t n = 2; n <= 20; ++n)
      for (size_t first = 0; first < n; ++first)
        for (size_t second = first + 1; second < n; ++second) {
          std::string tag = "<d";
          for (size_t i = 0; i < n; ++i) {
            size_t id = i == second ? first : i;
            tag += " a" + std::to_string(id) + "z='" + std::to_string(i) + "'";
          }
          ParseResult r = expectSameAtEveryLevel(docOf(tag, inContent));
          EXPECT_EQ(r.error, XML_ERROR_DUPLICATE_ATTRIBUTE) << r;
          if (HasFailure()) return;
        }
    for (size_t n = 2; n <= 20; ++n) {
      std::string tag = "<d";
      for (size_t i = 0; i < n; ++i)
        tag += " a" + std::string(1, static_cast<char>('A' + i)) + "z='1'";
      ParseResult r = expectSameAtEveryLevel(docOf(tag, inContent));
      EXPECT_TRUE(r.ok) << r;
    }
  }
  // The repeat comes before a value that the general path reads, and before
  // an error.
  expectSameAtEveryLevel("<d a='1' b='2' a='&amp;'/>" + kTail);
  expectSameAtEveryLevel("<d a='1' b='2' a='3' c='<'/>" + kTail);
  expectSameAtEveryLevel("<d a='1' b='&amp;' a='3' c='<'/>" + kTail);
  expectSameAtEveryLevel("<d a='1' b='2' a" + kTail);
}

// Pairs of names in one plain tag among fillers, at every pair of places:
// names that repeat, of every length the plain reading takes, and names
// that differ but share what the keys of the plain reading look at (first
// byte, last byte and length, each mod 64 as the keys take them), or
// differ only in length or in their last byte. A repeat must be reported
// wherever it stands, and names that only look alike must not be. The tag
// is the last thing in the input too, fed whole and cut before its end.
TEST(TagFast, NamesThatShareTheirKeys) {
  struct Pair {
    std::string first, second;
  };
  const std::vector<Pair> pairs = {
      {"a", "a"},
      {"ab", "ab"},
      {"abc", "abc"},
      {"abcdefg", "abcdefg"},
      {"abcdefgh", "abcdefgh"},
      {"abcdefghi", "abcdefghi"},
      {"abcdefghijkl", "abcdefghijkl"},
      {"a:b", "a:b"},
      {"ab", "abb"},     // only the length differs
      {"abc", "abd"},    // only the last byte
      {"a-", "Am"},      // both keys equal: 'a' - 'A' = 32, 'm' - '-' = 64
      {"x0n", "Xpn"},    // the first key equal, the last byte too
      {"ka0", "kap"},    // the second key equal: '0' + 64 = 'p'
      {"_b.z", "_b.:"},  // ':' + 64 = 'z'
      {"data-one-x", "data-two-x"},
      {"a", "A"},
  };
  struct Doc {
    std::string text;
    bool complete;  // well-formed but for a repeat
  };
  for (const Pair &p : pairs) {
    bool repeat = p.first == p.second;
    // As many attributes as fit in the 64 bytes of the plain reading, with
    // fillers of one byte and empty values: " B=''".
    size_t room = 52 - p.first.size() - p.second.size();
    size_t n = std::min<size_t>(12, 2 + room / 5);
    std::string fillers;
    for (char c = 'B'; c <= 'Z'; ++c)
      if (std::string(1, c) != p.first && std::string(1, c) != p.second) fillers += c;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j) {
        std::string tag = "<r";
        size_t filler = 0;
        for (size_t k = 0; k < n; ++k) {
          std::string name = k == i   ? p.first
                             : k == j ? p.second
                                      : std::string(1, fillers[filler++]);
          tag += " " + name + "=''";
        }
        tag += "/>";
        ASSERT_LE(tag.size(), 64u) << tag;
        for (const Doc &d : {Doc{"<d>" + tag + "</d>" + kTail, true}, Doc{tag + kTail, true},
                             Doc{"<d>" + tag, false}}) {
          ParseResult r = expectSameAtEveryLevel(d.text);
          if (d.complete)
            EXPECT_EQ(r.error, repeat ? XML_ERROR_DUPLICATE_ATTRIBUTE : XML_ERROR_NONE) << r;
          else
            EXPECT_EQ(r.error == XML_ERROR_DUPLICATE_ATTRIBUTE, repeat) << r;
          expectSameAtEveryLevel(d.text, withPositions(), Feed{true, d.text.size() - 3});
          if (HasFailure()) return;
        }
      }
  }
}

TEST(TagFast, Namespaces) {
  const std::vector<std::string> docs = {
      "<p:d xmlns:p='urn:p' xmlns='urn:d' p:a='1' a='2'><e p:b='3'/></p:d>",
      "<d xmlns='urn:d'><e xmlns=''/><f xmlns:q='urn:q' q:x='1'/></d>",
      "<d xmlns:p='urn:p' xmlns:q='urn:p' p:a='1' q:a='2'/>", "<d p:a='1'/>", "<p:d/>",
      "<d xmlns:p=''/>", "<d xmlns:xml='urn:wrong'/>",
      "<d xmlns:a='urn:a'><a:e a:x='1' xmlns:b='urn:b' b:y='2'/></d>",
      "<p:d xmlns:p='urn:&amp;p&#x41;' p:a='&lt;\t&#9;'><e xmlns='urn:&#100;' b='\r\n'/></p:d>",
      "<d xmlns:p='urn:p' xmlns:q='urn:&#112;' p:a='1' q:a='2'/>",
      "<d xmlns:p='urn:p' p:a='&amp;' p:a='2'/>",
      // Tags that namespace processing leaves as they are, or that just miss
      // being such.
      "<d xmlns:p='urn:p'><e a='1' b='2'/><e a='1' b='2' p:c='3'/><e a='1' xmlns='urn:d'/></d>",
      "<d xmlns='urn:d'><e a='1'/><e xmlns='' a='1'><f b='2'/></e><g/><xmlns/></d>",
      "<d xmlns:p='urn:p' xmlns:q='urn:p'><e x='0' p:a='1' q:a='2'/></d>",
      "<d xmlns:p='urn:p'><e p:a='1' q:b='2'/></d>", "<d xmlns:p='urn:p'><e a='1'/><q:e/></d>",
      "<d xmlns:p='urn:p'><p:e:f/></d>", "<d xmlns:p='urn:p'><e a='1' p:-a='1'/></d>",
      "<d xmlns:p='urn:p'><p:1e/></d>", "<d><e a='1' xmlns:='1'/></d>", "<d><xmlns:e/></d>",
      "<d><e a='1' xmlns:xmlns='x'/></d>", "<d><e xml:lang='en' xmlnsx='1'/></d>",
      "<d><e a='1' xmlns:p='urn:p'><p:f/></e><p:f/></d>",
      "<d xmlns:p='urn:p'><e b='1' b='2' p:c='3'/></d>",
      "<d xmlns:p='urn:p'><e p:b='1' p:b='2'/></d>",
      // A colon only in a value, or far into a tag of many short
      // attributes; long prefixes and names.
      "<d xmlns:p='urn:p'><e a='http://x' b='1'/><e a='1' b='2:3'/></d>",
      "<d xmlns:p='urn:p'><e a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9' j='10' k='11' "
      "l='12' p:m='13'/></d>",
      "<d xmlns:p='urn:p'><e a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9' j='10' k='11' "
      "l='12' m='13' n='14' o='15' q='16' r='17' p:s='18'/></d>",
      "<d xmlns:xlink='urn:x' xmlns:averyveryverylongprefix='urn:l'><e xlink:href='1' "
      "averyveryverylongprefix:name='2' averyveryverylongprefix:x='3' anamelongerthansixteen='4'/>"
      "<averyveryverylongprefix:e/><xlink:e xlink:a='1'/></d>",
      // Declarations whose namespace names hold no colon.
      "<d><e a='1' xmlns='d'><f b='2'/></e><e xmlns='' b='1'/><g a='1' b='2' xmlns='g'/></d>",
      // Prefixes of one first byte whose lengths differ by eight.
      "<d xmlns:a='urn:1' xmlns:abcdefghi='urn:9'><e abcdefghi:x='1' a:y='2'/><a:f/></d>"};
  for (const std::string &doc : docs)
    for (const std::string &tail : {std::string(), kTail}) {
      expectSameAtEveryLevel(doc + tail, withPositions(true));
      RecordOptions stops = withPositions(true);
      stops.stopEveryEvent = true;
      expectSameAtEveryLevel(doc + tail, stops);
    }
}

// A plain tag that namespace processing changes only through one thing,
// moved to every place of a tag of up to 64 bytes and beyond: a
// declaration of the default namespace, one of a prefix, a prefixed
// attribute, a prefixed element name, and look-alikes that change nothing
// (an x and an m apart, xmlns in a value, a colon in the text after the
// tag). The look that lets most tags through unchanged must let none of
// the others through.
TEST(TagFast, NamespacesAtEveryPlaceOfAPlainTag) {
  const std::vector<std::string> things = {" xmlns='urn:d'", " xmlns:q='urn:q'", " p:b='1'",
                                           " x='1' m='2'",   " b='xmlns'",       " b='p:c'"};
  for (size_t pad = 0; pad <= 56; ++pad) {
    std::string fill(pad, 'v');
    std::vector<std::string> tags;
    for (const std::string &thing : things) {
      tags.push_back("<e a='" + fill + "'" + thing + "/>");
      tags.push_back("<e" + thing + " a='" + fill + "'>t</e>");
    }
    tags.push_back("<p:e" + fill + " a='1'/>");
    tags.push_back("<e" + fill + " a='1'/>:xm<f/>");
    tags.push_back("<xm" + fill + " a='1'/>");
    for (const std::string &tag : tags) {
      std::string doc = "<d xmlns:p='urn:p'>" + tag + "<g a='1'/></d>" + kTail;
      expectSameAtEveryLevel(doc, withPositions(true));
      if (HasFailure()) return;
    }
  }
}

// Tags with prefixed attributes from an ancestor's declarations, more than
// are compared pairwise and more than are noted, with and without the same
// expanded name twice.
TEST(TagFast, ManyPrefixedAttributes) {
  for (int n : {2, 8, 9, 31, 32, 33, 40})
    for (int repeatAt : {-1, 0, n - 1}) {
      std::string tag = "<e b='0'";
      for (int i = 0; i < n; ++i)
        tag += " p:a" + std::to_string(i) + "='" + std::to_string(i) + "'";
      if (repeatAt >= 0) tag += " q:a" + std::to_string(repeatAt) + "='x'";
      ParseResult r = expectSameAtEveryLevel(
          "<d xmlns:p='urn:p' xmlns:q='urn:p'>" + tag + "/></d>" + kTail, withPositions(true));
      EXPECT_EQ(r.error, repeatAt < 0 ? XML_ERROR_NONE : XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE)
          << r;
      if (HasFailure()) return;
    }
}

// A document of tags that namespace processing changes and leaves, cut at
// each byte by the end of a first, non-final piece, and stopped at every
// event: the frames' marks and names stay right across every kind of
// hand-over.
TEST(TagFast, NamespacesCutAtEveryByte) {
  std::string doc =
      "<r xmlns:p='urn:p'><a x='1' y='2'><p:b p:x='1' y='2'/><c z='&amp;'/></a>"
      "<a xmlns='urn:d' x='1'><b y='2'/><c xmlns='' z='3'><d/></c><e/></a>"
      "<p:f xmlns:p='urn:q' p:x='1'><g p:y='2'/></p:f><p:h/><i a='1' xmlns:s='urn:s'/></r>" +
      kTail;
  RecordOptions stops = withPositions(true);
  stops.stopEveryEvent = true;
  for (size_t k = 0; k <= doc.size(); ++k) {
    expectSameAtEveryLevel(doc, withPositions(true), Feed{true, k});
    expectSameAtEveryLevel(doc, stops, Feed{true, k});
    if (HasFailure()) return;
  }
}

TEST(TagFast, TagsInTheReplacementTextOfAnEntity) {
  const std::string dtd =
      "<!DOCTYPE d [<!ENTITY e '<a x=\"1\" y=\"0123456789abcdefghij\"/><b z=\"3\">t</b>'>"
      "<!ENTITY dup '<a x=\"1\" x=\"2\"/>'><!ENTITY bad '<a x=\"1\"y=\"2\"/>'>"
      "<!ENTITY open '<a x=\"1\">'>"
      "<!ENTITY lines '<a x=\"1\">t</a>&#10;<b "
      "y=\"2\">u</b>&#10;\t<c/>................................'>"
      // The tags in these are followed by text enough for the fast path.
      "<!ENTITY refs '<a x=\"&#38;amp;&#38;#65;&#38;lt;\" y=\"&#9;t&#10;l&#13;&#10;c&#13;r\"/>"
      "................................'>"
      "<!ENTITY cr '<a x=\"&#38;#13;&#13;&#38;#9;0123456789abcdef\"/>"
      "................................'>"
      "<!ENTITY inner 'i&#38;amp;i'>"
      "<!ENTITY outer '<a x=\"o&#38;inner;o&#38;amp;\"/>................................'>]>";
  for (const char *body : {"<d>&e;&e;</d>", "<d>&dup;</d>", "<d>&bad;</d>", "<d>&open;</a></d>",
                           "<d>&lines;&lines;</d>", "<d>&refs;&cr;</d>", "<d>&outer;</d>"})
    expectSameAtEveryLevel(dtd + body + kTail);
}

TEST(TagFast, DefaultsAndTypesFromTheDtd) {
  const std::string dtd =
      "<!DOCTYPE d [<!ATTLIST d a CDATA 'x' b NMTOKEN #IMPLIED>"
      "<!ATTLIST e id ID #IMPLIED t NMTOKENS 'a b' u CDATA #FIXED 'u'>]>";
  for (const char *body :
       {"<d b='  tok  '><e id='i1' t=' p  q '/></d>", "<d a='given'><e/><e u='u' id='i2'/></d>",
        "<d a='1' a='2'/>", "<d b='&#32;tok&#9;'><e id='&#x69;2' t='\tp\n\nq\r\n'/></d>",
        "<d a='&amp;&lt;' b='\t\ttok\t\t'><e t='&#65; &#66;  &#x20;C ' u='u'/></d>"})
    expectSameAtEveryLevel(dtd + body + kTail);
  // Declarations without attribute lists leave the tags to the fast path
  // that writes the handler's array; an entity in a value sends the tag to
  // the general path.
  const std::string entities =
      "<!DOCTYPE d [<!ENTITY t 'text'><!ENTITY lt2 '&#38;#60;'><!ELEMENT d ANY>]>";
  for (const char *body : {"<d a='&t;' b='1'/>", "<d a='1' b='x&t;y&amp;'/>", "<d a='&lt2;'/>",
                           "<d a='1' b='&u;'/>", "<d a='&t;' a='2'/>", "<d a='1'><e b='2'/></d>"})
    expectSameAtEveryLevel(entities + body + kTail);
}

// The character data after a plain start tag, and the element's end tag
// and line end after that, which the fast path reports with the tag: texts
// that it takes and texts that it leaves to the content loop, ending at
// every lane around the end of the bytes the tag's reading looks at, end
// tags of the element and of others, with every event stopped and with a
// default handler, and cut at every byte.
TEST(TagFast, TextAndEndTagAfterAPlainTag) {
  std::vector<std::string> texts = {"",
                                    "x",
                                    "83275",
                                    "a b ]] c",
                                    "x\ty",
                                    "x\ny",
                                    "x\r\ny",
                                    "x&amp;y",
                                    "x>y",
                                    "\xc3\xa9",
                                    "x\x7fy",
                                    "x\x01y",
                                    "0123456789abcdefghij"};
  std::vector<std::string> afters = {
      "</e>",           "</ef>",       "</f>",          "</e >",        "<f/></e>",    "</e>\n<f/>",
      "</e>\n\t\t<f/>", "</e>\nx<f/>", "</e>\n\n&amp;", "</e>\r\n<f/>", "<!--c--></e>"};
  RecordOptions stopped = withPositions();
  stopped.stopEveryEvent = true;
  RecordOptions withDefault = withPositions();
  withDefault.defaultHandler = true;
  for (size_t pad = 0; pad <= 60; ++pad)
    for (const std::string &text : texts)
      for (const std::string &after : afters) {
        std::string first = pad ? " p='" + std::string(pad - 1, 'x') + "'" : "";
        std::string doc = "<d>\n<e" + first + ">" + text + after + "</d>" + kTail;
        expectSameAtEveryLevel(doc);
        expectSameAtEveryLevel(doc, withPositions(true));
        if (pad % 7 == 0) {
          expectSameAtEveryLevel(doc, stopped);
          expectSameAtEveryLevel(doc, withDefault);
        }
        if (HasFailure()) return;
      }
  // Cut at every byte.
  std::string doc = "<d>\n<e a='1'>83275</e>\n\t<e b='2'>x</e>\n<e>t</e>\n</d>" + kTail;
  for (size_t k = 0; k <= doc.size(); ++k) {
    expectSameAtEveryLevel(doc, withPositions(), Feed{true, k});
    if (HasFailure()) return;
  }
  // With namespaces: tags that declare them, and prefixed names, before
  // their text and end tag.
  RecordOptions ns = withPositions(true);
  RecordOptions nsStopped = ns;
  nsStopped.stopEveryEvent = true;
  for (const char *body :
       {"<e xmlns='urn:a'>t</e>\n<f/>", "<e xmlns:p='urn:p'>t</e>\n\t<p:f>u</p:f>",
        "<p:e xmlns:p='urn:p'><p:f a='1'>t</p:f>\n</p:e>", "<q:e>t</q:e>",
        "<e a='1' p:a='2' xmlns:p='urn:p'>t</e>\n", "<e xmlns:p='urn:p' p:a='1' p:a='2'>t</e>"})
    for (const RecordOptions &o : {ns, nsStopped}) {
      std::string nsDoc = std::string("<d xmlns:p='urn:p'>\n") + body + "</d>" + kTail;
      expectSameAtEveryLevel(nsDoc, o);
    }
}

// Text after a plain start tag that the tag's window does not show to its
// end, or whose first stop there is a byte of 0x80 or more, which the plain
// step leaves to the content loop's runs, and the end tag, line end and
// start tags after it. Each character (2, 3 and 4 bytes, E0 and EF leads,
// which the mask test leaves to a decoding) after an ASCII lead of every
// length, so that it falls on every lane of the window and of the block
// after the tag and across their ends, with what follows it: more of the
// same, faults of UTF-8, stops other than '<'. The tag ends in either half
// of its window.
TEST(TagFast, TextAfterAPlainTagPastItsWindow) {
  const std::vector<std::string> chars = {"\xd0\x96",     "\xe4\xb8\xad", "\xf0\x9f\x98\x80",
                                          "\xe0\xa4\x85", "\xef\xbf\xbd", "\xe1\x80\x80"};
  const std::vector<std::string> afters = {"",
                                           "\xd0\x96\xd0\x96",
                                           "\x80",
                                           "\xc3",
                                           "\xc0\x80",
                                           "\xe0\x9f\xbf",
                                           "\xed\xa0\x80",
                                           "\xef\xbf\xbe",
                                           "\xf4\x90\x80\x80",
                                           "\xe4\xb8",
                                           "&amp;",
                                           "\r\n",
                                           "]]>",
                                           "x>y",
                                           "\x01",
                                           "\xe0\xa4\x85\xe0\xa4\x85\xe0\xa4\x85"};
  for (size_t pad : {0, 27}) {
    std::string first = pad ? " p='" + std::string(pad - 1, 'x') + "'" : "";
    for (const std::string &c : chars)
      for (const std::string &after : afters)
        for (size_t lead = 0; lead <= 72; ++lead) {
          std::string text = std::string(lead, 'a') + c + after + c;
          std::string doc = "<d>\n<e" + first + ">" + text + "</e>\n<e>t</e>\n</d>" + kTail;
          expectSameAtEveryLevel(doc);
          if (HasFailure()) return;
        }
  }
  // Runs of each character that end around the block after the tag and
  // past it, then the element's end tag, another element's, or a start tag;
  // every event stopped, and with a default handler.
  RecordOptions stopped = withPositions();
  stopped.stopEveryEvent = true;
  RecordOptions withDefault = withPositions();
  withDefault.defaultHandler = true;
  for (const std::string &c : chars)
    for (size_t count = 1; count <= 40; ++count)
      for (const char *after : {"</e>\n\t<e/>", "</f>", "<f/></e>", "</e><e>x</e>"}) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += c;
        std::string doc = "<d>\n<e a='1'>" + text + after + "\n</d>" + kTail;
        for (const RecordOptions &o : {withPositions(), stopped, withDefault})
          expectSameAtEveryLevel(doc, o);
        if (HasFailure()) return;
      }
  // Cut at every byte, and near the end of the document.
  std::string doc = "<d>\n<e a='1'>\xd0\x96\xd0\x96</e>\n\t<e>\xe4\xb8\xad" + std::string(40, 'w') +
                    "</e>\n<e>\xf0\x9f\x98\x80</e>\n</d>";
  for (size_t k = 0; k <= doc.size() + kTail.size(); ++k) {
    expectSameAtEveryLevel(doc + kTail, withPositions(), Feed{true, k});
    if (HasFailure()) return;
  }
  expectSameAtEveryLevel(doc);
}

// Start tags that follow a plain start tag, directly, after its text, or
// after its text, end tag and line end, or after an empty-element tag and
// a line end, which the fast path reads in the
// same go as long as each is plain and 64 bytes from the end of the piece:
// tags that are, tags that are not and other markup in their place, each
// event stopped (for good or to resume), with a default handler, with
// namespaces, near the end of the document and cut at every byte.
TEST(TagFast, StartTagsThatFollowOneAnother) {
  struct Element {
    std::string open, close;
  };
  const std::string longName(40, 'n');
  std::vector<Element> seconds = {{"<f>", "</f>"},
                                  {"<f a='1'>", "</f>"},
                                  {"<f a='1' b=\"2\">", "</f>"},
                                  {"<f/>", ""},
                                  {"<f a='1'/>", ""},
                                  {"<f a='&amp;'>", "</f>"},
                                  {"<f a='1' a='2'>", "</f>"},
                                  {"<f\n a='1'>", "</f>"},
                                  {"<p:f xmlns:p='urn:p'>", "</p:f>"},
                                  {"<" + longName + ">", "</" + longName + ">"},
                                  {"<?pi x?>", ""},
                                  {"<!--c-->", ""},
                                  {"<![CDATA[c]]>", ""}};
  std::vector<std::string> befores = {"",       "w",  "83275",  "w\tw", "\xc3\xa9",
                                      "w&amp;", "\n", "\n\t\t", "\r\n", "\n x"};
  std::vector<std::string> leads = {"", "<c>t</c>\n", "<c a='1'>t</c>\n\t\t"};
  RecordOptions stopped = withPositions();
  stopped.stopEveryEvent = true;
  RecordOptions withDefault = withPositions();
  withDefault.defaultHandler = true;
  for (const std::string &lead : leads)
    for (const std::string &before : befores)
      for (const Element &second : seconds)
        for (size_t pad : {0, 9, 30}) {
          std::string first = pad ? " p='" + std::string(pad - 1, 'x') + "'" : "";
          std::string body = lead + "<e" + first + ">" + before + second.open + before +
                             "<g b='3'>" + "t</g>" + second.close + "</e>\n";
          std::string doc = "<d>\n" + body + "</d>" + kTail;
          expectSameAtEveryLevel(doc);
          expectSameAtEveryLevel(doc, withPositions(true));
          expectSameAtEveryLevel(doc, stopped);
          expectSameAtEveryLevel(doc, withDefault);
          // The same with the end of the document near: the last tags lie
          // within 64 bytes of it.
          expectSameAtEveryLevel("<d>\n" + body + "</d>");
          if (HasFailure()) return;
        }
  // A stop for good at each event of a run of tags.
  std::string run =
      "<d>\n<a b='1'><a><a c='2'>w<a/><a>x</a>\n<a d='4'>y<a>z</a>\n<a e='5'/>\n\t<a/>\n"
      "</a></a></a></a></d>";
  for (long at = 0; at < 24; ++at) {
    RecordOptions o = withPositions();
    o.stopAtEvent = at;
    o.stopResumable = false;
    expectSameAtEveryLevel(run + kTail, o);
    o.stopResumable = true;
    expectSameAtEveryLevel(run + kTail, o);
  }
  // Cut at every byte: the tags near the end of a piece that is not the
  // last wait for the rest.
  for (size_t k = 0; k <= run.size() + kTail.size(); ++k) {
    expectSameAtEveryLevel(run + kTail, withPositions(), Feed{true, k});
    if (HasFailure()) return;
  }
}

// A handler that stops the parser at every event: the events of empty tags
// and end tags resumed one by one.
TEST(TagFast, StoppedAtEveryEvent) {
  RecordOptions o = withPositions();
  o.stopEveryEvent = true;
  ParseResult r = expectSameAtEveryLevel("<d a='1'><e b='2'/><f/>t<g c='3'></g></d>" + kTail, o);
  EXPECT_TRUE(r.ok) << r;
  o.defaultHandler = true;
  expectSameAtEveryLevel("<d a='1'><e b='2'/><f/>t<g c='3'></g></d>" + kTail, o);
}

}  // namespace
}  // namespace virel_test
