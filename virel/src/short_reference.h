// The short references: the predefined entities (XML 1.0 §4.6) and the
// character references to a Char (§4.1 [66], §2.2 [2]) of at most seven
// decimal or six hexadecimal digits, which the fast paths of character data
// and attribute values write as their characters where they stand. Anything
// else is declined and left to the general steps.
//
// decodeShortReference() reads one from at most two 8-byte loads. In text
// with many references, which kind each is, how many digits it has and how
// many bytes its character takes in UTF-8 follow the data, and a branch on
// them is guessed wrong about as often as right. It takes one such branch
// only: a predefined entity or a character reference. An entity is then
// read in one look-up and compare; a character reference, whose reading
// costs several times as much and would otherwise take two or three such
// branches, without another branch on its digits or its form, but for one
// on whether it is declined, which is rare. (Taking the entities along the
// same path was measured too: it cost more in instructions than the branch
// costs in guesses.)
// readShortReferenceScalar() reads the same references byte by byte, as the
// reference the tests hold the other to.
//
// The words below hold bytes in memory order, the first lowest (x86-64
// only, where SSE2 is the baseline).
#ifndef VIREL_SHORT_REFERENCE_H
#define VIREL_SHORT_REFERENCE_H

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chars.h"

namespace virel {

// The bytes from a reference's '&' that its readers may look at: the
// longest reference read here, "&#x10FFFF;" or "&#1114111;", and the byte
// after it, which the scalar digit loops may look at.
constexpr std::ptrdiff_t kShortReferenceBytes = 11;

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

inline uint64_t loadWord64(const char *p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Writes the bytes of a character's word and a NUL after them: one 4-byte
// store, so that a 4-byte load of out soon after takes its bytes from the
// store. Byte stores would make that load wait until they reach the cache.
inline void putCharWord(char out[5], uint32_t bytes) {
  std::memcpy(out, &bytes, 4);
  out[4] = '\0';
}

// ---- The scalar reading --------------------------------------------------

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

// The UTF-8 form of the character c, its first byte lowest, as the bytes of
// a little-endian word, and its length in *n.
inline uint32_t utf8Word(uint32_t c, int *n) {
  if (c < 0x80) {
    *n = 1;
    return c;
  }
  if (c < 0x800) {
    *n = 2;
    return (0xC0 | (c >> 6)) | (0x80 | (c & 0x3F)) << 8;
  }
  if (c < 0x10000) {
    *n = 3;
    return (0xE0 | (c >> 12)) | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
  }
  *n = 4;
  return (0xF0 | (c >> 18)) | (0x80 | ((c >> 12) & 0x3F)) << 8 | (0x80 | ((c >> 6) & 0x3F)) << 16 |
         (0x80 | (c & 0x3F)) << 24;
}

// The character that the reference at p ('&') stands for, when it is a
// predefined entity or a character reference to a Char: its UTF-8 form in
// out (NUL-terminated, the four bytes from out written at once), its length
// returned, *after past the ';'. 0 for anything else, with out and *after
// as they were. kShortReferenceBytes bytes at p must be readable.
inline int readShortReferenceScalar(const char *p, char out[5], const char **after) {
  uint32_t w = loadWord(p + 1);
  char c;
  switch (p[1]) {
    case '#': {
      const char *end;
      uint32_t v = charRefValue(p + 2, &end);
      if (!isXmlChar(v)) return 0;  // also UINT32_MAX
      int n;
      putCharWord(out, utf8Word(v, &n));
      *after = end;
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
  putCharWord(out, static_cast<unsigned char>(c));
  return 1;
}

// ---- Without branches on the data ----------------------------------------

// The predefined entities as the first eight bytes of a reference hold
// them, '&' first, one little-endian word: the reference's bytes, the mask
// of its length, its character. The low four bits of the sum of the two
// bytes after the '&' tell the five apart: the slot each has in
// kPredefined. The other slots match nothing (no reference begins with a
// NUL).
struct PredefinedEntity {
  uint64_t bytes = 0;
  uint64_t mask = ~uint64_t{0};
  uint32_t c = 0;
  uint32_t length = 0;
};

constexpr unsigned predefinedSlot(const char *ref) {
  return static_cast<unsigned>(static_cast<unsigned char>(ref[1]) +
                               static_cast<unsigned char>(ref[2])) &
         15;
}

struct PredefinedTable {
  PredefinedEntity slots[16];
  bool distinct = true;
};

constexpr PredefinedTable predefinedTable() {
  struct Entry {
    const char *ref;
    char c;
  };
  constexpr Entry entries[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  PredefinedTable t;
  for (const Entry &e : entries) {
    PredefinedEntity &s = t.slots[predefinedSlot(e.ref)];
    if (s.length) t.distinct = false;
    unsigned n = 0;
    while (e.ref[n]) {
      s.bytes |= uint64_t{static_cast<unsigned char>(e.ref[n])} << (8 * n);
      ++n;
    }
    s.mask = (uint64_t{1} << (8 * n)) - 1;
    s.c = static_cast<unsigned char>(e.c);
    s.length = n;
  }
  return t;
}

inline constexpr PredefinedTable kPredefined = predefinedTable();
static_assert(kPredefined.distinct);

// The predefined entity at p ('&'), whose first eight bytes are head: the
// slot its first two letters choose, and all its bytes compared at once.
// Its character written in out, *after past its ';', 1 returned; 0 for
// anything else, with out and *after as they were.
[[gnu::always_inline]] inline int readPredefinedEntity(const char *p, uint64_t head, char out[5],
                                                       const char **after) {
  const PredefinedEntity &e = kPredefined.slots[((head >> 8) + (head >> 16)) & 15];
  if ((head & e.mask) != e.bytes) return 0;
  putCharWord(out, e.c);
  *after = p + e.length;
  return 1;
}

// isXmlChar() as arithmetic on c alone (XML 1.0 §2.2 [2]).
inline bool isXmlCharArith(uint32_t c) {
  bool control = (c < 0x20) & (((0x2600u >> (c & 31)) & 1) != 0);  // TAB, LF, CR
  bool bmp = (c - 0x20 < 0xD7E0) | (c - 0xE000 < 0x1FFE);          // 20..D7FF, E000..FFFD
  bool astral = c - 0x10000 < 0x100000;
  return control | bmp | astral;
}

// The UTF-8 forms by the index of a character's highest bit (0 for 0):
// their length, the shift that leaves that many bytes of the word that
// utf8WordArith() builds, the marks of their first byte (C0, E0, F0) over
// that of a continuation, which a character of one byte drops, and the
// bits of the character its last byte takes (seven for one byte).
struct Utf8Forms {
  uint8_t length[32], shift[32], marks[32], lowBits[32];
};

constexpr Utf8Forms utf8Forms() {
  Utf8Forms f{};
  for (int bit = 0; bit < 32; ++bit) {
    int n = bit < 7 ? 1 : bit < 11 ? 2 : bit < 16 ? 3 : 4;
    f.length[bit] = static_cast<uint8_t>(n);
    f.shift[bit] = static_cast<uint8_t>(32 - 8 * n);
    f.marks[bit] = static_cast<uint8_t>(n == 1 ? 0x80 : (0xF00 >> n) & 0x7F);
    f.lowBits[bit] = n == 1 ? 0x7F : 0x3F;
  }
  return f;
}

inline constexpr Utf8Forms kUtf8Forms = utf8Forms();

// utf8Word() without a branch on the length: the six-bit groups of c from
// the highest, each in a byte marked as a continuation, shifted so that as
// many as the form has are left, and the first byte given its marks.
inline uint32_t utf8WordArith(uint32_t c, int *n) {
  const unsigned bit = static_cast<unsigned>(31 ^ __builtin_clz(c | 1));
  const uint32_t groups = (c & kUtf8Forms.lowBits[bit]) | (c << 2 & 0x3F00) | (c << 4 & 0x3F0000) |
                          (c << 6 & 0x3F000000);
  *n = kUtf8Forms.length[bit];
  return ((__builtin_bswap32(groups) | 0x80808080u) >> kUtf8Forms.shift[bit]) ^
         kUtf8Forms.marks[bit];
}

// The factors that sum a word of digits in pairs, fours and eights, for
// decimal and for hexadecimal digits: a * base + b in each step.
struct DigitFactors {
  uint64_t pairs, fours, eights;
};

inline constexpr DigitFactors kDigitFactors[2] = {
    {10 * 256 + 1, 100 * 65536 + 1, (uint64_t{10000} << 32) + 1},
    {16 * 256 + 1, 256 * 65536 + 1, (uint64_t{65536} << 32) + 1}};

// The bytes the loaded ones are compared with, read from memory: in the
// AVX2 instances of the callers the compiler would otherwise build each
// from a byte in three instructions. The address is hidden from it
// (referenceConstants()), so that it cannot see the values and must load
// them.
struct alignas(16) ReferenceConstants {
  uint8_t zero[16], nine[16], lowerCase[16], a[16], ten[16], semicolon[16];
  uint8_t highestDigit[2][16];  // decimal, hexadecimal
};

constexpr ReferenceConstants referenceConstantsTable() {
  ReferenceConstants k{};
  for (int i = 0; i < 16; ++i) {
    k.zero[i] = '0';
    k.nine[i] = 9;
    k.lowerCase[i] = 0x20;
    k.a[i] = 'a';
    k.ten[i] = 10;
    k.semicolon[i] = ';';
    k.highestDigit[0][i] = 9;
    k.highestDigit[1][i] = 15;
  }
  return k;
}

inline constexpr ReferenceConstants kReferenceConstants = referenceConstantsTable();

inline const ReferenceConstants *referenceConstants() {
  const ReferenceConstants *k = &kReferenceConstants;
  asm("" : "+r"(k));
  return k;
}

inline __m128i loadConstant(const uint8_t (&bytes)[16]) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes));
}

// The character reference or predefined entity at p ('&'), read as
// readShortReferenceScalar() reads it, with the same answer and effects.
// kShortReferenceBytes bytes at p must be readable (it reads ten).
//
// A character reference is "&#" and up to seven decimal digits or 'x' and
// up to six hexadecimal ones, then ';'. The eight bytes after "&#" are
// classified at once: after the 'x', if any, the first byte that is no
// digit of the kind must be the ';', within the digits' limit. Each digit's
// value comes from the same compares; with the digits shifted into the
// highest bytes of a word, zeros before the first, the eight bytes are
// summed in pairs, fours and eights as 10 * a + b (decimal) or 16 * a + b
// (hexadecimal), by multiplications whose factors the kind chooses.
//
// Where the reference ends depends on where its ';' is alone; whether it
// is taken, which also depends on the value, is tested last.
[[gnu::always_inline]] inline int decodeShortReference(const char *p, char out[5],
                                                       const char **after) {
  const uint64_t head = loadWord64(p);  // '&' and the seven bytes after it

  // A predefined entity: the slot its first two letters choose, and all its
  // bytes compared at once. Taken apart from the character references:
  // their path costs several times this one's, which is worth a branch on
  // the kind (see above).
  if (p[1] != '#') return readPredefinedEntity(p, head, out, after);

  // A character reference. Each byte after "&#" has a value: a decimal
  // digit's below 10, a letter's from A to F (either case) 10 to 15, any
  // other byte's 16 or more (a byte from ':' up, 10 to 127 as a digit, is
  // made all ones; a letter's sum saturates); the digits of the kind are
  // those below the base.
  const unsigned hex = ((head >> 16) & 0xFF) == 'x';
  const ReferenceConstants &k = *referenceConstants();
  const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 2));
  const __m128i fromZero = _mm_sub_epi8(x, loadConstant(k.zero));
  const __m128i fromA = _mm_sub_epi8(_mm_or_si128(x, loadConstant(k.lowerCase)), loadConstant(k.a));
  const __m128i value =
      _mm_min_epu8(_mm_or_si128(fromZero, _mm_cmpgt_epi8(fromZero, loadConstant(k.nine))),
                   _mm_adds_epu8(fromA, loadConstant(k.ten)));
  const __m128i digit =
      _mm_cmpeq_epi8(_mm_min_epu8(value, loadConstant(k.highestDigit[hex])), value);
  const __m128i values = _mm_and_si128(digit, value);  // 0 in the other lanes, the 'x' among them
  const unsigned digitLanes = static_cast<unsigned>(_mm_movemask_epi8(digit)) | hex;
  const unsigned semicolons =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, loadConstant(k.semicolon))));

  // The first ';' ends every reference taken. Found from the loaded bytes
  // alone, where the reference ends is soon known (the next reference is
  // looked for from it).
  const unsigned semicolon = static_cast<unsigned>(__builtin_ctz(semicolons | 0x100));  // 0..8
  // Every lane before it a digit of the kind, but the 'x' (adding 1 to the
  // lanes of digits sets the first lane of another byte, which must be a
  // ';'); one digit at least and seven (six) at most, which puts the ';' in
  // lanes 1..7 (2..7).
  const unsigned places = 0xFEu ^ (hex << 1);
  const unsigned ended = ((digitLanes + 1) & semicolons & places) != 0;

  // The value: the last digit in the highest byte (the ';' is in lane 7
  // at most).
  uint64_t v = static_cast<uint64_t>(_mm_cvtsi128_si64(values));
  v <<= (0u - 8 * semicolon) & 63;
  const DigitFactors &f = kDigitFactors[hex];
  v = ((v * f.pairs) >> 8) & 0x00FF00FF00FF00FFu;
  v = ((v * f.fours) >> 16) & 0x0000FFFF0000FFFFu;
  v = (v * f.eights) >> 32;

  const uint32_t c = static_cast<uint32_t>(v);
  // One flag for all that sends the reference to the general path, hidden
  // from the compiler, which would otherwise test its parts one by one: a
  // branch on the number of digits or the value's range.
  unsigned taken = ended & static_cast<unsigned>(isXmlCharArith(c));
  asm("" : "+r"(taken));
  if (!taken) return 0;
  *after = p + 3 + semicolon;
  int length;
  putCharWord(out, utf8WordArith(c, &length));
  return length;
}

}  // namespace virel

#endif
#endif
