// The writers' output block and the escaping of text; see output.h.
#include "output.h"

#include <errno.h>
#include <unistd.h>

#include "escape_steps.h"

void outputOpen(Output *out, FILE *fp) {
  out->fp = fp;
  out->error = 0;
  out->used = 0;
}

// Hands the bytes to the file in one write where the stream has one: the
// stream itself would cut a block into two writes, the whole part of it and
// a last piece of its buffer's size. The stream's buffer stays empty, since
// nothing else writes to it.
void outputFlush(Output *out) {
  if (out->used == 0) return;
  const char *p = out->block;
  size_t n = out->used;
  out->used = 0;
  int fd = fileno(out->fp);
  if (fd < 0) {
    errno = 0;
    if (fwrite(p, 1, n, out->fp) != n && out->error == 0) out->error = errno ? errno : EIO;
    return;
  }
  while (n > 0) {
    ssize_t written = write(fd, p, n);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (out->error == 0) out->error = errno;
      return;
    }
    p += written;
    n -= (size_t)written;
  }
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

#if defined(__SSE2__)
// The first n < 16 bytes at s, the rest zero, read byte by byte.
__m128i loadBytesSafely(const char *s, size_t n) {
  alignas(16) char bytes[16] = {0};
  for (size_t i = 0; i < n; i++) bytes[i] = s[i];
  return _mm_load_si128((const __m128i *)bytes);
}

#endif

}  // namespace

#if defined(OUTPUT_AVX2)
namespace {

// 32 bytes per step where the processor has AVX2, which long texts are
// worth.
__attribute__((target("avx2"))) char *putEscapedLongAvx2(Output *out, char *d, const char *s,
                                                         size_t n) {
  Candidates32 c = candidateConstants32();
  for (;;) {
    if (outputRoom(out, d) < kStepRoom32) d = outputFlushAt(out, d);
    if (n < 32) break;
    __m256i v = _mm256_loadu_si256((const __m256i *)s);
    d = putEscapedStep32(d, v, escapeCandidates32(v, c), 32);
    s += 32;
    n -= 32;
  }
  if (n == 0) return d;
  __m256i v = ((uintptr_t)s & 4095) <= 4096 - 32 ? loadInPage32(s) : loadBytesSafely32(s, n);
  return putEscapedStep32(d, v, escapeCandidates32(v, c) & ((1u << n) - 1), n);
}

bool avx2Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool useAvx2 = avx2Available();

}  // namespace
#endif

int outputWideEscaping(void) {
#if defined(OUTPUT_AVX2)
  return useAvx2;
#else
  return 0;
#endif
}

int outputUseWideEscaping(int wide) {
#if defined(OUTPUT_AVX2)
  if (wide && !avx2Available()) return 0;
  useAvx2 = wide != 0;
  return 1;
#else
  return !wide;
#endif
}

void outputEscapedAtEnd(Output *out, const char *s, size_t n) {
  outputEnd(out, outputPutEscapedLong(out, outputBegin(out), s, n));
}

char *outputPutEscapedLong(Output *out, char *d, const char *s, size_t n) {
#if defined(OUTPUT_AVX2)
  // Shorter texts take one or two steps either way.
  if (useAvx2 && n >= 32) return putEscapedLongAvx2(out, d, s, n);
#endif
#if defined(__SSE2__)
  for (;;) {
    if (outputRoom(out, d) < kStepRoom) d = outputFlushAt(out, d);
    if (n < 16) break;
    __m128i v = _mm_loadu_si128((const __m128i *)s);
    d = putEscapedStep(d, v, escapeCandidates(v), 16);
    s += 16;
    n -= 16;
  }
  if (n == 0) return d;
  // The last bytes, as many as are left.
  __m128i v = inOnePage16(s) ? loadInPage(s) : loadBytesSafely(s, n);
  return putEscapedStep(d, v, escapeCandidates(v) & ((1u << n) - 1), n);
#else
  for (size_t i = 0; i < n; i++) {
    d = outputReserve(out, d, 8);
    d = putEscapedByte(d, (unsigned char)s[i]);
  }
  return d;
#endif
}

namespace {

// The NUL-terminated escaping; without kFlush it returns NULL where it would
// flush the block.
template <bool kFlush>
char *escapeUntil(Output *out, char *d, const char *s, char stop) {
#if defined(__SSE2__)
  for (;;) {
    if (outputRoom(out, d) < kStepRoom) {
      if (!kFlush) return NULL;
      d = outputFlushAt(out, d);
    }
    __m128i v = loadString16(s);
    unsigned ends = lanesEqual(v, '\0') | lanesEqual(v, stop);
    if (ends == 0) {
      d = putEscapedStep(d, v, escapeCandidates(v), 16);
      s += 16;
      continue;
    }
    size_t count = (size_t)__builtin_ctz(ends);
    return putEscapedStep(d, v, escapeCandidates(v) & ((1u << count) - 1), count);
  }
#else
  for (; *s != '\0' && *s != stop; s++) {
    if (outputRoom(out, d) < 8) {
      if (!kFlush) return NULL;
      d = outputFlushAt(out, d);
    }
    d = putEscapedByte(d, (unsigned char)*s);
  }
  return outputRoom(out, d) < 8 && !kFlush ? NULL : d;
#endif
}

#if defined(OUTPUT_AVX2)
// The bytes at s up to its NUL, or 32 of them, the rest zero, read byte by
// byte: for a string near the end of a page.
__attribute__((target("avx2"))) __m256i loadStringSafely32(const char *s) {
  char bytes[32] = {0};
  for (size_t i = 0; i < sizeof bytes && s[i] != '\0'; i++) bytes[i] = s[i];
  return _mm256_loadu_si256((const __m256i *)bytes);
}

// The same in 32-byte steps: most values that do not fit one 16-byte step
// fit one of these.
template <bool kFlush>
__attribute__((target("avx2"))) char *escapeUntilAvx2(Output *out, char *d, const char *s,
                                                      char stop) {
  Candidates32 c = candidateConstants32();
  __m256i nul = _mm256_setzero_si256();
  __m256i stops = _mm256_set1_epi8(stop);
  for (;;) {
    if (outputRoom(out, d) < kStepRoom32) {
      if (!kFlush) return NULL;
      d = outputFlushAt(out, d);
    }
    __m256i v = ((uintptr_t)s & 4095) <= 4096 - 32 ? loadInPage32(s) : loadStringSafely32(s);
    unsigned ends = (unsigned)_mm256_movemask_epi8(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, nul), _mm256_cmpeq_epi8(v, stops)));
    if (ends == 0) {
      d = putEscapedStep32(d, v, escapeCandidates32(v, c), 32);
      s += 32;
      continue;
    }
    size_t count = (size_t)__builtin_ctz(ends);
    return putEscapedStep32(d, v, escapeCandidates32(v, c) & ((1u << count) - 1), count);
  }
}
#endif

}  // namespace

char *outputPutEscapedUntil(Output *out, char *d, const char *s, char stop) {
#if defined(OUTPUT_AVX2)
  if (useAvx2) return escapeUntilAvx2<true>(out, d, s, stop);
#endif
  return escapeUntil<true>(out, d, s, stop);
}

char *outputPutEscapedUntilInBlock(Output *out, char *d, const char *s, char stop) {
#if defined(OUTPUT_AVX2)
  if (useAvx2) return escapeUntilAvx2<false>(out, d, s, stop);
#endif
  return escapeUntil<false>(out, d, s, stop);
}
