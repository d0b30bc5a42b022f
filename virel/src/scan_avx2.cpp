// The AVX2 scanners: 32 bytes per step, then one 16-byte step when at least
// 16 bytes remain, then a byte-by-byte tail (the counts of lines and
// characters take the last 32 bytes of a range that holds them instead), so
// no byte outside [p, end) is ever read. This unit alone is compiled for AVX2, BMI, BMI2 and
// POPCNT, and the dispatcher uses it only on processors that have all four.
//
// Everything here has internal linkage and the unit includes no header with
// inline function bodies: an inline function compiled here would carry AVX2
// instructions, and the linker could pick this copy for the whole program.
#include "scan.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "scan_utf8.h"

namespace virel {
namespace {

constexpr std::ptrdiff_t kWide = 32;
constexpr std::ptrdiff_t kNarrow = 16;

// The classifiers, in a 32-byte and a 16-byte form. Each returns 0xFF in
// every byte lane that stops the scan and 0x00 in every other lane.

// Matches the bytes 0x00-0x1F and 0x80-0xFF in one compare: bytes are
// compared as signed numbers, and every byte of 0x80 or more is negative, so
// "0x20 greater than the byte" covers both the C0 controls and the bytes of
// multi-byte UTF-8 sequences. Nothing in 0x20-0x7F matches.
inline __m256i controlOrHigh(__m256i v) {
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v);
}
inline __m128i controlOrHigh(__m128i v) {
  return _mm_cmpgt_epi8(_mm_set1_epi8(0x20), v);
}

// controlOrHigh() also matches TAB and LF, which plain character data and the
// insides of comments, processing instructions and CDATA sections may hold;
// this takes them back out.
inline __m256i controlOrHighButTabLf(__m256i v) {
  __m256i tabOrLf = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\t')),
                                    _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')));
  return _mm256_andnot_si256(tabOrLf, controlOrHigh(v));
}
inline __m128i controlOrHighButTabLf(__m128i v) {
  __m128i tabOrLf =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  return _mm_andnot_si128(tabOrLf, controlOrHigh(v));
}

// '<' (0x3C) and '>' (0x3E) differ only in bit 1, so setting that bit maps
// both to '>' and a single compare finds them. Only these two bytes become
// 0x3E under the OR, so nothing else is matched.
inline __m256i ltOrGt(__m256i v) {
  return _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x02)), _mm256_set1_epi8('>'));
}
inline __m128i ltOrGt(__m128i v) {
  return _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
}

inline __m256i textStops(__m256i v) {
  __m256i markup = _mm256_or_si256(ltOrGt(v), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')));
  return _mm256_or_si256(markup, controlOrHighButTabLf(v));
}
inline __m128i textStops(__m128i v) {
  __m128i markup = _mm_or_si128(ltOrGt(v), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  return _mm_or_si128(markup, controlOrHighButTabLf(v));
}

// Every control stops an attribute value (TAB, LF and CR are normalized), so
// controlOrHigh() is used as it is.
inline __m256i attrStops(__m256i v, __m256i quote) {
  __m256i markup = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('<')),
                                   _mm256_cmpeq_epi8(v, _mm256_set1_epi8('&')));
  return _mm256_or_si256(_mm256_or_si256(markup, _mm256_cmpeq_epi8(v, quote)), controlOrHigh(v));
}
inline __m128i attrStops(__m128i v, __m128i quote) {
  __m128i markup =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  return _mm_or_si128(_mm_or_si128(markup, _mm_cmpeq_epi8(v, quote)), controlOrHigh(v));
}

inline __m256i delimStops(__m256i v, __m256i delim) {
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, delim), controlOrHighButTabLf(v));
}
inline __m128i delimStops(__m128i v, __m128i delim) {
  return _mm_or_si128(_mm_cmpeq_epi8(v, delim), controlOrHighButTabLf(v));
}

inline __m256i any3(__m256i v, __m256i a, __m256i b, __m256i c) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b)),
                         _mm256_cmpeq_epi8(v, c));
}
inline __m128i any3(__m128i v, __m128i a, __m128i b, __m128i c) {
  return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b)),
                      _mm_cmpeq_epi8(v, c));
}

