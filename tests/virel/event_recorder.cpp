// The recording handlers and the feeding helpers.
#include "event_recorder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace virel_test {

// Each byte is tested as unsigned, since a signed char would make 0x80 and above negative and send
// them into the control-byte branch. Byte 0x01 becomes the four characters \x01, so the eight-byte
// buffer has room to spare.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", u);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

namespace {

// A null pointer gives a bare dash, while a real string is put in quotes. An absent value, an
// empty string and the string "-" therefore stay distinct in the event lines.
std::string orDash(const char *s) {
  return s ? quoted(s) : std::string("-");
}

EventRecorder &rec(void *userData) {
  return *static_cast<EventRecorder *>(userData);
}

void onStartElement(void *ud, const XML_Char *name, const XML_Char **atts) {
  EventRecorder &r = rec(ud);
  std::string line = std::string("start ") + name;
  int n = 0;
  // atts holds names and values in turn and ends with a null name, so n grows by two for each
  // attribute.
  for (; atts[n]; n += 2) line += std::string(" ") + atts[n] + "=" + quoted(atts[n + 1]);
  // The count covers names and values together, the same unit as n. With one attribute written in
  // the tag and one supplied by default, n is 4 and the count 2, so the line gains {specified=2};
  // when the two agree nothing is added.
  int specified = XML_GetSpecifiedAttributeCount(r.current());
  if (specified != n) line += " {specified=" + std::to_string(specified) + "}";
  int id = XML_GetIdAttributeIndex(r.current());
  if (id >= 0) line += " {id=" + std::to_string(id) + "}";
  r.add(line);
}

void onEndElement(void *ud, const XML_Char *name) {
  rec(ud).add(std::string("end ") + name);
}

void onCharacterData(void *ud, const XML_Char *s, int len) {
  rec(ud).addText(s, len);
}

void onPi(void *ud, const XML_Char *target, const XML_Char *data) {
  rec(ud).add(std::string("pi ") + target + " " + quoted(data));
}

void onComment(void *ud, const XML_Char *data) {
  rec(ud).add("comment " + quoted(data));
}

void onStartCdata(void *ud) {
  rec(ud).add("cdata-start");
}

void onEndCdata(void *ud) {
  rec(ud).add("cdata-end");
}

void onDefault(void *ud, const XML_Char *s, int len) {
  rec(ud).addDefault(s, len);
}

void onStartDoctype(void *ud, const XML_Char *name, const XML_Char *sysid, const XML_Char *pubid,
                    int hasInternalSubset) {
  rec(ud).add(std::string("doctype ") + name + " sys=" + orDash(sysid) + " pub=" + orDash(pubid) +
              " subset=" + std::to_string(hasInternalSubset));
}

void onEndDoctype(void *ud) {
  rec(ud).add("doctype-end");
}

void onEntityDecl(void *ud, const XML_Char *name, int isParameter, const XML_Char *value,
                  int valueLength, const XML_Char *base, const XML_Char *systemId,
                  const XML_Char *publicId, const XML_Char *notation) {
  std::string line = std::string("entity ") + (isParameter ? "%" : "") + name;
  // The value comes with a length and need not end in a NUL, so it must be read through
  // valueLength. A null value, as for an external entity, is written as a dash.
  line += " value=" + (value ? quoted(std::string_view(value, valueLength)) : std::string("-"));
  line += " base=" + orDash(base) + " sys=" + orDash(systemId) + " pub=" + orDash(publicId);
  line += " ndata=" + orDash(notation);
  rec(ud).add(line);
}

void onNotationDecl(void *ud, const XML_Char *name, const XML_Char *base, const XML_Char *systemId,
                    const XML_Char *publicId) {
  rec(ud).add(std::string("notation ") + name + " base=" + orDash(base) +
              " sys=" + orDash(systemId) + " pub=" + orDash(publicId));
}

void onStartNamespace(void *ud, const XML_Char *prefix, const XML_Char *uri) {
  rec(ud).add("ns-start " + orDash(prefix) + " " + orDash(uri));
}

void onEndNamespace(void *ud, const XML_Char *prefix) {
  rec(ud).add("ns-end " + orDash(prefix));
}

void onXmlDecl(void *ud, const XML_Char *version, const XML_Char *encoding, int standalone) {
  rec(ud).add("xml-decl version=" + orDash(version) + " encoding=" + orDash(encoding) +
              " standalone=" + std::to_string(standalone));
}

void onElementDecl(void *ud, const XML_Char *name, XML_Content *model) {
  EventRecorder &r = rec(ud);
  r.add(std::string("element-decl ") + name + " " + contentModelText(model));
  // The handler owns the model and has to release it, and only after contentModelText has walked
  // it.
  XML_FreeContentModel(r.parser(), model);
}

void onAttlistDecl(void *ud, const XML_Char *elname, const XML_Char *attname, const XML_Char *type,
                   const XML_Char *dflt, int isRequired) {
  rec(ud).add(std::string("attlist ") + elname + " " + attname + " " + type +
              " default=" + orDash(dflt) + " required=" + std::to_string(isRequired));
}

void onUnparsedEntityDecl(void *ud, const XML_Char *name, const XML_Char *base,
                          const XML_Char *systemId, const XML_Char *publicId,
                          const XML_Char *notation) {
  rec(ud).add(std::string("unparsed ") + name + " base=" + orDash(base) + " sys=" +
              orDash(systemId) + " pub=" + orDash(publicId) + " ndata=" + orDash(notation));
}

void onSkippedEntity(void *ud, const XML_Char *name, int isParameter) {
  rec(ud).add(std::string("skipped ") + (isParameter ? "%" : "") + name);
}

const char *quantText(enum XML_Content_Quant q) {
  switch (q) {
    case XML_CQUANT_NONE:
      return "";
    case XML_CQUANT_OPT:
      return "?";
    case XML_CQUANT_REP:
      return "*";
    case XML_CQUANT_PLUS:
      return "+";
  }
  // Reached only by a value outside the enumeration; the mark makes it show up in the recorded
  // line.
  return "!quant";
}

// This handler receives the parser in place of the user data, so the recorder has to be fetched
// from it. The result of readEntity goes back to the parser, where 0 means that the entity could
// not be processed.
int onExternalEntity(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                     const XML_Char *systemId, const XML_Char *) {
  return rec(XML_GetUserData(parser)).readEntity(parser, context, base, systemId);
}

}  // namespace

