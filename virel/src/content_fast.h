// The short paths of the content loop (content.cpp): a run of character
// data followed inline for its first blocks, and the references of the
// commonest kinds read without the general step's checks. Each either
// gives the answer the general step would give, or declines and leaves
// the token to it (x86-64 only, where SSE2 is the baseline).
#ifndef VIREL_CONTENT_FAST_H
#define VIREL_CONTENT_FAST_H

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "chars.h"
#include "scan_sse2.h"
#include "short_reference.h"
#include "virel.h"

namespace virel {

// Blocks of 16 bytes that a run is followed for inline before the general
// step (and the widest scanner) takes over: most runs between references
// and tags are shorter.
constexpr int kInlineTextBlocks = 4;

// The lanes of v that the mask test below leaves to charFaults(): C0, C1,
// E0 and ED..FF (bytes never in UTF-8, leads whose second byte has a
// narrower range or that begin four-byte sequences, and EF, with which
// U+FFFE and U+FFFF begin), and E1, which the test of C0, C1 and E0 takes
// along. Text in most scripts holds none of them.
inline unsigned uncommonLanes(__m128i v) {
  using namespace sse2;
  __m128i edUp = _mm_cmpeq_epi8(_mm_max_epu8(v, bytes(0xED)), v);
  __m128i c0c1e0e1 = _mm_cmpeq_epi8(_mm_and_si128(v, bytes(0xDE)), bytes(0xC0));
  return stopMask(_mm_or_si128(edUp, c0c1e0e1));
}

// The mask test of a block: where it holds no uncommon lane, the leads are
// C2..DF and E2..EC, whose sequences are Chars whatever continuations
// follow them, so the block is right when its continuations (80..BF) are
// exactly the lanes that the leads before them ask for: one after every
// lead and a second after every three-byte lead. That is a comparison of
// bit masks, one bit per lane, with the wants of the last block's leads
// carried over. A block with uncommon lanes gets charFaults().
//
// inlineRunEnd() (below) block by block, for at most kInlineTextBlocks.
inline const char *runEndByBlocks(const char *p, const char *end, const char **from) {
  using namespace sse2;
  const char *const begin = p;
  __m128i prev = _mm_setzero_si128();
  unsigned prevUncommon = 0, carried = 0;
  for (int i = 0; i < kInlineTextBlocks && end - p >= 16; ++i, p += 16) {
    __m128i v = load(p);
    unsigned high = stopMask(v);
    unsigned stops = asciiStops<true>(v, high);
    unsigned uncommon = 0, wants = 0;
    // Only a block with a byte of 0x80 or more, or one that a sequence of
    // the block before goes on into, can hold a fault.
    if (high | carried | (prevUncommon >> 13)) {
      unsigned upToStop = stops ? stops ^ (stops - 1) : 0xFFFFu;
      unsigned continuations = stopMask(_mm_cmplt_epi8(v, bytes(0xC0)));
      unsigned leads3 = stopMask(_mm_cmpeq_epi8(_mm_max_epu8(v, bytes(0xE0)), v));
      uncommon = uncommonLanes(v);
      unsigned leads = high & ~continuations;
      wants = (leads << 1) | (leads3 << 2);
      unsigned faults = (continuations ^ (wants | carried)) & 0xFFFFu;
      // A lane depends on itself and the three before it, so the lanes up
      // to the stop need the full test only when an uncommon byte is among
      // them or in the last three of the block before.
      if ((uncommon & upToStop) | (prevUncommon >> 13)) faults = stopMask(charFaults(v, prev));
      if (faults & upToStop) {
        *from = openSequenceStart(begin, p);
        return nullptr;
      }
    }
    if (stops) {
      const char *q = p + __builtin_ctz(stops);
      if (*q == '<' || *q == '&') return q;
      *from = q;  // CR, '>' or a control: the general step judges it
      return nullptr;
    }
    prev = v;
    prevUncommon = uncommon;
    carried = wants >> 16;
  }
  *from = openSequenceStart(begin, p);
  return nullptr;
}

// What one block says in the mask test: its stops, and (when it holds
// bytes of 0x80 or more, or continues a sequence) the lanes the test finds
// wrong, its uncommon lanes and the continuations its leads ask for, which
// run two lanes into the next block.
struct BlockMasks {
  unsigned stops;
  unsigned faults = 0;
  unsigned uncommon = 0;
  unsigned wants = 0;
};

inline BlockMasks examineBlock(const char *p, unsigned carried) {
  using namespace sse2;
  __m128i v = load(p);
  unsigned high = stopMask(v);
  BlockMasks m;
  m.stops = asciiStops<true>(v, high);
  if (high | carried) {
    unsigned continuations = stopMask(_mm_cmplt_epi8(v, bytes(0xC0)));
    unsigned leads3 = stopMask(_mm_cmpeq_epi8(_mm_max_epu8(v, bytes(0xE0)), v));
    m.uncommon = uncommonLanes(v);
    m.wants = ((high & ~continuations) << 1) | (leads3 << 2);
    m.faults = (continuations ^ (m.wants | carried)) & 0xFFFFu;
  }
  return m;
}

// The lanes up to and including the first stop of a mask (all when none).
inline unsigned upToFirst(unsigned stops) {
  return stops ? stops ^ (stops - 1) : ~0u;
}

// The answer at a stop q that nothing before it spoils.
inline const char *answerAt(const char *q, const char **from) {
  if (*q == '<' || *q == '&') return q;
  *from = q;  // CR, '>' or a control: the general step judges it
  return nullptr;
}

// The end of the plain run of character data at p, when it is '<' or '&'
// and found within the first blocks with every character before it
// validated (XML 1.0 §2.2 [2], as findCharDataStop does). Otherwise
// nullptr, and *from is where the general step goes on: the bytes before
// it are characters that end no piece.
//
// A run that ends in its first block, or in the two after it, is found
// here with the mask test alone; the second and third blocks are taken
// together, so that where the stop falls in them costs no branch that
// would be guessed wrong. Anything else (uncommon lanes, faults, longer
// runs, the last bytes of the input) goes block by block.
inline const char *inlineRunEnd(const char *p, const char *end, const char **from) {
  if (end - p >= 48) {
    BlockMasks b0 = examineBlock(p, 0);
    if (b0.stops) {
      if (!((b0.faults | b0.uncommon) & upToFirst(b0.stops)))
        return answerAt(p + __builtin_ctz(b0.stops), from);
    } else if (!(b0.faults | b0.uncommon)) {
      BlockMasks b1 = examineBlock(p + 16, b0.wants >> 16);
      BlockMasks b2 = examineBlock(p + 32, b1.wants >> 16);
      unsigned stops = b1.stops | b2.stops << 16;
      unsigned wrong = (b1.faults | b1.uncommon) | (b2.faults | b2.uncommon) << 16;
      if (!(wrong & upToFirst(stops))) {
        if (stops) return answerAt(p + 16 + __builtin_ctz(stops), from);
        *from = sse2::openSequenceStart(p, p + 48);
        return nullptr;
      }
    }
  }
  return runEndByBlocks(p, end, from);
}

// ---- 64-byte blocks, examined once ----------------------------------------
//
// Most runs between references are shorter than a block, and most
// references shorter still, so the loop keeps the masks of the 64 bytes it
// examined last and finds the end of the next run there with a shift and a
// bit scan, instead of loading and classifying its bytes again.

// What the mask test says of 64 bytes from at, lane i for the byte at + i.
struct TextBlock {
  const char *at;
  uint64_t stops;   // '<', '&', '>', the controls but TAB and LF, and the
                    // uncommon bytes, whose characters are decoded
  uint64_t wrong;   // faults of the mask test
  uint64_t wanted;  // continuations that the leads before a lane ask for
  uint32_t carry;   // ... in the next block (two lanes)
};

// The masks of the 64 bytes at p, where carried are the continuations the
// bytes before p ask for (0 at the start of a character).
inline TextBlock classifyBlock(const char *p, uint32_t carried) {
  TextBlock b;
  b.at = p;
  b.stops = b.wrong = b.wanted = 0;
  for (int i = 0; i < 4; ++i) {
    BlockMasks m = examineBlock(p + 16 * i, carried);
    b.stops |= uint64_t{m.stops | m.uncommon} << (16 * i);
    b.wrong |= uint64_t{m.faults & 0xFFFFu} << (16 * i);
    b.wanted |= uint64_t{(m.wants | carried) & 0xFFFFu} << (16 * i);
    carried = m.wants >> 16;
  }
  b.carry = carried;
  return b;
}

// The longest run that the blocks follow before the general step takes
// over: far below the size limit of a piece, so that no run found here
// would have been cut.
constexpr std::ptrdiff_t kBlockRunMax = 4096;
// The uncommon characters that a run decodes where they stand before the
// general step takes over: text in a script whose leads are all uncommon
// (E0 for most of the Indic scripts and Thai) goes faster through the
// widest scanner's full check than one character at a time.
constexpr int kDecodedPerRun = 2;
static_assert(kBlockRunMax + 64 < VIREL_TEXT_PIECE_MAX, "a run found in blocks is one piece");

// The lanes of the 64 bytes at at that hold E0 followed by A0..BF, but the
// last, whose next byte lies past them. E0 is uncommon only because its
// second byte has a narrower range (XML 1.0 §2.2 takes the characters of
// UTF-8, whose E0 sequences below A0 are overlong): such a lead needs no
// decoding where the test of lanes checks its continuations, and in the
// scripts whose leads are E0 (most Indic ones, Thai) each character has one.
inline uint64_t rightE0Leads(const char *at) {
  using namespace sse2;
  uint64_t e0 = 0, low = 0;
  for (int i = 0; i < 4; ++i) {
    __m128i v = load(at + 16 * i);
    e0 |= uint64_t{stopMask(_mm_cmpeq_epi8(v, bytes(0xE0)))} << (16 * i);
    // 80..9F, below A0 as signed bytes and not ASCII.
    low |= uint64_t{stopMask(_mm_cmplt_epi8(v, bytes(0xA0)))} << (16 * i);
  }
  return e0 & ~(low >> 1) & (~uint64_t{0} >> 1);
}

// rightE0Leads() at an E0 lead in lane, when it is one of them; 0 when it
// is not. Out of line: the loops that meet no E0 stay as they are.
[[gnu::noinline]] inline uint64_t rightE0LeadsWith(const char *at, unsigned lane) {
  uint64_t right = rightE0Leads(at);
  return (right >> lane) & 1 ? right : 0;
}

// rightE0LeadsWith() with 32-byte compares, for the blocks of the AVX2 loop
// (defined with them below).
uint64_t rightE0LeadsWide(const char *at, unsigned lane);

// The end of the plain run of character data at p, which lies in b, when it
// is '<' or '&' with every character before it validated (XML 1.0 §2.2 [2],
// as findCharDataStop does); otherwise nullptr, and *from is where the
// general step goes on. Runs that go past b go on in the blocks after it,
// which become b.
//
// b may have been examined from a point before p: its lanes from p on say
// what they would say of a block examined from p when no lead before p asks
// for a continuation at p (a lead just before p asks for one there; a
// three-byte lead two places back asks for one at p and none after it; the
// test of lanes asks no more of a four-byte lead, whose characters are
// decoded from their lead on).
//
// The stops that do not end the run are passed over: a '>' that no "]]"
// in the run comes before (XML 1.0 §2.4), and an uncommon character that no
// lead before it asks a continuation of, when it decodes, as the scalar
// scanner decodes it, to a Char in well-formed UTF-8 (its continuations,
// which the test of lanes may find wrong as it asks two of a four-byte
// lead, go with it). CR, the controls and anything wrong go to the general
// step. wide: b's blocks are the AVX2 loop's, whose right E0 leads are
// found with 32-byte compares.
template <TextBlock (*classify)(const char *, uint32_t), bool wide = false>
[[gnu::always_inline]] inline const char *runEndInBlocks(TextBlock &b, const char *p,
                                                         const char *end, const char **from) {
  *from = p;
  unsigned rel = static_cast<unsigned>(p - b.at);
  if ((b.wanted >> rel) & 1) return nullptr;
  uint64_t lanes = ~uint64_t{0} << rel;  // the lanes not passed yet
  unsigned carried = 0;                  // ... of the next block: a character's last bytes
  int decoded = 0;
  for (;;) {
    uint64_t stops = b.stops & lanes;
    uint64_t upToStop = stops ? stops ^ (stops - 1) : ~uint64_t{0};
    if (b.wrong & lanes & upToStop) {
      if (b.at > p) *from = sse2::openSequenceStart(p, b.at);
      return nullptr;
    }
    if (stops) {
      unsigned lane = static_cast<unsigned>(__builtin_ctzll(stops));
      const char *q = b.at + lane;
      unsigned char c = static_cast<unsigned char>(*q);
      if (c == '<' || c == '&') return q;
      // A stop the general step judges; the characters before it are whole.
      *from = q;
      if (c >= 0x80) {
        // Not wanted as a continuation: the test above would find it wrong.
        if (c == 0xE0) {
          // Every right E0 lead of the block then stops no run: the test
          // of lanes takes their continuations.
          uint64_t right = wide ? rightE0LeadsWide(b.at, lane) : rightE0LeadsWith(b.at, lane);
          if (right) {
            b.stops &= ~right;
            continue;
          }
        }
        if (++decoded > kDecodedPerRun) return nullptr;
        uint32_t cp;
        int len;
        if (decodeUtf8(q, end, &cp, &len) != Utf8Status::Ok || !isXmlChar(cp)) return nullptr;
        unsigned next = lane + static_cast<unsigned>(len);
        if (next < 64) {
          lanes = ~uint64_t{0} << next;
          continue;
        }
        carried = next - 64;
      } else {
        if (c != '>' || (q - p >= 2 && q[-1] == ']' && q[-2] == ']')) return nullptr;
        lanes = ~uint64_t{0} << 1 << lane;
        continue;
      }
    }
    const char *next = b.at + 64;
    if (end - next < 64 || next - p > kBlockRunMax) {
      *from = sse2::openSequenceStart(p, next);
      return nullptr;
    }
    b = classify(next, b.carry);
    lanes = ~uint64_t{0} << carried;
    carried = 0;
  }
}

// The run at p in a block examined from at (at <= p < at + 64, with 64
// bytes at at): for the tests of what a block says of a run that starts
// inside it.
inline const char *runEndInBlockAt(const char *at, const char *p, const char *end,
                                   const char **from) {
  TextBlock b = classifyBlock(at, 0);
  return runEndInBlocks<classifyBlock>(b, p, end, from);
}

// ---- The same with 32-byte blocks ----------------------------------------
//
// Compiled for AVX2 and taken only inside the content loop's AVX2 instance
// (content.cpp), which runs when the AVX2 scanners are in use.

#define VIREL_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

// The constants of the 32-byte tests, read from memory: the loop calls
// handlers between blocks, which leaves no vector register alive, and the
// compiler would build each constant again from a byte (two instructions)
// where an operand in memory costs none. The address is hidden from it
// (wideConstants()), so that it cannot see the values and must load them.
struct alignas(32) WideBytes {
  uint8_t lane[32];
};

constexpr WideBytes splat(uint8_t b) {
  WideBytes w{};
  for (uint8_t &l : w.lane) l = b;
  return w;
}

// Byte classes for the 32-byte tests, one bit each, found by looking up the
// high and the low nibble of every byte in a table of 16 (vpshufb) and
// taking the bits that both lookups give. Bits 0-3 are the stops, bits 4-6
// the uncommon bytes (those of uncommonLanes() but E1 and EE, whose
// sequences are Chars whatever continuations follow, as the SSE2 compares
// take them along), bit 7 the leads of three bytes or more (E0..FF), which
// the high nibble alone decides.
enum : uint8_t {
  kClassControl0 = 0x01,  // 00..1F but TAB and LF, in two classes by the
  kClassControl1 = 0x02,  // high nibble
  kClassAmp = 0x04,
  kClassLtGt = 0x08,
  kClassC0C1 = 0x10,
  kClassE0EDEF = 0x20,
  kClassF = 0x40,
  kClassLead3 = 0x80,
};

constexpr uint8_t highNibbleClasses(int hi) {
  switch (hi) {
    case 0x0:
      return kClassControl0;
    case 0x1:
      return kClassControl1;
    case 0x2:
      return kClassAmp;
    case 0x3:
      return kClassLtGt;
    case 0xC:
      return kClassC0C1;
    case 0xE:
      return kClassE0EDEF | kClassLead3;
    case 0xF:
      return kClassF | kClassLead3;
    default:
      return 0;
  }
}

constexpr uint8_t lowNibbleClasses(int lo) {
  uint8_t c = kClassControl1 | kClassF | kClassLead3;
  if (lo != '\t' && lo != '\n') c |= kClassControl0;
  if (lo == ('&' & 0xF)) c |= kClassAmp;
  if (lo == ('<' & 0xF) || lo == ('>' & 0xF)) c |= kClassLtGt;
  if (lo <= 1) c |= kClassC0C1;
  if (lo == 0x0 || lo == 0xD || lo == 0xF) c |= kClassE0EDEF;
  return c;
}

// A table of 16 in both halves of 32 bytes, for vpshufb.
constexpr WideBytes nibbleTable(uint8_t (*classes)(int)) {
  WideBytes w{};
  for (int i = 0; i < 32; ++i) w.lane[i] = classes(i & 15);
  return w;
}

struct WideConstants {
  WideBytes high, low, nibble, stopBits, saturate, c0;
};

inline constexpr WideConstants kWideConstants = {nibbleTable(highNibbleClasses),
                                                 nibbleTable(lowNibbleClasses),
                                                 splat(0x0F),
                                                 splat(static_cast<uint8_t>(~kClassLead3)),
                                                 splat(0x7F),
                                                 splat(0xC0)};

inline const WideConstants *wideConstants() {
  const WideConstants *k = &kWideConstants;
  asm("" : "+r"(k));
  return k;
}

VIREL_TARGET_AVX2 inline uint32_t wideMask(__m256i v) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(v));
}

