// The writers' output block and the escaping of text; see output.h.
#include "output.h"

#include <errno.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void outputOpen(Output *out, FILE *fp) {
  out->fp = fp;
  out->error = 0;
  out->used = 0;
}

void outputFlush(Output *out) {
  if (out->used == 0) return;
  errno = 0;
  if (fwrite(out->block, 1, out->used, out->fp) != out->used && out->error == 0)
    out->error = errno ? errno : EIO;
  out->used = 0;
}

// Fills the block and flushes it as often as needed, so that every block the
// stream gets but the last is a whole one.
void outputLong(Output *out, const char *s, size_t n) {
  for (;;) {
    size_t room = OUTPUT_BLOCK_SIZE - out->used;
    size_t k = n < room ? n : room;
    memcpy(out->block + out->used, s, k);
    out->used += k;
    s += k;
    n -= k;
    if (n == 0) return;
    outputFlush(out);
  }
}

// "00" to "99": two digits per division.
static const char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596"
    "979899";

void outputUnsigned(Output *out, unsigned long long value) {
  char digits[20];  // enough for 2^64 - 1
  size_t at = sizeof digits;
  while (value >= 100) {
    const char *pair = kDigitPairs + 2 * (value % 100);
    value /= 100;
    digits[--at] = pair[1];
    digits[--at] = pair[0];
  }
  if (value >= 10) {
    digits[--at] = kDigitPairs[2 * value + 1];
    digits[--at] = kDigitPairs[2 * value];
  } else {
    digits[--at] = (char)('0' + value);
  }
  outputBytes(out, digits + at, sizeof digits - at);
}

void outputSigned(Output *out, long long value) {
  if (value < 0) {
    outputChar(out, '-');
    // Negated as an unsigned number, which also holds the most negative one.
    outputUnsigned(out, 0ull - (unsigned long long)value);
    return;
  }
  outputUnsigned(out, (unsigned long long)value);
}

namespace {

// The reference that stands for each escaped byte, padded so that it can be
// stored with one 8-byte copy; the numeric references of TAB, LF and CR keep
// them from being normalized when the output is read.
struct Replacement {
  char text[8];
  size_t length;
};

constexpr Replacement kReplacements[] = {
    {"&amp;", 5}, {"&lt;", 4}, {"&gt;", 4}, {"&quot;", 6}, {"&#9;", 4}, {"&#10;", 5}, {"&#13;", 5},
};
constexpr char kEscapedBytes[] = {'&', '<', '>', '"', '\t', '\n', '\r'};

// For every byte, 1 + its index in kReplacements, or 0 when it is written as
// it is.
struct EscapeTable {
  unsigned char slot[256];
  constexpr EscapeTable() : slot() {
    for (size_t i = 0; i < sizeof kEscapedBytes; i++)
      slot[(unsigned char)kEscapedBytes[i]] = (unsigned char)(i + 1);
  }
};
constexpr EscapeTable kEscape;

inline bool isEscaped(unsigned char c) {
  return kEscape.slot[c] != 0;
}

// Stores the reference of an escaped byte at d, where 8 bytes are free, and
// returns its length.
inline size_t storeReplacement(char *d, unsigned char c) {
  const Replacement &r = kReplacements[kEscape.slot[c] - 1];
  memcpy(d, r.text, sizeof r.text);
  return r.length;
}

// Room for the worst case of every byte of a piece, the 8 bytes that
// storeReplacement writes.
constexpr size_t kMaxBytesPerByte = 8;

#if defined(__SSE2__)
// The bits of the bytes of v that are escaped.
inline unsigned escapedMask(__m128i v) {
  __m128i markup = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('>')), _mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
  __m128i space = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
  return (unsigned)_mm_movemask_epi8(_mm_or_si128(markup, space));
}
#endif

// Escapes a piece into the block, which has kMaxBytesPerByte bytes of room for
// each byte of it: 16 bytes are stored at a time, and the write position moves
// on to the first escaped one.
void escapeIntoBlock(Output *out, const char *s, size_t n) {
  char *d = out->block + out->used;
  size_t i = 0;
#if defined(__SSE2__)
  // At most kMaxBytesPerByte * i bytes are written for the first i, so the
  // room left is at least kMaxBytesPerByte * (n - i), more than 16 here.
  while (n - i >= 16) {
    __m128i v = _mm_loadu_si128((const __m128i *)(s + i));
    _mm_storeu_si128((__m128i *)d, v);
    unsigned mask = escapedMask(v);
    if (mask == 0) {
      d += 16;
      i += 16;
      continue;
    }
    size_t run = (size_t)__builtin_ctz(mask);
    d += run;
    i += run;
    d += storeReplacement(d, (unsigned char)s[i++]);
  }
#endif
  for (; i < n; i++) {
    unsigned char c = (unsigned char)s[i];
    if (isEscaped(c))
      d += storeReplacement(d, c);
    else
      *d++ = (char)c;
  }
  out->used = (size_t)(d - out->block);
}

// Escapes with the block filled to the last byte: for pieces that may not fit
// the room left.
void escapeAcrossBlocks(Output *out, const char *s, size_t n) {
  for (;;) {
    size_t run = findEscaped(s, n);
    outputBytes(out, s, run);
    if (run == n) return;
    const Replacement &r = kReplacements[kEscape.slot[(unsigned char)s[run]] - 1];
    outputBytes(out, r.text, r.length);
    s += run + 1;
    n -= run + 1;
  }
}

}  // namespace

size_t findEscapedScalar(const char *s, size_t n) {
  size_t i = 0;
  while (i < n && !isEscaped((unsigned char)s[i])) ++i;
  return i;
}

size_t findEscaped(const char *s, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; n - i >= 16; i += 16) {
    unsigned mask = escapedMask(_mm_loadu_si128((const __m128i *)(s + i)));
    if (mask != 0) return i + (size_t)__builtin_ctz(mask);
  }
#endif
  return i + findEscapedScalar(s + i, n - i);
}

void outputEscaped(Output *out, const char *s, size_t n) {
  if (n <= (OUTPUT_BLOCK_SIZE - out->used) / kMaxBytesPerByte)
    escapeIntoBlock(out, s, n);
  else
    escapeAcrossBlocks(out, s, n);
}