// Each frame is visited once on opening and once more after each child. For (a,b?)* the opening
// visit writes "(" and pushes a, the second writes "," and pushes b, which writes "b?", and the
// third writes ")" and "*". The model must not be null.
std::string contentModelText(const XML_Content *model) {
  // Content models nest as deep as a declaration likes: walk the tree with
  // a stack of its own.
  struct Frame {
    const XML_Content *node;
    unsigned next;
    bool opened;
  };
  std::string out;
  std::vector<Frame> stack{{model, 0, false}};
  while (!stack.empty()) {
    Frame &f = stack.back();
    const XML_Content *c = f.node;
    if (!f.opened) {
      f.opened = true;
      // Exactly the name nodes should carry a name; a mismatch either way leaves a mark in the
      // text, and the walk goes on.
      if ((c->type == XML_CTYPE_NAME) != (c->name != nullptr)) out += "!name";
      if ((c->numchildren == 0) != (c->children == nullptr)) out += "!children";
      bool leaf = false;
      switch (c->type) {
        case XML_CTYPE_EMPTY:
          out += "EMPTY";
          leaf = true;
          break;
        case XML_CTYPE_ANY:
          out += "ANY";
          leaf = true;
          break;
        case XML_CTYPE_NAME:
          // A null name has already been marked above, and appending the null pointer itself would
          // be undefined.
          out += c->name ? c->name : "";
          leaf = true;
          break;
        case XML_CTYPE_MIXED:
          out += "(#PCDATA";
          break;
        case XML_CTYPE_CHOICE:
          out += c->numchildren < 2 ? "choice(" : "(";
          break;
        case XML_CTYPE_SEQ:
          out += "(";
          break;
        default:
          out += "!type";
          leaf = true;
      }
      if (leaf) {
        // The children of a leaf are not walked, so their presence is noted here.
        if (c->numchildren) out += "!leaf-children";
        out += quantText(c->quant);
        stack.pop_back();
        continue;
      }
    }
    if (f.next < c->numchildren) {
      // The separator goes before every child but the first. Mixed content needs it before the
      // first as well, because #PCDATA is already written: one child a gives "(#PCDATA|a)".
      if (f.next > 0 || c->type == XML_CTYPE_MIXED) out += c->type == XML_CTYPE_SEQ ? "," : "|";
      // The index moves on before the push, which may reallocate the stack and leave f dangling.
      // The child pointer stays good because it points into the model, not into the stack.
      const XML_Content *child = &c->children[f.next++];
      stack.push_back({child, 0, false});  // f is not used after this
      continue;
    }
    out += ")";
    out += quantText(c->quant);
    stack.pop_back();
  }
  return out;
}

