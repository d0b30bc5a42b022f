// The SSSE3 character-data scanners: the SSE2 ones with the UTF-8 check done
// by nibble tables (pshufb), 16 bytes per step. This unit alone is compiled
// for SSSE3, and the dispatcher uses it only on processors that have it;
// the other scanners of the level are the SSE2 ones.
//
// Everything here has internal linkage and the unit includes no header with
// inline function bodies, for the same reason as the AVX2 unit.
#include "scan.h"

#if defined(__x86_64__)

#include <tmmintrin.h>

#include "scan_utf8.h"

namespace virel {
namespace {

constexpr std::ptrdiff_t kBlock = 16;

inline __m128i load(const char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline unsigned laneMask(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}

inline __m128i bytes(int b) {
  return _mm_set1_epi8(static_cast<char>(b));
}

// The 16 bytes that end n bytes before the end of cur, where prev is the
// block before cur.
template <int n>
inline __m128i bytesBefore(__m128i cur, __m128i prev) {
  return _mm_alignr_epi8(cur, prev, 16 - n);
}

inline __m128i table(const uint8_t *t) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(t));
}

// Nonzero lanes where the bytes of v, after those of prev, break UTF-8 or
// the Char production (see scan_utf8.h and the AVX2 unit, which does the
// same 32 bytes at a time).
inline __m128i charFaults(__m128i v, __m128i prev) {
  using namespace utf8_tables;
  const __m128i nibble = bytes(0x0F);
  __m128i prev1 = bytesBefore<1>(v, prev);
  __m128i firstHigh =
      _mm_shuffle_epi8(table(kFirstHigh), _mm_and_si128(_mm_srli_epi16(prev1, 4), nibble));
  __m128i firstLow = _mm_shuffle_epi8(table(kFirstLow), _mm_and_si128(prev1, nibble));
  __m128i secondHigh =
      _mm_shuffle_epi8(table(kSecondHigh), _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  __m128i pairs = _mm_and_si128(_mm_and_si128(firstHigh, firstLow), secondHigh);
  __m128i prev2 = bytesBefore<2>(v, prev);
  __m128i prev3 = bytesBefore<3>(v, prev);
  __m128i third = _mm_subs_epu8(prev2, bytes(0xE0 - 0x80));
  __m128i fourth = _mm_subs_epu8(prev3, bytes(0xF0 - 0x80));
  __m128i required = _mm_and_si128(_mm_or_si128(third, fourth), bytes(0x80));
  __m128i nonChar = _mm_and_si128(
      _mm_and_si128(_mm_cmpeq_epi8(prev2, bytes(0xEF)), _mm_cmpeq_epi8(prev1, bytes(0xBF))),
      _mm_cmpeq_epi8(_mm_or_si128(v, bytes(1)), bytes(0xBF)));
  return _mm_or_si128(_mm_xor_si128(pairs, required), nonChar);
}

// The ASCII lanes of v that stop the scan: every control but TAB and LF
// and, when markup is set, '<', '&' and '>' (tables in scan_utf8.h).
template <bool markup>
inline unsigned asciiStops(__m128i v) {
  using namespace utf8_tables;
  const __m128i nibble = bytes(0x0F);
  __m128i low = _mm_shuffle_epi8(table(kStopLow), _mm_and_si128(v, nibble));
  __m128i high = _mm_shuffle_epi8(table(markup ? kMarkupStopHigh : kControlStopHigh),
                                  _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  return laneMask(_mm_cmpeq_epi8(_mm_and_si128(low, high), _mm_setzero_si128())) ^ 0xFFFFu;
}

// Where the scalar reference takes over at block p: the lead of a sequence
// that the bytes before p leave open, or p.
inline const char *openSequenceStart(const char *begin, const char *p) {
  for (int back = 1; back <= 3 && p - back >= begin; ++back) {
    unsigned char c = static_cast<unsigned char>(p[-back]);
    if (c < 0x80) break;
    if (c >= (back == 1 ? 0xC0 : back == 2 ? 0xE0 : 0xF0)) return p - back;
    if (c >= 0xC0) break;
  }
  return p;
}

template <bool markup>
inline const char *scalarFindValidStop(const char *p, const char *end) {
  return (markup ? kScalarScanners.findCharDataStop : kScalarScanners.findCharStop)(p, end);
}

template <bool markup>
const char *ssse3FindValidStop(const char *p, const char *end) {
  const char *const begin = p;
  __m128i prev = _mm_setzero_si128();
  unsigned prevHigh = 0;
  for (; end - p >= kBlock; p += kBlock) {
    __m128i v = load(p);
    unsigned high = laneMask(v);
    unsigned stops = asciiStops<markup>(v);
    if (high | (prevHigh >> 13)) {
      unsigned faults =
          laneMask(_mm_cmpeq_epi8(charFaults(v, prev), _mm_setzero_si128())) ^ 0xFFFFu;
      unsigned upToStop = stops ? stops ^ (stops - 1) : 0xFFFFu;
      if (faults & upToStop) return scalarFindValidStop<markup>(openSequenceStart(begin, p), end);
    }
    if (stops) return p + __builtin_ctz(stops);
    prev = v;
    prevHigh = high;
  }
  return scalarFindValidStop<markup>(openSequenceStart(begin, p), end);
}

}  // namespace

const FindCharDataStopFn kSsse3FindCharDataStop = ssse3FindValidStop<true>;
const FindCharStopFn kSsse3FindCharStop = ssse3FindValidStop<false>;

}  // namespace virel

#endif
