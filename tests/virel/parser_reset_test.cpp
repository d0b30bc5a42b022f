// XML_ParserReset: a parser reset after a document (finished, failed, cut
// off halfway, suspended) gives for the next document exactly what a new
// parser gives, keeps its memory suite and namespace mode, and refuses to
// reset an entity parser or from inside its own handlers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

// How the first document leaves the parser. Finished and Failed documents are fed with the final
// flag set and must end in XML_STATUS_OK and XML_STATUS_ERROR; an Unfinished one is fed without
// the flag, so the parser accepts it and still waits for more when it is reset.
enum class Before { Finished, Failed, Unfinished };

struct ResetCase {
  const char *name;
  std::string first;  // the document parsed before the reset
  Before how;
  std::string next;  // the document parsed after it
  bool namespaces = false;
};

void PrintTo(const ResetCase &c, std::ostream *os) {
  *os << c.name;
}

const ResetCase kCases[] = {
    {"after_a_document", "<a><b/>text</a>", Before::Finished, "<c x='1'>more\r\n<d/></c>"},
    {"after_an_error", "<a><b></a>", Before::Failed, "<c>more</c>"},
    {"after_an_unfinished_document", "<a><b>te", Before::Unfinished, "<c>more</c>"},
    {"inside_a_comment", "<a><!-- never ended", Before::Unfinished, "<c>-- more</c>"},
    // The declarations are gone: the entity is undeclared, the default not applied.
    {"declarations_are_dropped",
     "<!DOCTYPE a [<!ENTITY e 'x'><!ATTLIST a d CDATA 'def'>]><a>&e;</a>", Before::Finished,
     "<a>&e;</a>"},
    {"defaults_are_dropped", "<!DOCTYPE a [<!ATTLIST a d CDATA 'def' i ID #IMPLIED>]><a i='x'/>",
     Before::Finished, "<a i='y'/>"},
    {"standalone_is_dropped",
     "<?xml version='1.0' standalone='yes'?><!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>",
     Before::Finished, "<!DOCTYPE a SYSTEM 'ext.dtd'><a>&u;</a>"},
    // The encoding of the first document does not carry over.
    {"after_utf16", std::string("\xFF\xFE<\0a\0/\0>\0", 10), Before::Finished,
     "<a>caf\xC3\xA9</a>"},
    {"after_latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><a>\xE9", Before::Unfinished,
     "<a>\xC3\xA9</a>"},
    {"after_an_xml_declaration", "<?xml version='1.0'?><a/>", Before::Finished,
     "<?xml version='1.0' encoding='UTF-8'?><a/>"},
    // Namespace bindings in scope when the first document was cut off.
    {"bindings_are_dropped", "<p:a xmlns:p='urn:p'><p:b>", Before::Unfinished, "<p:c/>", true},
    {"namespaces_again", "<p:a xmlns:p='urn:p'/>", Before::Finished,
     "<q:a xmlns:q='urn:q' q:x='1'><b xmlns='urn:d'/></q:a>", true},
    {"positions_start_over", "<a>\n\n\n<b>\n", Before::Unfinished, "<a>\n<b></a>"},
};

// Text is left unjoined so that a change in how character data is split into events shows as a
// difference, and positions are on so that a line or byte count surviving the reset does too.
RecordOptions optionsFor(const ResetCase &c) {
  RecordOptions o;
  o.namespaces = c.namespaces;
  o.positions = true;
  o.joinText = false;
  return o;
}

enum class Feed { Whole, Bytewise, Buffer };

// Feeds one document in the chosen way, ending with the final flag unless a piece fails first.
// Some of the next documents are meant to fail, such as <a>&e;</a>; feeding then stops, and the
// caller compares what finish() returns, not a status from here.
void feedInto(EventRecorder &r, const std::string &doc, Feed how) {
  switch (how) {
    case Feed::Whole:
      r.feed(doc, true);
      break;
    case Feed::Bytewise:
      for (char c : doc)
        if (r.feed(std::string_view(&c, 1), false) != XML_STATUS_OK) return;
      r.feed({}, true);
      break;
    case Feed::Buffer:
      // Pieces of five bytes: the 11 bytes of <c>more</c> go in as 5, 5 and 1, since substr
      // shortens the last one, and the empty final call follows.
      for (size_t i = 0; i < doc.size(); i += 5)
        if (r.feedBuffer(std::string_view(doc).substr(i, 5), false) != XML_STATUS_OK) return;
      r.feedBuffer({}, true);
      break;
  }
}

class ParserReset : public ::testing::TestWithParam<ResetCase> {};

