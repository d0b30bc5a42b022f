// External entities through the application's handler: entity texts are
// served from an in-memory table keyed by system identifier, each by a
// parser from XML_ExternalEntityParserCreate that shares the handlers and
// the user data of its creator. Covers external parsed entities in content,
// text declarations (XML 1.0 §4.3.1), nesting and recursion, the external
// DTD subset and external parameter entities (§2.8, §4.4.8), conditional
// sections (§3.4) and the parameter-entity parsing modes.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "entity_harness.h"

namespace virel_test {
namespace {

// The base of the document's parser; entity parsers get their system
// identifier as base.
constexpr char kDocumentBase[] = "doc/main.xml";

// The user data of every parser of one parse: the entity table, how
// entities are fed, and the events of all parsers in order.
struct World {
  // The lookup uses the system identifier as the declaration spells it, without resolving it
  // against a base. In entity_declared_in_subset_gets_its_base the entity is declared in
  // dtd/a.dtd, yet its text is stored under "e.xml", not "dtd/e.xml".
  std::map<std::string, std::string> files;
  // System identifiers whose handler call returns 0 without reading.
  std::set<std::string> refused;
  // Applies to the texts of external entities alone; how the document itself is cut up is decided
  // by the pieces given to parseWithEntities.
  bool entitiesBytewise = false;
  // A stack that follows the nesting of handler calls: the document's parser is pushed first, and
  // each entity parser stays on it just while its entity is being read.
  std::vector<XML_Parser> parsers;  // the innermost last
  // One list for the document and its entities, so a comparison also checks how their events
  // interleave.
  std::vector<std::string> events;
  // True while the last event is a text line that may still grow. In that state gTextRaw.back()
  // holds the raw text of events.back().
  bool lastWasText = false;

