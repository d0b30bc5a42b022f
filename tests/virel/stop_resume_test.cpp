// XML_StopParser and XML_ResumeParser. Every document of a table is stopped
// from the handler of each of its events in turn: a resumable stop must give
// exactly the events, positions and outcome of the parse that was never
// stopped, however the input is split; a final stop must end the parse
// right after that event with XML_ERROR_ABORTED at its position. The
// well-formed and malformed tables are also run stopped at every event.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "event_recorder.h"

namespace virel_test {
namespace {

// Runs a document once without stops, keeps that result as the expected one, then parses it again
// with stops and compares the two. A StopCase row supplies the document and options for the table
// tests, which reuse one options object, so the reference parse has to come before the stop
// options are set. The status and misuse tests drive a parser directly through ProbeParser, whose
// start handler counts elements and stops at a chosen one. The last tests run a second parser
// inside an external-entity handler, with both parsers writing to one EntityWorld.
struct StopCase {
  const char *name;
  std::string doc;
  bool namespaces = false;
  bool defaultHandler = false;
  // Pairs of system identifier and content, as in kExternal. A row with any of them is skipped by
  // the final-stop test.
  std::vector<std::pair<std::string, std::string>> entities = {};
};

// An external subset that reads parameter entities between declarations
// and inside an entity value, and an external general entity.
const std::vector<std::pair<std::string, std::string>> kExternal = {
    {"d.dtd",
     "<!ENTITY % pe SYSTEM 'pe.ent'>\n<!ENTITY x '[%pe;]'>\n"
     "<!ENTITY % decls SYSTEM 'decls.ent'>\n%decls;\n<!ENTITY ext SYSTEM 'ext.xml'>\n"},
    {"pe.ent", "pe-text"},
    {"decls.ent", "<!ENTITY y 'why'><!NOTATION n SYSTEM 'n'>"},
    {"ext.xml", "<e a='1'>text<f/>&y;</e>"},
};

// Found by googletest through argument-dependent lookup, so it must stay in the namespace of
// StopCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const StopCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

// UTF-8 text of ASCII and two-byte characters as UTF-16LE, with a byte
// order mark.
std::string utf16le(const std::string &s) {
  // The byte order mark FF FE tells the parser both the encoding and the byte order, as the
  // documents converted here declare no encoding.
  std::string out = "\xFF\xFE";
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned c = static_cast<unsigned char>(s[i]);
    // A lead byte gives its low five bits and the next byte its low six; the ++i consumes that
    // second byte. C3 A9 gives (3 << 6) | 0x29 = 0xE9, written as E9 00. A three-byte character
    // would be misread, so the input must stay below U+0800.
    if (c >= 0xC0) c = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[++i]) & 0x3F);
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

std::string repeated(const std::string &s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// &f; holds &e; twice, so some events come from two entities deep, and a stop there must keep the
// open entities for the resume. The CR LF pairs inside and after the CDATA section test line-end
// handling across a stop. The XML declaration names no encoding, which lets the Utf16 case reuse
// the same text.
const std::string kEntities =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE d [\n"
    "<!ENTITY e \"x<b>y</b>z\">\n"
    "<!ENTITY f \"&e;-&#65;&e;\">\n"
    "<!ATTLIST d a CDATA 'dflt' id ID #IMPLIED>\n"
    "<!NOTATION n SYSTEM \"n.txt\">\n"
    "]>\n"
    "<d id='i1'>t&f;u&amp;<![CDATA[c\r\nd]]><!--c--><?pi x?>\r\nend</d>\n";

const std::vector<StopCase> &stopCases() {
  // Built once on the first call and then shared by reference. Rows whose documents are malformed
  // belong here too: the error must be the same one at the same place after the stops.
  static const std::vector<StopCase> cases = {
      {"EmptyElement", "<a/>"},
      {"NestedEmptyElements", "<a><b/><c x='1'/></a>"},
      {"EntitiesAndDeclarations", kEntities},
      {"EntitiesWithDefaultHandler", kEntities, false, true},
      {"Namespaces",
       "<r xmlns='urn:u' xmlns:p='urn:v'><p:a p:x='1' y='2'/>"
       "<b xmlns:q='urn:w' xmlns:s='urn:s'><q:c/></b></r>",
       true},
      {"NamespacesWithDefaultHandler", "<r xmlns:p='urn:v'><p:a/>t</r>", true, true},
      {"NamespacesInEntity",
       "<!DOCTYPE r [<!ENTITY e \"<p:a xmlns:p='urn:p'/><p:b xmlns:p='urn:q'>t</p:b>\">]>"
       "<r>&e;&e;</r>",
       true},
      {"CdataLongerThanAPiece", "<a><![CDATA[" + std::string(40000, 'c') + "]]>x</a>"},
      {"LongText", "<a>" + std::string(20000, 't') + "&lt;" + std::string(17000, 'u') + "</a>"},
      // Long enough that a token left open by a call takes only part of
      // the next piece, so that stops fall before and after the parse goes
      // on in the caller's bytes.
      {"ManyTags",
       "<a>" + repeated("<b x='" + std::string(200, 'v') + "'>t&amp;</b>\n", 80) + "</a>"},
      {"DoctypeWithoutSubset", "<!DOCTYPE d SYSTEM 'd.dtd'><d/>"},
      {"DoctypeWithoutSubsetDefault", "<!DOCTYPE d SYSTEM 'd.dtd'><d/>", false, true},
      {"ParameterEntityInSubset",
       "<!DOCTYPE d [<!ENTITY % p \"<!ENTITY e 'v'>\"> %p; <!ENTITY g 'w'>]><d>&e;&g;</d>", false,
       true},
      {"Utf16", utf16le(kEntities)},
      {"Utf16Namespaces", utf16le("<r xmlns:p='urn:\xC3\xA9'><p:a/>\xC3\xA9</r>"), true},
      {"Latin1Declared", "<?xml version='1.0' encoding='ISO-8859-1'?><a b='\xE9'>\xE9<c/>\xE8</a>",
       false, true},
      {"MismatchAfterStop", "<a><b/>text</c>"},
      {"UndefinedEntityAfterStop", "<a><b/>&nope;</a>"},
      {"UnboundPrefixAfterStop", "<a xmlns:p='urn:p'><p:b/><q:c/></a>", true},
      {"UnclosedAfterStop", "<a><b/>text"},
      {"JunkAfterRoot", "<a/><b/>"},
      {"EntityNotBalanced", "<!DOCTYPE d [<!ENTITY e '<b>'>]><d>&e;</b></d>"},
      {"Declarations",
       "<?xml version='1.0' standalone='no'?><!DOCTYPE d [<!ELEMENT d (a|b)*><!ELEMENT a EMPTY>"
       "<!ATTLIST d x CDATA #IMPLIED y (p|q) 'p' z ID #REQUIRED><!ATTLIST a w NMTOKEN #FIXED 'v'>"
       "<!NOTATION n SYSTEM 'n'><!ENTITY u SYSTEM 'u.bin' NDATA n>]><d z='i'><a/>&u2;</d>"},
      {"SkippedEntities", "<!DOCTYPE d SYSTEM 'd.dtd' [<!ATTLIST d x CDATA 'v'>]><d>&s;t&r;</d>"},
      {"ExternalSubsetAndEntities",
       "<!DOCTYPE d SYSTEM 'd.dtd' [<!ENTITY i 'int'>]><d>&i;&x;&y;&ext;</d>", false, false,
       kExternal},
      {"ExternalSubsetWithoutInternal", "<!DOCTYPE d SYSTEM 'd.dtd'><d>&x;&ext;</d>", false, false,
       kExternal},
      {"ExternalEntitiesWithDefaultHandler", "<!DOCTYPE d SYSTEM 'd.dtd'><d>&x;&ext;</d>", false,
       true, kExternal},
  };
  return cases;
}

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
std::string caseName(const ::testing::TestParamInfo<StopCase> &i) {
  return i.param.name;
}

// Leaves the stop options at their defaults, so a parse with the result as it stands is the
// uninterrupted reference. The callers add their stop settings afterwards.
RecordOptions optionsFor(const StopCase &c) {
  RecordOptions o;
  o.namespaces = c.namespaces;
  o.defaultHandler = c.defaultHandler;
  o.joinText = false;  // one line per handler call, so that indexes match
  o.positions = true;
  o.entities = c.entities;
  o.declarations = true;
  return o;
}

// Where an event line says it stood: its " @line:column:index+count".
void positionOf(const std::string &event, XML_Size *line, XML_Size *column, XML_Index *index) {
  size_t at = event.rfind(" @");
  // A failed ASSERT returns from this helper only, not from the calling test. The three outputs
  // are then left as the caller had them.
  ASSERT_NE(at, std::string::npos) << event;
  unsigned long l = 0, c = 0;
  long b = 0, n = 0;
  // The byte count is read too, so that a line cut short before it fails the check, but it is not
  // handed back.
  ASSERT_EQ(std::sscanf(event.c_str() + at, " @%lu:%lu:%ld+%ld", &l, &c, &b, &n), 4) << event;
  *line = l;
  *column = c;
  *index = b;
}

// Holds no state: each test builds its own options and recorders from the parameter.
class StopAndResume : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopAndResume, ResumingFromAnyEventGivesTheUninterruptedParse) {
  const StopCase &c = GetParam();
  RecordOptions o = optionsFor(c);
  ParseResult want = parseAll(c.doc, o);
  // With no events the loop below would never run and the test would pass without a single stop.
  ASSERT_FALSE(want.events.empty());
  for (size_t k = 0; k < want.events.size(); ++k) {
    o.stopAtEvent = static_cast<long>(k);
    // A new recorder for each k, so that nothing of an earlier stop carries over into the next
    // run.
    EventRecorder r(o);
    r.feed(c.doc, true);
    ASSERT_EQ(r.finish(), want) << "stopped after event " << k;
    // Shows that the stop really happened, exactly once. A stop that was ignored would give the
    // same events and pass the comparison above.
    ASSERT_EQ(r.suspensions(), 1u) << "stopped after event " << k;
  }
}

TEST_P(StopAndResume, StoppingAtEveryEventGivesTheUninterruptedParseForEverySplit) {
  const StopCase &c = GetParam();
  RecordOptions o = optionsFor(c);
  ParseResult want = parseAll(c.doc, o);
  // Set only after want was recorded, so the reference has no stops in it.
  o.stopEveryEvent = true;
  // Long documents are cut at fewer places: their tokens are few.
  size_t step = c.doc.size() > 4096 ? c.doc.size() / 61 : 1;
  // Both ends count as cuts when step is 1, giving an empty first or second piece. ManyTags has
  // 17527 bytes, so its step is 17527 / 61 = 287 and it is cut at 62 places, from 0 to 17507.
  for (size_t k = 0; k <= c.doc.size(); k += step)
    ASSERT_EQ(parseSplit(c.doc, k, o), want) << "split at byte " << k;
  // The same limit as for the step: a call for each byte, with a stop at every event on top, is
  // kept to the short documents.
  if (c.doc.size() <= 4096) {
    ASSERT_EQ(parseBytewise(c.doc, o), want) << "a byte per call";
    ASSERT_EQ(parseWithGetBuffer(c.doc, 3, o), want) << "XML_GetBuffer, 3 bytes";
  }
}

TEST_P(StopAndResume, AFinalStopEndsTheParseAtThatEvent) {
  const StopCase &c = GetParam();
  // There an entity's events follow a stop of the document's parser, and a
  // stop of an entity's parser fails only the entity (see below).
  if (!c.entities.empty()) GTEST_SKIP() << "external entities: see StopInExternalEntity";
  RecordOptions o = optionsFor(c);
  // Parsed before stopResumable and stopAtEvent are set; its event lines also supply the positions
  // expected below.
  ParseResult whole = parseAll(c.doc, o);
  o.stopResumable = false;
  for (size_t k = 0; k < whole.events.size(); ++k) {
    o.stopAtEvent = static_cast<long>(k);
    ParseResult want;
    // The event whose handler stops the parse is itself still reported, hence the + 1: for k = 0
    // one event is expected, and nothing after it.
    want.events.assign(whole.events.begin(), whole.events.begin() + static_cast<long>(k) + 1);
    want.ok = false;
    // Expected for the malformed rows as well, since the stop comes before the parser gets to
    // their error.
    want.error = XML_ERROR_ABORTED;
    // The expected error position is read back from the last event's own line, so the abort must
    // be reported where that event stood.
    positionOf(whole.events[k], &want.line, &want.column, &want.byteIndex);
    ASSERT_EQ(parseAll(c.doc, o), want) << "stopped after event " << k;
    // Split just after the token of the event: the stop still ends it there.
    ASSERT_EQ(parseSplit(c.doc, static_cast<size_t>(want.byteIndex) + 1, o), want)
        << "stopped after event " << k << ", split after its first byte";
  }
}

// Each row runs through the three StopAndResume tests and is named by caseName.
INSTANTIATE_TEST_SUITE_P(Table, StopAndResume, ::testing::ValuesIn(stopCases()), caseName);

// The documents of the shared tables, stopped at every event.
TEST(StopAndResumeTables, WellFormedDocumentsStoppedAtEveryEvent) {
  for (const WellFormedCase &c : wellFormedCases()) {
    RecordOptions o;
    o.namespaces = c.namespaces;
    o.joinText = false;
    o.positions = true;
    o.declarations = true;
    // The reference for both comparisons. These documents are stopped at every event in one run,
    // not at one event per run, and are fed either whole or a byte per call.
    ParseResult want = parseAll(c.doc, o);
    o.stopEveryEvent = true;
    ASSERT_EQ(parseAll(c.doc, o), want) << c.name;
    ASSERT_EQ(parseBytewise(c.doc, o), want) << c.name << ", a byte per call";
  }
}

TEST(StopAndResumeTables, MalformedDocumentsStoppedAtEveryEvent) {
  for (const MalformedCase &c : malformedCases()) {
    RecordOptions o;
    o.namespaces = c.namespaces;
    o.joinText = false;
    o.positions = true;
    o.declarations = true;
    // This reference includes the error and its position, so a resumed parse must fail with the
    // same code at the same place, after the same events.
    ParseResult want = parseAll(c.doc, o);
    o.stopEveryEvent = true;
    ASSERT_EQ(parseAll(c.doc, o), want) << c.name;
    ASSERT_EQ(parseBytewise(c.doc, o), want) << c.name << ", a byte per call";
  }
}

// ---- Status and misuse ------------------------------------------------------

struct Probe {
  XML_Parser parser = nullptr;
  int events = 0;
  // Compared with a count that starts at 0, so -1 means that the handler never stops.
  int stopAt = -1;
  XML_Bool resumable = XML_TRUE;
  // Starts as an error, so that XML_STATUS_OK can only come from a stop made in the handler.
  enum XML_Status stopResult = XML_STATUS_ERROR;
  XML_ParsingStatus inHandler{};
};

void onProbeStart(void *ud, const XML_Char *, const XML_Char **) {
  Probe &p = *static_cast<Probe *>(ud);
  // Read before the stop, so it shows the state a handler sees while the parse is running. Each
  // start element overwrites the last reading.
  XML_GetParsingStatus(p.parser, &p.inHandler);
  // The index before the increment is compared: stopAt 1 stops at the second start element. The
  // count goes on either way, so a test can set a later stopAt between calls.
  if (p.events++ == p.stopAt) p.stopResult = XML_StopParser(p.parser, p.resumable);
}

// Owns the parser and frees it at the end of the scope. The parser keeps a pointer to the probe
// member, so a ProbeParser must not be copied or moved.
struct ProbeParser {
  Probe probe;
  XML_Parser parser;
  explicit ProbeParser(int stopAt, XML_Bool resumable = XML_TRUE)
      : parser(XML_ParserCreate(nullptr)) {
    probe.parser = parser;
    probe.stopAt = stopAt;
    probe.resumable = resumable;
    XML_SetUserData(parser, &probe);
    XML_SetStartElementHandler(parser, onProbeStart);
  }
  ~ProbeParser() { XML_ParserFree(parser); }
  enum XML_Parsing parsing() const {
    XML_ParsingStatus s;
    XML_GetParsingStatus(parser, &s);
    return s.parsing;
  }
  bool finalBuffer() const {
    XML_ParsingStatus s;
    XML_GetParsingStatus(parser, &s);
    return s.finalBuffer != XML_FALSE;
  }
};

TEST(ParsingStatus, FollowsTheParse) {
  // Stops at the second start element, the <b/>.
  ProbeParser p(1);
  EXPECT_EQ(p.parsing(), XML_INITIALIZED);
  EXPECT_FALSE(p.finalBuffer());
  ASSERT_EQ(XML_Parse(p.parser, "<a><b/>", 7, 0), XML_STATUS_SUSPENDED);
  EXPECT_EQ(p.probe.stopResult, XML_STATUS_OK);
  EXPECT_EQ(p.probe.inHandler.parsing, XML_PARSING);
  EXPECT_EQ(p.parsing(), XML_SUSPENDED);
  EXPECT_FALSE(p.finalBuffer());
  // Columns count from 1 here and byte indexes from 0: <b/> follows the three bytes of <a>, so it
  // stands at column 4 and index 3, and is 4 bytes long.
  EXPECT_EQ(XML_GetCurrentColumnNumber(p.parser), 4u);  // the <b/> being reported
  EXPECT_EQ(XML_GetCurrentByteIndex(p.parser), 3);
  EXPECT_EQ(XML_GetCurrentByteCount(p.parser), 4);
  ASSERT_EQ(XML_ResumeParser(p.parser), XML_STATUS_OK);
  // The suspended call was not the final one, so the resume goes back to parsing and the parser
  // waits for more input.
  EXPECT_EQ(p.parsing(), XML_PARSING);
  ASSERT_EQ(XML_Parse(p.parser, "</a>", 4, 1), XML_STATUS_OK);
  EXPECT_EQ(p.parsing(), XML_FINISHED);
  EXPECT_TRUE(p.finalBuffer());
  EXPECT_EQ(p.probe.events, 2);
}

TEST(ParsingStatus, SuspendedInTheFinalCallResumesToTheEnd) {
  ProbeParser p(0);
  ASSERT_EQ(XML_Parse(p.parser, "<a> ", 4, 0), XML_STATUS_SUSPENDED);
  ASSERT_EQ(XML_ResumeParser(p.parser), XML_STATUS_OK);
  // One element has been counted by now, so index 1 is the <b/> of the next call.
  p.probe.stopAt = 1;
  ASSERT_EQ(XML_Parse(p.parser, "<b/></a>", 8, 1), XML_STATUS_SUSPENDED);
  // The final flag of the suspended call is remembered, which is why the resume below can finish
  // the document without another XML_Parse.
  EXPECT_TRUE(p.finalBuffer());
  ASSERT_EQ(XML_ResumeParser(p.parser), XML_STATUS_OK);
  EXPECT_EQ(p.parsing(), XML_FINISHED);
}

TEST(ParsingStatus, AnErrorAfterTheStopComesFromTheResume) {
  ProbeParser p(0);
  ASSERT_EQ(XML_Parse(p.parser, "<a></b>", 7, 1), XML_STATUS_SUSPENDED);
  // The stop at <a> comes before </b> is judged, so a suspended parse must not show an error yet,
  // although the bad tag was in the same call.
  EXPECT_EQ(XML_GetErrorCode(p.parser), XML_ERROR_NONE);
  ASSERT_EQ(XML_ResumeParser(p.parser), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(p.parser), XML_ERROR_TAG_MISMATCH);
  // The start of </b>, after the three bytes of <a>, with columns counted from 1.
  EXPECT_EQ(XML_GetCurrentColumnNumber(p.parser), 4u);
  EXPECT_EQ(p.parsing(), XML_FINISHED);
}

// Each value names a call together with the state it is made in; the switch in the test first
// brings the parser into that state.
enum class Misuse {
  ParseWhileSuspended,
  ParseBufferWhileSuspended,
  GetBufferWhileSuspended,
  ResumeBeforeParsing,
  ResumeBetweenCalls,
  ResumeAfterTheEnd,
  StopBeforeParsing,
  StopBetweenCalls,
  StopAfterTheEnd,
};

// The code expected from the misuse, which must also survive the calls made after it.
struct MisuseCase {
  const char *name;
  Misuse misuse;
  enum XML_Error error;
};

void PrintTo(const MisuseCase &c, std::ostream *os) {
  *os << c.name;
}

class StopMisuse : public ::testing::TestWithParam<MisuseCase> {};

// Each misuse fails with its own code, which stays the parser's error: no
// later call can report success for a document that was not handed over.
TEST_P(StopMisuse, FailsWithItsOwnCode) {
  const MisuseCase &c = GetParam();
  // Stops at the first start element by default. The cases that need a parser that is not
  // suspended set stopAt to -1 before they feed it.
  ProbeParser p(0);
  // Brings two signs of failure together: an error status from most calls and a null pointer from
  // XML_GetBuffer.
  bool failed = false;
  switch (c.misuse) {
    case Misuse::ParseWhileSuspended:
    case Misuse::ParseBufferWhileSuspended:
    case Misuse::GetBufferWhileSuspended:
      // The three cases share this suspension and differ only in the call made during it.
      ASSERT_EQ(XML_Parse(p.parser, "<a> ", 4, 0), XML_STATUS_SUSPENDED);
      if (c.misuse == Misuse::ParseWhileSuspended)
        failed = XML_Parse(p.parser, "</a>", 4, 1) == XML_STATUS_ERROR;
      else if (c.misuse == Misuse::ParseBufferWhileSuspended)
        failed = XML_ParseBuffer(p.parser, 0, 1) == XML_STATUS_ERROR;
      else
        failed = XML_GetBuffer(p.parser, 4) == nullptr;
      break;
    case Misuse::ResumeBeforeParsing:
      failed = XML_ResumeParser(p.parser) == XML_STATUS_ERROR;
      break;
    case Misuse::ResumeBetweenCalls:
      p.probe.stopAt = -1;
      ASSERT_EQ(XML_Parse(p.parser, "<a> ", 4, 0), XML_STATUS_OK);
      failed = XML_ResumeParser(p.parser) == XML_STATUS_ERROR;
      break;
    case Misuse::ResumeAfterTheEnd:
      p.probe.stopAt = -1;
      ASSERT_EQ(XML_Parse(p.parser, "<a/>", 4, 1), XML_STATUS_OK);
      failed = XML_ResumeParser(p.parser) == XML_STATUS_ERROR;
      break;
    case Misuse::StopBeforeParsing:
      failed = XML_StopParser(p.parser, XML_TRUE) == XML_STATUS_ERROR;
      break;
    case Misuse::StopBetweenCalls:
      p.probe.stopAt = -1;
      ASSERT_EQ(XML_Parse(p.parser, "<a> ", 4, 0), XML_STATUS_OK);
      // Even a final stop is refused here: between calls there is no running or suspended parse
      // for it to end.
      failed = XML_StopParser(p.parser, XML_FALSE) == XML_STATUS_ERROR;
      break;
    case Misuse::StopAfterTheEnd:
      p.probe.stopAt = -1;
      ASSERT_EQ(XML_Parse(p.parser, "<a/>", 4, 1), XML_STATUS_OK);
      failed = XML_StopParser(p.parser, XML_TRUE) == XML_STATUS_ERROR;
      break;
  }
  // From here on the checks are the same for all cases. The misuse leaves the parser finished, and
  // the later resume and parse both fail without putting their own code in place of the first.
  EXPECT_TRUE(failed);
  EXPECT_EQ(XML_GetErrorCode(p.parser), c.error);
  EXPECT_EQ(p.parsing(), XML_FINISHED);
  EXPECT_EQ(XML_ResumeParser(p.parser), XML_STATUS_ERROR);
  EXPECT_EQ(XML_Parse(p.parser, "</a>", 4, 1), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(p.parser), c.error);
}

// The code depends on the state as well as on the call: a stop gives XML_ERROR_NOT_STARTED before
// parsing or between calls but XML_ERROR_FINISHED after the end, while a resume gives
// XML_ERROR_NOT_SUSPENDED in all three of its rows.
INSTANTIATE_TEST_SUITE_P(
    Table, StopMisuse,
    ::testing::Values(
        MisuseCase{"ParseWhileSuspended", Misuse::ParseWhileSuspended, XML_ERROR_SUSPENDED},
        MisuseCase{"ParseBufferWhileSuspended", Misuse::ParseBufferWhileSuspended,
                   XML_ERROR_SUSPENDED},
        MisuseCase{"GetBufferWhileSuspended", Misuse::GetBufferWhileSuspended, XML_ERROR_SUSPENDED},
        MisuseCase{"ResumeBeforeParsing", Misuse::ResumeBeforeParsing, XML_ERROR_NOT_SUSPENDED},
        MisuseCase{"ResumeBetweenCalls", Misuse::ResumeBetweenCalls, XML_ERROR_NOT_SUSPENDED},
        MisuseCase{"ResumeAfterTheEnd", Misuse::ResumeAfterTheEnd, XML_ERROR_NOT_SUSPENDED},
        MisuseCase{"StopBeforeParsing", Misuse::StopBeforeParsing, XML_ERROR_NOT_STARTED},
        MisuseCase{"StopBetweenCalls", Misuse::StopBetweenCalls, XML_ERROR_NOT_STARTED},
        MisuseCase{"StopAfterTheEnd", Misuse::StopAfterTheEnd, XML_ERROR_FINISHED}),
    [](const ::testing::TestParamInfo<MisuseCase> &i) { return std::string(i.param.name); });

TEST(StopOutsideHandlers, StoppingASuspendedParserForGoodAbortsIt) {
  ProbeParser p(0);
  ASSERT_EQ(XML_Parse(p.parser, "<a> ", 4, 0), XML_STATUS_SUSPENDED);
  EXPECT_EQ(XML_StopParser(p.parser, XML_TRUE), XML_STATUS_OK);  // stays suspended
  EXPECT_EQ(p.parsing(), XML_SUSPENDED);
  // Unlike a final stop between calls, one made during a suspension succeeds, and it takes effect
  // at once with no resume needed.
  EXPECT_EQ(XML_StopParser(p.parser, XML_FALSE), XML_STATUS_OK);
  EXPECT_EQ(XML_GetErrorCode(p.parser), XML_ERROR_ABORTED);
  EXPECT_EQ(p.parsing(), XML_FINISHED);
  EXPECT_EQ(XML_ResumeParser(p.parser), XML_STATUS_ERROR);
  // The refused resume must leave the abort as the recorded error.
  EXPECT_EQ(XML_GetErrorCode(p.parser), XML_ERROR_ABORTED);
}

TEST(StopInHandlers, AFinalStopOverridesAResumableOne) {
  struct Twice {
    XML_Parser parser;
    int calls = 0;
  } t{XML_ParserCreate(nullptr)};
  XML_SetUserData(t.parser, &t);
  // A lambda without captures converts to the plain function pointer that the handler setter
  // takes, so the state has to travel through the user data.
  XML_SetStartElementHandler(t.parser, [](void *ud, const XML_Char *, const XML_Char **) {
    Twice &w = *static_cast<Twice *>(ud);
    ++w.calls;
    XML_StopParser(w.parser, XML_TRUE);
    XML_StopParser(w.parser, XML_FALSE);
    // A resumable stop after the final one must not weaken it: the parse has to end in an error,
    // not in a suspension.
    XML_StopParser(w.parser, XML_TRUE);
  });
  EXPECT_EQ(XML_Parse(t.parser, "<a><b/></a>", 11, 1), XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(t.parser), XML_ERROR_ABORTED);
  // One call only: the <b/> is never reported after the stop at <a>.
  EXPECT_EQ(t.calls, 1);
  XML_ParserFree(t.parser);
}

TEST(StopInHandlers, ResumeFromAHandlerFailsTheRunningParse) {
  struct Self {
    XML_Parser parser;
    // Starts as OK, so that the error checked below must have come from the resume.
    enum XML_Status resumed = XML_STATUS_OK;
    int calls = 0;
  } s{XML_ParserCreate(nullptr)};
  XML_SetUserData(s.parser, &s);
  XML_SetStartElementHandler(s.parser, [](void *ud, const XML_Char *, const XML_Char **) {
    Self &w = *static_cast<Self *>(ud);
    ++w.calls;
    XML_StopParser(w.parser, XML_TRUE);
    // The stop has only been requested at this point and the outer XML_Parse is still running, so
    // there is no suspended parse to resume. The refusal also becomes the error of that outer
    // call.
    w.resumed = XML_ResumeParser(w.parser);
  });
  EXPECT_EQ(XML_Parse(s.parser, "<a><b/></a>", 11, 1), XML_STATUS_ERROR);
  EXPECT_EQ(s.resumed, XML_STATUS_ERROR);
  EXPECT_EQ(XML_GetErrorCode(s.parser), XML_ERROR_NOT_SUSPENDED);
  EXPECT_EQ(s.calls, 1);
  XML_ParserFree(s.parser);
}

// ---- External entities ----------------------------------------------------

// The document's external-entity handler feeds the entity's parser, whose
// start handler stops it at <stop/>; the handler resumes it, noting each
// suspension, or gives up on a final stop.
struct EntityWorld {
  // Filled by the document's parser and the entity's parser alike, so the order shows how their
  // events interleave.
  std::vector<std::string> events;
  XML_Bool resumable = XML_TRUE;
  int suspensions = 0;
  // The outcome of the entity's own parser, kept here because that parser is freed before the test
  // can ask it.
  enum XML_Status entityStatus = XML_STATUS_OK;
  enum XML_Error entityError = XML_ERROR_NONE;
};

void onEntityStart(void *ud, const XML_Char *name, const XML_Char **) {
  // The handler argument is the running parser itself, so the stop below reaches the entity's
  // parser when the element lies in the entity. The shared EntityWorld comes from the user data.
  XML_Parser p = static_cast<XML_Parser>(ud);
  EntityWorld &w = *static_cast<EntityWorld *>(XML_GetUserData(p));
  // Recorded before the stop, so "start stop" is in the list even when the stop is final.
  w.events.push_back(std::string("start ") + name);
  if (std::string(name) == "stop") XML_StopParser(p, w.resumable);
}

void onEntityEnd(void *ud, const XML_Char *name) {
  XML_Parser p = static_cast<XML_Parser>(ud);
  static_cast<EntityWorld *>(XML_GetUserData(p))->events.push_back(std::string("end ") + name);
}

int onExternal(XML_Parser parser, const XML_Char *context, const XML_Char *, const XML_Char *,
               const XML_Char *) {
  EntityWorld &w = *static_cast<EntityWorld *>(XML_GetUserData(parser));
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  // Returning 0 tells the document's parser that the entity failed.
  if (!child) return 0;
  static const char kText[] = "<x/><stop/><y/>";
  // The - 1 leaves out the terminating NUL of the array, which would otherwise be parsed as part
  // of the entity.
  enum XML_Status st = XML_Parse(child, kText, sizeof kText - 1, 1);
  // Only a resumable stop gets here. A final one returns XML_STATUS_ERROR, so the loop is passed
  // over or left.
  while (st == XML_STATUS_SUSPENDED) {
    ++w.suspensions;
    st = XML_ResumeParser(child);
  }
  w.entityStatus = st;
  // Must be read before the parser is freed.
  w.entityError = XML_GetErrorCode(child);
  XML_ParserFree(child);
  return st == XML_STATUS_OK;
}

XML_Parser entityDocumentParser(EntityWorld *w) {
  XML_Parser p = XML_ParserCreate(nullptr);
  XML_SetUserData(p, w);
  // Makes the handlers receive the parser instead of the user data, while XML_GetUserData still
  // returns w. Both element handlers rely on this. The caller frees the returned parser.
  XML_UseParserAsHandlerArg(p);
  XML_SetElementHandler(p, onEntityStart, onEntityEnd);
  XML_SetExternalEntityRefHandler(p, onExternal);
  return p;
}

// The <after/> behind the reference shows whether the document goes on once the entity is done.
const char kEntityDoc[] = "<!DOCTYPE d [<!ENTITY e SYSTEM 'e.xml'>]><d>&e;<after/></d>";

TEST(StopInExternalEntity, TheEntityParserIsResumedByTheHandler) {
  EntityWorld w;
  XML_Parser p = entityDocumentParser(&w);
  EXPECT_EQ(XML_Parse(p, kEntityDoc, sizeof kEntityDoc - 1, 1), XML_STATUS_OK);
  EXPECT_EQ(w.suspensions, 1);
  EXPECT_EQ(w.entityStatus, XML_STATUS_OK);
  // The stop falls between "start stop" and "end stop", so the end event of the same tag must come
  // from the resume, exactly once.
  std::vector<std::string> want = {"start d", "start x", "end x",       "start stop", "end stop",
                                   "start y", "end y",   "start after", "end after",  "end d"};
  EXPECT_EQ(w.events, want);
  XML_ParserFree(p);
}

TEST(StopInExternalEntity, AFinalStopFailsTheEntityAndWhatTheHandlerReturnsFailsTheDocument) {
  EntityWorld w;
  // Has to be set before the parse, as the handler reads it at <stop/>.
  w.resumable = XML_FALSE;
  XML_Parser p = entityDocumentParser(&w);
  EXPECT_EQ(XML_Parse(p, kEntityDoc, sizeof kEntityDoc - 1, 1), XML_STATUS_ERROR);
  EXPECT_EQ(w.entityStatus, XML_STATUS_ERROR);
  EXPECT_EQ(w.entityError, XML_ERROR_ABORTED);
  // Says only that the document failed, without fixing the code; the abort itself is the error of
  // the entity's parser.
  EXPECT_NE(XML_GetErrorCode(p), XML_ERROR_NONE);
  // Nothing follows the stop: no end event for <stop/>, no <y/>, and no <after/> or end of d from
  // the document.
  std::vector<std::string> want = {"start d", "start x", "end x", "start stop"};
  EXPECT_EQ(w.events, want);
  XML_ParserFree(p);
}

}  // namespace
}  // namespace virel_test
