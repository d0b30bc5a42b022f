// The in-memory entity server of entity_server.h.
#include "entity_server.h"

namespace virel_test {
namespace {

// The pointer is the one install() registers; entity parsers take it over from their parent, so
// events of all parsers land in one server.
EntityServer &server(void *userData) {
  return *static_cast<EntityServer *>(userData);
}

std::string orDash(const char *s) {
  return s ? quoted(s) : std::string("-");
}

void onStart(void *ud, const XML_Char *name, const XML_Char **atts) {
  std::string line = std::string("start ") + name;
  // atts alternates names and values up to a null: {"x", "1", null} adds x="1" to the line.
  for (int n = 0; atts[n]; n += 2) line += std::string(" ") + atts[n] + "=" + quoted(atts[n + 1]);
  server(ud).add(line);
}

void onEnd(void *ud, const XML_Char *name) {
  server(ud).add(std::string("end ") + name);
}

void onText(void *ud, const XML_Char *s, int len) {
  server(ud).addText(std::string_view(s, static_cast<size_t>(len)));
}

void onEntityDecl(void *ud, const XML_Char *name, int isParameter, const XML_Char *value,
                  int valueLength, const XML_Char *base, const XML_Char *systemId,
                  const XML_Char * /*publicId*/, const XML_Char * /*notation*/) {
  std::string line = std::string("entity ") + (isParameter ? "%" : "") + name;
  // An external entity has a null value, written as -, which keeps it distinct from an empty
  // value, written as "".
  line += " value=" + (value ? quoted(std::string_view(value, static_cast<size_t>(valueLength)))
                             : std::string("-"));
  line += " base=" + orDash(base) + " sys=" + orDash(systemId);
  server(ud).add(line);
}

int onExternalEntity(XML_Parser parser, const XML_Char *context, const XML_Char * /*base*/,
                     const XML_Char *systemId, const XML_Char * /*publicId*/) {
  EntityServer &s = server(XML_GetUserData(parser));
  std::string sys = systemId ? systemId : "";
  std::string text;
  // An unknown identifier returns 0 whatever resultOnFailure says, and leaves no line in
  // entityErrors.
  if (!s.textOf(sys, &text)) return 0;
  XML_Parser entity = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!entity) {
    s.entityErrors.push_back(sys + ": no parser");
    return s.resultOnFailure;
  }
  if (s.setBase) XML_SetBase(entity, systemId);
  s.open.push_back(entity);
  if (s.open.size() > s.deepest) s.deepest = s.open.size();
  bool ok;
  if (s.entitiesBytewise) {
    ok = true;
    for (size_t i = 0; ok && i < text.size(); ++i)
      ok = XML_Parse(entity, text.data() + i, 1, 0) == XML_STATUS_OK;
    // The empty final call ends the entity, and is made only if every byte was accepted. An empty
    // text skips the loop and gets just this call.
    ok = ok && XML_Parse(entity, nullptr, 0, 1) == XML_STATUS_OK;
  } else {
    ok = XML_Parse(entity, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_OK;
  }
  // The error must be read before the parser is freed. A nested entity has already added its line
  // by now, hence innermost first.
  if (!ok) s.entityErrors.push_back(sys + ": " + errorAt(entity));
  s.open.pop_back();
  XML_ParserFree(entity);
  return ok ? 1 : s.resultOnFailure;
}

}  // namespace

std::string errorAt(XML_Parser p) {
  return std::to_string(static_cast<int>(XML_GetErrorCode(p))) + " at " +
         std::to_string(XML_GetCurrentLineNumber(p)) + ":" +
         std::to_string(XML_GetCurrentColumnNumber(p));
}

// files wins over generate, which is asked only when it is set.
bool EntityServer::textOf(const std::string &systemId, std::string *text) const {
  auto f = files.find(systemId);
  if (f != files.end()) {
    *text = f->second;
    return true;
  }
  return generate && generate(systemId, text);
}

void EntityServer::add(std::string line) {
  lastWasText = false;
  if (record) events.push_back(std::move(line));
}

// Parsers may deliver one run of text in pieces, so adjacent pieces become one event: "t1" then
// "t20" rewrites the last line as text "t1t20". textRun keeps the raw text because the stored line
// is already quoted.
void EntityServer::addText(std::string_view piece) {
  if (!record) return;
  if (lastWasText) {
    textRun += piece;
    events.back() = "text " + quoted(textRun);
    return;
  }
  textRun = std::string(piece);
  events.push_back("text " + quoted(textRun));
  lastWasText = true;
}

void EntityServer::install(XML_Parser p) {
  XML_SetUserData(p, this);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetEntityDeclHandler(p, onEntityDecl);
  XML_SetExternalEntityRefHandler(p, onExternalEntity);
  XML_SetParamEntityParsing(p, peParsing);
}

// cuts are ascending offsets within doc: 5 bytes with cuts {2} are fed as bytes 0-1, then 2-4 as
// the final piece. Results of the previous call are cleared, settings and files stay.
ParseResult EntityServer::parse(std::string_view doc, const std::vector<size_t> &cuts) {
  events.clear();
  entityErrors.clear();
  deepest = 0;
  lastWasText = false;
  ParseResult r;
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) return r;
  install(p);
  XML_SetBase(p, "doc.xml");
  // Runs after install(), so it can replace handlers or settings made there.
  if (setup) setup(p);
  open.assign(1, p);
  deepest = 1;
  r.ok = true;
  std::vector<size_t> at = cuts;
  at.push_back(doc.size());
  size_t from = 0;
  for (size_t i = 0; i < at.size(); ++i) {
    std::string piece(doc.substr(from, at[i] - from));
    from = at[i];
    if (XML_Parse(p, piece.data(), static_cast<int>(piece.size()), i + 1 == at.size()) !=
        XML_STATUS_OK) {
      r.ok = false;
      r.error = XML_GetErrorCode(p);
      r.line = XML_GetCurrentLineNumber(p);
      r.column = XML_GetCurrentColumnNumber(p);
      r.byteIndex = XML_GetCurrentByteIndex(p);
      break;
    }
  }
  open.clear();
  XML_ParserFree(p);
  // Copied after a failure too, so the events before the error are kept.
  r.events = events;
  return r;
}

}  // namespace virel_test