  // Needs a non-empty stack, which parseWithEntities ensures by pushing the document's parser
  // before it parses.
  XML_Parser current() const { return parsers.back(); }
  // Adding a line ends the current run of text. A handler that adds a text line must therefore set
  // lastWasText after this call, as onText does, or the next piece would start a line of its own.
  void add(std::string line) {
    events.push_back(std::move(line));
    lastWasText = false;
  }
};

// The cast is unchecked: the handlers that use this must be installed on parsers whose user data
// is a World. Those that record into a SubsetOnly cast for themselves.
World &world(void *userData) {
  return *static_cast<World *>(userData);
}

// A null pointer gives a bare dash while a real string is quoted, so an absent identifier can't be
// mistaken for one whose text is a dash.
std::string orDash(const char *s) {
  return s ? virel_test::quoted(s) : std::string("-");
}

// Text pieces are joined while no other event comes between; the quoted
// form is rebuilt from the raw text kept beside.
std::vector<std::string> gTextRaw;

// A parser may deliver one run of text in several calls, depending on where its input was cut.
// Joining the pieces makes the event list independent of that, which the split checks in
// expectExternalCase need. Runs are joined across parsers too: in entity_in_content the "t" that
// ends e.xml and the "2" after the reference come from different parsers and give the single event
// text "t2".
void onText(void *ud, const XML_Char *s, int len) {
  World &w = world(ud);
  std::string piece(s, static_cast<size_t>(len));
  if (w.lastWasText) {
    // The event can't be extended in place, since its quoted form already ends in a quote mark and
    // may hold escapes. The raw text grows instead and the whole line is rebuilt from it.
    gTextRaw.back() += piece;
    w.events.back() = "text " + virel_test::quoted(gTextRaw.back());
    return;
  }
  // Keeps the raw text in step with the new event line; the next piece, if it follows directly, is
  // appended to this entry.
  gTextRaw.push_back(piece);
  w.add("text " + virel_test::quoted(piece));
  // Must come after add, which clears the flag.
  w.lastWasText = true;
}

// Writes the attributes in the order the parser gives them, defaulted ones included, and marks a
// tag where some were not written in the document. For a tag whose only attribute d comes from an
// ATTLIST default of "D" the line is: start a d="D" {specified=0}.
void onStart(void *ud, const XML_Char *name, const XML_Char **atts) {
  World &w = world(ud);
  std::string line = std::string("start ") + name;
  int n = 0;
  // The array holds names and values in turn and ends with a null name, so n ends up as twice the
  // number of attributes. That is also the unit of XML_GetSpecifiedAttributeCount, which lets the
  // two be compared directly.
  for (; atts[n]; n += 2)
    line += std::string(" ") + atts[n] + "=" + virel_test::quoted(atts[n + 1]);
  // The handler is given the shared user data, not the parser that called it. The count belongs to
  // the start tag being reported, so it must be asked of the innermost parser; the document's
  // parser would answer for a tag of its own when the element stands in an entity.
  int specified = XML_GetSpecifiedAttributeCount(w.current());
  // Left out when nothing was defaulted, which keeps the common expected lines short. One written
  // and one defaulted attribute give n = 4 and specified = 2, so the mark appears.
  if (specified != n) line += " {specified=" + std::to_string(specified) + "}";
  w.add(line);
}

void onEnd(void *ud, const XML_Char *name) {
  world(ud).add(std::string("end ") + name);
}

void onPi(void *ud, const XML_Char *target, const XML_Char *data) {
  world(ud).add(std::string("pi ") + target + " " + virel_test::quoted(data));
}

void onComment(void *ud, const XML_Char *data) {
  world(ud).add("comment " + virel_test::quoted(data));
}

// The identifiers are null when the declaration has none, and then show as dashes. The last field
// is 1 when the declaration has a bracketed internal subset and 0 otherwise.
void onStartDoctype(void *ud, const XML_Char *name, const XML_Char *sysid, const XML_Char *pubid,
                    int hasInternalSubset) {
  world(ud).add(std::string("doctype ") + name + " sys=" + orDash(sysid) + " pub=" + orDash(pubid) +
                " subset=" + std::to_string(hasInternalSubset));
}

// Whether the end of the document type declaration is reported before or
// after the external subset is read is no part of the contract, so these
// tests leave the end event out.
void onEndDoctype(void *) {}

// Records internal, external and unparsed entities in one format, which internalEntity and
// externalEntity rebuild for the expected lists. Parameter entities get a percent sign before the
// name, so %e and e can't be confused.
void onEntityDecl(void *ud, const XML_Char *name, int isParameter, const XML_Char *value,
                  int valueLength, const XML_Char *base, const XML_Char *systemId,
                  const XML_Char *publicId, const XML_Char *notation) {
  std::string line = std::string("entity ") + (isParameter ? "%" : "") + name;
  // The value is not null-terminated, so its length has to be used. A null value marks an external
  // entity and becomes a dash, which keeps it apart from an internal entity with an empty value.
  line += " value=" +
          (value ? virel_test::quoted(std::string_view(value, valueLength)) : std::string("-"));
  line += " base=" + orDash(base) + " sys=" + orDash(systemId) + " pub=" + orDash(publicId);
  if (notation) line += " ndata=" + virel_test::quoted(notation);
  world(ud).add(line);
}

// Reads the state of the parser, so it has to be called before the parser is freed. Lines and
// columns count from 1: in the entity text <b></c> the end tag starts at the fourth character, and
// its mismatch is reported at 1:4.
std::string errorAt(XML_Parser p) {
  return std::to_string(static_cast<int>(XML_GetErrorCode(p))) + " at " +
         std::to_string(XML_GetCurrentLineNumber(p)) + ":" +
         std::to_string(XML_GetCurrentColumnNumber(p));
}

// Both ways must have the same outcome, which expectExternalCase checks by comparing them. The
// bytewise way stops at the first failing call, so the error and its place are still those of the
// failure when the caller reads them.
enum XML_Status feedEntity(XML_Parser p, const std::string &text, bool bytewise) {
  if (!bytewise) return XML_Parse(p, text.data(), static_cast<int>(text.size()), 1);
  for (char c : text)
    if (XML_Parse(p, &c, 1, 0) != XML_STATUS_OK) return XML_STATUS_ERROR;
  // The earlier calls all said that more input may follow, so this empty final call is what tells
  // the parser that the entity has ended. Without it, errors that show only at the end would be
  // missed, such as the section left open in conditional_unclosed.
  return XML_Parse(p, nullptr, 0, 1);
}

// Records the call, then reads the entity from the table with a parser of
// its own, as an application would read a file.
int onExternalEntity(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                     const XML_Char *systemId, const XML_Char *publicId) {
  // The parser argument is the one that met the reference: the document's, or an entity's when
  // entities nest. Both carry the same World.
  World &w = world(XML_GetUserData(parser));
  // A null context stands for the external subset; parameter entities and general ones both come
  // with a context and are logged as "entity". The line is added before the table is consulted, so
  // a call that is about to fail still shows in the events, as handler_fails expects.
  w.add(std::string("ext ") + (context ? "entity" : "subset") + " base=" + orDash(base) +
        " sys=" + orDash(systemId) + " pub=" + orDash(publicId));
  // The system identifier may be null, and a std::string key must not be built from a null
  // pointer, so the empty string is looked up instead.
  auto file = w.files.find(systemId ? systemId : "");
  // A missing text and a refused one look the same to the parser: the result 0 fails it with
  // XML_ERROR_EXTERNAL_ENTITY_HANDLING at the reference.
  if (file == w.files.end() || w.refused.count(file->first)) return 0;
  // The context is passed on unchanged, because it decides what the new parser reads: null for the
  // external subset, otherwise an entity. The new parser inherits this handler, so a reference
  // inside the entity calls this function again, one level deeper. In
  // nested_entities_and_shared_declarations the call for sub/f.xml runs inside the one for e.xml.
  XML_Parser entity = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!entity) {
    w.add("no entity parser");
    return 0;
  }
  // Nothing is logged in the expected situation. No expected list holds this line, so a parser
  // that did not inherit the user data would make the comparison fail.
  if (XML_GetUserData(entity) != &w) w.add("user data not shared");
  // Declarations read by this parser then report the entity's own identifier as their base.
  // Without this call, the base="a.dtd" that the subset cases expect would not come from here.
  XML_SetBase(entity, systemId);
  // Has to precede the parse, since onStart asks current() for the parser that is calling it.
  w.parsers.push_back(entity);
  bool ok = feedEntity(entity, file->second, w.entitiesBytewise) == XML_STATUS_OK;
  // Recorded while the parser still exists. With nested entities the innermost failure is logged
  // first: in recursion_through_two_external_entities f.xml reports the recursion, then e.xml
  // reports that its handler call failed, and the document's own error ends up in the ParseResult.
  if (!ok) w.add("entity-error " + errorAt(entity));
  w.parsers.pop_back();
  XML_ParserFree(entity);
  // Returning 0 carries a failure outward one level at a time, until the document's own parse
  // fails too.
  return ok ? 1 : 0;
}

// One row of the table: a document, the entity texts it can reach, the parsing mode, and what must
// come out. The events are listed for failing documents as well, since what was reported before
// the error is part of the expected result. A row that gives no error must parse.
struct ExternalCase {
  const char *name;
  std::string doc;
  std::map<std::string, std::string> files;
  enum XML_ParamEntityParsing peParsing;
  std::vector<std::string> events;
  // For a document that must fail: its error and where.
  enum XML_Error error = XML_ERROR_NONE;
  // Real lines count from 1, which leaves 0 free to mean that the place in the document is not
  // checked. The column is then ignored as well.
  XML_Size line = 0;
  XML_Size column = 0;
};

// Found by gtest through argument-dependent lookup, so it has to stay in the namespace of
// ExternalCase.
void PrintTo(const ExternalCase &c, std::ostream *os) {
  *os << c.name << " " << virel_test::quoted(c.doc);
}

// Stops the reading of the external subset and of external parameter entities, but not of general
// entities: entity_in_content runs in this mode and its handler is still called.
constexpr auto kNever = XML_PARAM_ENTITY_PARSING_NEVER;
// Reads the external subset even for a document that says standalone='yes', which the standalone
// rows depend on.
constexpr auto kAlways = XML_PARAM_ENTITY_PARSING_ALWAYS;
// The standalone declaration decides. With 'no' the row external_subset_read_unless_standalone
// gets "F" for &f;, while with 'yes' the subset is skipped and the same reference is an undefined
// entity.
constexpr auto kUnlessStandalone = XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE;

// Parses the document in the given pieces (the last final) with every
// handler and the entity table of c.
ParseResult parseWithEntities(const ExternalCase &c, const std::vector<std::string_view> &pieces,
                              bool entitiesBytewise, const std::set<std::string> &refused = {}) {
  // Lives on this stack frame while the parsers hold a pointer to it. That works because the
  // handlers run inside XML_Parse and the document's parser is freed before the function returns.
  World w;
  w.files = c.files;
  w.refused = refused;
  w.entitiesBytewise = entitiesBytewise;
  // The raw texts are global, unlike the rest of the state. A new World starts with lastWasText
  // false, so old entries would not be joined to new text, but they would pile up over the many
  // parses of one case.
  gTextRaw.clear();
  XML_Parser p = XML_ParserCreate(nullptr);
  ParseResult r;
  if (!p) return r;
  // Goes in before parsing starts, so that current() has an answer for tags of the document
  // itself.
  w.parsers.push_back(p);
  // The user data and the handlers are set on this parser alone; entity parsers take them over
  // from their creator, so both must be in place before the first XML_Parse.
  XML_SetUserData(p, &w);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetProcessingInstructionHandler(p, onPi);
  XML_SetCommentHandler(p, onComment);
  XML_SetDoctypeDeclHandler(p, onStartDoctype, onEndDoctype);
  XML_SetEntityDeclHandler(p, onEntityDecl);
  XML_SetExternalEntityRefHandler(p, onExternalEntity);
  EXPECT_EQ(XML_SetBase(p, kDocumentBase), XML_STATUS_OK);
  // The mode has to be set before parsing begins. The result 1 says that it was accepted; without
  // this check a refused mode would show only as puzzling event differences.
  EXPECT_EQ(XML_SetParamEntityParsing(p, c.peParsing), 1);
  r.ok = true;
  // Exactly one call, the last, is final. Pieces may be empty: a split at byte 0 starts with an
  // empty piece, and a split at the end closes with an empty final one.
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The copy lives for one turn of the loop, so a parser has to keep for itself what it still
    // needs of an unfinished token; the earlier input is gone at the next call.
    std::string piece(pieces[i]);
    if (XML_Parse(p, piece.data(), static_cast<int>(piece.size()), i + 1 == pieces.size()) !=
        XML_STATUS_OK) {
      // The place is that of the document's parser. When an entity fails, this is the reference to
      // it, or the end of the document type declaration for the external subset; the place inside
      // the entity is in the events.
      r.ok = false;
      r.error = XML_GetErrorCode(p);
      r.line = XML_GetCurrentLineNumber(p);
      r.column = XML_GetCurrentColumnNumber(p);
      r.byteIndex = XML_GetCurrentByteIndex(p);
      break;
    }
  }
  XML_ParserFree(p);
  r.events = w.events;
  return r;
}

