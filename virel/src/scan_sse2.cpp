// The SSE2 scanners: 16 bytes per step. SSE2 is part of every x86-64
// processor, so these need no run-time check. Each loop loads 16 bytes only
// while at least 16 remain before end and finishes with a byte-by-byte tail
// (the counts of lines and characters take the last 16 bytes of a range that
// holds them instead), so no byte outside [p, end) is ever read.
#include "scan_sse2.h"

#include "scan.h"

#if defined(__x86_64__)

namespace virel {
namespace {

using namespace sse2;

constexpr std::ptrdiff_t kBlock = 16;

inline __m128i textStops(__m128i v) {
  __m128i markup = _mm_or_si128(ltOrGt(v), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  return _mm_or_si128(markup, controlOrHighButTabLf(v));
}

inline __m128i attrStops(__m128i v, __m128i quote) {
  // Every control stops an attribute value (TAB, LF and CR are normalized),
  // so controlOrHigh() is used as it is.
  __m128i markup =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  return _mm_or_si128(_mm_or_si128(markup, _mm_cmpeq_epi8(v, quote)), controlOrHigh(v));
}

inline __m128i delimStops(__m128i v, __m128i delim) {
  return _mm_or_si128(_mm_cmpeq_epi8(v, delim), controlOrHighButTabLf(v));
}

// The byte tests of the tails, the same as the reference scanners'.
inline bool isControlOrHighButTabLf(unsigned char c) {
  return c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n');
}

inline bool isTextStop(unsigned char c) {
  return c == '<' || c == '&' || c == '>' || isControlOrHighButTabLf(c);
}

const char *sse2FindTextStop(const char *p, const char *end) {
  for (; end - p >= kBlock; p += kBlock)
    if (unsigned m = stopMask(textStops(load(p)))) return p + __builtin_ctz(m);
  while (p < end && !isTextStop(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char *sse2FindAttrStop(const char *p, const char *end, char quote) {
  const __m128i q = _mm_set1_epi8(quote);
  for (; end - p >= kBlock; p += kBlock)
    if (unsigned m = stopMask(attrStops(load(p), q))) return p + __builtin_ctz(m);
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(quote) || c == '<' || c == '&' || c < 0x20 || c >= 0x80)
      break;
  }
  return p;
}

const char *sse2FindDelimStop(const char *p, const char *end, char delim) {
  const __m128i d = _mm_set1_epi8(delim);
  for (; end - p >= kBlock; p += kBlock)
    if (unsigned m = stopMask(delimStops(load(p), d))) return p + __builtin_ctz(m);
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(delim) || isControlOrHighButTabLf(c)) break;
  }
  return p;
}

const char *sse2FindAny3(const char *p, const char *end, char a, char b, char c) {
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
  for (; end - p >= kBlock; p += kBlock) {
    __m128i v = load(p);
    __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)),
                                _mm_cmpeq_epi8(v, vc));
    if (unsigned m = stopMask(hits)) return p + __builtin_ctz(m);
  }
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

// Counting. A vector of byte counters is bumped by subtracting a compare
// result (0xFF is -1) once per block. A lane can grow by at most one per
// block, so after at most 255 blocks the counters are summed into a 64-bit
// total (psadbw against zero adds the eight bytes of each half) before any
// can wrap.
constexpr std::ptrdiff_t kMaxBlocksPerBatch = 255;

inline uint64_t sumByteCounters(__m128i counters) {
  __m128i halves = _mm_sad_epu8(counters, _mm_setzero_si128());
  return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(halves, halves)));
}

