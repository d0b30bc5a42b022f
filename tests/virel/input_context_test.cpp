// XML_GetInputContext: inside every handler of an event, the bytes it
// returns hold the event's own bytes at the offset it gives, for every way
// of feeding the document; a document passed whole is not copied for it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "virel.h"

namespace {

// What the handlers found, checked against the document.
struct ContextCheck {
  // Kept here because the handlers receive this struct as user data, and check needs the parser to
  // ask it about the event.
  XML_Parser parser = nullptr;
  std::string_view doc;          // the document's bytes (UTF-8)
  const char *caller = nullptr;  // the caller's bytes of a whole parse
  size_t events = 0;
  size_t inCallerBytes = 0;  // events whose context pointed into the caller's bytes
  std::vector<std::string> problems;
};

// Records a problem instead of failing at once, so that one run lists each event that went wrong;
// the tests look at problems after the parse.
void check(void *ud, const char *what) {
  ContextCheck &c = *static_cast<ContextCheck *>(ud);
  ++c.events;
  // Negative starting values let the range test below catch a call that returns a context but
  // leaves the outputs unset.
  int offset = -1, size = -1;
  const char *context = XML_GetInputContext(c.parser, &offset, &size);
  XML_Index at = XML_GetCurrentByteIndex(c.parser);
  int count = XML_GetCurrentByteCount(c.parser);
  std::string where = std::string(what) + " at byte " + std::to_string(at);
  if (!context) {
    c.problems.push_back(where + ": no context");
    return;
  }
  // Subtracting only after offset <= size is known keeps the sum offset + count, which could
  // overflow, out of the test. With offset 9, size 13 and count 5, 5 > 4 holds and the event is
  // reported.
  if (offset < 0 || size < 0 || offset > size || count > size - offset) {
    c.problems.push_back(where + ": offset " + std::to_string(offset) + ", size " +
                         std::to_string(size) + ", count " + std::to_string(count));
    return;
  }
  std::string_view held(context + offset, static_cast<size_t>(count));
  // In the "elements" document the start of b is at byte 9 with a count of 4, so both sides must
  // be "<b/>".
  if (held != c.doc.substr(static_cast<size_t>(at), static_cast<size_t>(count)))
    c.problems.push_back(where + ": holds \"" + std::string(held) + "\"");
  // The whole context, not just the event's part of it, has to lie inside the caller's array. A
  // null caller, as in the tests that feed pieces, turns the count off.
  if (c.caller && context >= c.caller && context + size <= c.caller + c.doc.size())
    ++c.inCallerBytes;
}

void onStart(void *ud, const XML_Char *, const XML_Char **) {
  check(ud, "start");
}
void onEnd(void *ud, const XML_Char *) {
  check(ud, "end");
}
void onText(void *ud, const XML_Char *, int) {
  check(ud, "text");
}
void onComment(void *ud, const XML_Char *) {
  check(ud, "comment");
}
void onPi(void *ud, const XML_Char *, const XML_Char *) {
  check(ud, "pi");
}
void onCdataStart(void *ud) {
  check(ud, "cdata start");
}
void onCdataEnd(void *ud) {
  check(ud, "cdata end");
}
void onNsStart(void *ud, const XML_Char *, const XML_Char *) {
  check(ud, "namespace start");
}
void onDoctype(void *ud, const XML_Char *, const XML_Char *, const XML_Char *, int) {
  check(ud, "doctype");
}

// The parser keeps the address of c as user data, so c must outlive the parse. The caller frees
// the parser.
XML_Parser checkingParser(ContextCheck *c, bool namespaces) {
  XML_Parser p = namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  c->parser = p;
  XML_SetUserData(p, c);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetCommentHandler(p, onComment);
  XML_SetProcessingInstructionHandler(p, onPi);
  XML_SetCdataSectionHandler(p, onCdataStart, onCdataEnd);
  XML_SetNamespaceDeclHandler(p, onNsStart, nullptr);
  XML_SetDoctypeDeclHandler(p, onDoctype, nullptr);
  return p;
}

struct Doc {
  const char *name;
  std::string text;
  bool namespaces;
};

void PrintTo(const Doc &d, std::ostream *os) {
  *os << d.name;
}

// Each text must be well-formed and give at least three events, or the whole-document test fails.
const Doc kDocs[] = {
    {"elements", "<a x='1'><b/>text<c y=\"2\">more</c></a>", false},
    {"markup", "<a><!-- note --><?pi data?><![CDATA[raw <x>]]>t\r\nu</a>", false},
    {"utf8", "<a \xC3\xA9='\xE2\x82\xAC'>\xF0\x9F\x98\x80 caf\xC3\xA9</a>", false},
    {"entities", "<!DOCTYPE a [<!ENTITY e '<b>in entity</b>'>]>\n<a>x&e;y&amp;&#65;</a>", false},
    {"namespaces", "<p:a xmlns:p='urn:p'><p:b xmlns='urn:d'/></p:a>", true},
};

class InputContext : public ::testing::TestWithParam<Doc> {};

TEST_P(InputContext, HoldsTheEventsBytesInPlaceForAWholeDocument) {
  const Doc &d = GetParam();
  ContextCheck c;
  XML_Parser p = checkingParser(&c, d.namespaces);
  // An exact-size copy, so that the sanitizers see any read past it.
  std::vector<char> bytes(d.text.begin(), d.text.end());
  c.doc = std::string_view(bytes.data(), bytes.size());
  c.caller = bytes.data();
  ASSERT_EQ(XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), 1), XML_STATUS_OK);
  XML_ParserFree(p);
  // The two checks below would also hold if no handler had run, so a minimum number of events is
  // required first.
  EXPECT_GT(c.events, 2u);
  EXPECT_EQ(c.problems, std::vector<std::string>{});
  EXPECT_EQ(c.inCallerBytes, c.events) << "the context of a whole document is the caller's bytes";
}