// The text is looked up in the options' table first and then asked of readExternal. A child parser
// reads it to the end before this returns, with its events going into the same record. Returns 1
// when the entity parsed without error, and 0 when it was not found, could not be set up or
// failed.
int EventRecorder::readEntity(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                              const XML_Char *systemId) {
  add(std::string("external ") + (systemId ? systemId : "-"));
  const std::string *text = nullptr;
  // The loop runs on after a match, so of several entries with the same identifier the last one
  // counts.
  for (const auto &e : options_.entities)
    if (systemId && e.first == systemId) text = &e.second;
  std::string readText, entityBase;
  if (!text && systemId && options_.readExternal &&
      options_.readExternal(base, systemId, &readText, &entityBase))
    text = &readText;
  if (!text) return 0;
  XML_Parser child = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!child) return 0;
  // An empty base from readExternal means that none is set on the child. If setting it fails, the
  // child is freed here, since the cleanup at the end is not reached.
  if (!entityBase.empty() && XML_SetBase(child, entityBase.c_str()) != XML_STATUS_OK) {
    XML_ParserFree(child);
    return 0;
  }
  // Entities can refer to further entities, so this method can run again inside the child's parse.
  // Each level saves the outer parser and stop state in locals and puts them back when done;
  // entity_ is null at the document's level.
  XML_Parser outer = entity_;
  bool outerStopped = stopped_;
  std::string outerStoppedAt = stoppedAt_;
  entity_ = child;
  // A stop asked for by the document's handler (this one) waits for the
  // entity to be read: its events are not "after the stop".
  stopped_ = false;
  // In one call, or in pieces with the last one final.
  size_t piece = options_.entityPiece ? options_.entityPiece : text->size();
  enum XML_Status st = XML_STATUS_OK;
  // Ten bytes in pieces of four go in as 4, 4 and 2, the last one final. An empty text still gets
  // one call, with no bytes and final.
  for (size_t at = 0;;) {
    size_t n = std::min(piece, text->size() - at);
    bool last = at + n == text->size();
    st = XML_Parse(child, text->data() + at, static_cast<int>(n), last ? 1 : 0);
    // entity_ is the child at this point, so a suspended child is resumed here and not the
    // document's parser.
    st = resumeWhileSuspended(st);
    at += n;
    if (last || st != XML_STATUS_OK) break;
  }
  if (st != XML_STATUS_OK) {
    const char *msg = XML_ErrorString(XML_GetErrorCode(child));
    // Pushed directly and not through add, so the note is not counted as an event and cannot
    // trigger a stop.
    result_.events.push_back(std::string("entity failed: ") + (msg ? msg : "?"));
  }
  // The outer state returns before the child is freed, so that current() does not yield a dead
  // parser. The outer resume loop also still needs stoppedAt_ for its position check.
  entity_ = outer;
  stopped_ = outerStopped;
  stoppedAt_ = outerStoppedAt;
  XML_ParserFree(child);
  return st == XML_STATUS_OK;
}

