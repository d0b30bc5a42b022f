// Fuzz target for callers that use the interface from inside handlers: at
// each handler call the input's program picks an action on the parser that
// is running, such as a parse call on that same parser (which must be
// refused and fail the running parse), XML_GetBuffer, XML_SetBase,
// XML_DefaultCurrent, creating, feeding and freeing an entity parser,
// stopping the running parser or the document's (resumed at once when the
// stop is resumable), changing handlers or options, or asking for positions
// and the parsing status. The handler then reads every string it was
// handed, so a string freed by the action shows. Nothing may crash, leak or
// read out of bounds.
//
// The input: a byte of options, eight bytes of program, then a document and
// its entities in the format of entity_input.h.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "entity_input.h"
#include "virel.h"

namespace {

constexpr int kMaxDepth = 16;
constexpr size_t kProgramSize = 8;

struct Run {
  const fuzz_input::Input *input;
  uint8_t program[kProgramSize];
  size_t calls = 0;
  size_t piece = 0;                 // 0: whole
  std::vector<XML_Parser> parsers;  // the running one last
  std::string base;                 // kept alive for XML_SetBase
  size_t touched = 0;               // bytes read back from handler strings
  std::set<XML_Parser> refused;     // parsers that refused a re-entrant call
};

Run &runOf(void *userData) {
  return *static_cast<Run *>(userData);
}

void fail(const char *what) {
  fprintf(stderr, "fuzz_api: %s\n", what);
  abort();
}

// Reads a handler's string to its end.
void touch(Run &run, const XML_Char *s) {
  if (s) run.touched += strlen(s);
}
void touch(Run &run, const XML_Char *s, int len) {
  if (!s || len <= 0) return;
  unsigned sum = 0;
  for (int i = 0; i < len; ++i) sum += static_cast<unsigned char>(s[i]);
  run.touched += sum & 1;
}

// One parse call, resumed for as long as a handler stops it resumably. A
// parse call during which the parser refused a re-entrant call must fail.
bool parseCall(Run &run, XML_Parser p, const char *s, int len, int isFinal) {
  enum XML_Status st = XML_Parse(p, s, len, isFinal);
  for (size_t k = 0; st == XML_STATUS_SUSPENDED && k < (size_t{1} << 20); ++k)
    st = XML_ResumeParser(p);
  if (st == XML_STATUS_OK && run.refused.count(p))
    fail("a refused re-entrant call did not fail the parse");
  return st == XML_STATUS_OK;
}

bool feed(Run &run, XML_Parser p, std::string_view text, size_t piece) {
  if (piece == 0) return parseCall(run, p, text.data(), static_cast<int>(text.size()), 1);
  for (size_t at = 0; at < text.size(); at += piece) {
    size_t n = text.size() - at < piece ? text.size() - at : piece;
    std::string copy(text.substr(at, n));
    if (!parseCall(run, p, copy.data(), static_cast<int>(n), 0)) return false;
  }
  return parseCall(run, p, "", 0, 1);
}

void onText(void *ud, const XML_Char *s, int len);
void onDefault(void *ud, const XML_Char *s, int len);

// The action of this handler call, on the parser that is running.
void act(Run &run) {
  XML_Parser p = run.parsers.back();
  uint8_t action = run.program[run.calls++ % kProgramSize];
  unsigned arg = action >> 4;
  switch (action & 15) {
    case 4: {
      // A parse call on the running parser is refused.
      static const char kMore[] = "<more/>";
      if (XML_Parse(p, kMore, static_cast<int>(arg % sizeof kMore), arg & 1) != XML_STATUS_ERROR)
        fail("a re-entrant XML_Parse was accepted");
      run.refused.insert(p);
      break;
    }
    case 5: {
      void *buf = XML_GetBuffer(p, static_cast<int>(16u << arg));
      if (buf) fail("a re-entrant XML_GetBuffer lent a buffer");
      run.refused.insert(p);
      break;
    }
    case 6:
      if (XML_ParseBuffer(p, 0, arg & 1) != XML_STATUS_ERROR)
        fail("a re-entrant XML_ParseBuffer was accepted");
      run.refused.insert(p);
      break;
    case 7:
      // The strings handed to this handler must outlive the old base.
      run.base = "base" + std::to_string(arg) + "/x.ent";
      XML_SetBase(p, (arg & 1) ? run.base.c_str() : nullptr);
      touch(run, XML_GetBase(p));
      break;
    case 8:
      XML_DefaultCurrent(p);
      break;
    case 9: {
      // An entity parser for an external subset, fed and freed at once.
      XML_Parser e = XML_ExternalEntityParserCreate(p, nullptr, nullptr);
      if (e) {
        static const char kSubset[] =
            "<!ENTITY % q 'x'><!ENTITY z '&#65;'><!ATTLIST d a CDATA 'v'>";
        run.parsers.push_back(e);
        parseCall(run, e, kSubset, static_cast<int>(sizeof kSubset - 1), 1);
        run.parsers.pop_back();
        run.refused.erase(e);
        XML_ParserFree(e);
      }
      break;
    }
    case 10:
      XML_GetCurrentLineNumber(p);
      XML_GetCurrentColumnNumber(p);
      XML_GetCurrentByteIndex(p);
      XML_GetCurrentByteCount(p);
      XML_GetSpecifiedAttributeCount(p);
      XML_GetIdAttributeIndex(p);
      XML_GetErrorCode(p);
      {
        XML_ParsingStatus status;
        XML_GetParsingStatus(p, &status);
        if (status.parsing != XML_PARSING && status.parsing != XML_SUSPENDED &&
            status.parsing != XML_FINISHED)
          fail("a handler ran on a parser that is not parsing");
      }
      break;
    case 11:
      XML_SetCharacterDataHandler(p, (arg & 1) ? onText : nullptr);
      break;
    case 12:
      XML_SetDefaultHandler(p, (arg & 1) ? onDefault : nullptr);
      break;
    case 13:
      XML_SetParamEntityParsing(p, static_cast<enum XML_ParamEntityParsing>(arg % 3));
      break;
    case 14:
      XML_SetAmplificationLimits(p, 1.0 + arg, 1024u << arg);
      break;
    case 15:
      // The running parser, or the document's from an entity's handler.
      XML_StopParser((arg & 2) ? run.parsers.front() : p, (arg & 1) ? XML_TRUE : XML_FALSE);
      break;
    default:
      break;
  }
}

void onStart(void *ud, const XML_Char *name, const XML_Char **atts) {
  Run &run = runOf(ud);
  act(run);
  touch(run, name);
  for (; *atts; ++atts) touch(run, *atts);
}

void onEnd(void *ud, const XML_Char *name) {
  Run &run = runOf(ud);
  act(run);
  touch(run, name);
}

void onText(void *ud, const XML_Char *s, int len) {
  Run &run = runOf(ud);
  act(run);
  touch(run, s, len);
}

void onDefault(void *ud, const XML_Char *s, int len) {
  Run &run = runOf(ud);
  act(run);
  touch(run, s, len);
}

void onPI(void *ud, const XML_Char *target, const XML_Char *data) {
  Run &run = runOf(ud);
  act(run);
  touch(run, target);
  touch(run, data);
}

void onComment(void *ud, const XML_Char *data) {
  Run &run = runOf(ud);
  act(run);
  touch(run, data);
}

void onCdataStart(void *ud) {
  act(runOf(ud));
}

void onCdataEnd(void *ud) {
  act(runOf(ud));
}

void onDoctypeStart(void *ud, const XML_Char *name, const XML_Char *sys, const XML_Char *pub, int) {
  Run &run = runOf(ud);
  act(run);
  touch(run, name);
  touch(run, sys);
  touch(run, pub);
}

void onDoctypeEnd(void *ud) {
  act(runOf(ud));
}

void onEntityDecl(void *ud, const XML_Char *name, int, const XML_Char *value, int len,
                  const XML_Char *base, const XML_Char *sys, const XML_Char *pub,
                  const XML_Char *notation) {
  Run &run = runOf(ud);
  act(run);
  touch(run, name);
  touch(run, value, len);
  touch(run, base);
  touch(run, sys);
  touch(run, pub);
  touch(run, notation);
}

void onNotationDecl(void *ud, const XML_Char *name, const XML_Char *base, const XML_Char *sys,
                    const XML_Char *pub) {
  Run &run = runOf(ud);
  act(run);
  touch(run, name);
  touch(run, base);
  touch(run, sys);
  touch(run, pub);
}

void onNsStart(void *ud, const XML_Char *prefix, const XML_Char *uri) {
  Run &run = runOf(ud);
  act(run);
  touch(run, prefix);
  touch(run, uri);
}

void onNsEnd(void *ud, const XML_Char *prefix) {
  Run &run = runOf(ud);
  act(run);
  touch(run, prefix);
}

int onNotStandalone(void *ud) {
  act(runOf(ud));
  return 1;
}

int onExternal(XML_Parser p, const XML_Char *context, const XML_Char *base, const XML_Char *sys,
               const XML_Char *pub) {
  Run &run = runOf(XML_GetUserData(p));
  act(run);
  touch(run, context);
  touch(run, base);
  touch(run, sys);
  touch(run, pub);
  const fuzz_input::Entity *entity = fuzz_input::resolve(*run.input, sys);
  if (!entity || static_cast<int>(run.parsers.size()) > kMaxDepth) return 0;
  XML_Parser e = XML_ExternalEntityParserCreate(p, context, nullptr);
  if (!e) return 0;
  run.parsers.push_back(e);
  bool ok =
      feed(run, e, fuzz_input::atDepth(*entity, static_cast<int>(run.parsers.size())), run.piece);
  run.parsers.pop_back();
  run.refused.erase(e);
  XML_ParserFree(e);
  return ok ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 + kProgramSize) return 0;
  uint8_t knobs = data[0];
  fuzz_input::Input input = fuzz_input::split(std::string_view(
      reinterpret_cast<const char *>(data + 1 + kProgramSize), size - 1 - kProgramSize));
  Run run;
  run.input = &input;
  memcpy(run.program, data + 1, kProgramSize);
  run.piece = (knobs & 4) ? 1 + (knobs >> 3) : 0;
  XML_Parser p = (knobs & 1) ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  if (!p) return 0;
  XML_SetUserData(p, &run);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetProcessingInstructionHandler(p, onPI);
  XML_SetCommentHandler(p, onComment);
  XML_SetCdataSectionHandler(p, onCdataStart, onCdataEnd);
  XML_SetDoctypeDeclHandler(p, onDoctypeStart, onDoctypeEnd);
  XML_SetEntityDeclHandler(p, onEntityDecl);
  XML_SetNotationDeclHandler(p, onNotationDecl);
  XML_SetNamespaceDeclHandler(p, onNsStart, onNsEnd);
  XML_SetNotStandaloneHandler(p, onNotStandalone);
  XML_SetExternalEntityRefHandler(p, onExternal);
  if (knobs & 2) XML_SetDefaultHandler(p, onDefault);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS);
  XML_SetBase(p, "doc/main.xml");
  run.parsers.push_back(p);
  feed(run, p, input.document, run.piece);
  run.parsers.pop_back();
  XML_ParserFree(p);
  return 0;
}
