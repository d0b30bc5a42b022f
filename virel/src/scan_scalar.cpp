// The scalar reference scanners: one byte per step, written for clarity.
// Every wider implementation must agree with these on every input.
#include "chars.h"
#include "scan.h"

namespace virel {
namespace {

// Takes an unsigned char because where plain char is signed, a byte of 0x80 or more would be
// negative and fail the c >= 0x80 test.
inline bool isTextStop(unsigned char c) {
  return c == '<' || c == '&' || c == '>' || c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n');
}

const char *scalarFindTextStop(const char *p, const char *end) {
  while (p < end && !isTextStop(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char *scalarFindAttrStop(const char *p, const char *end, char quote) {
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(quote) || c == '<' || c == '&' || c < 0x20 || c >= 0x80)
      break;
  }
  return p;
}

const char *scalarFindDelimStop(const char *p, const char *end, char delim) {
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(delim) || c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n'))
      break;
  }
  return p;
}

const char *scalarFindAny3(const char *p, const char *end, char a, char b, char c) {
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

// Lowers end itself and tests end > p before reading end[-1], so an empty range returns p without
// a read.
const char *scalarAfterLast(const char *p, const char *end, char c) {
  while (end > p && end[-1] != c) --end;
  return end;
}

uint64_t scalarCountLines(const char *p, const char *end, bool prevWasCR, const char **lineStart) {
  uint64_t n = 0;
  const char *start = p;
  bool cr = prevWasCR;
  for (const char *q = p; q < end; ++q) {
    if (*q == '\r') {
      ++n;
      start = q + 1;
      cr = true;
    } else {
      if (*q == '\n') {
        // In "a\r\nb\n" the CR counts 1, the LF after it adds nothing, and the last LF makes 2.
        if (!cr) ++n;
        // Moves even for an LF that was not counted, so the line starts after the whole CR LF
        // pair.
        start = q + 1;
      }
      cr = false;
    }
  }
  *lineStart = start;
  return n;
}

// Nothing is validated here: C3 A9 counts as one because only A9 masks to 0x80.
uint64_t scalarCountChars(const char *p, const char *end) {
  uint64_t n = 0;
  for (; p < end; ++p)
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
  return n;
}

// The character-data scan: ASCII stops as findTextStop's (less '<', '&'
// and '>' when markup is false), then every other character decoded and
// checked against the Char production.
template <bool markup>
const char *scalarFindValidStop(const char *p, const char *end) {
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c < 0x20 ? c != '\t' && c != '\n' : markup && (c == '<' || c == '&' || c == '>'))
        return p;
      ++p;
      continue;
    }
    uint32_t cp;
    int len;
    // The status is tested first, so cp is used only after a successful decode. On failure p still
    // points at the character's first byte.
    if (decodeUtf8(p, end, &cp, &len) != Utf8Status::Ok || !isXmlChar(cp)) return p;
    p += len;
  }
  return p;
}

}  // namespace

// The order must match the fields of Scanners: findCharDataStop and findCharStop have the same
// type, so swapping them would still compile.
const Scanners kScalarScanners = {
    "scalar",
    scalarFindTextStop,
    scalarFindAttrStop,
    scalarFindDelimStop,
    scalarFindAny3,
    scalarCountLines,
    scalarCountChars,
    scalarFindValidStop<true>,
    scalarFindValidStop<false>,
    scalarAfterLast,
};

}  // namespace virel