// The expectation is not written down but taken from a new parser fed the same document in the
// same way, so a failing next document must fail alike, down to its events and positions.
TEST_P(ParserReset, TheNextDocumentGoesAsOnANewParser) {
  const ResetCase &c = GetParam();
  RecordOptions o = optionsFor(c);
  for (Feed how : {Feed::Whole, Feed::Bytewise, Feed::Buffer}) {
    EventRecorder fresh(o);
    feedInto(fresh, c.next, how);
    ParseResult expected = fresh.finish();

    // A new recorder for each way of feeding, so that the parser under test has seen exactly one
    // document and one reset.
    EventRecorder reused(o);
    // The first document goes in whole whatever the way of feeding; that way applies to the
    // document after the reset.
    enum XML_Status st = reused.feed(c.first, c.how != Before::Unfinished);
    // Checks that the first document really left the parser in the state the case names, as
    // otherwise the comparison below would prove something else.
    ASSERT_EQ(st, c.how == Before::Failed ? XML_STATUS_ERROR : XML_STATUS_OK)
        << XML_ErrorString(XML_GetErrorCode(reused.parser()));
    ASSERT_EQ(reused.reset(nullptr), XML_STATUS_OK);
    feedInto(reused, c.next, how);
    EXPECT_EQ(reused.finish(), expected) << "fed " << static_cast<int>(how);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParserReset, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ResetCase> &i) {
                           // The table's names become part of the test names, so they must be
                           // unique and made of letters, digits and underscores.
                           return std::string(i.param.name);
                         });

// Every document of the shared tables, reset after each other one.
TEST(ParserResetTables, EveryDocumentAfterAnother) {
  std::vector<std::string> docs;
  // One parser without namespace processing serves the whole loop, and a reset does not change
  // that mode, so the namespace cases are left out.
  for (const WellFormedCase &c : wellFormedCases())
    if (!c.namespaces) docs.push_back(c.doc);
  for (const MalformedCase &c : malformedCases())
    if (!c.namespaces) docs.push_back(c.doc);
  RecordOptions o;
  o.positions = true;
  EventRecorder reused(o);
  for (size_t i = 0; i < docs.size(); ++i) {
    EventRecorder fresh(o);
    fresh.feed(docs[i], true);
    // The reset also comes before document 0, on a parser that has parsed nothing yet. From then
    // on document i follows document i-1, whether that one was well formed or not.
    ASSERT_EQ(reused.reset(nullptr), XML_STATUS_OK);
    // The status is ignored because the malformed documents are expected to fail; the comparison
    // of the two results covers it.
    reused.feed(docs[i], true);
    ASSERT_EQ(reused.finish(), fresh.finish()) << "document " << i << " " << quoted(docs[i]);
  }
}

// ---- What a reset keeps and what it clears ---------------------------------------

int gStarts;
// Counts in a global and ignores the user data, so it would still count after a reset that cleared
// the user data but left the handler in place. The test must zero the count itself.
void countStart(void *, const XML_Char *, const XML_Char **) {
  ++gStarts;
}

TEST(ParserResetState, HandlersUserDataAndBaseAreCleared) {
  XML_Parser p = XML_ParserCreate(nullptr);
  // Just the address is used, as a non-null user data pointer; the value is not read.
  int data;
  XML_SetUserData(p, &data);
  XML_SetStartElementHandler(p, countStart);
  ASSERT_EQ(XML_SetBase(p, "http://example.org/"), XML_STATUS_OK);
  gStarts = 0;
  ASSERT_EQ(XML_Parse(p, "<a/>", 4, 1), XML_STATUS_OK);
  EXPECT_EQ(gStarts, 1);
  ASSERT_EQ(XML_ParserReset(p, nullptr), XML_STATUS_OK);
  EXPECT_EQ(XML_GetUserData(p), nullptr);
  EXPECT_EQ(XML_GetBase(p), nullptr);
  EXPECT_EQ(XML_GetErrorCode(p), XML_ERROR_NONE);
  ASSERT_EQ(XML_Parse(p, "<a/>", 4, 1), XML_STATUS_OK);
  EXPECT_EQ(gStarts, 1) << "the handler was removed";
  // A fresh salt may be fixed again, and the parse mode set again.
  ASSERT_EQ(XML_ParserReset(p, nullptr), XML_STATUS_OK);
  // The parse above had started the parser again, so it takes the second reset for these two
  // settings to be accepted; 1 means the call took effect.
  EXPECT_EQ(XML_SetHashSalt(p, 5), 1);
  EXPECT_EQ(XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS), 1);
  XML_ParserFree(p);
  // A null parser is answered with an error status.
  EXPECT_EQ(XML_ParserReset(nullptr, nullptr), XML_STATUS_ERROR);
}

