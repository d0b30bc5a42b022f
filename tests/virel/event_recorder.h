// A handler set that writes every event of a parse down as one line of
// text, so that tests can compare whole parses as vectors of strings, and
// the ways of feeding a document to a parser: whole, split in two, a byte
// at a time and through the parser's own buffer.
#ifndef VIREL_TESTS_EVENT_RECORDER_H
#define VIREL_TESTS_EVENT_RECORDER_H

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "virel.h"

namespace virel_test {

struct RecordOptions {
  // Create the parser with namespace processing (separator '|').
  bool namespaces = false;
  // Join adjacent character-data pieces (and adjacent default-handler
  // pieces) into one line. Off, every piece is a line of its own.
  bool joinText = true;
  // Append to each event line the position the parser reports inside the
  // handler: " @line:column:byteIndex+byteCount".
  bool positions = false;
  // Register a default handler too. With one, references to internal
  // entities reach it as written instead of being expanded.
  bool defaultHandler = false;
  // The encoding given at parser creation (nullptr: none).
  const char *encoding = nullptr;
  // Stop the parser from the handler of the event with this index (from 0,
  // counting every handler call, joined or not); -1: never. With
  // stopEveryEvent, from every handler. A resumable stop is resumed at once
  // by the feeding helpers (after the caller's bytes are gone), so the
  // events must be those of a parse that was never stopped.
  long stopAtEvent = -1;
  bool stopEveryEvent = false;
  bool stopResumable = true;
  // Register the handlers of XML and text declarations, element type and
  // attribute-list declarations, unparsed entities and skipped entities
  // too. They change what reaches the default handler and add events, so
  // the tables of expected events leave them out; the split checks turn
  // them on.
  bool declarations = false;
  // External entities by system identifier: with any, an external-entity
  // handler feeds each one to an entity parser (resuming it while it
  // reports itself suspended) and records "external <sysid>";
  // the external subset and parameter entities are read always. Events of
  // an entity parser are recorded, counted and stopped like the document's.
  std::vector<std::pair<std::string, std::string>> entities = {};
  // External entities that are not in entities, from the application: given
  // the base in force and the system identifier, sets the entity's text and
  // the base of its entity parser and returns true, or returns false (not
  // found). With one, entities are read as with entities.
  std::function<bool(const char *base, const char *systemId, std::string *text,
                     std::string *entityBase)>
      readExternal = nullptr;
  // The document's base (XML_SetBase), or nullptr.
  const char *base = nullptr;
  // Entity texts are fed in pieces of this many bytes (0: in one call).
  size_t entityPiece = 0;
};

// The outcome of one parse: the event lines and how the parse ended.
struct ParseResult {
  std::vector<std::string> events;
  bool ok = false;
  enum XML_Error error = XML_ERROR_NONE;
  XML_Size line = 0;
  XML_Size column = 0;
  XML_Index byteIndex = 0;

  // Everything above as one text, one event per line, for failure messages.
  std::string dump() const;
};

bool operator==(const ParseResult &a, const ParseResult &b);
std::ostream &operator<<(std::ostream &os, const ParseResult &r);

// The text a string stands for in event lines: printable ASCII and bytes
// of 0x80 and more as they are, backslash and double quote escaped, TAB, LF
// and CR as \t \n \r, other bytes as \xHH.
std::string quoted(std::string_view s);

// A content model in the notation of a declaration, with the node types
// made visible where the notation hides them ("choice(a)" for a choice of
// one particle) and "!" marks where the tree breaks its contract: a name
// on a node that is no name, or children and their count that disagree.
std::string contentModelText(const XML_Content *model);

// The events of doc parsed in one XML_Parse call.
ParseResult parseAll(std::string_view doc, const RecordOptions &o = {});
// In two XML_Parse calls: the bytes before k, then the rest (final).
ParseResult parseSplit(std::string_view doc, size_t k, const RecordOptions &o = {});
// One XML_Parse call per byte, then an empty final call.
ParseResult parseBytewise(std::string_view doc, const RecordOptions &o = {});
// Through XML_GetBuffer/XML_ParseBuffer, chunk bytes at a time; the last
// chunk is final.
ParseResult parseWithGetBuffer(std::string_view doc, size_t chunk, const RecordOptions &o = {});
// In the given pieces, in order; the last is final (an empty final call
// follows when pieces is empty).
ParseResult parsePieces(const std::vector<std::string_view> &pieces, const RecordOptions &o = {});

// A parser with every handler registered that records into its own result;
// for tests that need to do more with the parser than feed it.
class EventRecorder {
 public:
  explicit EventRecorder(const RecordOptions &o = {});
  ~EventRecorder();
  EventRecorder(const EventRecorder &) = delete;
  EventRecorder &operator=(const EventRecorder &) = delete;