TEST_P(InputContext, HoldsTheEventsBytesForEverySplit) {
  const Doc &d = GetParam();
  // The bound is inclusive: k = 0 gives an empty first piece, and the last k an empty final one.
  for (size_t k = 0; k <= d.text.size(); ++k) {
    ContextCheck c;
    c.doc = d.text;
    XML_Parser p = checkingParser(&c, d.namespaces);
    bool ok =
        XML_Parse(p, d.text.data(), static_cast<int>(k), 0) == XML_STATUS_OK &&
        XML_Parse(p, d.text.data() + k, static_cast<int>(d.text.size() - k), 1) == XML_STATUS_OK;
    // Freed before the assertions, because a failed one returns from the test.
    XML_ParserFree(p);
    ASSERT_TRUE(ok) << "split at " << k;
    ASSERT_EQ(c.problems, std::vector<std::string>{}) << "split at " << k;
  }
}

TEST_P(InputContext, HoldsTheEventsBytesThroughTheParsersBuffer) {
  const Doc &d = GetParam();
  // Chunks of 1 cut inside every multi-byte character. In chunks of 16 the 47 bytes of
  // "namespaces" go in as 16, 16 and 15.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{16}}) {
    ContextCheck c;
    c.doc = d.text;
    XML_Parser p = checkingParser(&c, d.namespaces);
    bool ok = true;
    for (size_t i = 0; i < d.text.size() && ok; i += chunk) {
      size_t n = std::min(chunk, d.text.size() - i);
      void *buf = XML_GetBuffer(p, static_cast<int>(n));
      ok = buf != nullptr;
      if (ok) std::memcpy(buf, d.text.data() + i, n);
      // A null buffer skips both the copy and the parse, and the loop condition then ends the
      // feeding.
      ok = ok && XML_ParseBuffer(p, static_cast<int>(n), 0) == XML_STATUS_OK;
    }
    // The pieces above were all passed as not final, so an empty final call is needed to end the
    // document.
    ok = ok && XML_ParseBuffer(p, 0, 1) == XML_STATUS_OK;
    XML_ParserFree(p);
    ASSERT_TRUE(ok) << "chunks of " << chunk;
    EXPECT_EQ(c.problems, std::vector<std::string>{}) << "chunks of " << chunk;
  }
}

