// The writers' output block and the escaping of text; see output.h.
#include "output.h"

#include <errno.h>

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

char *outputFlushAt(Output *out, char *d) {
  outputEnd(out, d);
  outputFlush(out);
  return out->block;
}

// Fills the block and flushes it as often as needed, so that every block the
// stream gets but the last is a whole one.
char *outputPutLong(Output *out, char *d, const char *s, size_t n) {
  for (;;) {
    size_t room = outputRoom(out, d);
    size_t k = n < room ? n : room;
    memcpy(d, s, k);
    d += k;
    s += k;
    n -= k;
    if (n == 0) return d;
    d = outputFlushAt(out, d);
  }
}

char *outputPutNameSlow(Output *out, char *d, const char *s, size_t *len) {
  const char *start = s;
#if defined(__SSE2__)
  for (;;) {
    if (outputRoom(out, d) < 16) d = outputFlushAt(out, d);
    __m128i v = loadString16(s);
    _mm_storeu_si128((__m128i *)d, v);
    unsigned nul = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
    if (nul != 0) {
      d += __builtin_ctz(nul);
      s += __builtin_ctz(nul);
      break;
    }
    d += 16;
    s += 16;
  }
#else
  for (; *s != '\0'; s++) {
    d = outputReserve(out, d, 1);
    *d++ = *s;
  }
#endif
  *len = (size_t)(s - start);
  return d;
}

// "00" to "99": two digits per division.
static const char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546"
    "474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596"
    "979899";

char *outputPutUnsigned(Output *out, char *d, unsigned long long value) {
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
  return outputPutBytes(out, d, digits + at, sizeof digits - at);
}

void outputUnsigned(Output *out, unsigned long long value) {
  outputEnd(out, outputPutUnsigned(out, outputBegin(out), value));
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

// Stores the byte c at d, or its reference when it has one; 8 bytes must be
// free at d.
inline char *putEscapedByte(char *d, unsigned char c) {
  unsigned slot = kEscape.slot[c];
  if (slot == 0) {
    *d = (char)c;
    return d + 1;
  }
  const Replacement &r = kReplacements[slot - 1];
  memcpy(d, r.text, sizeof r.text);
  return d + r.length;
}

#if defined(__SSE2__)
// The first n < 16 bytes at s, the rest zero, read byte by byte.
__m128i loadBytesSafely(const char *s, size_t n) {
  alignas(16) char bytes[16] = {0};
  for (size_t i = 0; i < n; i++) bytes[i] = s[i];
  return _mm_load_si128((const __m128i *)bytes);
}

// A step stores 16 bytes and keeps those before the first candidate, then
// writes that byte or its 8-byte reference: 16 + 8 bytes from the position.
constexpr size_t kStepRoom = 24;
#endif

}  // namespace

char *outputPutEscaped(Output *out, char *d, const char *s, size_t n) {
#if defined(__SSE2__)
  while (n != 0) {
    if (outputRoom(out, d) < kStepRoom) d = outputFlushAt(out, d);
    __m128i v;
    unsigned inText = 0xFFFF;
    if (n >= 16) {
      v = _mm_loadu_si128((const __m128i *)s);
    } else {
      // Most text and most values are short: the whole of them in one step.
      inText = (1u << n) - 1;
      v = inOnePage16(s) ? loadInPage(s) : loadBytesSafely(s, n);
    }
    _mm_storeu_si128((__m128i *)d, v);
    unsigned candidates = escapeCandidates(v) & inText;
    if (candidates == 0) {
      size_t k = n < 16 ? n : 16;
      d += k;
      s += k;
      n -= k;
      continue;
    }
    size_t k = (size_t)__builtin_ctz(candidates);
    d = putEscapedByte(d + k, (unsigned char)s[k]);
    s += k + 1;
    n -= k + 1;
  }
#else
  for (size_t i = 0; i < n; i++) {
    d = outputReserve(out, d, 8);
    d = putEscapedByte(d, (unsigned char)s[i]);
  }
#endif
  return d;
}

char *outputPutEscapedUntil(Output *out, char *d, const char *s, char stop) {
#if defined(__SSE2__)
  for (;;) {
    if (outputRoom(out, d) < kStepRoom) d = outputFlushAt(out, d);
    __m128i v = loadString16(s);
    _mm_storeu_si128((__m128i *)d, v);
    unsigned candidates = escapeCandidates(v);
    if (candidates == 0) {
      d += 16;
      s += 16;
      continue;
    }
    size_t k = (size_t)__builtin_ctz(candidates);
    unsigned char c = (unsigned char)s[k];
    if (c == '\0' || c == (unsigned char)stop) return d + k;
    d = putEscapedByte(d + k, c);
    s += k + 1;
  }
#else
  for (; *s != '\0' && *s != stop; s++) {
    d = outputReserve(out, d, 8);
    d = putEscapedByte(d, (unsigned char)*s);
  }
  return d;
#endif
}