inline __m256i loadWide(const char *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}
inline __m128i loadNarrow(const char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline uint32_t laneMask(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}
inline uint32_t laneMask(__m128i v) {
  return static_cast<uint32_t>(_mm_movemask_epi8(v));
}

// The byte tests of the tails, the same as the reference scanners'.
inline bool isControlOrHighButTabLf(unsigned char c) {
  return c >= 0x80 || (c < 0x20 && c != '\t' && c != '\n');
}

inline bool isTextStop(unsigned char c) {
  return c == '<' || c == '&' || c == '>' || isControlOrHighButTabLf(c);
}

const char *avx2FindTextStop(const char *p, const char *end) {
  for (; end - p >= kWide; p += kWide)
    if (uint32_t m = laneMask(textStops(loadWide(p)))) return p + __builtin_ctz(m);
  if (end - p >= kNarrow) {
    if (uint32_t m = laneMask(textStops(loadNarrow(p)))) return p + __builtin_ctz(m);
    p += kNarrow;
  }
  while (p < end && !isTextStop(static_cast<unsigned char>(*p))) ++p;
  return p;
}

const char *avx2FindAttrStop(const char *p, const char *end, char quote) {
  const __m256i q = _mm256_set1_epi8(quote);
  for (; end - p >= kWide; p += kWide)
    if (uint32_t m = laneMask(attrStops(loadWide(p), q))) return p + __builtin_ctz(m);
  if (end - p >= kNarrow) {
    uint32_t m = laneMask(attrStops(loadNarrow(p), _mm256_castsi256_si128(q)));
    if (m) return p + __builtin_ctz(m);
    p += kNarrow;
  }
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(quote) || c == '<' || c == '&' || c < 0x20 || c >= 0x80)
      break;
  }
  return p;
}

const char *avx2FindDelimStop(const char *p, const char *end, char delim) {
  const __m256i d = _mm256_set1_epi8(delim);
  for (; end - p >= kWide; p += kWide)
    if (uint32_t m = laneMask(delimStops(loadWide(p), d))) return p + __builtin_ctz(m);
  if (end - p >= kNarrow) {
    uint32_t m = laneMask(delimStops(loadNarrow(p), _mm256_castsi256_si128(d)));
    if (m) return p + __builtin_ctz(m);
    p += kNarrow;
  }
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == static_cast<unsigned char>(delim) || isControlOrHighButTabLf(c)) break;
  }
  return p;
}

const char *avx2FindAny3(const char *p, const char *end, char a, char b, char c) {
  const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b), vc = _mm256_set1_epi8(c);
  for (; end - p >= kWide; p += kWide)
    if (uint32_t m = laneMask(any3(loadWide(p), va, vb, vc))) return p + __builtin_ctz(m);
  if (end - p >= kNarrow) {
    uint32_t m = laneMask(any3(loadNarrow(p), _mm256_castsi256_si128(va),
                               _mm256_castsi256_si128(vb), _mm256_castsi256_si128(vc)));
    if (m) return p + __builtin_ctz(m);
    p += kNarrow;
  }
  while (p < end && *p != a && *p != b && *p != c) ++p;
  return p;
}

// The position just after the last CR or LF in [begin, end), or begin when
// there is none. Searches backwards, so on ordinary text it stops within the
// last line.
const char *afterLastLineEnd(const char *begin, const char *end) {
  const __m256i cr = _mm256_set1_epi8('\r'), lf = _mm256_set1_epi8('\n');
  const char *q = end;
  for (; q - begin >= kWide; q -= kWide) {
    __m256i v = loadWide(q - kWide);
    uint32_t m = laneMask(_mm256_or_si256(_mm256_cmpeq_epi8(v, cr), _mm256_cmpeq_epi8(v, lf)));
    if (m) return q - kWide + (32 - __builtin_clz(m));
  }
  for (; q > begin; --q)
    if (q[-1] == '\r' || q[-1] == '\n') return q;
  return begin;
}

// Counting characters: a vector of byte counters is bumped by subtracting a
// compare result (0xFF is -1) once per block. A lane grows by at most one per
// block, so after at most 255 blocks the counters are summed into a 64-bit
// total (vpsadbw against zero adds each group of eight bytes) before any can
// wrap.
constexpr std::ptrdiff_t kMaxBlocksPerBatch = 255;