VIREL_TARGET_AVX2 inline __m256i wideLoad(const WideBytes &w) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(w.lane));
}

// The masks of 32 bytes: what examineBlock() needs, each a bit per lane.
struct WideLanes {
  uint32_t high, stops, leads3, continuations;
};

VIREL_TARGET_AVX2 inline WideLanes wideLanes(const char *p, const WideConstants &k) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
  __m256i nibble = wideLoad(k.nibble);
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  __m256i classes =
      _mm256_and_si256(_mm256_shuffle_epi8(wideLoad(k.high), hi),
                       _mm256_shuffle_epi8(wideLoad(k.low), _mm256_and_si256(v, nibble)));
  // A lane with any of the bits becomes 0x80 or more.
  __m256i saturate = wideLoad(k.saturate);
  WideLanes m;
  m.high = wideMask(v);
  m.stops = wideMask(_mm256_adds_epu8(_mm256_and_si256(classes, wideLoad(k.stopBits)), saturate));
  m.leads3 = wideMask(classes);
  m.continuations = wideMask(_mm256_cmpgt_epi8(wideLoad(k.c0), v));
  return m;
}

// Copies 64 bytes as two 32-byte moves.
VIREL_TARGET_AVX2 inline void moveWide64(char *dst, const char *src) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), b);
}