INSTANTIATE_TEST_SUITE_P(Docs, InputContext, ::testing::ValuesIn(kDocs),
                         [](const ::testing::TestParamInfo<Doc> &i) {
                           return std::string(i.param.name);
                         });

// ---- Outside events; decoded documents -------------------------------------------

TEST(InputContextOutside, IsNullAndLeavesTheOutputsAlone) {
  XML_Parser p = XML_ParserCreate(nullptr);
  // Arbitrary marks, looked for again at the end to show that none of the null results wrote to
  // them.
  int offset = 7, size = 9;
  EXPECT_EQ(XML_GetInputContext(p, &offset, &size), nullptr);
  const char doc[] = "<a>text</a>";
  // The first 7 bytes are "<a>text", which leaves the 4 of "</a>". The lengths are written out
  // because sizeof would count the terminating NUL.
  ASSERT_EQ(XML_Parse(p, doc, 7, 0), XML_STATUS_OK);
  EXPECT_EQ(XML_GetInputContext(p, &offset, &size), nullptr) << "between parse calls";
  ASSERT_EQ(XML_Parse(p, doc + 7, 4, 1), XML_STATUS_OK);
  EXPECT_EQ(XML_GetInputContext(p, &offset, &size), nullptr) << "after the document";
  EXPECT_EQ(offset, 7);
  EXPECT_EQ(size, 9);
  XML_ParserFree(p);
  EXPECT_EQ(XML_GetInputContext(nullptr, &offset, &size), nullptr);
}

// A global, because the user data of this test's parser is the parser itself.
std::string gContextAtB;

void contextAtB(void *ud, const XML_Char *name, const XML_Char **) {
  if (std::strcmp(name, "b") != 0) return;
  int offset, size;
  const char *c = XML_GetInputContext(static_cast<XML_Parser>(ud), &offset, &size);
  // Takes everything from the event to the end of the context, not just the event's own bytes.
  // "none" tells a null context from an empty one.
  gContextAtB = c ? std::string(c + offset, static_cast<size_t>(size - offset)) : "none";
}

// For a decoded document the context is the UTF-8 text the parser works on.
TEST(InputContextDecoded, IsTheTextInUtf8) {
  const char utf8[] = "<a><b x='\xC3\xA9'/>t</a>";
  for (bool utf16 : {false, true}) {
    std::string doc;
    if (utf16) {
      doc = "\xFF\xFE";  // little-endian byte order mark; the text is ASCII and é
      for (const char *q = "<a><b x='\xE9'/>t</a>"; *q; ++q) {
        // Each byte becomes the low half of a UTF-16 unit whose high half is zero, so E9 turns
        // into E9 00, which is U+00E9. This works only for characters below U+0100.
        doc += *q;
        doc += '\0';
      }
    } else {
      doc = "<?xml version='1.0' encoding='ISO-8859-1'?><a><b x='\xE9'/>t</a>";
    }
    XML_Parser p = XML_ParserCreate(nullptr);
    XML_SetUserData(p, p);
    XML_SetStartElementHandler(p, contextAtB);
    // Cleared so that the result of the previous encoding cannot pass for this one if the handler
    // never runs.
    gContextAtB.clear();
    ASSERT_EQ(XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
    XML_ParserFree(p);
    // The + 3 skips "<a>", so the context must run from "<b" to the end of the text, with é as its
    // two UTF-8 bytes.
    EXPECT_EQ(gContextAtB, std::string(utf8 + 3)) << (utf16 ? "UTF-16" : "ISO-8859-1");
  }
}

}  // namespace