// The line count's groups of four blocks, each adding to a counter twice.
constexpr std::ptrdiff_t kQuad = 4 * kWide;
constexpr std::ptrdiff_t kMaxQuadsPerBatch = kMaxBlocksPerBatch / 2;

inline uint64_t sumByteCounters(__m256i counters) {
  __m256i quarters = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  __m128i halves =
      _mm_add_epi64(_mm256_castsi256_si128(quarters), _mm256_extracti128_si256(quarters, 1));
  return static_cast<uint64_t>(_mm_cvtsi128_si64(halves)) +
         static_cast<uint64_t>(_mm_extract_epi64(halves, 1));
}

// Two blocks per step: the search is over stretches without the byte, often
// a kilobyte of text.
const char *avx2AfterLast(const char *p, const char *end, char c) {
  const __m256i v = _mm256_set1_epi8(c);
  const char *q = end;
  for (; q - p >= 2 * kWide; q -= 2 * kWide) {
    __m256i hi = _mm256_cmpeq_epi8(loadWide(q - kWide), v);
    __m256i lo = _mm256_cmpeq_epi8(loadWide(q - 2 * kWide), v);
    if (!_mm256_testz_si256(_mm256_or_si256(hi, lo), _mm256_or_si256(hi, lo))) {
      if (uint32_t m = laneMask(hi)) return q - kWide + (32 - __builtin_clz(m));
      return q - 2 * kWide + (32 - __builtin_clz(laneMask(lo)));
    }
  }
  for (; q - p >= kWide; q -= kWide)
    if (uint32_t m = laneMask(_mm256_cmpeq_epi8(loadWide(q - kWide), v)))
      return q - kWide + (32 - __builtin_clz(m));
  while (q > p && q[-1] != c) --q;
  return q;
}

