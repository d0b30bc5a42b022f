// The short paths of the content loop (content.cpp): a run of character
// data followed inline for its first blocks, and the references of the
// commonest kinds read without the general step's checks. Each either
// gives the answer the general step would give, or declines and leaves
// the token to it (x86-64 only, where SSE2 is the baseline).
#ifndef VIREL_CONTENT_FAST_H
#define VIREL_CONTENT_FAST_H

#if defined(__x86_64__)

#include <cstdint>
#include <cstring>

#include "chars.h"
#include "scan_sse2.h"

namespace virel {

// Blocks of 16 bytes that a run is followed for inline before the general
// step (and the widest scanner) takes over: most runs between references
// and tags are shorter.
constexpr int kInlineTextBlocks = 4;

// The end of the plain run of character data at p, when it is '<' or '&'
// and found within the first blocks with every character before it
// validated (XML 1.0 §2.2 [2], as findCharDataStop does). Otherwise
// nullptr, and *from is where the general step goes on: the bytes before
// it are characters that end no piece.
inline const char *inlineRunEnd(const char *p, const char *end, const char **from) {
  using namespace sse2;
  const char *const begin = p;
  __m128i prev = _mm_setzero_si128();
  unsigned prevHigh = 0, prevUncommon = 0;
  for (int i = 0; i < kInlineTextBlocks && end - p >= 16; ++i, p += 16) {
    __m128i v = load(p);
    unsigned high = stopMask(v);
    unsigned stops = asciiStops<true>(v, high);
    // Only a block with a byte of 0x80 or more, or one after a block that
    // ends with such bytes, can hold a fault.
    unsigned uncommon = 0;
    if (high | (prevHigh >> 13)) {
      uncommon = stopMask(uncommonBytes(v));
      unsigned faults = stopMask((uncommon | (prevUncommon >> 13)) ? charFaults(v, prev)
                                                                   : commonCharFaults(v, prev));
      unsigned upToStop = stops ? stops ^ (stops - 1) : 0xFFFFu;
      if (faults & upToStop) {
        *from = openSequenceStart(begin, p);
        return nullptr;
      }
    }
    if (stops) {
      const char *q = p + __builtin_ctz(stops);
      if (*q == '<' || *q == '&') return q;
      *from = q;  // CR, '>' or a control: the general step judges it
      return nullptr;
    }
    prev = v;
    prevHigh = high;
    prevUncommon = uncommon;
  }
  *from = openSequenceStart(begin, p);
  return nullptr;
}

// Four bytes as one little-endian word, to compare names in one step.
constexpr uint32_t word(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(d)) << 24;
}

inline uint32_t loadWord(const char *p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

// The longest reference read here, "&#x10FFFF;" or "&#1114111;", and the
// byte after it, which the digit loops may look at.
constexpr std::ptrdiff_t kShortReferenceBytes = 11;

// The value of the digits of a character reference at q (XML 1.0 §4.1
// [66]) up to its ';', or UINT32_MAX when they are none, too many for a
// character (leading zeros go the general way), or not followed by ';'.
// At least 8 bytes must be readable at q.
inline uint32_t charRefValue(const char *q, const char **after) {
  uint32_t v = 0;
  const char *digits;
  if (*q == 'x') {
    digits = ++q;
    for (; q < digits + 6; ++q) {
      unsigned c = static_cast<unsigned char>(*q);
      unsigned d = c - '0';
      if (d > 9) {
        d = (c | 0x20) - 'a';  // 'A'-'F' and 'a'-'f' differ in bit 5 only
        if (d > 5) break;
        d += 10;
      }
      v = v * 16 + d;
    }
  } else {
    digits = q;
    for (; q < digits + 7; ++q) {
      unsigned d = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
      if (d > 9) break;
      v = v * 10 + d;
    }
  }
  if (q == digits || *q != ';') return UINT32_MAX;
  *after = q + 1;
  return v;
}

// The character that the reference at p ('&') stands for, when it is a
// predefined entity (XML 1.0 §4.6) or a character reference to a Char,
// written in full before end: its UTF-8 form in out (NUL-terminated), its
// length returned, *after past the ';'. 0 for anything else.
inline int shortReference(const char *p, const char *end, char out[5], const char **after) {
  if (end - p < kShortReferenceBytes) return 0;
  uint32_t w = loadWord(p + 1);
  char c;
  switch (p[1]) {
    case '#': {
      uint32_t v = charRefValue(p + 2, after);
      if (!isXmlChar(v)) return 0;  // also UINT32_MAX
      int n = encodeUtf8(v, out);
      out[n] = '\0';
      return n;
    }
    case 'l':
    case 'g':
      if ((w & 0xFFFFFFu) != (word(p[1], 't', ';', 0) & 0xFFFFFFu)) return 0;
      c = p[1] == 'l' ? '<' : '>';
      *after = p + 4;
      break;
    case 'a':
      if (w == word('a', 'm', 'p', ';')) {
        c = '&';
        *after = p + 5;
      } else if (w == word('a', 'p', 'o', 's') && p[5] == ';') {
        c = '\'';
        *after = p + 6;
      } else {
        return 0;
      }
      break;
    case 'q':
      if (w != word('q', 'u', 'o', 't') || p[5] != ';') return 0;
      c = '"';
      *after = p + 6;
      break;
    default:
      return 0;
  }
  out[0] = c;
  out[1] = '\0';
  return 1;
}

}  // namespace virel

#endif
#endif
