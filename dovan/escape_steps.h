// The steps of the escaping: 16 bytes (SSE2) or, where the processor has
// AVX2, 32 bytes are stored at a time, and the bytes between the candidates
// for a reference are stored again from a copy of the step, so that no byte
// of the text is loaded twice. Shared by the escaping of output.cpp and the
// character-data handlers, which take most pieces in one step.
#ifndef DOVAN_ESCAPE_STEPS_H
#define DOVAN_ESCAPE_STEPS_H

#include "output.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define OUTPUT_AVX2 1
#endif

#if defined(__SSE2__)
// The room a step needs: 16 bytes that each may become a reference of up to
// 6, stored 8 at a time, and the 16 bytes stored after the last one.
inline constexpr size_t kStepRoom = 16 * 6 + 8 + 16;

// A short piece with references side by side, such as the line end and
// tabs between two tags, costs less byte by byte than reference by
// reference.
inline constexpr size_t kDenseMax = 8;

// A line end and the tabs that indent the next line, the text between most
// tags of an indented document, written from its references at once: up to
// kIndentMax bytes, the references moved 16 bytes at a time (so 80 bytes
// are stored). kIndentBytes is what such a piece holds, lane by lane.
inline constexpr size_t kIndentMax = 16;
alignas(32) inline constexpr char kIndentReferences[96] =
    "&#10;&#9;&#9;&#9;&#9;&#9;&#9;&#9;&#9;&#9;&#9;&#9;&#9;&#9;&#9;&#9;";
alignas(32) inline constexpr char kIndentBytes[32] = {
    '\n', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t',
    '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t', '\t'};

// Whether the first count bytes (at most kIndentMax), all of them
// candidates, are a line end and tabs; `same` marks the lanes equal to
// kIndentBytes.
static inline bool isIndent(unsigned same, unsigned candidates, size_t count) {
  unsigned all = (1u << count) - 1;
  return count <= kIndentMax && candidates == all && (same & all) == all;
}

// Writes the references of a line end and count - 1 tabs; 80 bytes must be
// free at d.
static inline char *putIndent(char *d, size_t count) {
  for (size_t at = 0; at < 80; at += 16)
    _mm_storeu_si128((__m128i *)(d + at),
                     _mm_load_si128((const __m128i *)(kIndentReferences + at)));
  return d + 5 + 4 * (count - 1);
}

// A line end and count - 1 bytes with nothing to escape, the step stored at
// d + 4 already: the reference is written over the line end and the 4
// bytes before it.
static inline char *putLineEnd(char *d, size_t count) {
  memcpy(d, "&#10;", 5);
  return d + 4 + count;
}

static inline char *putEachByte(char *d, const char *bytes, size_t count) {
  for (size_t i = 0; i < count; i++) d = putEscapedByte(d, (unsigned char)bytes[i]);
  return d;
}

// Writes the first `count` bytes of v at d, escaped, where candidates (bits
// below count) marks the bytes that may need a reference. The bytes between
// candidates are stored 16 at a time from a copy of v with zeros after it.
static inline char *putEscapedStep(char *d, __m128i v, unsigned candidates, size_t count) {
  if (candidates == 0) {
    _mm_storeu_si128((__m128i *)d, v);
    return d + count;
  }
  alignas(16) char bytes[32];
  _mm_store_si128((__m128i *)bytes, v);
  if (count <= kDenseMax && (candidates & (candidates >> 1)) != 0)
    return putEachByte(d, bytes, count);
  _mm_store_si128((__m128i *)(bytes + 16), _mm_setzero_si128());
  size_t at = 0;
  do {
    size_t k = (size_t)__builtin_ctz(candidates);
    candidates &= candidates - 1;
    _mm_storeu_si128((__m128i *)d, _mm_loadu_si128((const __m128i *)(bytes + at)));
    d = putEscapedByte(d + (k - at), (unsigned char)bytes[k]);
    at = k + 1;
  } while (candidates != 0);
  _mm_storeu_si128((__m128i *)d, _mm_loadu_si128((const __m128i *)(bytes + at)));
  return d + (count - at);
}
#endif

#if defined(OUTPUT_AVX2)
// The constants of escapeCandidates for 32-byte steps, read from memory
// once per call: the compiler would otherwise build each with broadcasts,
// again in every step, so the bytes are hidden from it.
struct Candidates32 {
  __m256i four, amp, two, gt, thirteen;
};

struct alignas(32) CandidateBytes32 {
  char four[32], amp[32], two[32], gt[32], thirteen[32];
  constexpr CandidateBytes32() : four(), amp(), two(), gt(), thirteen() {
    for (int i = 0; i < 32; i++) {
      four[i] = 0x04;
      amp[i] = '&';
      two[i] = 0x02;
      gt[i] = '>';
      thirteen[i] = 13;
    }
  }
};
inline constexpr CandidateBytes32 kCandidateBytes32;

__attribute__((target("avx2"))) static inline Candidates32 candidateConstants32() {
  const CandidateBytes32 *c = &kCandidateBytes32;
  __asm__("" : "+r"(c));
  return {_mm256_load_si256((const __m256i *)c->four), _mm256_load_si256((const __m256i *)c->amp),
          _mm256_load_si256((const __m256i *)c->two), _mm256_load_si256((const __m256i *)c->gt),
          _mm256_load_si256((const __m256i *)c->thirteen)};
}

__attribute__((target("avx2"))) static inline unsigned escapeCandidates32(__m256i v,
                                                                          const Candidates32 &c) {
  __m256i quoteOrAmp = _mm256_cmpeq_epi8(_mm256_or_si256(v, c.four), c.amp);
  __m256i angle = _mm256_cmpeq_epi8(_mm256_or_si256(v, c.two), c.gt);
  __m256i low = _mm256_cmpeq_epi8(_mm256_min_epu8(v, c.thirteen), v);
  return (unsigned)_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(quoteOrAmp, angle), low));
}