std::string ParseResult::dump() const {
  std::string s;
  for (const std::string &e : events) s += "  " + e + "\n";
  if (ok) {
    s += "  => ok\n";
  } else {
    const char *msg = XML_ErrorString(error);
    s += "  => error " + std::to_string(static_cast<int>(error)) + " (" + (msg ? msg : "?") +
         ") at " + std::to_string(line) + ":" + std::to_string(column) + " byte " +
         std::to_string(byteIndex) + "\n";
  }
  return s;
}

// The error fields are filled only when a parse fails, so two successful parses compare equal
// exactly when their event lines do.
bool operator==(const ParseResult &a, const ParseResult &b) {
  return a.events == b.events && a.ok == b.ok && a.error == b.error && a.line == b.line &&
         a.column == b.column && a.byteIndex == b.byteIndex;
}

std::ostream &operator<<(std::ostream &os, const ParseResult &r) {
  return os << "\n" << r.dump();
}

// encoding and base are kept as plain pointers. base is read again by every reset, so its string
// must live as long as the recorder may be reset. If creation fails parser_ stays null, the
// feeding methods return an error and finish reports XML_ERROR_NO_MEMORY.
EventRecorder::EventRecorder(const RecordOptions &o)
    : options_(o),
      parser_(o.namespaces ? XML_ParserCreateNS(o.encoding, '|') : XML_ParserCreate(o.encoding)) {
  if (parser_) registerHandlers();
}

// Used both at construction and after a reset, which drops the registered handlers. The parser is
// given this as its user data, so the recorder has to stay at one address while the parser lives.
void EventRecorder::registerHandlers() {
  const RecordOptions &o = options_;
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, onStartElement, onEndElement);
  XML_SetCharacterDataHandler(parser_, onCharacterData);
  XML_SetProcessingInstructionHandler(parser_, onPi);
  XML_SetCommentHandler(parser_, onComment);
  XML_SetCdataSectionHandler(parser_, onStartCdata, onEndCdata);
  if (o.defaultHandler) XML_SetDefaultHandler(parser_, onDefault);
  XML_SetDoctypeDeclHandler(parser_, onStartDoctype, onEndDoctype);
  XML_SetEntityDeclHandler(parser_, onEntityDecl);
  XML_SetNotationDeclHandler(parser_, onNotationDecl);
  XML_SetNamespaceDeclHandler(parser_, onStartNamespace, onEndNamespace);
  if (o.declarations) {
    XML_SetXmlDeclHandler(parser_, onXmlDecl);
    XML_SetElementDeclHandler(parser_, onElementDecl);
    XML_SetAttlistDeclHandler(parser_, onAttlistDecl);
    XML_SetUnparsedEntityDeclHandler(parser_, onUnparsedEntityDecl);
    XML_SetSkippedEntityHandler(parser_, onSkippedEntity);
  }
  if (o.base) XML_SetBase(parser_, o.base);
  if (!o.entities.empty() || o.readExternal) {
    // This has to be set before any input is parsed, which holds for both callers.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_ALWAYS);
    XML_SetExternalEntityRefHandler(parser_, onExternalEntity);
  }
}

EventRecorder::~EventRecorder() {
  XML_ParserFree(parser_);
}

// A failed reset returns early and leaves the record as it was.
enum XML_Status EventRecorder::reset(const char *encoding) {
  if (!parser_) return XML_STATUS_ERROR;
  enum XML_Status st = XML_ParserReset(parser_, encoding);
  if (st != XML_STATUS_OK) return st;
  registerHandlers();
  result_ = ParseResult{};
  failed_ = false;
  // With the old tag left in place, the first text after the reset would be joined to the last
  // line of an event list that is now empty.
  lastJoinTag_.clear();
  lastJoinText_.clear();
  events_ = 0;
  suspensions_ = 0;
  stoppedAt_.clear();
  stopped_ = false;
  return st;
}

std::string EventRecorder::where() const {
  XML_Parser p = current();
  return " @" + std::to_string(XML_GetCurrentLineNumber(p)) + ":" +
         std::to_string(XML_GetCurrentColumnNumber(p)) + ":" +
         std::to_string(XML_GetCurrentByteIndex(p)) + "+" +
         std::to_string(XML_GetCurrentByteCount(p));
}

