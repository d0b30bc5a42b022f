// Fuzz target for external entities and DTDs: the input holds a byte of
// options, a document and the texts of the entities it reaches, in the
// format of entity_input.h (numbered or named entities, repeated templates
// for DTDs of hundreds of declarations, the nesting depth substituted for
// chains of external parameter entities tens of levels deep). Each text is
// parsed at the scalar reference level and at the widest scan level the
// processor has (whose grammar takes the fast paths, in entity text and
// DTD defaults too), each whole and again in pieces; the events, errors and
// positions of all four must agree, and nothing may crash, leak or read out
// of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "entity_input.h"
#include "virel.h"
#include "widest_level.h"

namespace {

// Deeper chains of external entities are refused by the handler.
constexpr int kMaxDepth = 48;

struct Run {
  const fuzz_input::Input *input;
  size_t piece;  // 0: whole
  std::string log;
  int depth = 0;
};

void record(XML_Parser p, Run *run, const char *what, const char *a, size_t n) {
  run->log += what;
  run->log.append(a, n);
  run->log += '@';
  run->log += std::to_string(XML_GetCurrentLineNumber(p));
  run->log += ':';
  run->log += std::to_string(XML_GetCurrentColumnNumber(p));
  run->log += '\n';
}

Run *runOf(XML_Parser p) {
  return static_cast<Run *>(XML_GetUserData(p));
}

void onStart(void *u, const XML_Char *name, const XML_Char **atts) {
  XML_Parser p = static_cast<XML_Parser>(u);
  std::string s = name;
  for (; *atts; atts += 2) s += std::string(" ") + atts[0] + "=" + atts[1];
  record(p, runOf(p), "S ", s.data(), s.size());
}

void onEnd(void *u, const XML_Char *name) {
  XML_Parser p = static_cast<XML_Parser>(u);
  record(p, runOf(p), "E ", name, std::char_traits<char>::length(name));
}

void onText(void *u, const XML_Char *s, int len) {
  XML_Parser p = static_cast<XML_Parser>(u);
  runOf(p)->log.append("T ").append(s, static_cast<size_t>(len)).append("\n");
}

void onEntity(void *u, const XML_Char *name, int isParam, const XML_Char *value, int len,
              const XML_Char *, const XML_Char *sys, const XML_Char *, const XML_Char *) {
  XML_Parser p = static_cast<XML_Parser>(u);
  std::string s = std::string(isParam ? "%" : "") + name + "=" +
                  (value ? std::string(value, static_cast<size_t>(len)) : std::string("->") + sys);
  record(p, runOf(p), "D ", s.data(), s.size());
}

bool feed(XML_Parser p, std::string_view text, size_t piece) {
  if (piece == 0) return XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) != 0;
  for (size_t at = 0; at < text.size(); at += piece) {
    size_t n = text.size() - at < piece ? text.size() - at : piece;
    // A copy of exactly the piece, so that a pointer kept into it shows.
    std::string copy(text.substr(at, n));
    if (!XML_Parse(p, copy.data(), static_cast<int>(n), 0)) return false;
  }
  return XML_Parse(p, "", 0, 1) != 0;
}

int onExternal(XML_Parser p, const XML_Char *context, const XML_Char *, const XML_Char *sys,
               const XML_Char *) {
  Run *run = runOf(p);
  const fuzz_input::Entity *entity = fuzz_input::resolve(*run->input, sys);
  if (!entity || run->depth >= kMaxDepth) return 0;
  XML_Parser e = XML_ExternalEntityParserCreate(p, context, nullptr);
  if (!e) return 0;
  ++run->depth;
  std::string text = fuzz_input::atDepth(*entity, run->depth);
  bool ok = feed(e, text, run->piece);
  --run->depth;
  if (!ok) {
    run->log += "entity error " + std::to_string(XML_GetErrorCode(e)) + "@" +
                std::to_string(XML_GetCurrentLineNumber(e)) + ":" +
                std::to_string(XML_GetCurrentColumnNumber(e)) + "\n";
  }
  XML_ParserFree(e);
  return ok ? 1 : 0;
}

std::string parse(const fuzz_input::Input &input, uint8_t knobs, size_t piece,
                  virel::ScanLevel level) {
  fuzz_levels::force(level);
  Run run;
  run.input = &input;
  run.piece = piece;
  XML_Parser p = (knobs & 1) ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  if (!p) return "no parser";
  XML_SetUserData(p, &run);
  XML_UseParserAsHandlerArg(p);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  XML_SetEntityDeclHandler(p, onEntity);
  XML_SetExternalEntityRefHandler(p, onExternal);
  XML_SetParamEntityParsing(p, (knobs & 2) ? XML_PARAM_ENTITY_PARSING_ALWAYS
                                           : XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
  bool ok = feed(p, input.document, piece);
  run.log += ok ? "ok" : "error " + std::to_string(XML_GetErrorCode(p));
  run.log += "@" + std::to_string(XML_GetCurrentLineNumber(p)) + ":" +
             std::to_string(XML_GetCurrentColumnNumber(p)) + "\n";
  XML_ParserFree(p);
  return run.log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  uint8_t knobs = data[0];
  fuzz_input::Input input =
      fuzz_input::split(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
  // The text of character data may come in other pieces when split, so the
  // logs are compared with text joined: drop the piece boundaries.
  auto joined = [](std::string log) {
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
      size_t nl = log.find('\n', at);
      if (nl == std::string::npos) nl = log.size();
      std::string line = log.substr(at, nl - at);
      if (line.rfind("T ", 0) == 0 && out.size() >= 2 &&
          out.compare(out.rfind('\n', out.size() - 2) + 1, 2, "T ") == 0) {
        out.pop_back();
        out += line.substr(2) + "\n";
      } else {
        out += line + "\n";
      }
      at = nl + 1;
    }
    return out;
  };
  // Large inputs are cut into at most about 64 Ki pieces, so that one run
  // stays quick.
  size_t total = input.document.size();
  for (const fuzz_input::Entity &e : input.entities) total += e.text.size();
  size_t piece = 1 + (knobs >> 2);
  if (total / piece > 65536) piece = total / 65536 + 1;
  using fuzz_levels::kScalar;
  static const fuzz_levels::Level kWidest = fuzz_levels::widestLevel();
  std::string reference = joined(parse(input, knobs, 0, kScalar.level));
  struct Trial {
    fuzz_levels::Level level;
    size_t piece;  // 0: whole
  };
  const Trial trials[] = {{kScalar, piece}, {kWidest, 0}, {kWidest, piece}};
  for (const Trial &r : trials) {
    std::string log = joined(parse(input, knobs, r.piece, r.level.level));
    if (log == reference) continue;
    std::string feeding = r.piece ? "in pieces of " + std::to_string(r.piece) + " bytes" : "whole";
    fprintf(stderr, "scalar, whole:\n%s\n%s, %s:\n%s\n", reference.c_str(), r.level.name,
            feeding.c_str(), log.c_str());
    abort();
  }
  return 0;
}