// Parses the document whole and checks that against the table, then uses the result as the
// yardstick for every split in two and for entities fed bytewise. A document of 30 bytes is thus
// parsed 33 times: once whole, at 31 split points from 0 to 30, and once with bytewise entities.
void expectExternalCase(const ExternalCase &c) {
  ParseResult want;
  want.events = c.events;
  want.ok = c.error == XML_ERROR_NONE;
  ParseResult got = parseWithEntities(c, {c.doc}, false);
  // The byte index is not in the table; take it over once line and
  // column are checked.
  want.byteIndex = got.byteIndex;
  // A table row can't ask for success and name an error at once: ok above is derived from this
  // same field.
  want.error = c.error;
  // Line 0 in the table: the place is not checked.
  want.line = got.ok || c.line == 0 ? got.line : c.line;
  // Same rule as for the line. Taking the place over after a success hides nothing: if the row
  // wanted a failure, ok and error still differ and the comparison fails.
  want.column = got.ok || c.line == 0 ? got.column : c.column;
  ASSERT_EQ(got, want) << "document: " << virel_test::quoted(c.doc);
  // The bounds include both ends, so an empty first piece and an empty final piece are tried too.
  // The comparison is with got, not with the table, so the byte index and a place the row leaves
  // unchecked must also be the same for every split.
  for (size_t k = 0; k <= c.doc.size(); ++k) {
    std::string_view d(c.doc);
    ASSERT_EQ(parseWithEntities(c, {d.substr(0, k), d.substr(k)}, false), got)
        << "split at byte " << k << " of " << virel_test::quoted(c.doc);
  }
  // Cuts the entity texts at each byte, which the splits above don't do, since they divide the
  // document only.
  ASSERT_EQ(parseWithEntities(c, {c.doc}, true), got) << "entities fed a byte per call";
}

// The quoted form of kDocumentBase, as it appears in event lines. The two must be changed
// together.
const char kBase[] = "\"doc/main.xml\"";