  XML_Parser parser() const { return parser_; }
  // The parser whose handler runs: the document's, or an entity's.
  XML_Parser current() const { return entity_ ? entity_ : parser_; }
  // Feeds one piece, copied into a heap block of exactly its size that is
  // released right after the call, so that AddressSanitizer reports any
  // pointer the parser keeps into it. Returns the call's status.
  enum XML_Status feed(std::string_view piece, bool isFinal);
  // Feeds one piece through XML_GetBuffer/XML_ParseBuffer.
  enum XML_Status feedBuffer(std::string_view piece, bool isFinal);
  // The events so far and, after a failed call, the error and its position.
  ParseResult finish();
  // XML_ParserReset with the given encoding; on success the handlers are
  // registered again and the record starts afresh, as for a new recorder.
  enum XML_Status reset(const char *encoding);

  // Called by the handlers.
  void add(std::string line);
  void addText(const char *s, int len);
  void addDefault(const char *s, int len);
  // Called by the external-entity handler.
  int readEntity(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                 const XML_Char *systemId);

  // How many times a parse call or a resume returned XML_STATUS_SUSPENDED.
  size_t suspensions() const { return suspensions_; }

 private:
  void registerHandlers();
  std::string position() const;
  std::string where() const;
  // Stops the parser when the options say so; called after each event.
  void afterEvent();
  // Resumes while the parser reports itself suspended; checks on the way
  // that it says so and that the position is that of the stopping event.
  enum XML_Status resumeWhileSuspended(enum XML_Status st);
  // The parser whose handler runs: the document's, or an entity's.

  void addJoinable(const char *tag, const char *s, int len);
  void noteStatus(enum XML_Status st);

  RecordOptions options_;
  XML_Parser parser_;
  ParseResult result_;
  bool failed_ = false;
  // Whether the last line is a joinable one, and its kind and raw text.
  std::string lastJoinTag_;
  std::string lastJoinText_;
  long events_ = 0;
  size_t suspensions_ = 0;
  std::string stoppedAt_;
  bool stopped_ = false;  // a handler stopped the parser in the running call
  XML_Parser entity_ = nullptr;
};

// ---- The tables of documents ---------------------------------------------
// Defined by wellformed_test.cpp and malformed_test.cpp; the split, position
// and default-text tests replay every document of both.

struct WellFormedCase {
  const char *name;
  std::string doc;
  std::vector<std::string> events;  // with text pieces joined
  bool namespaces = false;
};

struct MalformedCase {
  const char *name;
  std::string doc;
  enum XML_Error error;
  XML_Size line;  // 0: the position is not checked
  XML_Size column;
  bool namespaces = false;
  // Another code that is as right as error (0: none).
  enum XML_Error alsoAccepted = XML_ERROR_NONE;
};

// Names a case in failure messages in place of its raw bytes.
void PrintTo(const WellFormedCase &c, std::ostream *os);
void PrintTo(const MalformedCase &c, std::ostream *os);

const std::vector<WellFormedCase> &wellFormedCases();
const std::vector<MalformedCase> &malformedCases();

}  // namespace virel_test

#endif