uint64_t avx2CountLines(const char *p, const char *end, bool prevWasCR, const char **lineStart) {
  const char *const begin = p;
  const __m256i crByte = _mm256_set1_epi8('\r'), lfByte = _mm256_set1_epi8('\n');
  uint64_t n = 0;
  // Bit 0 set when the byte before the current block was CR.
  uint32_t crCarry = prevWasCR ? 1 : 0;
  auto countBlock = [&](__m256i v) {
    uint32_t cr = laneMask(_mm256_cmpeq_epi8(v, crByte));
    uint32_t lf = laneMask(_mm256_cmpeq_epi8(v, lfByte));
    // Bit i of crBefore says whether byte i-1 was CR; bit 0 comes from the
    // previous block, so a CR LF split between two blocks is one line end.
    uint32_t crBefore = (cr << 1) | crCarry;
    // Every CR ends a line; an LF ends one unless it completes a CR LF.
    n += static_cast<uint64_t>(__builtin_popcount(cr | (lf & ~crBefore)));
    crCarry = cr >> 31;
  };
  // Most text holds no CR: a batch of groups of four blocks counts its LFs
  // in two vectors of byte counters (bumped by subtracting the compare
  // result), with the batch's CRs gathered in one vector. Where it holds
  // none, every LF ends a line but one that completes a CR LF begun before
  // the batch; a batch with a CR is counted again block by block.
  while (end - p >= kQuad) {
    std::ptrdiff_t quads = (end - p) / kQuad;
    if (quads > kMaxQuadsPerBatch) quads = kMaxQuadsPerBatch;
    const char *batchEnd = p + quads * kQuad;
    __m256i lfs0 = _mm256_setzero_si256(), lfs1 = _mm256_setzero_si256();
    __m256i crs = _mm256_setzero_si256();
    for (const char *q = p; q < batchEnd; q += kQuad) {
      __m256i v0 = loadWide(q), v1 = loadWide(q + kWide);
      __m256i v2 = loadWide(q + 2 * kWide), v3 = loadWide(q + 3 * kWide);
      lfs0 = _mm256_sub_epi8(lfs0, _mm256_cmpeq_epi8(v0, lfByte));
      lfs1 = _mm256_sub_epi8(lfs1, _mm256_cmpeq_epi8(v1, lfByte));
      lfs0 = _mm256_sub_epi8(lfs0, _mm256_cmpeq_epi8(v2, lfByte));
      lfs1 = _mm256_sub_epi8(lfs1, _mm256_cmpeq_epi8(v3, lfByte));
      __m256i cr01 = _mm256_or_si256(_mm256_cmpeq_epi8(v0, crByte), _mm256_cmpeq_epi8(v1, crByte));
      __m256i cr23 = _mm256_or_si256(_mm256_cmpeq_epi8(v2, crByte), _mm256_cmpeq_epi8(v3, crByte));
      crs = _mm256_or_si256(crs, _mm256_or_si256(cr01, cr23));
    }
    if (_mm256_testz_si256(crs, crs)) {
      n += sumByteCounters(lfs0) + sumByteCounters(lfs1);
      if (crCarry && *p == '\n') --n;
      crCarry = 0;
      p = batchEnd;
    } else {
      for (; p < batchEnd; p += kWide) countBlock(loadWide(p));
    }
  }
  for (; end - p >= kWide; p += kWide) countBlock(loadWide(p));
  if (p < end && end - begin >= kWide) {
    // The last bytes: the block that ends at end, less the lanes before p,
    // which were counted.
    __m256i v = loadWide(end - kWide);
    int counted = static_cast<int>(kWide - (end - p));
    uint32_t cr = laneMask(_mm256_cmpeq_epi8(v, crByte)) >> counted;
    uint32_t lf = laneMask(_mm256_cmpeq_epi8(v, lfByte)) >> counted;
    n += static_cast<uint64_t>(__builtin_popcount(cr | (lf & ~((cr << 1) | crCarry))));
    p = end;
  }
  bool cr = crCarry != 0;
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

uint64_t avx2CountChars(const char *p, const char *end) {
  const char *const begin = p;
  // Continuation bytes 0x80-0xBF are, as signed bytes, -128..-65: exactly
  // the bytes less than -64 (0xC0). No other byte is below it.
  const __m256i firstNonContinuation = _mm256_set1_epi8(static_cast<char>(0xC0));
  uint64_t continuations = 0;
  while (end - p >= kWide) {
    std::ptrdiff_t blocks = (end - p) / kWide;
    if (blocks > kMaxBlocksPerBatch) blocks = kMaxBlocksPerBatch;
    __m256i counters = _mm256_setzero_si256();
    for (; blocks > 0; --blocks, p += kWide)
      counters = _mm256_sub_epi8(counters, _mm256_cmpgt_epi8(firstNonContinuation, loadWide(p)));
    continuations += sumByteCounters(counters);
  }
  uint64_t n = static_cast<uint64_t>(p - begin) - continuations;
  if (p < end && end - begin >= kWide) {
    // The block that ends at end, less the lanes before p.
    int counted = static_cast<int>(kWide - (end - p));
    uint32_t tail =
        laneMask(_mm256_cmpgt_epi8(firstNonContinuation, loadWide(end - kWide))) >> counted;
    return n + static_cast<uint64_t>(end - p) - static_cast<uint64_t>(__builtin_popcount(tail));
  }
  for (; p < end; ++p)
    if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
  return n;
}

// ---- Character data, validated as it is scanned -------------------------

// The 32 bytes that end n bytes before the end of cur, where prev is the
// block before cur: lane i holds the byte n places before lane i of cur.
template <int n>
inline __m256i bytesBefore(__m256i cur, __m256i prev) {
  // [high half of prev, low half of cur], so that each 128-bit half of the
  // alignr below has the bytes just before its own.
  __m256i seam = _mm256_permute2x128_si256(prev, cur, 0x21);
  return _mm256_alignr_epi8(cur, seam, 16 - n);
}

inline __m256i broadcastTable(const uint8_t *table) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(table)));
}