// The byte E9 is a whole character in ISO-8859-1, but in UTF-8 it opens a three-byte sequence, and
// the < after it cannot continue one. The same bytes therefore pass or fail depending on the
// encoding in force.
TEST(ParserResetState, TheEncodingArgumentReplacesTheOldOne) {
  EventRecorder r(RecordOptions{});
  ASSERT_EQ(r.reset("ISO-8859-1"), XML_STATUS_OK);
  r.feed("<a>\xE9</a>", true);
  EXPECT_TRUE(r.finish().ok);
  ASSERT_EQ(r.reset(nullptr), XML_STATUS_OK);
  r.feed("<a>\xE9</a>", true);
  EXPECT_EQ(r.finish().error, XML_ERROR_INVALID_UTF8) << "back to no forced encoding";
}

std::string gName;
// Keeps a copy of the name, as the parser's own string need not outlast the call.
void recordName(void *, const XML_Char *name, const XML_Char **) {
  gName = name;
}

TEST(ParserResetState, TheNamespaceSeparatorIsKept) {
  XML_Parser p = XML_ParserCreateNS(nullptr, '^');
  // Leaves <a> open, so the reset happens in the middle of a document.
  ASSERT_EQ(XML_Parse(p, "<a>", 3, 0), XML_STATUS_OK);
  ASSERT_EQ(XML_ParserReset(p, nullptr), XML_STATUS_OK);
  // Set after the reset, which would have removed it.
  XML_SetStartElementHandler(p, recordName);
  const char doc[] = "<p:a xmlns:p='urn:p'/>";
  ASSERT_EQ(XML_Parse(p, doc, static_cast<int>(sizeof doc - 1), 1), XML_STATUS_OK);
  // The expanded name is the URI, the separator given at creation and the local name: urn:p, ^ and
  // a.
  EXPECT_EQ(gName, "urn:p^a");
  XML_ParserFree(p);
}

// A counting suite, to see that the suite is kept and grown buffers reused.
long gAllocations, gLive;
void *countedMalloc(size_t n) {
  ++gAllocations;
  ++gLive;
  return std::malloc(n);
}
// A block that is resized counts as another allocation but remains one live block, so gLive is
// left alone.
void *countedRealloc(void *p, size_t n) {
  ++gAllocations;
  return std::realloc(p, n);
}
void countedFree(void *p) {
  --gLive;
  std::free(p);
}
const XML_Memory_Handling_Suite kCounted = {countedMalloc, countedRealloc, countedFree};

// Returns how many allocations this one parse made. The document is fed as final, so the parser
// must be new or just reset.
long allocationsToParse(XML_Parser p, const std::string &doc) {
  long before = gAllocations;
  EXPECT_EQ(XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
  return gAllocations - before;
}

TEST(ParserResetState, KeepsTheSuiteAndReusesGrownBuffers) {
  std::string doc = "<a";
  // Forty attributes on one tag, then a hundred nested elements, make the parser's storage grow.
  // The end tags run from 99 down to 0 with the same i % 7, so the innermost b1 (99 % 7) is closed
  // first and the document is well formed.
  for (int i = 0; i < 40; ++i) doc += " x" + std::to_string(i) + "='value'";
  doc += ">";
  for (int i = 0; i < 100; ++i) doc += "<b" + std::to_string(i % 7) + ">text\r\n";
  for (int i = 99; i >= 0; --i) doc += "</b" + std::to_string(i % 7) + ">";
  doc += "</a>";
  // Zeroed before the parser is created, so that the blocks taken by its creation are counted too
  // and the balance can return to 0.
  gAllocations = gLive = 0;
  XML_Parser p = XML_ParserCreate_MM(nullptr, &kCounted, "|");
  ASSERT_NE(p, nullptr);
  long first = allocationsToParse(p, doc);
  ASSERT_EQ(XML_ParserReset(p, nullptr), XML_STATUS_OK);
  // The running total so far: creation, first parse and reset.
  long afterReset = gAllocations;
  long second = allocationsToParse(p, doc);
  EXPECT_GT(afterReset, 0);
  EXPECT_LT(second, first) << "the buffers grown by the first document are used again";
  XML_ParserFree(p);
  // A block not given back through the suite would leave the balance above 0; one freed through it
  // but obtained elsewhere would push it below.
  EXPECT_EQ(gLive, 0) << "every block came back through the suite";
}

// ---- Where a reset is refused -------------------------------------------------------

enum XML_Status gResetFromHandler;

// The test passes the parser as its own user data, which is how the handler reaches it.
void resetFromHandler(void *ud, const XML_Char *, const XML_Char **) {
  gResetFromHandler = XML_ParserReset(static_cast<XML_Parser>(ud), nullptr);
}

TEST(ParserResetRefused, FromInsideAHandlerTheRunningParseFails) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, p);
  XML_SetStartElementHandler(p, resetFromHandler);
  // Starts as OK so that a handler that never ran cannot pass for a refused reset.
  gResetFromHandler = XML_STATUS_OK;
  EXPECT_EQ(XML_Parse(p, "<a><b/></a>", 11, 1), XML_STATUS_ERROR);
  EXPECT_EQ(gResetFromHandler, XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(p), XML_ERROR_REENTRANT_CALL);
  // The start of <a> at byte 0 is the event that asked, so <b/> at byte 3 must not have been
  // reached.
  EXPECT_EQ(XML_GetCurrentByteIndex(p), 0) << "at the event whose handler asked";
  // Outside the handler the same parser resets.
  XML_SetStartElementHandler(p, nullptr);
  EXPECT_EQ(XML_ParserReset(p, nullptr), XML_STATUS_OK);
  EXPECT_EQ(XML_Parse(p, "<a/>", 4, 1), XML_STATUS_OK);
  XML_ParserFree(p);
}