std::string EventRecorder::position() const {
  return options_.positions ? where() : "";
}

void EventRecorder::afterEvent() {
  // No event may follow a stop within the same call.
  if (stopped_) result_.events.push_back("an event after the stop");
  // Counting starts at 0, so the default stopAtEvent of -1 matches no event.
  long index = events_++;
  if (!options_.stopEveryEvent && index != options_.stopAtEvent) return;
  // The position is taken inside the handler, before the stop, for resumeWhileSuspended to compare
  // with later.
  stoppedAt_ = where();
  stopped_ = true;
  if (XML_StopParser(current(), options_.stopResumable ? XML_TRUE : XML_FALSE) != XML_STATUS_OK)
    result_.events.push_back("stop refused in event " + std::to_string(index));
}

// This is a loop because a resumed parse can be stopped again, as happens with stopEveryEvent. Any
// status other than suspended passes straight through, including the error after a stop that
// cannot be resumed.
enum XML_Status EventRecorder::resumeWhileSuspended(enum XML_Status st) {
  while (st == XML_STATUS_SUSPENDED) {
    ++suspensions_;
    XML_ParsingStatus status;
    XML_GetParsingStatus(current(), &status);
    if (status.parsing != XML_SUSPENDED) result_.events.push_back("not reported as suspended");
    // Outside the handler the position is still that of the stopping event.
    if (where() != stoppedAt_)
      result_.events.push_back("suspended at" + stoppedAt_ + " but reports" + where());
    // Cleared before resuming, or the first event of the resumed run would be recorded as coming
    // after the stop.
    stopped_ = false;
    st = XML_ResumeParser(current());
  }
  stopped_ = false;
  return st;
}

// Forgetting the join tag makes the next piece of text start a line of its own, so text on both
// sides of a tag stays apart. The line is stored before afterEvent, which may add a note below it.
void EventRecorder::add(std::string line) {
  lastJoinTag_.clear();
  result_.events.push_back(std::move(line) + position());
  afterEvent();
}

// Pieces "a", "<" and "b" arriving in a row under the tag text end up as the one line text "a<b",
// with the position of "a". A different tag, or any event recorded by add, ends the run.
void EventRecorder::addJoinable(const char *tag, const char *s, int len) {
  std::string_view piece(s, static_cast<size_t>(len));
  if (options_.joinText && lastJoinTag_ == tag) {
    // Keep the position of the first piece; rewrite the quoted text.
    std::string &last = result_.events.back();
    // The search runs from the end because the quoted text may itself contain " @".
    size_t posAt = options_.positions ? last.rfind(" @") : std::string::npos;
    std::string pos = posAt == std::string::npos ? "" : last.substr(posAt);
    // The raw text is kept apart from the line, so that the whole can be quoted afresh with one
    // pair of quotes.
    lastJoinText_ += piece;
    last = std::string(tag) + " " + quoted(lastJoinText_) + pos;
    // A joined piece still counts as an event, which keeps stop indexes the same whether joining
    // is on or off.
    afterEvent();
    return;
  }
  result_.events.push_back(std::string(tag) + " " + quoted(piece) + position());
  lastJoinTag_ = tag;
  lastJoinText_ = std::string(piece);
  afterEvent();
}

void EventRecorder::addText(const char *s, int len) {
  addJoinable("text", s, len);
}

void EventRecorder::addDefault(const char *s, int len) {
  addJoinable("default", s, len);
}

// Only the first failure is kept; a later call on the failed parser cannot overwrite its error and
// position. By now entity_ has been restored, so the document's parser is the one to ask.
void EventRecorder::noteStatus(enum XML_Status st) {
  if (st == XML_STATUS_OK || failed_) return;
  failed_ = true;
  result_.error = XML_GetErrorCode(parser_);
  result_.line = XML_GetCurrentLineNumber(parser_);
  result_.column = XML_GetCurrentColumnNumber(parser_);
  result_.byteIndex = XML_GetCurrentByteIndex(parser_);
}

