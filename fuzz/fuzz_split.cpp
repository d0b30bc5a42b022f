// Fuzz target: parses the input at the scalar reference level and at the
// widest scan level the processor has (whose grammar takes the fast paths
// that the scalar level leaves alone), each whole and again in pieces chosen
// from the input itself, with and without namespace processing, and
// requires the same events, positions and error from all four. Any crash,
// leak or undefined behaviour is a failure too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "event_recorder.h"
#include "widest_level.h"

using virel::ScanLevel;
using virel_test::ParseResult;
using virel_test::RecordOptions;

namespace {

// The parse of the document in the given pieces (one piece: whole) with
// the level forced.
ParseResult parseAt(ScanLevel level, const std::vector<std::string_view> &pieces,
                    const RecordOptions &o) {
  fuzz_levels::force(level);
  return virel_test::parsePieces(pieces, o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  // The first byte picks the options and the piece size, the second an
  // encoding forced at creation; the rest is the document.
  uint8_t knobs = data[0];
  static const char *const kEncodings[] = {nullptr,    nullptr,  nullptr,      "UTF-16LE",
                                           "UTF-16BE", "UTF-16", "ISO-8859-1", "US-ASCII"};
  const char *encoding = kEncodings[data[1] & 7];
  std::string_view doc(reinterpret_cast<const char *>(data + 2), size - 2);
  RecordOptions o;
  o.namespaces = knobs & 1;
  o.positions = true;
  o.joinText = false;
  o.defaultHandler = knobs & 2;
  o.encoding = encoding;
  size_t piece = 1 + (knobs >> 2);
  std::vector<std::string_view> pieces;
  for (size_t i = 0; i < doc.size(); i += piece) pieces.push_back(doc.substr(i, piece));

  static const fuzz_levels::Level kWidest = fuzz_levels::widestLevel();
  ParseResult reference = parseAt(ScanLevel::Scalar, {doc}, o);
  struct Run {
    const char *level;
    bool split;
    ParseResult result;
  };
  const Run runs[] = {
      {"scalar", true, parseAt(ScanLevel::Scalar, pieces, o)},
      {kWidest.name, false, parseAt(kWidest.level, {doc}, o)},
      {kWidest.name, true, parseAt(kWidest.level, pieces, o)},
  };
  for (const Run &run : runs) {
    if (run.result == reference) continue;
    std::string feeding = run.split ? "in pieces of " + std::to_string(piece) + " bytes" : "whole";
    fprintf(stderr, "scalar, whole:\n%s\n%s, %s:\n%s\n", reference.dump().c_str(), run.level,
            feeding.c_str(), run.result.dump().c_str());
    abort();
  }
  return 0;
}
