// Fuzz target: parses the input whole and again in pieces chosen from the
// input itself, with and without namespace processing, and requires the
// same events, positions and error. Any crash, leak or undefined behaviour
// is a failure too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "event_recorder.h"

using virel_test::ParseResult;
using virel_test::RecordOptions;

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
  ParseResult whole = virel_test::parseAll(doc, o);
  std::vector<std::string_view> pieces;
  for (size_t i = 0; i < doc.size(); i += piece) pieces.push_back(doc.substr(i, piece));
  ParseResult split = virel_test::parsePieces(pieces, o);
  if (!(whole == split)) {
    std::string msg = "whole:\n" + whole.dump() + "\nsplit:\n" + split.dump();
    fprintf(stderr, "%s\n", msg.c_str());
    abort();
  }
  return 0;
}