// classifyBlock() with two 32-byte halves and the mask test on all 64 lanes
// at once.
VIREL_TARGET_AVX2 inline TextBlock classifyWide(const char *p, uint32_t carried) {
  const WideConstants &k = *wideConstants();
  WideLanes lo = wideLanes(p, k);
  WideLanes hi = wideLanes(p + 32, k);
  TextBlock b;
  b.at = p;
  b.stops = lo.stops | uint64_t{hi.stops} << 32;
  uint64_t high = lo.high | uint64_t{hi.high} << 32;
  if (!(high | carried)) {
    b.wrong = b.wanted = 0;
    b.carry = 0;
    return b;
  }
  uint64_t continuations = lo.continuations | uint64_t{hi.continuations} << 32;
  uint64_t leads3 = lo.leads3 | uint64_t{hi.leads3} << 32;
  uint64_t leads = high & ~continuations;
  b.wanted = (leads << 1) | (leads3 << 2) | carried;
  b.wrong = continuations ^ b.wanted;
  // The lanes after the block that its last leads ask for.
  b.carry = static_cast<uint32_t>((leads >> 63) | (leads3 >> 62));
  return b;
}

[[gnu::noinline]] VIREL_TARGET_AVX2 inline uint64_t rightE0LeadsWide(const char *at,
                                                                     unsigned lane) {
  uint64_t e0 = 0, low = 0;
  for (int i = 0; i < 2; ++i) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32 * i));
    e0 |= uint64_t{wideMask(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(0xE0))))}
          << (32 * i);
    // 80..9F, below A0 as signed bytes and not ASCII.
    low |= uint64_t{wideMask(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xA0)), v))}
           << (32 * i);
  }
  uint64_t right = e0 & ~(low >> 1) & (~uint64_t{0} >> 1);
  return (right >> lane) & 1 ? right : 0;
}