// Builds the line that onExternalEntity logs, so the two formats must stay equal. The base is
// passed already quoted, like kBase, while the identifiers are quoted here: ext("entity", kBase,
// "e.xml") gives ext entity base="doc/main.xml" sys="e.xml" pub=-.
std::string ext(const char *kind, const char *base, const char *sys, const char *pub = nullptr) {
  return std::string("ext ") + kind + " base=" + base + " sys=" + virel_test::quoted(sys) +
         " pub=" + (pub ? virel_test::quoted(pub) : std::string("-"));
}

// Matches onEntityDecl for an entity with a literal value. A parameter entity is named with its
// percent sign, as in "%m". The value is the one after character references are replaced: a
// declared "(b,&#37;u;)" is expected as "(b,%u;)", while a general reference such as &n; stays as
// written.
std::string internalEntity(const char *name, const char *value, const char *base = kBase) {
  return std::string("entity ") + name + " value=" + virel_test::quoted(value) + " base=" + base +
         " sys=- pub=-";
}

// Matches onEntityDecl for an external entity without a public identifier; the one row that has
// such an identifier spells its line out.
std::string externalEntity(const char *name, const char *sys, const char *base = kBase) {
  return std::string("entity ") + name + " value=- base=" + base +
         " sys=" + virel_test::quoted(sys) + " pub=-";
}

// Matches the line that onExternalEntity adds when an entity's parse fails. The place counts
// within the entity's text, not within the document.
std::string entityError(enum XML_Error e, int line, int column) {
  return "entity-error " + std::to_string(static_cast<int>(e)) + " at " + std::to_string(line) +
         ":" + std::to_string(column);
}

