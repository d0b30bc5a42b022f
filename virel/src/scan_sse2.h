// The SSE2 block tests shared by the SSE2 scanners and the grammar's inline
// fast paths (x86-64 only, where SSE2 is the baseline): the classification
// of 16 bytes into the stops of character data and the faults of UTF-8 and
// of the Char production. Each classifier returns a vector with 0xFF in
// every byte lane that it matches and 0x00 in every other lane.
#ifndef VIREL_SCAN_SSE2_H
#define VIREL_SCAN_SSE2_H

#if defined(__x86_64__)

#include <emmintrin.h>

namespace virel {
namespace sse2 {

// Matches the bytes 0x00-0x1F and 0x80-0xFF in one compare. SSE2 compares
// bytes as signed numbers, and every byte of 0x80 or more is negative, so
// "less than 0x20" covers both the C0 controls and the bytes that begin or
// continue a multi-byte UTF-8 sequence. Nothing in 0x20-0x7F matches.
inline __m128i controlOrHigh(__m128i v) {
  return _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
}

// controlOrHigh() also matches TAB and LF, which plain character data and the
// insides of comments, processing instructions and CDATA sections may hold;
// this takes them back out.
inline __m128i controlOrHighButTabLf(__m128i v) {
  __m128i tabOrLf =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  return _mm_andnot_si128(tabOrLf, controlOrHigh(v));
}

// '<' (0x3C) and '>' (0x3E) differ only in bit 1, so setting that bit maps
// both to '>' and a single compare finds them. Only these two bytes become
// 0x3E under the OR, so nothing else is matched.
inline __m128i ltOrGt(__m128i v) {
  return _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
}

inline __m128i load(const char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline unsigned stopMask(__m128i stops) {
  return static_cast<unsigned>(_mm_movemask_epi8(stops));
}

// The 16 bytes that end n bytes before the end of cur, where prev is the
// block before cur.
template <int n>
inline __m128i bytesBefore(__m128i cur, __m128i prev) {
  return _mm_or_si128(_mm_slli_si128(cur, n), _mm_srli_si128(prev, 16 - n));
}

inline __m128i bytes(int b) {
  return _mm_set1_epi8(static_cast<char>(b));
}

// 0xFF in the lanes of v at or above the unsigned value 'from' + 1.
inline __m128i above(__m128i v, int from) {
  return _mm_xor_si128(_mm_cmpeq_epi8(_mm_subs_epu8(v, bytes(from)), _mm_setzero_si128()),
                       bytes(0xFF));
}

// 0xFF in the lanes where the bytes of v, after those of prev, break UTF-8
// or the Char production. As in the table version, a fault is marked no
// later than the last byte of the sequence it spoils, or the byte that cuts
// it short.
inline __m128i charFaults(__m128i v, __m128i prev) {
  __m128i prev1 = bytesBefore<1>(v, prev);
  __m128i prev2 = bytesBefore<2>(v, prev);
  __m128i prev3 = bytesBefore<3>(v, prev);
  // Continuations 0x80..0xBF are the signed bytes below -64.
  __m128i continuation = _mm_cmplt_epi8(v, bytes(0xC0));
  __m128i wanted =
      _mm_or_si128(_mm_or_si128(above(prev1, 0xBF), above(prev2, 0xDF)), above(prev3, 0xEF));
  __m128i structure = _mm_xor_si128(continuation, wanted);
  __m128i neverUtf8 = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(v, bytes(0xFE)), bytes(0xC0)),
                                   _mm_cmpgt_epi8(_mm_xor_si128(v, bytes(0x80)), bytes(0x74)));
  // Second bytes out of range; where the second byte is no continuation at
  // all, structure has the fault already, so the signed compares may
  // match ASCII there too.
  __m128i overlong3 =
      _mm_and_si128(_mm_cmpeq_epi8(prev1, bytes(0xE0)), _mm_cmplt_epi8(v, bytes(0xA0)));
  __m128i surrogate =
      _mm_and_si128(_mm_cmpeq_epi8(prev1, bytes(0xED)), _mm_cmpgt_epi8(v, bytes(0x9F)));
  __m128i overlong4 =
      _mm_and_si128(_mm_cmpeq_epi8(prev1, bytes(0xF0)), _mm_cmplt_epi8(v, bytes(0x90)));
  __m128i tooLarge =
      _mm_and_si128(_mm_cmpeq_epi8(prev1, bytes(0xF4)), _mm_cmpgt_epi8(v, bytes(0x8F)));
  __m128i nonChar = _mm_and_si128(
      _mm_and_si128(_mm_cmpeq_epi8(prev2, bytes(0xEF)), _mm_cmpeq_epi8(prev1, bytes(0xBF))),
      _mm_cmpeq_epi8(_mm_or_si128(v, bytes(1)), bytes(0xBF)));
  __m128i ranges =
      _mm_or_si128(_mm_or_si128(overlong3, surrogate), _mm_or_si128(overlong4, tooLarge));
  return _mm_or_si128(_mm_or_si128(structure, neverUtf8), _mm_or_si128(ranges, nonChar));
}

// The ASCII lanes of v that stop the scan: every control but TAB and LF
// and, when markup is set, '<', '&' and '>'. high is the mask of the lanes
// of 0x80 or more, which controlOrHighButTabLf() also matches.
template <bool markup>
inline unsigned asciiStops(__m128i v, unsigned high) {
  __m128i stops = controlOrHighButTabLf(v);
  if (markup)
    stops = _mm_or_si128(stops, _mm_or_si128(ltOrGt(v), _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))));
  return stopMask(stops) & ~high;
}

// Where the scalar reference takes over at block p: the lead of a sequence
// that the bytes before p leave open, or p. Everything in [begin, p) has
// been validated, so only the last three bytes can hold such a lead.
inline const char *openSequenceStart(const char *begin, const char *p) {
  for (int back = 1; back <= 3 && p - back >= begin; ++back) {
    unsigned char c = static_cast<unsigned char>(p[-back]);
    if (c < 0x80) break;
    // A lead of back+1 bytes or more, seen back places before p.
    if (c >= (back == 1 ? 0xC0 : back == 2 ? 0xE0 : 0xF0)) return p - back;
    if (c >= 0xC0) break;  // a shorter lead: its sequence ended before p
  }
  return p;
}

}  // namespace sse2
}  // namespace virel

#endif
#endif