// As loadInPage, for 32 bytes that lie in the page of s.
__attribute__((target("avx2"), no_sanitize("address"))) static inline __m256i loadInPage32(
    const char *s) {
  return _mm256_loadu_si256((const __m256i *)s);
}

__attribute__((target("avx2"))) static inline __m256i loadBytesSafely32(const char *s, size_t n) {
  char bytes[32] = {0};
  for (size_t i = 0; i < n; i++) bytes[i] = s[i];
  return _mm256_loadu_si256((const __m256i *)bytes);
}

inline constexpr size_t kStepRoom32 = 32 * 6 + 8 + 32;

__attribute__((target("avx2"))) static inline char *putEscapedStep32(char *d, __m256i v,
                                                                     unsigned candidates,
                                                                     size_t count) {
  if (candidates == 0) {
    _mm256_storeu_si256((__m256i *)d, v);
    return d + count;
  }
  // Not on the stack, which would be realigned for it on every call; the
  // writers run on one thread.
  static char bytes[64];
  _mm256_storeu_si256((__m256i *)bytes, v);
  if (count <= kDenseMax && (candidates & (candidates >> 1)) != 0)
    return putEachByte(d, bytes, count);
  _mm256_storeu_si256((__m256i *)(bytes + 32), _mm256_setzero_si256());
  size_t at = 0;
  do {
    size_t k = (size_t)__builtin_ctz(candidates);
    candidates &= candidates - 1;
    _mm256_storeu_si256((__m256i *)d, _mm256_loadu_si256((const __m256i *)(bytes + at)));
    d = putEscapedByte(d + (k - at), (unsigned char)bytes[k]);
    at = k + 1;
  } while (candidates != 0);
  _mm256_storeu_si256((__m256i *)d, _mm256_loadu_si256((const __m256i *)(bytes + at)));
  return d + (count - at);
}

// A step of text at d with something to escape, out of line so that the
// plain pieces, most of them, need no registers saved and the caller ends
// with a jump here; it loads the step again, so that none is kept across.
__attribute__((target("avx2"), noinline)) static void outputTextStep32(Output *out, char *d,
                                                                       const char *s,
                                                                       unsigned candidates,
                                                                       size_t count) {
  __m256i v = loadInPage32(s);
  if ((candidates & 1) != 0 && count <= kIndentMax &&
      isIndent((unsigned)_mm256_movemask_epi8(
                   _mm256_cmpeq_epi8(v, _mm256_load_si256((const __m256i *)kIndentBytes))),
               candidates, count)) {
    outputEnd(out, putIndent(d, count));
    return;
  }
  if (candidates == 1 && s[0] == '\n') {
    _mm256_storeu_si256((__m256i *)(d + 4), v);
    outputEnd(out, putLineEnd(d, count));
    return;
  }
  outputEnd(out, putEscapedStep32(d, v, candidates, count));
}

// Escaped text of n bytes at the block's position: the common pieces in one
// step (a lone character, a piece of up to 32 bytes), the rest through
// outputPutEscapedLong.
__attribute__((target("avx2"))) static inline void outputTextWide(Output *out, const char *s,
                                                                  size_t n) {
  char *d = outputBegin(out);
  if (n == 1 && outputRoom(out, d) >= 8) {
    outputEnd(out, putEscapedByte(d, (unsigned char)s[0]));
    return;
  }
  if (n - 1 < 32 && outputRoom(out, d) >= kStepRoom32 && ((uintptr_t)s & 4095) <= 4096 - 32) {
    __m256i v = loadInPage32(s);
    unsigned inText = n == 32 ? ~0u : (1u << n) - 1;
    unsigned candidates = escapeCandidates32(v, candidateConstants32()) & inText;
    if (candidates == 0) {
      _mm256_storeu_si256((__m256i *)d, v);
      outputEnd(out, d + n);
      return;
    }
    outputTextStep32(out, d, s, candidates, n);
    return;
  }
  outputEscapedAtEnd(out, s, n);
}
#endif

#if defined(__SSE2__)
__attribute__((noinline)) static void outputTextStep(Output *out, char *d, const char *s,
                                                     unsigned candidates, size_t count) {
  __m128i v = loadInPage(s);
  if ((candidates & 1) != 0 && isIndent((unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(
                                            v, _mm_load_si128((const __m128i *)kIndentBytes))),
                                        candidates, count)) {
    outputEnd(out, putIndent(d, count));
    return;
  }
  if (candidates == 1 && s[0] == '\n') {
    _mm_storeu_si128((__m128i *)(d + 4), v);
    outputEnd(out, putLineEnd(d, count));
    return;
  }
  outputEnd(out, putEscapedStep(d, v, candidates, count));
}

// The same in 16-byte steps: pieces of up to 16 bytes in one.
static inline void outputTextNarrow(Output *out, const char *s, size_t n) {
  char *d = outputBegin(out);
  if (n == 1 && outputRoom(out, d) >= 8) {
    outputEnd(out, putEscapedByte(d, (unsigned char)s[0]));
    return;
  }
  if (n - 1 < 16 && outputRoom(out, d) >= kStepRoom && inOnePage16(s)) {
    __m128i v = loadInPage(s);
    unsigned candidates = escapeCandidates(v) & ((1u << n) - 1);
    if (candidates == 0) {
      _mm_storeu_si128((__m128i *)d, v);
      outputEnd(out, d + n);
      return;
    }
    outputTextStep(out, d, s, candidates, n);
    return;
  }
  outputEscapedAtEnd(out, s, n);
}
#endif

#endif