// The piece's size must fit in an int, as the parser takes the length in that type.
enum XML_Status EventRecorder::feed(std::string_view piece, bool isFinal) {
  if (!parser_) return XML_STATUS_ERROR;
  std::unique_ptr<char[]> block(new char[piece.size() + 1]);
  if (!piece.empty()) std::memcpy(block.get(), piece.data(), piece.size());
  enum XML_Status st =
      XML_Parse(parser_, block.get(), static_cast<int>(piece.size()), isFinal ? 1 : 0);
  // Scribble over the bytes before they go, so that a kept pointer shows
  // even without a sanitizer.
  std::memset(block.get(), '#', piece.size());
  block.reset();
  // Resuming comes after the block is released, so a suspended parse has to go on from bytes the
  // parser holds itself.
  st = resumeWhileSuspended(st);
  noteStatus(st);
  return st;
}

enum XML_Status EventRecorder::feedBuffer(std::string_view piece, bool isFinal) {
  if (!parser_) return XML_STATUS_ERROR;
  void *buf = XML_GetBuffer(parser_, static_cast<int>(piece.size()));
  // A refused buffer counts as a failed parse, so finish reports the parser's error for it.
  if (!buf) {
    noteStatus(XML_STATUS_ERROR);
    return XML_STATUS_ERROR;
  }
  if (!piece.empty()) std::memcpy(buf, piece.data(), piece.size());
  enum XML_Status st = XML_ParseBuffer(parser_, static_cast<int>(piece.size()), isFinal ? 1 : 0);
  st = resumeWhileSuspended(st);
  noteStatus(st);
  return st;
}

// Returns a copy, so the recorder can be fed further. ok means that no failure has been noted so
// far, not that a final piece was fed.
ParseResult EventRecorder::finish() {
  ParseResult r = result_;
  r.ok = !failed_;
  if (r.ok && !parser_) {
    r.ok = false;
    r.error = XML_ERROR_NO_MEMORY;
  }
  return r;
}

void PrintTo(const WellFormedCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

void PrintTo(const MalformedCase &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

// Feeding ends at the first piece that fails, and the pieces after it are not parsed.
ParseResult parsePieces(const std::vector<std::string_view> &pieces, const RecordOptions &o) {
  EventRecorder r(o);
  if (pieces.empty()) {
    r.feed({}, true);
    return r.finish();
  }
  for (size_t i = 0; i < pieces.size(); ++i)
    if (r.feed(pieces[i], i + 1 == pieces.size()) != XML_STATUS_OK) break;
  return r.finish();
}

ParseResult parseAll(std::string_view doc, const RecordOptions &o) {
  return parsePieces({doc}, o);
}

ParseResult parseSplit(std::string_view doc, size_t k, const RecordOptions &o) {
  // Without the limit substr would throw for a k past the end. For "<a/>", k = 2 gives "<a" and
  // "/>", and k = 9 gives the whole document followed by an empty final piece.
  k = std::min(k, doc.size());
  return parsePieces({doc.substr(0, k), doc.substr(k)}, o);
}

// No byte is marked final, so the parser learns that the document has ended only from the empty
// call.
ParseResult parseBytewise(std::string_view doc, const RecordOptions &o) {
  EventRecorder r(o);
  for (size_t i = 0; i < doc.size(); ++i)
    if (r.feed(doc.substr(i, 1), false) != XML_STATUS_OK) return r.finish();
  r.feed({}, true);
  return r.finish();
}

ParseResult parseWithGetBuffer(std::string_view doc, size_t chunk, const RecordOptions &o) {
  EventRecorder r(o);
  // A chunk of 0 would never advance, and the loop would not end.
  if (chunk == 0) chunk = 1;
  size_t at = 0;
  // The body runs at least once, so an empty document still gets its final call. Eight bytes in
  // chunks of four take two calls, the second final, with no empty call after them.
  do {
    size_t n = std::min(chunk, doc.size() - at);
    bool last = at + n == doc.size();
    if (r.feedBuffer(doc.substr(at, n), last) != XML_STATUS_OK) break;
    at += n;
    if (last) break;
  } while (true);
  return r.finish();
}

}  // namespace virel_test
