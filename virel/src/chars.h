// Character classes of XML 1.0 (Fifth Edition) and UTF-8 decoding.
#ifndef VIREL_CHARS_H
#define VIREL_CHARS_H

#include <cstddef>
#include <cstdint>

namespace virel {

// XML 1.0 §2.2 [2] Char: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] |
// [#x10000-#x10FFFF].
inline bool isXmlChar(uint32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c <= 0xD7FF) return true;
  if (c < 0xE000) return false;
  if (c <= 0xFFFD) return true;
  return c >= 0x10000 && c <= 0x10FFFF;
}

// XML 1.0 §2.3 [3] S.
inline bool isSpace(unsigned char c) {
  return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

// XML 1.0 §2.3 [4] NameStartChar.
inline bool isNameStartChar(uint32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
         (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

// XML 1.0 §2.3 [4a] NameChar.
inline bool isNameChar(uint32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
  return c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040) ||
         isNameStartChar(c);
}

// Name characters of the ASCII range, for the fast path of name scanning.
struct AsciiNameTable {
  bool nameChar[128];
  constexpr AsciiNameTable() : nameChar() {
    for (int c = 0; c < 128; ++c)
      nameChar[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == ':' || c == '-' || c == '.';
  }
};
inline constexpr AsciiNameTable kAsciiNames{};

enum class Utf8Status { Ok, Incomplete, Invalid };

// Decodes one UTF-8 sequence at p (p < end, *p >= 0x80 or not). Rejects
// overlong forms, surrogates and values above U+10FFFF. Incomplete means the
// bytes so far are a valid prefix but the input ends before the sequence does.
inline Utf8Status decodeUtf8(const char *p, const char *end, uint32_t *cp, int *len) {
  const unsigned char *s = reinterpret_cast<const unsigned char *>(p);
  size_t avail = static_cast<size_t>(end - p);
  unsigned char b0 = s[0];
  if (b0 < 0x80) {
    *cp = b0;
    *len = 1;
    return Utf8Status::Ok;
  }
  int n;
  uint32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    c = b0 & 0x0F;
    if (b0 == 0xE0)
      lo = 0xA0;  // overlong
    else if (b0 == 0xED)
      hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    c = b0 & 0x07;
    if (b0 == 0xF0)
      lo = 0x90;  // overlong
    else if (b0 == 0xF4)
      hi = 0x8F;  // above U+10FFFF
  } else {
    return Utf8Status::Invalid;
  }
  for (int i = 1; i < n; ++i) {
    if (static_cast<size_t>(i) >= avail) return Utf8Status::Incomplete;
    unsigned char b = s[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return Utf8Status::Invalid;
    c = (c << 6) | (b & 0x3F);
  }
  *cp = c;
  *len = n;
  return Utf8Status::Ok;
}

// Writes the UTF-8 form of c (a valid scalar value) to out; returns its length.
inline int encodeUtf8(uint32_t c, char *out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace virel

#endif
