// Loads of 16 bytes of the strings that the parser hands to the writers,
// which are NUL-terminated and mostly a few bytes long: one load takes a
// whole name or value, where a search for its end and a copy would each
// loop over its bytes.
#ifndef DOVAN_WIDELOAD_H
#define DOVAN_WIDELOAD_H

#include <stddef.h>
#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>

// Whether the 16 bytes from s lie in the page of s. Pages are at least 4096
// bytes, so a load of them reads only memory of a page that s is in and
// cannot fault, however short the string at s; the bytes past its end are
// loaded but never used. The address sanitizer would report them, so it
// leaves this load alone.
static inline int inOnePage16(const char *s) {
  return ((uintptr_t)s & 4095) <= 4096 - 16;
}

__attribute__((no_sanitize("address"))) static inline __m128i loadInPage(const char *s) {
  return _mm_loadu_si128((const __m128i *)s);
}

// The bytes at s up to its NUL, or 16 of them, the rest zero, read byte by
// byte: for a string near the end of a page. Kept out of line: inlined, its
// loop would take registers from the fast paths around every load.
__attribute__((noinline)) static __m128i loadStringSafely(const char *s) {
  alignas(16) char bytes[16] = {0};
  for (size_t i = 0; i < sizeof bytes && s[i] != '\0'; i++) bytes[i] = s[i];
  return _mm_load_si128((const __m128i *)bytes);
}

// The first 16 bytes of a NUL-terminated string; those past the NUL are to
// be ignored.
static inline __m128i loadString16(const char *s) {
  return inOnePage16(s) ? loadInPage(s) : loadStringSafely(s);
}

// 16 bytes of ones, then 16 of zeros: the 16 bytes from kOnesThenZeros + 16 - n
// keep the first n lanes.
alignas(32) inline constexpr unsigned char kOnesThenZeros[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// v with the lanes from n on (n <= 16) set to zero.
static inline __m128i keepFirstLanes(__m128i v, size_t n) {
  return _mm_and_si128(v, _mm_loadu_si128((const __m128i *)(kOnesThenZeros + 16 - n)));
}

// The lanes of v before the first one marked in mask, as bits; all 16 when
// none is.
static inline unsigned lanesBefore(unsigned mask) {
  return mask != 0 ? (mask - 1) & ~mask : 0xFFFF;
}

// The lanes of v equal to c, as bits.
static inline unsigned lanesEqual(__m128i v, char c) {
  return (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
}
#endif

#endif