// Nonzero lanes where the bytes of v, after those of prev, break UTF-8 or
// the Char production (see scan_utf8.h). A fault is marked no later than the
// last byte of the sequence it spoils, or the byte that cuts it short; a
// sequence still open at the end of v is judged with the next block.
inline __m256i charFaults(__m256i v, __m256i prev) {
  using namespace utf8_tables;
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i prev1 = bytesBefore<1>(v, prev);
  __m256i firstHigh = _mm256_shuffle_epi8(broadcastTable(kFirstHigh),
                                          _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
  __m256i firstLow =
      _mm256_shuffle_epi8(broadcastTable(kFirstLow), _mm256_and_si256(prev1, nibble));
  __m256i secondHigh = _mm256_shuffle_epi8(broadcastTable(kSecondHigh),
                                           _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  __m256i pairs = _mm256_and_si256(_mm256_and_si256(firstHigh, firstLow), secondHigh);
  // 0x80 where a lead two places back (E0..FF) or three places back (F0..FF)
  // requires a continuation: the saturating subtraction leaves the top bit
  // set exactly for those leads.
  __m256i prev2 = bytesBefore<2>(v, prev);
  __m256i prev3 = bytesBefore<3>(v, prev);
  __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(static_cast<char>(0xE0 - 0x80)));
  __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(static_cast<char>(0xF0 - 0x80)));
  __m256i required =
      _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
  // U+FFFE and U+FFFF are well-formed UTF-8 (EF BF BE, EF BF BF) but no
  // Char; the surrogates are already faults of UTF-8.
  __m256i nonChar = _mm256_and_si256(
      _mm256_and_si256(_mm256_cmpeq_epi8(prev2, _mm256_set1_epi8(static_cast<char>(0xEF))),
                       _mm256_cmpeq_epi8(prev1, _mm256_set1_epi8(static_cast<char>(0xBF)))),
      _mm256_cmpeq_epi8(_mm256_or_si256(v, _mm256_set1_epi8(1)),
                        _mm256_set1_epi8(static_cast<char>(0xBF))));
  return _mm256_or_si256(_mm256_xor_si256(pairs, required), nonChar);
}

// The ASCII lanes of v that stop the scan: every control but TAB and LF
// and, when markup is set, '<', '&' and '>' (tables in scan_utf8.h).
template <bool markup>
inline uint32_t asciiStops(__m256i v) {
  using namespace utf8_tables;
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  __m256i low = _mm256_shuffle_epi8(broadcastTable(kStopLow), _mm256_and_si256(v, nibble));
  __m256i high = _mm256_shuffle_epi8(broadcastTable(markup ? kMarkupStopHigh : kControlStopHigh),
                                     _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  return ~laneMask(_mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256()));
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

// The reference finds the exact stop in a block that holds a fault, and in
// the bytes after the last whole block.
template <bool markup>
inline const char *scalarFindValidStop(const char *p, const char *end) {
  return (markup ? kScalarScanners.findCharDataStop : kScalarScanners.findCharStop)(p, end);
}

template <bool markup>
const char *avx2FindValidStop(const char *p, const char *end) {
  const char *const begin = p;
  __m256i prev = _mm256_setzero_si256();
  uint32_t prevHigh = 0;
  for (; end - p >= kWide; p += kWide) {
    __m256i v = loadWide(p);
    uint32_t high = laneMask(v);
    uint32_t stops = asciiStops<markup>(v);
    // Only a block with a byte of 0x80 or more, or one after a block that
    // ends with such bytes, can hold a fault.
    if (high | (prevHigh >> 29)) {
      uint32_t faults = ~laneMask(_mm256_cmpeq_epi8(charFaults(v, prev), _mm256_setzero_si256()));
      // The lanes up to and including the first stop.
      uint32_t upToStop = stops ? stops ^ (stops - 1) : ~0u;
      if (faults & upToStop) return scalarFindValidStop<markup>(openSequenceStart(begin, p), end);
    }
    if (stops) return p + __builtin_ctz(stops);
    prev = v;
    prevHigh = high;
  }
  return scalarFindValidStop<markup>(openSequenceStart(begin, p), end);
}

}  // namespace

const Scanners kAvx2Scanners = {
    "avx2",
    avx2FindTextStop,
    avx2FindAttrStop,
    avx2FindDelimStop,
    avx2FindAny3,
    avx2CountLines,
    avx2CountChars,
    avx2FindValidStop<true>,
    avx2FindValidStop<false>,
    avx2AfterLast,
};

}  // namespace virel

#endif