// Built on the first call and kept for the whole run, so the returned reference stays valid and
// the call works while the test suites are still being registered. Rows give the name, document,
// entity texts, mode and events, then for a failure the error with its line and column; rows that
// leave the place out, or give 0, check the error alone.
const std::vector<ExternalCase> &externalCases() {
  // Two places have to be told apart in a failing row. In element_in_entity_not_closed the event
  // puts the mismatch at 1:4 of e.xml, while the row ends in column 45, where &e; starts: 13
  // characters up to the bracket, 26 for the declaration, 2 to close and 3 for the start tag make
  // 44 before it. Adding text to a document before a reference therefore moves the row's last
  // numbers, but not those in the entity-error line.
  static const std::vector<ExternalCase> cases = {
      // ---- External parsed entities in content ----
      {"entity_in_content",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a>1&e;2</a>",
       {{"e.xml", "<b x='1'>in</b>t"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml"), "start a", "text \"1\"",
        ext("entity", kBase, "e.xml"), "start b x=\"1\"", "text \"in\"", "end b", "text \"t2\"",
        "end a"}},
      {"entity_with_public_id_and_text_declaration",
       "<!DOCTYPE a [<!ENTITY e PUBLIC \"-//E\" \"e.xml\">]><a>&e;</a>",
       {{"e.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><b/>"}},
       kNever,
       {"doctype a sys=- pub=- subset=1",
        "entity e value=- base=" + std::string(kBase) + " sys=\"e.xml\" pub=\"-//E\"", "start a",
        ext("entity", kBase, "e.xml", "-//E"), "start b", "end b", "end a"}},
      // In a text declaration the version is optional, the encoding is
      // not ([77] TextDecl).
      {"text_declaration_without_version",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a>&e;</a>",
       {{"e.xml", "<?xml encoding='ISO-8859-1'?>\xE9"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml"), "start a",
        ext("entity", kBase, "e.xml"), "text \"\xC3\xA9\"", "end a"}},
      {"text_declaration_without_encoding",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a>\n &e;</a>",
       {{"e.xml", "<?xml version='1.0'?>x"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml"), "start a", "text \"\\n \"",
        ext("entity", kBase, "e.xml"), entityError(XML_ERROR_TEXT_DECL, 1, 20)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       2,
       2},
      {"text_declaration_with_standalone",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a>&e;</a>",
       {{"e.xml", "<?xml version='1.0' encoding='UTF-8' standalone='yes'?>x"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml"), "start a",
        ext("entity", kBase, "e.xml"), entityError(XML_ERROR_TEXT_DECL, 1, 38)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       1,
       45},
      // Declarations are shared: the entity uses one of the document's.
      {"nested_entities_and_shared_declarations",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\"><!ENTITY f SYSTEM \"sub/f.xml\">"
       "<!ENTITY i \"I\">]><a>&e;</a>",
       {{"e.xml", "[&f;&i;]"}, {"sub/f.xml", "<f>&i;</f>"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml"),
        externalEntity("f", "sub/f.xml"), internalEntity("i", "I"), "start a",
        ext("entity", kBase, "e.xml"), "text \"[\"", ext("entity", kBase, "sub/f.xml"), "start f",
        "text \"I\"", "end f", "text \"I]\"", "end a"}},
      {"element_in_entity_not_closed",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a>&e;</a>",
       {{"e.xml", "<b></c>"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml"), "start a",
        ext("entity", kBase, "e.xml"), "start b", entityError(XML_ERROR_TAG_MISMATCH, 1, 4)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       1,
       45},
      // WFC No Recursion through external entities: the inner reference is
      // caught without a second handler call.
      {"recursion_through_external_entity",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a>&e;</a>",
       {{"e.xml", "x&e;"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml"), "start a",
        ext("entity", kBase, "e.xml"), "text \"x\"", entityError(XML_ERROR_RECURSIVE_ENTITY, 1, 2)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       1,
       45},
      {"recursion_through_two_external_entities",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\"><!ENTITY f SYSTEM \"f.xml\">]><a>&e;</a>",
       {{"e.xml", "&f;"}, {"f.xml", "&e;"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml"),
        externalEntity("f", "f.xml"), "start a", ext("entity", kBase, "e.xml"),
        ext("entity", kBase, "f.xml"), entityError(XML_ERROR_RECURSIVE_ENTITY, 1, 1),
        entityError(XML_ERROR_EXTERNAL_ENTITY_HANDLING, 1, 1)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       1,
       71},
      // A handler result of 0 fails the document at the reference.
      {"handler_fails",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"missing.xml\">]>\n<a>t&e;</a>",
       {},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "missing.xml"), "start a",
        "text \"t\"", ext("entity", kBase, "missing.xml")},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       2,
       5},
      // WFC No External Entity References, whatever the handler could do.
      {"external_entity_in_attribute_with_handler",
       "<!DOCTYPE a [<!ENTITY e SYSTEM \"e.xml\">]><a v='&e;'/>",
       {{"e.xml", "x"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("e", "e.xml")},
       XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE,
       1,
       48},

      // ---- The external subset ----
      // Read only with parameter-entity parsing; the handler gets no
      // context for it. Its declarations come after the internal subset's.
      {"external_subset_read",
       "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY e \"first\">]><a>&e;&f;</a>",
       {{"a.dtd", "<!ENTITY e \"second\"><!ENTITY f \"F\"><!ATTLIST a d CDATA \"D\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=1", internalEntity("e", "first"),
        ext("subset", kBase, "a.dtd"), internalEntity("f", "F", "\"a.dtd\""),
        "start a d=\"D\" {specified=0}", "text \"firstF\"", "end a"}},
      {"external_subset_not_read_when_never",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a>x&f;y</a>",
       {{"a.dtd", "<!ENTITY f \"F\"><!ATTLIST a d CDATA \"D\">"}},
       kNever,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "start a", "text \"xy\"", "end a"}},
      {"external_subset_read_unless_standalone",
       "<?xml version='1.0' standalone='no'?><!DOCTYPE a SYSTEM \"a.dtd\"><a>&f;</a>",
       {{"a.dtd", "<!ENTITY f \"F\">"}},
       kUnlessStandalone,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        internalEntity("f", "F", "\"a.dtd\""), "start a", "text \"F\"", "end a"}},
      // Not read for a standalone document, where WFC Entity Declared holds.
      {"external_subset_skipped_when_standalone",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM \"a.dtd\"><a>&f;</a>",
       {{"a.dtd", "<!ENTITY f \"F\">"}},
       kUnlessStandalone,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", "start a"},
       XML_ERROR_UNDEFINED_ENTITY,
       1,
       69},
      // Read for a standalone document when asked: WFC Entity Declared then
      // covers the references of the internal subset and the content, not
      // those that stand in the external subset.
      {"standalone_default_in_external_subset_names_its_entities",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ENTITY n \"N\"><!ENTITY m \"x&n;\"><!ATTLIST a c CDATA \"&m;\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        internalEntity("n", "N", "\"a.dtd\""), internalEntity("m", "x&n;", "\"a.dtd\""),
        "start a c=\"xN\" {specified=0}", "end a"}},
      // A reference in the external subset to an entity declared nowhere is
      // a matter of validity there, standalone or not: it is left out.
      {"standalone_default_in_external_subset_names_undeclared_entity",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ATTLIST a c CDATA \"x&u;y\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        "start a c=\"xy\" {specified=0}", "end a"}},
      {"standalone_internal_value_naming_entity_of_external_subset",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM \"a.dtd\" "
       "[<!ENTITY c \"&v;\">]><a>&c;</a>",
       {{"a.dtd", "<!ENTITY v \"V\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=1", internalEntity("c", "&v;"),
        ext("subset", kBase, "a.dtd"), internalEntity("v", "V", "\"a.dtd\""), "start a"},
       XML_ERROR_UNDEFINED_ENTITY,
       1,
       89},
      {"standalone_internal_value_naming_entity_of_external_subset_in_attribute",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM \"a.dtd\" "
       "[<!ENTITY c \"&v;\">]><a b='&c;'/>",
       {{"a.dtd", "<!ENTITY v \"V\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=1", internalEntity("c", "&v;"),
        ext("subset", kBase, "a.dtd"), internalEntity("v", "V", "\"a.dtd\"")},
       XML_ERROR_UNDEFINED_ENTITY,
       1,
       92},
      // Without standalone="yes" the external subset's declarations count.
      {"internal_value_naming_entity_of_external_subset",
       "<!DOCTYPE a SYSTEM \"a.dtd\" [<!ENTITY c \"&v;\">]><a>&c;</a>",
       {{"a.dtd", "<!ENTITY v \"V\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=1", internalEntity("c", "&v;"),
        ext("subset", kBase, "a.dtd"), internalEntity("v", "V", "\"a.dtd\""), "start a",
        "text \"V\"", "end a"}},
      // ---- Declarations with a reference to an undeclared parameter entity ----
      // They are not processed, nor are later entity and attribute-list
      // declarations (§5.1), but what they hold must still be well-formed.
      {"undeclared_pe_leaves_declarations_unprocessed",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&g;</a>",
       {{"a.dtd",
         "<!ELEMENT a %u; (b|c)*><!ATTLIST a %u; x (1|2) \"1\" y CDATA '&#60;&amp;'>"
         "<!ENTITY e %u; \"v\"><!ENTITY f \"x\" %u;><!ENTITY g \"G\"><!ATTLIST a z CDATA 'Z'>"
         "<!NOTATION n %u;><!ELEMENT b ( %u; | c )>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"), "start a",
        "end a"}},
      {"undeclared_pe_after_entity_value_with_control",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ENTITY e \"\x01\" %u;>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_INVALID_CHAR, 1, 13)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_after_default_with_lt",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ATTLIST a b CDATA \"<\" %u;>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_LT_IN_ATTRIBUTE, 1, 22)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_after_name_starting_with_digit",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ELEMENT 1a (b,,c) %u;>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_ELEMENT_DECL, 1, 11)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_after_empty_sequence_item",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ELEMENT a (b,,c) %u;>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_CONTENT_MODEL, 1, 16)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      // After the reference the entity could hold any part of the
      // declaration, yet some text is wrong wherever it stands.
      {"undeclared_pe_before_empty_choice_item",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ELEMENT a %u;\n (b||c)>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_CONTENT_MODEL, 2, 5)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_before_default_with_lt",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ATTLIST a %u; b CDATA \"<\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_LT_IN_ATTRIBUTE, 1, 26)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_before_default_with_bare_ampersand",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ATTLIST a %u; b CDATA \"a&b\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_ENTITY_REF, 1, 29)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_before_name_starting_with_digit",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ENTITY %u; 1e \"x\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_ENTITY_DECL, 1, 14)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_before_control_character",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!NOTATION n %u; '\x02'>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_INVALID_CHAR, 1, 19)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_before_malformed_reference",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ELEMENT a %u; %v>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_PE_REF, 1, 19)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"undeclared_pe_inside_expanded_pe",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ENTITY % m \"(b,&#37;u;)\"><!ELEMENT a %m; (c||d)>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        internalEntity("%m", "(b,%u;)", "\"a.dtd\""),
        entityError(XML_ERROR_BAD_CONTENT_MODEL, 1, 47)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      // The first error in the document wins: one before a reference that
      // is an error itself comes first.
      {"error_before_malformed_pe_reference",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ENTITY e\"x\" %bad>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_ENTITY_DECL, 1, 11)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      // (An error in a declaration with an expanded entity in it is reported
      // at the declaration.)
      {"error_before_recursive_pe_reference",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ENTITY % r \"&#37;r;\"><!ELEMENT a (b c) %r;>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        internalEntity("%r", "%r;", "\"a.dtd\""), entityError(XML_ERROR_BAD_CONTENT_MODEL, 1, 24)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"malformed_pe_reference_after_good_text",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ELEMENT a (b) %bad>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_PE_REF, 1, 17)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"standalone_undeclared_pe_after_error",
       "<?xml version='1.0' standalone='yes'?><!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ATTLIST a b CDATA #FIXED\"x\" %u;>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_ATTLIST_DECL, 1, 27)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING},
      {"external_subset_with_text_declaration_and_pe_in_declarations",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd",
         "<?xml version='1.0' encoding='UTF-8'?>\n<!ENTITY % t \"CDATA\"><!ENTITY % m "
         "\"(#PCDATA)\">\n<!ELEMENT a %m;><!ATTLIST a d %t; \"D\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        internalEntity("%t", "CDATA", "\"a.dtd\""), internalEntity("%m", "(#PCDATA)", "\"a.dtd\""),
        "start a d=\"D\" {specified=0}", "end a"}},
      {"external_subset_text_declaration_without_encoding",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<?xml version='1.0'?><!ENTITY f \"F\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_TEXT_DECL, 1, 20)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       0,
       0},
      // An entity declared in the external subset has its base.
      {"entity_declared_in_subset_gets_its_base",
       "<!DOCTYPE a SYSTEM \"dtd/a.dtd\"><a>&e;</a>",
       {{"dtd/a.dtd", "<!ENTITY e SYSTEM \"e.xml\">"}, {"e.xml", "E"}},
       kAlways,
       {"doctype a sys=\"dtd/a.dtd\" pub=- subset=0", ext("subset", kBase, "dtd/a.dtd"),
        externalEntity("e", "e.xml", "\"dtd/a.dtd\""), "start a",
        ext("entity", "\"dtd/a.dtd\"", "e.xml"), "text \"E\"", "end a"}},

      // ---- External parameter entities ----
      {"external_pe_between_declarations",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"p.ent\"> %p; ]><a>&e;</a>",
       {{"p.ent", "<?xml encoding='UTF-8'?><!ENTITY e \"E\"><!--c-->"}},
       kAlways,
       {"doctype a sys=- pub=- subset=1", externalEntity("%p", "p.ent"),
        ext("entity", kBase, "p.ent"), internalEntity("e", "E", "\"p.ent\""), "comment \"c\"",
        "start a", "text \"E\"", "end a"}},
      {"external_pe_inside_declaration_of_external_subset",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<!ENTITY % q SYSTEM \"q.ent\"><!ATTLIST a d %q; \"D\">"}, {"q.ent", "CDATA"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        externalEntity("%q", "q.ent", "\"a.dtd\""), ext("entity", "\"a.dtd\"", "q.ent"),
        "start a d=\"D\" {specified=0}", "end a"}},
      {"external_pe_recursive",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"p.ent\"> %p; ]><a/>",
       {{"p.ent", "%p;"}},
       kAlways,
       {"doctype a sys=- pub=- subset=1", externalEntity("%p", "p.ent"),
        ext("entity", kBase, "p.ent"), entityError(XML_ERROR_RECURSIVE_ENTITY, 1, 1)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       1,
       43},
      // §5.1: with parsing never, %p; is not read and later entity and
      // attribute-list declarations are not processed.
      {"external_pe_not_read_when_never",
       "<!DOCTYPE a [<!ENTITY % p SYSTEM \"p.ent\"> %p; <!ENTITY e \"E\">]><a>x&e;y</a>",
       {{"p.ent", "<!ENTITY f \"F\">"}},
       kNever,
       {"doctype a sys=- pub=- subset=1", externalEntity("%p", "p.ent"), "start a", "text \"xy\"",
        "end a"}},

      // ---- Conditional sections (§3.4) ----
      {"conditional_sections",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&i;&n;</a>",
       {{"a.dtd",
         "<![INCLUDE[<!ENTITY i \"I\">]]>\n"
         "<![IGNORE[<!ATTLIST a d CDATA \"bad\"> <![ nested ]]> ]] > ]]>\n"
         "<![ INCLUDE [<![IGNORE[ <![INCLUDE[ junk ]]> ]]><!ENTITY n \"N\">]]>\n"
         "<!ATTLIST a d CDATA \"good\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        internalEntity("i", "I", "\"a.dtd\""), internalEntity("n", "N", "\"a.dtd\""),
        "start a d=\"good\" {specified=0}", "text \"IN\"", "end a"}},
      {"conditional_keyword_from_pe",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a>&k;</a>",
       {{"a.dtd",
         "<!ENTITY % on \"INCLUDE\"><!ENTITY % off 'IGNORE'>"
         "<![%off;[<!ENTITY k \"X\">]]><![ %on; [<!ENTITY k \"K\">]]>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        internalEntity("%on", "INCLUDE", "\"a.dtd\""),
        internalEntity("%off", "IGNORE", "\"a.dtd\""), internalEntity("k", "K", "\"a.dtd\""),
        "start a", "text \"K\"", "end a"}},
      {"conditional_bad_keyword",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<![FOO[<!ENTITY k \"X\">]]>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_BAD_CONDITIONAL, 1, 4)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       0,
       0},
      {"conditional_unclosed",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<![INCLUDE[<!ENTITY k \"X\">"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        internalEntity("k", "X", "\"a.dtd\""), entityError(XML_ERROR_UNCLOSED_CONDITIONAL, 1, 27)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       0,
       0},
      {"conditional_ignore_with_unclosed_nested_section",
       "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>",
       {{"a.dtd", "<![IGNORE[ <![ x ]]>"}},
       kAlways,
       {"doctype a sys=\"a.dtd\" pub=- subset=0", ext("subset", kBase, "a.dtd"),
        entityError(XML_ERROR_UNCLOSED_CONDITIONAL, 1, 21)},
       XML_ERROR_EXTERNAL_ENTITY_HANDLING,
       0,
       0},
      // Conditional sections belong to the external subset only, also when
      // an internal parameter entity brings one into the internal subset.
      {"conditional_from_internal_pe_in_internal_subset",
       "<!DOCTYPE a [<!ENTITY % c \"<![INCLUDE[]]>\"> %c;]><a/>",
       {},
       kAlways,
       {"doctype a sys=- pub=- subset=1", internalEntity("%c", "<![INCLUDE[]]>")},
       XML_ERROR_MISPLACED_CONDITIONAL,
       1,
       45},
  };
  return cases;
}

// Holds no state, as each test builds its own World; it exists to tie the rows to the test below.
class ExternalEntities : public ::testing::TestWithParam<ExternalCase> {};

TEST_P(ExternalEntities, AreReadThroughTheHandler) {
  expectExternalCase(GetParam());
}

// Each row becomes a test of its own, named through caseName. Gtest needs these names to be unique
// and made of letters, digits and underscores, so a new row's name must keep to that.
INSTANTIATE_TEST_SUITE_P(Table, ExternalEntities, ::testing::ValuesIn(externalCases()),
                         caseName<ExternalCase>);

// No parse has begun on this parser, so no reference is being handled that an entity parser could
// belong to. Both kinds of request must yield null.
TEST(ExternalEntityParser, IsNotCreatedOutsideAHandler) {
  XML_Parser p = XML_ParserCreate(nullptr);
  ASSERT_NE(p, nullptr);
  // The empty string asks for an entity parser and null for one of the external subset. The cast
  // is needed for the list to have a single element type, as a bare nullptr would not fit with the
  // string literal.
  for (const char *context : {"", static_cast<const char *>(nullptr)}) {
    XML_Parser entity = XML_ExternalEntityParserCreate(p, context, nullptr);
    // Not an ASSERT, so that a parser made against expectation is still freed below, along with p.
    EXPECT_EQ(entity, nullptr) << "context " << (context ? "\"\"" : "NULL");
    XML_ParserFree(entity);
  }
  XML_ParserFree(p);
}

// With parameter-entity parsing on and the handler refusing the external
// subset, the document fails.
TEST(ExternalSubset, RefusedSubsetFailsTheDocument) {
  // The table does hold a text for a.dtd, and an empty one, so the failure can come neither from a
  // missing entry nor from an error in the subset. The event list stays empty because this test
  // does not compare events.
  ExternalCase c{"refused", "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>", {{"a.dtd", ""}}, kAlways, {}};
  // The last argument is the set of refused identifiers: the handler logs its call and returns 0
  // before making a parser.
  ParseResult r = parseWithEntities(c, {c.doc}, false, {"a.dtd"});
  EXPECT_FALSE(r.ok) << r;
  EXPECT_EQ(r.error, XML_ERROR_EXTERNAL_ENTITY_HANDLING) << r;
}

// ---- External parameter entities the handler declines to read ----------

// The user data of a parse whose handler reads the external subset only.
struct SubsetOnly {
  // Served for the external subset whatever its system identifier, so there is no table to look
  // in.
  std::string subset;
  // Text is not joined here as in World, since no character data handler is installed for these
  // parses.
  std::vector<std::string> events;
};

// Reads the external subset; declines every external parameter entity and
// still returns success, as an application that does not fetch them may.
int readSubsetOnly(XML_Parser parser, const XML_Char *context, const XML_Char *, const XML_Char *,
                   const XML_Char *) {
  // Parsers that use this handler must have a SubsetOnly as user data, not a World.
  SubsetOnly &w = *static_cast<SubsetOnly *>(XML_GetUserData(parser));
  // Decides between the two roles of the handler. References inside the subset come back here
  // through the parser made below, this time with a context, and are declined. The result 1
  // without any parser having been made means "go on", unlike a 0, which would fail the subset.
  // The context is logged to show which entity was asked for: the rows expect "not read x" for
  // %x;.
  if (context) {
    w.events.push_back(std::string("not read ") + context);
    return 1;
  }
  // Only the external subset gets this far, so the context is null here. The new parser inherits
  // the handler and the user data, which is how its declined references reach the same event list.
  XML_Parser sub = XML_ExternalEntityParserCreate(parser, nullptr, nullptr);
  if (!sub) return 0;
  bool ok = XML_Parse(sub, w.subset.data(), static_cast<int>(w.subset.size()), 1) == XML_STATUS_OK;
  // Has to be read before the parser is freed. This line comes before the document's own "error"
  // line, which is added once the failure has travelled outward.
  if (!ok) w.events.push_back("subset-error " + errorAt(sub));
  XML_ParserFree(sub);
  return ok ? 1 : 0;
}

// Works like onStart, but for a SubsetOnly and without the count of specified attributes. The
// document's tag has no attributes of its own, so whatever appears after the name was defaulted by
// the subset.
void onStartSubsetOnly(void *ud, const XML_Char *name, const XML_Char **atts) {
  std::string line = std::string("start ") + name;
  for (; *atts; atts += 2) line += std::string(" ") + atts[0] + "=" + virel_test::quoted(atts[1]);
  static_cast<SubsetOnly *>(ud)->events.push_back(line);
}

// Parses the document in two pieces cut at byte k, which must not exceed its size, and returns the
// events, followed by an error line if the document failed.
std::vector<std::string> parseDecliningEntities(const std::string &doc, size_t k,
                                                const std::string &subset) {
  SubsetOnly w{subset, {}};
  XML_Parser p = XML_ParserCreate(nullptr);
  // A marker that no row expects, so the comparison fails with a readable reason.
  if (!p) return {"no parser"};
  XML_SetUserData(p, &w);
  XML_SetExternalEntityRefHandler(p, readSubsetOnly);
  XML_SetStartElementHandler(p, onStartSubsetOnly);
  XML_SetParamEntityParsing(p, kAlways);
  // The second call is skipped when the first fails, so the error read afterwards is the first
  // one. With k equal to the size, the second call is an empty final one that just ends the
  // document.
  if (XML_Parse(p, doc.data(), static_cast<int>(k), 0) != XML_STATUS_OK ||
      XML_Parse(p, doc.data() + k, static_cast<int>(doc.size() - k), 1) != XML_STATUS_OK)
    w.events.push_back("error " + errorAt(p));
  XML_ParserFree(p);
  return w.events;
}

// The document is the same for all rows, so a row consists of the subset's text and the events.
// Errors are written into the events as text, not kept in fields of their own.
struct DecliningCase {
  const char *name;
  std::string subset;
  std::vector<std::string> events;
};

void PrintTo(const DecliningCase &c, std::ostream *os) {
  *os << c.name << " " << virel_test::quoted(c.subset);
}

const std::vector<DecliningCase> &decliningCases() {
  // errorAt prints error codes as numbers, so the expected lines are built from the constants in
  // the same way.
  static const std::string handling = std::to_string(XML_ERROR_EXTERNAL_ENTITY_HANDLING);
  // Places in "subset-error" lines count within the subset, where the declaration of x takes the
  // first 28 characters. In default_with_lt_before_the_reference the "<" is the 22nd character of
  // the second declaration, hence 1:50. The document's own error is at 1:27 in each failing row,
  // the ">" that closes its document type declaration, where the subset is read.
  static const std::vector<DecliningCase> cases = {
      // Neither the declaration nor a later attribute-list one is processed.
      {"declaration_left_unprocessed",
       "<!ENTITY % x SYSTEM 'x.ent'><!ATTLIST a b CDATA 'v' %x;><!ATTLIST a c CDATA 'w'>",
       {"not read x", "start a"}},
      // What the declaration holds is still checked, before and after the
      // reference.
      {"default_with_lt_before_the_reference",
       "<!ENTITY % x SYSTEM 'x.ent'><!ATTLIST a b CDATA '<' %x;>",
       {"not read x", "subset-error " + std::to_string(XML_ERROR_LT_IN_ATTRIBUTE) + " at 1:50",
        "error " + handling + " at 1:27"}},
      {"empty_group_item_after_the_reference",
       "<!ENTITY % x SYSTEM 'x.ent'><!ELEMENT a %x; (b|)>",
       {"not read x", "subset-error " + std::to_string(XML_ERROR_BAD_CONTENT_MODEL) + " at 1:48",
        "error " + handling + " at 1:27"}},
      // Inside an entity value the reference is only skipped.
      {"entity_value_with_unread_reference",
       "<!ENTITY % x SYSTEM 'x.ent'><!ENTITY e 'a%x;\x01'>",
       {"not read x", "subset-error " + std::to_string(XML_ERROR_INVALID_CHAR) + " at 1:45",
        "error " + handling + " at 1:27"}},
  };
  return cases;
}

class DecliningHandler : public ::testing::TestWithParam<DecliningCase> {};

// The table is compared with one parse and the remaining splits with that parse, so a wrong table
// entry and a result that depends on the split are reported apart.
TEST_P(DecliningHandler, LeavesDeclarationsUnprocessedButChecked) {
  const DecliningCase &c = GetParam();
  const std::string doc = "<!DOCTYPE a SYSTEM \"a.dtd\"><a/>";
  // Cutting at the very end sends the whole document in the first call and an empty final piece
  // after it. This is why the loop below can stop one short of the size.
  std::vector<std::string> whole = parseDecliningEntities(doc, doc.size(), c.subset);
  EXPECT_EQ(whole, c.events);
  for (size_t k = 0; k < doc.size(); ++k)
    ASSERT_EQ(parseDecliningEntities(doc, k, c.subset), whole) << "split at byte " << k;
}

// The prefix may be the same as for ExternalEntities, since the name of the fixture class keeps
// the two suites apart.
INSTANTIATE_TEST_SUITE_P(Table, DecliningHandler, ::testing::ValuesIn(decliningCases()),
                         caseName<DecliningCase>);

}  // namespace
}  // namespace virel_test