// The position just after the last CR or LF in [begin, end), or begin when
// there is none. Searches backwards, so on ordinary text it stops within the
// last line.
const char *afterLastLineEnd(const char *begin, const char *end) {
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  const char *q = end;
  for (; q - begin >= kBlock; q -= kBlock) {
    __m128i v = load(q - kBlock);
    unsigned m = stopMask(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
    if (m) return q - kBlock + (32 - __builtin_clz(m));
  }
  for (; q > begin; --q)
    if (q[-1] == '\r' || q[-1] == '\n') return q;
  return begin;
}

const char *sse2AfterLast(const char *p, const char *end, char c) {
  const __m128i v = _mm_set1_epi8(c);
  const char *q = end;
  for (; q - p >= kBlock; q -= kBlock)
    if (unsigned m = stopMask(_mm_cmpeq_epi8(load(q - kBlock), v)))
      return q - kBlock + (32 - __builtin_clz(m));
  while (q > p && q[-1] != c) --q;
  return q;
}

uint64_t sse2CountLines(const char *p, const char *end, bool prevWasCR, const char **lineStart) {
  const char *const begin = p;
  const __m128i crByte = _mm_set1_epi8('\r'), lfByte = _mm_set1_epi8('\n');
  uint64_t n = 0;
  // Only lane 15 of prevCr is ever used: it tells whether the byte before
  // the current block was CR.
  __m128i prevCr = _mm_set1_epi8(prevWasCR ? -1 : 0);
  while (end - p >= kBlock) {
    std::ptrdiff_t blocks = (end - p) / kBlock;
    if (blocks > kMaxBlocksPerBatch) blocks = kMaxBlocksPerBatch;
    __m128i counters = _mm_setzero_si128();
    for (; blocks > 0; --blocks, p += kBlock) {
      __m128i v = load(p);
      __m128i cr = _mm_cmpeq_epi8(v, crByte);
      __m128i lf = _mm_cmpeq_epi8(v, lfByte);
      // Lane i of crBefore says whether byte i-1 was CR; lane 0 takes the
      // last lane of the previous block, so a CR LF split between two
      // blocks is seen as one line end.
      __m128i crBefore = _mm_or_si128(_mm_slli_si128(cr, 1), _mm_srli_si128(prevCr, 15));
      // Every CR ends a line; an LF ends one unless it completes a CR LF.
      __m128i lineEnds = _mm_or_si128(cr, _mm_andnot_si128(crBefore, lf));
      counters = _mm_sub_epi8(counters, lineEnds);
      prevCr = cr;
    }
    n += sumByteCounters(counters);
  }
  bool cr = p > begin ? p[-1] == '\r' : prevWasCR;
  if (p < end && end - begin >= kBlock) {
    // The last bytes: the block that ends at end, less the lanes before p,
    // which were counted.
    __m128i v = load(end - kBlock);
    int counted = static_cast<int>(kBlock - (end - p));
    unsigned crs = stopMask(_mm_cmpeq_epi8(v, crByte)) >> counted;
    unsigned lfs = stopMask(_mm_cmpeq_epi8(v, lfByte)) >> counted;
    unsigned crBefore = (crs << 1) | (cr ? 1u : 0u);
    n += static_cast<uint64_t>(__builtin_popcount(crs | (lfs & ~crBefore)));
    p = end;
  }
  for (; p < end; ++p) {
    if (*p == '\r') {
      ++n;
      cr = true;
    } else {
      if (*p == '\n' && !cr) ++n;
      cr = false;
    }
  }
  *lineStart = afterLastLineEnd(begin, end);
  return n;
}

uint64_t sse2CountChars(const char *p, const char *end) {
  const char *const begin = p;
  // Continuation bytes 0x80-0xBF are, as signed bytes, -128..-65: exactly
  // the bytes less than -64 (0xC0). No other byte is below it.
  const __m128i firstNonContinuation = _mm_set1_epi8(static_cast<char>(0xC0));
  uint64_t continuations = 0;
  while (end - p >= kBlock) {
    std::ptrdiff_t blocks = (end - p) / kBlock;
    if (blocks > kMaxBlocksPerBatch) blocks = kMaxBlocksPerBatch;
    __m128i counters = _mm_setzero_si128();
    for (; blocks > 0; --blocks, p += kBlock)
      counters = _mm_sub_epi8(counters, _mm_cmplt_epi8(load(p), firstNonContinuation));
    continuations += sumByteCounters(counters);
  }
  uint64_t n = static_cast<uint64_t>(p - begin) - continuations;
  if (p < end && end - begin >= kBlock) {
    // The block that ends at end, less the lanes before p.
    int counted = static_cast<int>(kBlock - (end - p));
    unsigned tail = stopMask(_mm_cmplt_epi8(load(end - kBlock), firstNonContinuation)) >> counted;
    return n + static_cast<uint64_t>(end - p) - static_cast<uint64_t>(__builtin_popcount(tail));
  }
  for (; p < end; ++p)
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
  return n;
}

// ---- Character data, validated as it is scanned -------------------------
//
// SSE2 has no byte shuffle, so the faults of UTF-8 are found with compares:
// a byte must be a continuation exactly where a lead one, two or three
// places back asks for one, and the few pairs whose second byte has a
// narrower range (after E0, ED, F0 and F4), the bytes that are never part of
// UTF-8 (C0, C1, F5..FF) and U+FFFE / U+FFFF are matched one by one.

// The reference finds the exact stop in a block that holds a fault, and in
// the bytes after the last whole block.
template <bool markup>
inline const char *scalarFindValidStop(const char *p, const char *end) {
  return (markup ? kScalarScanners.findCharDataStop : kScalarScanners.findCharStop)(p, end);
}

template <bool markup>
const char *sse2FindValidStop(const char *p, const char *end) {
  const char *const begin = p;
  __m128i prev = _mm_setzero_si128();
  unsigned prevHigh = 0;
  for (; end - p >= kBlock; p += kBlock) {
    __m128i v = load(p);
    unsigned high = stopMask(v);
    unsigned stops = asciiStops<markup>(v, high);
    // Only a block with a byte of 0x80 or more, or one after a block that
    // ends with such bytes, can hold a fault.
    if (high | (prevHigh >> 13)) {
      unsigned faults = stopMask(charFaults(v, prev));
      // The lanes up to and including the first stop.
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

const Scanners kSse2Scanners = {
    "sse2",
    sse2FindTextStop,
    sse2FindAttrStop,
    sse2FindDelimStop,
    sse2FindAny3,
    sse2CountLines,
    sse2CountChars,
    sse2FindValidStop<true>,
    sse2FindValidStop<false>,
    sse2AfterLast,
};

}  // namespace virel

#endif