enum XML_Status gEntityReset;
std::vector<std::string> gEntityStarts;

// The entity parser takes over the document parser's handlers, so this one list gathers the start
// tags of both, in order.
void entityStart(void *, const XML_Char *name, const XML_Char **) {
  gEntityStarts.push_back(name);
}

// Tries the reset while <b> is still open in the entity parser, then feeds the rest. Had the reset
// taken effect, </b> would have no start tag to match and the second parse would fail. Returning 0
// makes the document's parse fail, so the outer status reports this too.
int readAndTryReset(XML_Parser parser, const XML_Char *context, const XML_Char *, const XML_Char *,
                    const XML_Char *) {
  XML_Parser e = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!e) return 0;
  bool ok = XML_Parse(e, "<b>", 3, 0) == XML_STATUS_OK;
  gEntityReset = XML_ParserReset(e, nullptr);
  ok = ok && XML_Parse(e, "<c/></b>", 8, 1) == XML_STATUS_OK;
  XML_ParserFree(e);
  return ok;
}

TEST(ParserResetRefused, AnEntityParserIsLeftAsItWas) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetExternalEntityRefHandler(p, readAndTryReset);
  XML_SetStartElementHandler(p, entityStart);
  gEntityStarts.clear();
  gEntityReset = XML_STATUS_OK;
  const char doc[] = "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>";
  EXPECT_EQ(XML_Parse(p, doc, static_cast<int>(sizeof doc - 1), 1), XML_STATUS_OK)
      << XML_ErrorString(XML_GetErrorCode(p));
  EXPECT_EQ(gEntityReset, XML_STATUS_ERROR);
  EXPECT_EQ(gEntityStarts, (std::vector<std::string>{"a", "b", "c"}));
  XML_ParserFree(p);
}

// A parser stopped by its handler so that it could resume is reset like any
// other.
XML_Parser gStopping;
// Goes through a global because the user data is in use by the recorder whose handler this
// replaces.
void stopAtFirst(void *, const XML_Char *, const XML_Char **) {
  XML_StopParser(gStopping, XML_TRUE);
}

TEST(ParserResetState, ASuspendedParserResets) {
  RecordOptions o;
  o.positions = true;
  EventRecorder fresh(o);
  fresh.feed("<n>after</n>", true);
  EventRecorder reused(o);
  gStopping = reused.parser();
  XML_SetStartElementHandler(reused.parser(), stopAtFirst);
  // Called on the parser directly, and with the complete document: the parser stops at <a> with
  // <b/></a> still unread, which the reset has to discard.
  ASSERT_EQ(XML_Parse(reused.parser(), "<a><b/></a>", 11, 1), XML_STATUS_SUSPENDED);
  ASSERT_EQ(reused.reset(nullptr), XML_STATUS_OK);
  // Should stopAtFirst still be set here, this parse would be suspended at <n> and the start event
  // would be absent from the result.
  reused.feed("<n>after</n>", true);
  EXPECT_EQ(reused.finish(), fresh.finish());
}

}  // namespace
}  // namespace virel_test
