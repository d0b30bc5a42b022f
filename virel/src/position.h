// Lines and columns, computed only when asked. The tracker remembers the
// line and column at one offset of the input; asking for a later offset
// counts the bytes in between, so a run of forward queries costs one pass.
#ifndef VIREL_POSITION_H
#define VIREL_POSITION_H

#include <cstdint>

#include "scan.h"

namespace virel {

struct LinePos {
  uint64_t offset = 0;  // absolute offset in the parsed text
  uint64_t line = 1;    // line of the character at offset
  uint64_t column = 0;  // characters from the start of that line to offset
  bool prevWasCR = false;

  // Moves forward over [p, to), where p holds the byte at offset.
  void advance(const char *p, const char *to) {
    if (to <= p) return;
    const Scanners &s = scanners();
    const char *lineStart;
    uint64_t n = s.countLines(p, to, prevWasCR, &lineStart);
    if (n) {
      line += n;
      column = s.countChars(lineStart, to);
    } else {
      // An LF right after a CR that ended the previous stretch is part of
      // that line end and not a character of the new line.
      const char *q = p;
      if (prevWasCR && *q == '\n') ++q;
      column += s.countChars(q, to);
    }
    prevWasCR = to[-1] == '\r';
    offset += static_cast<uint64_t>(to - p);
  }
};

}  // namespace virel

#endif