VIREL_TARGET_AVX2 inline const char *runEndInWideBlockAt(const char *at, const char *p,
                                                         const char *end, const char **from) {
  TextBlock b = classifyWide(at, 0);
  return runEndInBlocks<classifyWide, true>(b, p, end, from);
}

// inlineRunEnd() with the 64-byte blocks of the AVX2 loop, where they fit.
VIREL_TARGET_AVX2 inline const char *inlineRunEndWide(const char *p, const char *end,
                                                      const char **from) {
  if (end - p >= 64) return runEndInWideBlockAt(p, p, end, from);
  return inlineRunEnd(p, end, from);
}

// ---- References ---------------------------------------------------------

// The character that the reference at p ('&') stands for, when it is a
// predefined entity (XML 1.0 §4.6) or a character reference to a Char,
// written in full before end: decodeShortReference() (short_reference.h).
// bounded: whether end is to be tested; shortReferenceWithRoom() below is
// for callers that know kShortReferenceBytes bytes at p to be readable.
template <bool bounded>
[[gnu::always_inline]] inline int readShortReference(const char *p, const char *end, char out[5],
                                                     const char **after) {
  if (bounded && end - p < kShortReferenceBytes) return 0;
  return decodeShortReference(p, out, after);
}

inline int shortReference(const char *p, const char *end, char out[5], const char **after) {
  return readShortReference<true>(p, end, out, after);
}

inline int shortReferenceWithRoom(const char *p, char out[5], const char **after) {
  return readShortReference<false>(p, nullptr, out, after);
}

}  // namespace virel

#endif
#endif
