// The fast path of start tags (see tag_fast.h). A window is loaded only
// where 64 bytes remain before end, and every other step loads 16 bytes
// only while 16 remain; a tag that comes closer to end than that is left to
// the general path, so nothing outside [r.p, end) is read.
#include "tag_fast.h"

#include <bit>
#include <cstring>

#include "tag_events.h"
#include "text.h"

#if defined(__x86_64__)
#include "content_fast.h"
#endif

// Forces a lambda's body inline. After the parameter list, clang and g++
// (12 at least) take the standard spelling for the function type and drop
// it without a word; the GNU spelling there is the call operator's.
#define VIREL_INLINE_LAMBDA __attribute__((always_inline))

namespace virel {

#if defined(__x86_64__)

namespace {

inline __m128i load16(const char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store16(char *p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

inline unsigned maskOf(__m128i v) {
  return static_cast<unsigned>(_mm_movemask_epi8(v));
}

// Lanes that hold no ASCII name character (XML 1.0 §2.3 [4a]: letters,
// digits, '_', ':', '-', '.'). Setting bit 5 maps both cases of a letter to
// the lower one, and nothing else into 'a'-'z'; '-', '.', the digits and ':'
// are the range 0x2D-0x3A but for '/'. The compares are signed, so no byte of
// 0x80 or more falls in a range: those end the run too.
inline unsigned nonNameLanes(__m128i v) {
  __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                 _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  __m128i range = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('-' - 1)),
                                _mm_cmplt_epi8(v, _mm_set1_epi8(':' + 1)));
  __m128i other = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), range);
  __m128i name = _mm_or_si128(_mm_or_si128(letter, other), _mm_cmpeq_epi8(v, _mm_set1_epi8('_')));
  return ~maskOf(name) & 0xFFFF;
}

// Lanes that are not white space (XML 1.0 §2.3 [3]).
inline unsigned nonSpaceLanes(__m128i v) {
  __m128i space = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))));
  return ~maskOf(space) & 0xFFFF;
}

// Lanes that end a value taken as it stands: the quote, '&' and '<', and in
// one signed compare every control and every byte of 0x80 or more.
inline unsigned valueStopLanes(__m128i v, __m128i quote) {
  __m128i markup =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  return maskOf(_mm_or_si128(markup, stop));
}

// 64 bytes of a tag, classified once: most tags, or several attributes of
// a long one, lie in one window, and each attribute is then read from its
// masks with a few bit operations, lane i for the byte at at + i. The
// first half may come from the plain reading; the walk has both. The bytes
// go to attText as they are classified, TAB and
// LF turned into spaces (XML 1.0 §3.3.3), so that a value needs no look at
// them: its stops are the quote, '&', '<' and the controls but TAB and LF
// (CR, whose pair with LF is one line end, and the forbidden ones). Bytes
// of 0x80 or more are not stops either: their lanes are in high, for the
// check of the characters of the values they are in.
struct TagWindow {
  static constexpr unsigned kSize = 64;
  static constexpr unsigned kHalf = 32;
  const char *at = nullptr;
  // nonNameLanes(); once both halves are classified, with the last lane,
  // so that a scan for one ends in the window.
  uint64_t nonName = 0;
  uint64_t quotStops = 0;  // the stops of a value in '"'
  uint64_t aposStops = 0;  // ... and of one in '\''
  // The lanes that are not white space (XML 1.0 §2.3 [3]), with the last
  // lane and those not classified, so that a scan for one ends in the
  // window.
  uint64_t nonSpace = ~uint64_t{0};
  uint64_t high = 0;   // bytes of 0x80 or more
  unsigned lanes = 0;  // classified so far: kHalf, then kSize

  // The stops of a value in quote from lane from on.
  uint64_t stopsFrom(unsigned from, char quote) const {
    return (quote == '"' ? quotStops : aposStops) >> from;
  }
};

// The masks of 32 lanes of a window, or 16 (narrow).
struct HalfMasks {
  uint32_t nonName;
  uint32_t quotStops;
  uint32_t aposStops;
  uint32_t space;
  uint32_t high;
};

// TAB and LF in v as spaces.
inline __m128i tabLfAsSpaces(__m128i v, __m128i tabLf) {
  return _mm_or_si128(_mm_andnot_si128(tabLf, v), _mm_and_si128(tabLf, _mm_set1_epi8(' ')));
}

inline __m128i tabLfLanes(__m128i v) {
  return _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                      _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
}

// The window's masks of the 16 bytes v, which are copied to out (when
// copy) with TAB and LF as spaces.
template <bool copy>
inline HalfMasks classifyBlock(__m128i v, char *out) {
  __m128i tabLf = tabLfLanes(v);
  if constexpr (copy) store16(out, tabLfAsSpaces(v, tabLf));
  __m128i markup =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  // Below 0x20 as signed bytes, the controls and the bytes of 0x80 or more:
  // of these the controls but TAB and LF, in the top bits the masks take.
  __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  __m128i stop = _mm_or_si128(markup, _mm_andnot_si128(_mm_or_si128(v, tabLf), low));
  __m128i space = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\r'))),
      tabLf);
  return {nonNameLanes(v), maskOf(_mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')))),
          maskOf(_mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')))), maskOf(space),
          maskOf(v)};
}

// The same classifications for 32 lanes, with AVX2 (taken only in the
// instances compiled for it).
enum : int {
  kBit5,
  kQuote,
  kApos,
  kGt,
  kNibble,
  kPlainHigh,
  kPlainLow,
  kSpaceTable,
  kTabLfTable,
};

// The byte classes of plainHalfWide(), one bit each: bits 0-3 the ASCII
// name characters (nonNameLanes()), in four classes that the nibbles tell
// apart, 4 the quotes, 5 '&', 6 '<', 7 '>'. Every other byte has none.
enum : uint8_t {
  kPlainNameDigits = 0x01,   // 30-3A, 50-5A, 70-7A: the digits, ':', P-Z, p-z
  kPlainNameLetters = 0x02,  // 41-4F, 61-6F: A-O, a-o
  kPlainNameDashDot = 0x04,  // 2D, 2E
  kPlainNameUnderscore = 0x08,
  kPlainNameBits = 0x0F,
  kPlainQuote = 0x10,
  kPlainAmp = 0x20,
  kPlainLt = 0x40,
  kPlainGt = 0x80,
};

constexpr uint8_t plainHighClasses(int hi) {
  switch (hi) {
    case 0x2:
      return kPlainNameDashDot | kPlainQuote | kPlainAmp;
    case 0x3:
      return kPlainNameDigits | kPlainLt | kPlainGt;
    case 0x4:
    case 0x6:
      return kPlainNameLetters;
    case 0x5:
      return kPlainNameDigits | kPlainNameUnderscore;
    case 0x7:
      return kPlainNameDigits;
    default:
      return 0;
  }
}

// For vpshufb: at each low nibble, the white space character that has it
// (XML 1.0 §2.3 [3]), or TAB or LF, and a byte that no byte with that low
// nibble equals elsewhere (zero but at nibble 0, where a byte of 0x80 or
// more, which vpshufb looks up as zero, stands in for it). A byte is one
// of the characters when the lookup of its low nibble gives it back.
constexpr uint8_t spaceOfNibble(int lo) {
  return lo == 0 ? ' ' : lo == '\t' || lo == '\n' || lo == '\r' ? static_cast<uint8_t>(lo) : 0;
}

constexpr uint8_t tabLfOfNibble(int lo) {
  return lo == 0 ? 0x80 : lo == '\t' || lo == '\n' ? static_cast<uint8_t>(lo) : 0;
}

// Every byte against the two lookups.
constexpr bool spaceTablesHold() {
  for (int b = 0; b < 256; ++b) {
    uint8_t looked = b >= 0x80 ? 0 : spaceOfNibble(b & 0xF);
    uint8_t lookedTabLf = b >= 0x80 ? 0 : tabLfOfNibble(b & 0xF);
    bool space = b == ' ' || b == '\t' || b == '\n' || b == '\r';
    if ((looked == b) != space || (lookedTabLf == b) != (b == '\t' || b == '\n')) return false;
  }
  return true;
}
static_assert(spaceTablesHold());

constexpr uint8_t plainLowClasses(int lo) {
  uint8_t c = 0;
  if (lo <= 0xA) c |= kPlainNameDigits;
  if (lo >= 0x1) c |= kPlainNameLetters;
  if (lo == 0xD || lo == 0xE) c |= kPlainNameDashDot;
  if (lo == 0xF) c |= kPlainNameUnderscore;
  if (lo == ('"' & 0xF) || lo == ('\'' & 0xF)) c |= kPlainQuote;
  if (lo == ('&' & 0xF)) c |= kPlainAmp;
  if (lo == ('<' & 0xF)) c |= kPlainLt;
  if (lo == ('>' & 0xF)) c |= kPlainGt;
  return c;
}

// Every byte's classes as the tables give them, against what each class
// stands for.
constexpr bool plainClassesHold() {
  for (int b = 0; b < 256; ++b) {
    uint8_t c = plainHighClasses(b >> 4) & plainLowClasses(b & 0xF);
    bool name = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= ':') ||
                b == '-' || b == '.' || b == '_';
    if (((c & kPlainNameBits) != 0) != name) return false;
    if (((c & kPlainQuote) != 0) != (b == '"' || b == '\'')) return false;
    if (((c & kPlainAmp) != 0) != (b == '&')) return false;
    if (((c & kPlainLt) != 0) != (b == '<')) return false;
    if (((c & kPlainGt) != 0) != (b == '>')) return false;
  }
  return true;
}
static_assert(plainClassesHold());

}  // namespace

// The constants of the compares. Not const: so the compiler reads them as
// the compares' memory operands, rather than building each one in a
// register wherever a window is classified.
extern WideBytes gTagLanes32[];
WideBytes gTagLanes32[] = {splat(0x20),
                           splat('"'),
                           splat('\''),
                           splat('>'),
                           splat(0x0F),
                           nibbleTable(plainHighClasses),
                           nibbleTable(plainLowClasses),
                           nibbleTable(spaceOfNibble),
                           nibbleTable(tabLfOfNibble)};
static_assert(sizeof gTagLanes32 / sizeof gTagLanes32[0] == kTabLfTable + 1);

namespace {

VIREL_TARGET_AVX2 inline __m256i lanes32(int which) {
  return wideLoad(gTagLanes32[which]);
}

VIREL_TARGET_AVX2 inline __m256i spaceLanes32(__m256i v) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lanes32(kSpaceTable), v), v);
}

VIREL_TARGET_AVX2 inline __m256i tabLfLanes32(__m256i v) {
  return _mm256_cmpeq_epi8(_mm256_shuffle_epi8(lanes32(kTabLfTable), v), v);
}

// The masks of the 32 bytes at at, which are copied to out (when copy)
// with TAB and LF as spaces: returned rather than merged into a window, so
// that an instance that does not inline it keeps its window in registers.
template <bool copy>
VIREL_TARGET_AVX2 inline HalfMasks classifyHalfWide(const char *at, char *out) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  __m256i tabLf = tabLfLanes32(v);
  if constexpr (copy)
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        _mm256_blendv_epi8(v, lanes32(kBit5), tabLf));
  // The name characters, '<' and '&' from the plain reading's lookup of
  // both nibbles (plainHalfWide()), '<' and '&' moved to the top bits of
  // their bytes.
  __m256i nibble = lanes32(kNibble);
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  __m256i classes =
      _mm256_and_si256(_mm256_shuffle_epi8(lanes32(kPlainHigh), hi),
                       _mm256_shuffle_epi8(lanes32(kPlainLow), _mm256_and_si256(v, nibble)));
  __m256i ltOrAmp = _mm256_or_si256(_mm256_slli_epi16(classes, 1), _mm256_slli_epi16(classes, 2));
  __m256i name = _mm256_and_si256(classes, nibble);  // kPlainNameBits
  // Below 0x20 as signed bytes, the controls and the bytes of 0x80 or more:
  // of these the controls but TAB and LF, in the top bits the masks take.
  __m256i low = _mm256_cmpgt_epi8(lanes32(kBit5), v);
  __m256i stop = _mm256_or_si256(ltOrAmp, _mm256_andnot_si256(_mm256_or_si256(v, tabLf), low));
  uint32_t quot = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(stop, _mm256_cmpeq_epi8(v, lanes32(kQuote)))));
  uint32_t apos = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(stop, _mm256_cmpeq_epi8(v, lanes32(kApos)))));
  return {
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(name, _mm256_setzero_si256()))),
      quot, apos, static_cast<uint32_t>(_mm256_movemask_epi8(spaceLanes32(v))),
      static_cast<uint32_t>(_mm256_movemask_epi8(v))};
}

// Classifies the next half of w, and copies its bytes to out (when copy)
// as it loads them.
template <bool wide, bool copy = true>
[[gnu::always_inline]] inline void classifyHalf(TagWindow &w, char *out) {
  HalfMasks h;
  if constexpr (wide) {
    h = classifyHalfWide<copy>(w.at + w.lanes, out);
  } else {
    const char *at = w.at + w.lanes;
    HalfMasks a = classifyBlock<copy>(load16(at), out);
    HalfMasks b = classifyBlock<copy>(load16(at + 16), copy ? out + 16 : nullptr);
    h = {a.nonName | b.nonName << 16, a.quotStops | b.quotStops << 16,
         a.aposStops | b.aposStops << 16, a.space | b.space << 16, a.high | b.high << 16};
  }
  w.nonName |= uint64_t{h.nonName} << w.lanes;
  w.quotStops |= uint64_t{h.quotStops} << w.lanes;
  w.aposStops |= uint64_t{h.aposStops} << w.lanes;
  w.nonSpace &= ~(uint64_t{h.space} << w.lanes) | uint64_t{1} << (TagWindow::kSize - 1);
  w.high |= uint64_t{h.high} << w.lanes;
  w.lanes += TagWindow::kHalf;
}

// What the copy of a window's first half finds, for a window whose masks
// came from a reading that takes TAB, LF and the bytes of 0x80 or more for
// stops: those lanes (strip), the white space and the bytes of 0x80 or
// more.
struct FirstHalfCopy {
  uint32_t strip;
  uint32_t space;
  uint32_t high;
};

VIREL_TARGET_AVX2 inline FirstHalfCopy copyFirstHalfWide(const char *at, char *out) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  __m256i tabLf = tabLfLanes32(v);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                      _mm256_blendv_epi8(v, lanes32(kBit5), tabLf));
  uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(v));
  return {static_cast<uint32_t>(_mm256_movemask_epi8(tabLf)) | high,
          static_cast<uint32_t>(_mm256_movemask_epi8(spaceLanes32(v))), high};
}

// Copies the first half of the window w, its masks already taken, to out,
// makes them the walk's, and classifies (and copies) the second half: the
// walk reads its lanes without asking whether they are classified, which
// costs more in branches on the length of tags and values than the
// classification of 32 bytes that a short tag does not need.
template <bool wide>
[[gnu::always_inline]] inline void startWindow(TagWindow &w, char *out) {
  FirstHalfCopy c;
  if constexpr (wide) {
    c = copyFirstHalfWide(w.at, out);
  } else {
    c = {0, 0, 0};
    for (int i = 0; i < 32; i += 16) {
      __m128i v = load16(w.at + i);
      __m128i tabLf = tabLfLanes(v);
      store16(out + i, tabLfAsSpaces(v, tabLf));
      unsigned high = maskOf(v);
      c.strip |= (maskOf(tabLf) | high) << i;
      c.space |= (~nonSpaceLanes(v) & 0xFFFFu) << i;
      c.high |= high << i;
    }
  }
  w.quotStops &= ~uint64_t{c.strip};
  w.aposStops &= ~uint64_t{c.strip};
  w.nonSpace = ~uint64_t{c.space};
  w.high = c.high;
  classifyHalf<wide>(w, out + TagWindow::kHalf);
  w.nonName |= uint64_t{1} << (TagWindow::kSize - 1);
}

VIREL_TARGET_AVX2 inline void copyHalfWide(const char *at, char *out) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                      _mm256_blendv_epi8(v, lanes32(kBit5), tabLfLanes32(v)));
}

// Copies the half of a window at at to out, TAB and LF as spaces.
template <bool wide>
[[gnu::always_inline]] inline void copyHalf(const char *at, char *out) {
  if constexpr (wide) {
    copyHalfWide(at, out);
  } else {
    for (int i = 0; i < 32; i += 16) {
      __m128i v = load16(at + i);
      store16(out + i, tabLfAsSpaces(v, tabLfLanes(v)));
    }
  }
}

// A window at at, its first half classified (and copied to out, when
// copy).
template <bool wide, bool copy = true>
[[gnu::always_inline]] inline TagWindow loadWindow(const char *at, char *out) {
  TagWindow w;
  w.at = at;
  classifyHalf<wide, copy>(w, out);
  return w;
}

// A window at at, both halves classified and copied to out.
template <bool wide>
[[gnu::always_inline]] inline TagWindow loadFullWindow(const char *at, char *out) {
  TagWindow w = loadWindow<wide>(at, out);
  classifyHalf<wide>(w, out + TagWindow::kHalf);
  w.nonName |= uint64_t{1} << (TagWindow::kSize - 1);
  return w;
}

// A block of a value as it is written out: TAB and LF turned into spaces
// (XML 1.0 §3.3.3), and the lanes that end the run copied so: the quote,
// '&', '<' and the controls but TAB and LF (CR, whose pair with LF is one
// line end, and the forbidden ones). Bytes of 0x80 or more stay in the run;
// their lanes are in high, for the check of the run's characters.
struct ValueBlock {
  __m128i text;
  unsigned stops;
  unsigned high;
};

inline ValueBlock examineValueBlock(__m128i v, __m128i quote) {
  __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  __m128i tabLf =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
  __m128i markup =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  __m128i stop = _mm_or_si128(_mm_or_si128(markup, _mm_cmpeq_epi8(v, quote)),
                              _mm_andnot_si128(tabLf, control));
  ValueBlock b;
  b.text = _mm_or_si128(_mm_andnot_si128(tabLf, v), _mm_and_si128(tabLf, _mm_set1_epi8(' ')));
  b.stops = maskOf(stop);
  b.high = maskOf(v);
  return b;
}

// The ASCII NameStartChars (XML 1.0 §2.3 [4]): setting bit 5 maps both
// cases of a letter to the lower one, and no other byte into 'a'-'z'.
inline bool isAsciiNameStart(char c) {
  unsigned u = static_cast<unsigned char>(c);
  return (u | 0x20) - 'a' < 26u || u == '_' || u == ':';
}

// The end of the ASCII name that starts at p, or nullptr when it holds a
// non-ASCII byte or comes within 16 bytes of end.
inline const char *asciiNameEnd(const char *p, const char *end) {
  for (;;) {
    if (end - p < 16) return nullptr;
    unsigned m = nonNameLanes(load16(p));
    if (m) {
      const char *q = p + __builtin_ctz(m);
      return static_cast<unsigned char>(*q) < 0x80 ? q : nullptr;
    }
    p += 16;
  }
}

// The first byte at or after the white space at p that is not white space;
// end when the space runs to it. One space between attributes is the rule.
inline const char *spaceEnd(const char *p, const char *end) {
  if (end - p >= 2 && !isSpace(static_cast<unsigned char>(p[1]))) return p + 1;
  while (end - p >= 16) {
    unsigned m = nonSpaceLanes(load16(p));
    if (m) return p + __builtin_ctz(m);
    p += 16;
  }
  return skipSpace(p, end);
}

// The text of a tag's names and values in attText. Each attribute is
// written at the offset of its own bytes in the tag, less what the
// references and line ends before it gave up: so a name or value that
// needs no replacement is copied by the 16-byte moves that load it, and
// the bytes between the pieces (white space, '=', quotes) are left as they
// fall, unused. The mapping holds from the last replacement on: offsetOf()
// of a byte at or after mark.
class TagText {
 public:
  TagText(Vec<char> &text, const char *from)
      : vec_(text), data_(text.data()), room_(text.capacity()), shift_(0 - address(from)) {}
  // The offset is the byte's address plus a shift, taken modulo 2^64.
  size_t offsetOf(const char *in) const { return address(in) + shift_; }
  char *at(const char *in) { return data_ + offsetOf(in); }
  char *data() { return data_; }
  // The output of in now ends at out: the mapping goes on from there.
  void remap(const char *in, char *out) { shift_ = static_cast<size_t>(out - data_) - address(in); }
  // Whether bytes bytes (32 unless said) may be written at the offset of
  // in. The offsets are of bytes in memory, so the sum cannot overflow.
  bool hasRoom(const char *in, size_t bytes = 32) const { return offsetOf(in) + bytes <= room_; }
  Vec<char> &vec() { return vec_; }
  void moved() {
    data_ = vec_.data();
    room_ = vec_.capacity();
  }
  size_t room() const { return room_; }

 private:
  static size_t address(const char *p) { return reinterpret_cast<uintptr_t>(p); }

  Vec<char> &vec_;
  char *data_;
  size_t room_;
  size_t shift_;
};

// The most attributes that begin in the first 48 bytes of a window, where
// the window walk reads them: each takes five bytes at least (" a=''").
constexpr size_t kWindowAttributes = 10;

// The room both outputs make before a step of the walk, in terms of their
// own reserveFor(in, bytes, attributes, usedText).
template <class Output>
class OutputRoom {
 public:
  // Room for 32 bytes of text at the offset of in, where an attribute
  // begins, and for one more attribute.
  bool reserve(const char *in, size_t usedText) { return self().reserveFor(in, 32, 1, usedText); }
  // Room for a window at in: its bytes and 64 more (a value read in the
  // window copies 64 bytes after each replacement), and every attribute
  // that can begin in it.
  bool reserveWindow(const char *in, size_t usedText) {
    return self().reserveFor(in, 2 * TagWindow::kSize, kWindowAttributes, usedText);
  }

 private:
  Output &self() { return static_cast<Output &>(*this); }
};

// Where a tag's attributes go: RawAttribute records in rawAtts, as the
// general path leaves them and the namespace and declaration code reads
// them; or, without either, the name and value pointers of the handler's
// array, written once. The text is in attText for both. Each keeps its
// vectors' fields in locals while the tag is read: the compiler cannot
// keep them in registers across the stores into their storage, which may
// alias them.
class RecordOutput : public OutputRoom<RecordOutput> {
 public:
  static constexpr bool kPointers = false;

  RecordOutput(XML_ParserStruct *P, const char *from)
      : text(P->attText, from),
        atts_(P->rawAtts),
        data_(atts_.data()),
        room_(atts_.capacity()),
        offsetOfAddress_(0) {}
  void setOffsetBase(uint64_t b) { offsetOfAddress_ = b; }
  bool reserveFor(const char *in, size_t bytes, size_t atts, size_t usedText) {
    if (!text.hasRoom(in, bytes) && !growText(in, bytes, usedText)) return false;
    if (room_ - count_ < atts) {
      atts_.setSize(count_);
      if (!atts_.reserve(count_ + atts)) return false;
      data_ = atts_.data();
      room_ = atts_.capacity();
    }
    return true;
  }
  // Room for bytes bytes of text at the offset of in; the first keep bytes
  // are kept.
  [[gnu::noinline]] bool growText(const char *in, size_t bytes, size_t keep) {
    // What was written lies in the room there was; in may lie past it.
    if (keep > text.room()) keep = text.room();
    text.vec().setSize(keep);
    if (!text.vec().reserve(text.offsetOf(in) + bytes)) return false;
    text.moved();
    return true;
  }
  void add(const char *name, size_t nameOff, size_t nameLen, size_t valueOff, size_t valueLen) {
    RawAttribute &a = data_[count_++];
    a.nameOff = nameOff;
    a.nameLen = nameLen;
    a.valueOff = valueOff;
    a.valueLen = valueLen;
    a.offset = offsetOfAddress_ + reinterpret_cast<uintptr_t>(name);
    a.isNsDecl = false;
  }
  size_t count() const { return count_; }
  bool commit(size_t usedText) {
    text.vec().setSize(usedText);
    atts_.setSize(count_);
    return true;
  }

  TagText text;

 private:
  Vec<RawAttribute> &atts_;
  RawAttribute *data_;
  size_t room_;
  size_t count_ = 0;
  uint64_t offsetOfAddress_;
};

class PointerOutput : public OutputRoom<PointerOutput> {
 public:
  static constexpr bool kPointers = true;

  PointerOutput(XML_ParserStruct *P, const char *from)
      : text(P->attText, from),
        ptrs_(P->attPtrs),
        data_(ptrs_.data()),
        next_(data_),
        room_(ptrs_.capacity()) {}
  void setOffsetBase(uint64_t) {}
  bool reserveFor(const char *in, size_t bytes, size_t atts, size_t usedText) {
    if (!text.hasRoom(in, bytes) && !growText(in, bytes, usedText)) return false;
    // Two pointers for each attribute and the array's final null.
    size_t used = static_cast<size_t>(next_ - data_);
    if (room_ - used < 2 * atts + 1) {
      ptrs_.setSize(used);
      if (!ptrs_.reserve(used + 2 * atts + 1)) return false;
      data_ = ptrs_.data();
      next_ = data_ + used;
      room_ = ptrs_.capacity();
    }
    return true;
  }
  // The pointers written so far point into the text: it moves to a new
  // block with its first keep bytes, and they are moved with it while the
  // old one still holds them.
  [[gnu::noinline]] bool growText(const char *in, size_t bytes, size_t keep) {
    // What was written lies in the room there was; in may lie past it.
    if (keep > text.room()) keep = text.room();
    size_t want = text.offsetOf(in) + bytes;
    if (want < 2 * text.room()) want = 2 * text.room();
    Vec<char> bigger;
    if (!bigger.reserve(want)) return false;
    if (keep) std::memcpy(bigger.data(), text.data(), keep);
    for (const XML_Char **q = data_; q < next_; ++q) *q = bigger.data() + (*q - text.data());
    text.vec().swap(bigger);
    text.moved();
    return true;
  }
  void add(const char *, size_t nameOff, size_t, size_t valueOff, size_t) {
    next_[0] = text.data() + nameOff;
    next_[1] = text.data() + valueOff;
    next_ += 2;
  }
  size_t count() const { return static_cast<size_t>(next_ - data_) / 2; }
  // Ends the array with its null; false when out of memory.
  [[gnu::always_inline]] bool commit(size_t usedText) {
    text.vec().setSize(usedText);
    if (room_ == 0) {
      if (!ptrs_.reserve(1)) return false;
      data_ = next_ = ptrs_.data();
      room_ = ptrs_.capacity();
    }
    *next_ = nullptr;
    ptrs_.setSize(static_cast<size_t>(next_ - data_) + 1);
    return true;
  }

  TagText text;

 private:
  Vec<const XML_Char *> &ptrs_;
  const XML_Char **data_;
  const XML_Char **next_;  // where the next attribute's pointers go
  size_t room_;
};

// Writes into the value's text the replacement of the reference, CR LF or
// CR at stop (XML 1.0 §2.11, §3.3.3) and maps the bytes after it there.
// Returns where those bytes begin, or nullptr for anything the general
// path reads ('<', a control, a reference of another form). A reference
// is read as shortReference() reads it, the predefined entities in one
// look-up (readPredefinedEntity).
template <class Out>
[[gnu::always_inline]] inline const char *writeReplacement(Out &o, const char *stop,
                                                           const char *end) {
  char *out = o.text.at(stop);
  const char *after;
  if (*stop == '&') {
    if (end - stop < kShortReferenceBytes) return nullptr;
    if (stop[1] == '#') {
      uint32_t v = charRefValue(stop + 2, &after);
      if (!isXmlChar(v)) return nullptr;  // also UINT32_MAX
      int n;
      putCharWord(out, utf8Word(v, &n));
      out += n;
    } else {
      if (!readPredefinedEntity(stop, loadWord64(stop), out, &after)) return nullptr;
      ++out;
    }
  } else if (*stop == '\r' && end - stop >= 2) {
    *out++ = ' ';
    after = stop + (stop[1] == '\n' ? 2 : 1);
  } else {
    return nullptr;
  }
  o.text.remap(after, out);
  return after;
}

// Reads an attribute value from value, just past its opening quote, to
// the closing quote, and writes it normalized (XML 1.0 §3.3.3): runs of
// characters as they stand, TAB and LF as spaces, CR LF and CR as one
// space each (§2.11), the predefined entities and character references
// as their characters (shortReference). Every character of a run with
// bytes of 0x80 or more must be a Char in well-formed UTF-8 (§2.2 [2]),
// which findCharStop checks. Returns the closing quote, or nullptr for
// anything else (an entity, '<', a control, a fault, a reference of
// another form, the value coming within 16 bytes of end, no memory): the
// general path reads that value; or when *noMemory is set, the parse
// fails.
template <class Out>
inline const char *readValue(Out &o, const char *value, const char *end, char quote,
                             const Scanners &scan, bool *noMemory) {
  const __m128i q = _mm_set1_epi8(quote);
  const char *p = value;
  const char *run = value;  // the run being copied as it stands
  bool high = false;        // ... holds bytes of 0x80 or more
  for (;;) {
    if (end - p < 16) return nullptr;
    if (!o.text.hasRoom(p) && !o.growText(p, 32, o.text.offsetOf(p))) {
      *noMemory = true;
      return nullptr;
    }
    ValueBlock b = examineValueBlock(load16(p), q);
    store16(o.text.at(p), b.text);
    if (!b.stops) {
      high |= b.high != 0;
      p += 16;
      continue;
    }
    unsigned k = static_cast<unsigned>(__builtin_ctz(b.stops));
    const char *stop = p + k;
    if ((high || (b.high & ((1u << k) - 1))) && scan.findCharStop(run, stop) != stop)
      return nullptr;
    high = false;
    if (*stop == quote) return stop;
    const char *after = writeReplacement(o, stop, end);
    if (!after) return nullptr;
    p = run = after;
  }
}

// Copies the 64 bytes at in to out, TAB and LF as spaces.
template <bool wide>
[[gnu::always_inline]] inline void copy64(const char *in, char *out) {
  copyHalf<wide>(in, out);
  copyHalf<wide>(in + TagWindow::kHalf, out + TagWindow::kHalf);
}

// Whether the characters of [p, end), the text of a value up to a stop,
// are Chars (XML 1.0 §2.2 [2]) in well-formed UTF-8: as findCharStop()
// finds them, past the CRs, at which it stops. The references in the text
// are ASCII characters.
[[gnu::noinline]] bool valueCharsHold(const Scanners &scan, const char *p, const char *end) {
  for (;;) {
    p = scan.findCharStop(p, end);
    if (p == end) return true;
    if (*p != '\r') return false;
    ++p;
  }
}

// Reads on in a value of the window w that begins at value, whose first
// stop is at lane s (kSize or more: none in the window). Its text is in
// attText as the window was copied there, TAB and LF as spaces, and the
// stops are read from the window's masks, so that the value is not loaded
// again: each one is the closing quote or is written as its replacement (a
// reference, as shortReference() reads it, CR LF or CR), after which the
// window's bytes are copied again where the mapping now puts them, so that
// the next attribute is read from the same window. A value with bytes of
// 0x80 or more has its characters checked (valueCharsHold) once, at its
// end. A value that goes on past the window goes on in a window loaded
// where this one ends (or where a reference that crosses its end ends), so
// the attributes after it are read from that one. Returns the closing
// quote, or nullptr as readValue() does. Within 64 bytes of end the value
// is read on by readValue(), and then w.at is null: the window's bytes
// after the value are not where the mapping puts them.
template <class Out, bool wide>
[[gnu::always_inline]] inline const char *readValueInWindow(Out &o, TagWindow &w, const char *value,
                                                            unsigned s, char quote, const char *end,
                                                            const Scanners &scan, bool *noMemory) {
  // The lane from which the stops are looked for; the value's first lane
  // in the window; whether the value has bytes of 0x80 or more in the
  // windows before this one.
  unsigned from = static_cast<unsigned>(value - w.at);
  unsigned first = from;
  bool high = false;
  const char *run = value;               // after the last replacement
  uint64_t own = w.stopsFrom(0, quote);  // the window's stops of this value
  // Before readValue() reads on from run: the characters before it.
  auto checked = [&]() VIREL_INLINE_LAMBDA {
    return !(high || (w.high >> first) != 0) || valueCharsHold(scan, value, run);
  };
  for (;;) {
    if (s >= TagWindow::kSize) [[unlikely]] {
      // No stop from from on in the window, every byte of which is where
      // the mapping puts it: copied when it was classified, or after the
      // last replacement. The next window begins at its end, or at the end
      // of a reference that goes on past it.
      const char *next = w.at + (from > TagWindow::kSize ? from : TagWindow::kSize);
      if (end - next < TagWindow::kSize) {
        if (!checked()) return nullptr;
        w.at = nullptr;
        return readValue(o, run, end, quote, scan, noMemory);
      }
      if (!o.reserveFor(next, 2 * TagWindow::kSize, kWindowAttributes + 1, o.text.offsetOf(next))) {
        w.at = nullptr;
        *noMemory = true;
        return nullptr;
      }
      high |= (w.high >> first) != 0;
      w = loadFullWindow<wide>(next, o.text.at(next));
      own = w.stopsFrom(0, quote);
      from = first = 0;
      s = static_cast<unsigned>(std::countr_zero(own));
      continue;
    }
    const char *stop = w.at + s;
    if (*stop == quote) {
      // The bytes of 0x80 or more in lanes [first, s), or before.
      uint64_t span = w.high & ((uint64_t{1} << s) - 1) & (~uint64_t{0} << first);
      if ((span != 0) | high) [[unlikely]] {
        if (!valueCharsHold(scan, value, stop)) return nullptr;
      }
      return stop;
    }
    const char *after = writeReplacement(o, stop, end);
    if (!after) return nullptr;
    run = after;
    if (end - after < TagWindow::kSize) {
      if (!checked()) return nullptr;
      w.at = nullptr;
      return readValue(o, after, end, quote, scan, noMemory);
    }
    // The window's room holds 64 bytes after any of its lanes, not after
    // the end of a reference that goes on past it: the value then goes on
    // in a window at its end.
    from = static_cast<unsigned>(after - w.at);
    s = TagWindow::kSize;
    if (from < TagWindow::kSize) {
      copy64<wide>(after, o.text.at(after));
      s = from + static_cast<unsigned>(std::countr_zero(own >> from));
    }
  }
}

// The fast path for either output. With records, a tag is read as far as
// it goes and the general path reads on from the last attribute read
// whole (Partial); with pointers, it is read whole or not at all, since
// the general path keeps records.
template <class Out, bool wide>
[[gnu::always_inline]] inline FastTag readTag(XML_ParserStruct *P, const Region &r, const char *end,
                                              AttNameKeys *keys, FastStartTag *out,
                                              const TagFirstHalf *first = nullptr) {
  const char *p = r.p + 1;
  if (p >= end || !isAsciiNameStart(*p)) return FastTag::Refused;
  // The element's name from the first half of a window at r.p when the tag
  // has one: a tag without attributes needs no more. The window's bytes go
  // to attText only when attributes follow. The plain reading may have
  // classified that half already (first).
  TagWindow w{};
  const char *nameEnd = nullptr;
  if (end - r.p >= TagWindow::kSize) {
    if (first) {
      w.at = r.p;
      w.nonName = first->nonName;
      w.quotStops = first->quotStops;
      w.aposStops = first->aposStops;
      w.lanes = TagWindow::kHalf;
    } else {
      w = loadWindow<wide, false>(r.p, nullptr);
    }
    uint64_t after = w.nonName & ~uint64_t{1};  // lane 0 is '<'
    if (after) nameEnd = r.p + __builtin_ctzll(after);
    if (nameEnd && static_cast<unsigned char>(*nameEnd) >= 0x80) return FastTag::Refused;
  }
  if (!nameEnd) {
    nameEnd = asciiNameEnd(p, end);
    if (!nameEnd) return FastTag::Refused;
    w.at = nullptr;
  }
  out->name = p;
  out->nameLen = static_cast<size_t>(nameEnd - p);
  p = nameEnd;
  // Both vectors are empty: the caller cleared them. The text's offsets
  // are those of the bytes from r.p on, the element's name included.
  Out o(P, r.p);
  // The absolute offset of a byte in the region is its address plus this.
  o.setOffsetBase(r.base - reinterpret_cast<uintptr_t>(r.start));
  const char *resume = nameEnd;  // after the last attribute read whole
  size_t usedText = 0;           // ... and the end of its text
  // Kept in registers; stored for the general path when it reads on.
  AttNameKeys names;
  const Scanners &scan = *P->scan;
  const __m128i doubleQuote = _mm_set1_epi8('"');
  const __m128i singleQuote = _mm_set1_epi8('\'');
  // Fails for want of memory at the attribute being read.
  auto noMemory = [&](const char *at) {
    if constexpr (!Out::kPointers) o.commit(usedText);
    out->resumeAt = at;
    return FastTag::NoMemory;
  };
  // Hands the tag to the general path.
  auto leave = [&]() {
    if constexpr (Out::kPointers) {
      return FastTag::Refused;
    } else {
      o.commit(usedText);
      *keys = names;
      out->resumeAt = resume;
      return FastTag::Partial;
    }
  };
  // The tag read whole.
  auto read = [&](const char *tagEnd, bool empty) VIREL_INLINE_LAMBDA {
    if (!o.commit(usedText)) return noMemory(tagEnd);
    out->tagEnd = tagEnd;
    out->empty = empty;
    out->attCount = o.count();
    out->checkNames = names.needsCheck(o.count());
    return FastTag::Read;
  };
  // The window walk: attributes written "name='value'", one after another,
  // read from the masks of the window they begin in. Its bytes were copied
  // to attText when it was loaded, at the offset the mapping gives them;
  // a value with replacements (readValue) changes the mapping, after which
  // the next window is loaded. A window is loaded where an attribute
  // begins, when fewer than 16 of its bytes lie ahead, or when the
  // attribute does not end in it. At anything else, the loop below reads
  // on from p, where an attribute or the tag's end begins.
  const char *loadedAt = nullptr;  // where the window was loaded for the attribute at p
  // Many tags have no attributes: they end at the name (which lies in a
  // load, so the byte after it may be read).
  if (*p == '>') return read(p + 1, false);
  if (*p == '/' && end - p >= 2 && p[1] == '>') return read(p + 2, true);
  if (w.at) {
    if (!o.reserveWindow(r.p, 0)) return noMemory(p);
    startWindow<wide>(w, o.text.at(r.p));
  }
  for (;;) {
    // p lies in the window or just past it (k is 64 at most).
    if (!w.at) {
      if (end - p < TagWindow::kSize) break;
      if (!o.reserveWindow(p, usedText)) return noMemory(p);
      w = loadFullWindow<wide>(p, o.text.at(p));
      loadedAt = p;
    }
    unsigned k = static_cast<unsigned>(p - w.at);
    // The white space at p and the first byte after it, from the masks.
    unsigned from = k < TagWindow::kSize - 1 ? k : TagWindow::kSize - 1;
    unsigned j = from + static_cast<unsigned>(std::countr_zero(w.nonSpace >> from));
    if (j > 48) {
      // An attribute that begins in a window begins in its first 48 lanes,
      // so that 16 bytes of it are classified: a window at the last byte of
      // the white space before it, or at p.
      p = w.at + (j - 1 > k ? j - 1 : k);
      w.at = nullptr;
      continue;
    }
    const char *attName = w.at + j;
    if (j == k || !isAsciiNameStart(*attName)) [[unlikely]] {
      // No white space, or no name after it: the tag's end, or what the
      // loop below reads.
      if (*attName == '>') return read(attName + 1, false);
      if (*attName == '/' && attName[1] == '>') return read(attName + 2, true);
      break;
    }
    unsigned e = j + static_cast<unsigned>(__builtin_ctzll(w.nonName >> j));
    // The name, '=' and the quote in the window, the value's first lane
    // too: else a window at p, once.
    if (e >= TagWindow::kSize - 2) {
      if (loadedAt == p) break;
      w.at = nullptr;
      continue;
    }
    const char *attEnd = w.at + e;
    char q = attEnd[1];
    // '=' and a quote, read as one word.
    uint16_t eqQuote;
    std::memcpy(&eqQuote, attEnd, 2);
    if (eqQuote != ('=' | '"' << 8) && eqQuote != ('=' | '\'' << 8)) break;
    const char *value = attEnd + 2;
    size_t nameLen = static_cast<size_t>(attEnd - attName);
    size_t nameOff = o.text.offsetOf(attName);
    o.text.data()[nameOff + nameLen] = '\0';
    size_t valueOff = nameOff + nameLen + 2;
    // The value's first stop, kSize or more when none is classified: often
    // its closing quote.
    unsigned firstStop = e + 2 + static_cast<unsigned>(std::countr_zero(w.stopsFrom(e + 2, q)));
    bool full = false;
    const char *close = readValueInWindow<Out, wide>(o, w, value, firstStop, q, end, scan, &full);
    if (!close) {
      resume = p;
      return full ? noMemory(attName) : leave();
    }
    size_t closeOff = o.text.offsetOf(close);
    o.text.data()[closeOff] = '\0';
    usedText = closeOff + 1;
    o.add(attName, nameOff, nameLen, valueOff, closeOff - valueOff);
    names.add(attName, nameLen);
    p = close + 1;
    if (p == end) {
      resume = p;
      return leave();
    }
  }
  resume = p;
  char c = *p;  // p < end: it lies inside a 16-byte load, or was checked
  for (;;) {
    // An attribute follows white space (XML 1.0 §3.1 [40]); one space and
    // a name is the rule.
    if (c == ' ' && end - p >= 2 && isAsciiNameStart(p[1])) {
      ++p;
    } else {
      if (c == '>' || c == '/') {
        if (c == '/') {
          if (end - p < 2 || p[1] != '>') return leave();
          out->tagEnd = p + 2;
          out->empty = true;
        } else {
          out->tagEnd = p + 1;
          out->empty = false;
        }
        if (!o.commit(usedText)) return noMemory(p);
        out->attCount = o.count();
        out->checkNames = names.needsCheck(o.count());
        return FastTag::Read;
      }
      if (!isSpace(static_cast<unsigned char>(c))) return leave();
      p = spaceEnd(p, end);
      if (p == end) return leave();
      c = *p;
      if (c == '>' || c == '/') continue;
      if (!isAsciiNameStart(c)) return leave();
    }
    const char *attName = p;
    if (!o.reserve(attName, usedText)) return noMemory(attName);
    size_t nameOff = o.text.offsetOf(attName);
    const char *attEnd = nullptr;
    const char *value = nullptr;
    const char *close = nullptr;
    if (end - p >= 16) {
      // Most attributes are short: the name, '=', the quote and often the
      // whole value lie in the 16 bytes at the name, which are copied as
      // they are loaded.
      __m128i v = load16(p);
      unsigned e = static_cast<unsigned>(__builtin_ctz(nonNameLanes(v) | 0x10000));
      if (e < 14 && p[e] == '=' && (p[e + 1] == '"' || p[e + 1] == '\'')) {
        store16(o.text.at(p), v);
        c = p[e + 1];
        attEnd = p + e;
        value = attEnd + 2;
        unsigned stops = valueStopLanes(v, c == '"' ? doubleQuote : singleQuote) >> (e + 2);
        if (stops && value[__builtin_ctz(stops)] == c) close = value + __builtin_ctz(stops);
      }
    }
    if (!attEnd) {
      attEnd = asciiNameEnd(p, end);
      if (!attEnd) return leave();
      // The name lies 16 bytes or more before end, and 32 bytes have room.
      const char *s = attName;
      for (; attEnd - s > 16; s += 16) {
        store16(o.text.at(s), load16(s));
        if (!o.text.hasRoom(s + 16) && !o.growText(s + 16, 32, o.text.offsetOf(s + 16)))
          return noMemory(attName);
      }
      store16(o.text.at(s), load16(s));
      p = attEnd;
      // XML 1.0 §2.3 [25] Eq, with white space allowed around '='.
      if (*p != '=') {
        p = skipSpace(p, end);
        if (p == end || *p != '=') return leave();
      }
      ++p;
      if (p == end) return leave();
      c = *p;
      if (c != '"' && c != '\'') {
        p = skipSpace(p, end);
        if (p == end) return leave();
        c = *p;
        if (c != '"' && c != '\'') return leave();
      }
      value = p + 1;
    }
    size_t nameLen = static_cast<size_t>(attEnd - attName);
    o.text.data()[nameOff + nameLen] = '\0';
    size_t valueOff = o.text.offsetOf(value);
    if (!close) {
      bool full = false;
      close = readValue(o, value, end, c, scan, &full);
      if (!close) return full ? noMemory(attName) : leave();
    }
    size_t closeOff = o.text.offsetOf(close);
    o.text.data()[closeOff] = '\0';
    usedText = closeOff + 1;
    o.add(attName, nameOff, nameLen, valueOff, closeOff - valueOff);
    names.add(attName, nameLen);
    // The value was loaded 16 bytes at a time, so the byte after its quote
    // is in memory only when the quote was not the last byte before end.
    p = close + 1;
    resume = p;
    if (p == end) return leave();
    c = *p;
  }
}

}  // namespace

namespace {

// ---- Plain tags in one window ---------------------------------------------
//
// Most start tags are short and plain: "<name", then attributes name="value"
// each after one space, with '=' right after the name and values that hold
// no reference, no white space but spaces, no control and no byte of 0x80
// or more, and '>' or "/>" within 64 bytes of the '<'. A tag that is
// written so is read from the masks of one window by readPlainTag(), a
// small function with nothing else in its registers: each attribute is a
// few bit scans, byte compares and stores. It writes what readTag() would
// write for the same tag, and gives up, before the caller could see
// anything it wrote, at whatever else it meets; readTag() then reads the
// tag.

// The lanes of 32 bytes that the plain reading looks at.
struct PlainHalf {
  uint32_t quotes;   // both quotes
  uint32_t hard;     // '<', '&', the controls, bytes of 0x80 or more
  uint32_t gt;       // '>'
  uint32_t nonName;  // nonNameLanes()
};

// With AVX2 the masks come from one lookup of each byte's classes, one bit
// each: the high and the low nibble are looked up in a table of 16
// (vpshufb), and a byte is of the classes that both lookups give.
VIREL_TARGET_AVX2 inline PlainHalf plainHalfWide(const char *at) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  __m256i nibble = lanes32(kNibble);
  __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
  __m256i classes =
      _mm256_and_si256(_mm256_shuffle_epi8(lanes32(kPlainHigh), hi),
                       _mm256_shuffle_epi8(lanes32(kPlainLow), _mm256_and_si256(v, nibble)));
  // A class's bit moved to the top of its byte, for the byte masks: the
  // shifts of 16-bit lanes by less than 8 keep each byte's top bit its own.
  static_assert(kPlainGt == 0x80 && kPlainLt == 0x40 && kPlainAmp == 0x20 && kPlainQuote == 0x10);
  __m256i ltOrAmp = _mm256_or_si256(_mm256_slli_epi16(classes, 1), _mm256_slli_epi16(classes, 2));
  // Below 0x20 as signed bytes: the controls and every byte of 0x80 or more.
  __m256i hard = _mm256_or_si256(ltOrAmp, _mm256_cmpgt_epi8(lanes32(kBit5), v));
  __m256i name = _mm256_and_si256(classes, nibble);  // kPlainNameBits
  static_assert(kPlainNameBits == 0x0F);
  return {
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(classes, 3))),
      static_cast<uint32_t>(_mm256_movemask_epi8(hard)),
      static_cast<uint32_t>(_mm256_movemask_epi8(classes)),
      static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(name, _mm256_setzero_si256())))};
}

VIREL_TARGET_AVX2 inline uint32_t quotLanesWide(const char *at) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  return static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, lanes32(kQuote))));
}

inline PlainHalf plainHalfNarrow(const char *at) {
  PlainHalf h{0, 0, 0, 0};
  for (int i = 0; i < 32; i += 16) {
    __m128i v = load16(at + i);
    __m128i quotes =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
    __m128i markup =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    __m128i hard = _mm_or_si128(markup, _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    h.quotes |= maskOf(quotes) << i;
    h.hard |= maskOf(hard) << i;
    h.gt |= maskOf(_mm_cmpeq_epi8(v, _mm_set1_epi8('>'))) << i;
    h.nonName |= nonNameLanes(v) << i;
  }
  return h;
}

template <bool wide>
[[gnu::always_inline]] inline PlainHalf plainHalf(const char *at) {
  if constexpr (wide) {
    return plainHalfWide(at);
  } else {
    return plainHalfNarrow(at);
  }
}

VIREL_TARGET_AVX2 inline void copyWindowWide(const char *at, char *out) {
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 32));
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), a);
  _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 32), b);
}

// Copies the 64 bytes of a window at at to out.
template <bool wide>
[[gnu::always_inline]] inline void copyWindow(const char *at, char *out) {
  if constexpr (wide) {
    copyWindowWide(at, out);
  } else {
    for (int i = 0; i < 64; i += 16) store16(out + i, load16(at + i));
  }
}

// The most attributes a plain tag can hold: after "<a", five bytes each
// (" a=''") before the '>'.
constexpr size_t kPlainAttributes = (TagWindow::kSize - 3) / 5;

// The length of the text after the '>' at lane g of the window at tag, from
// the lanes that stop it (stops: '<', '&', '>', the controls, bytes of 0x80
// or more, among the lanes known): up to the first of them when it is a
// '<', -1 otherwise.
inline int16_t textBeforeLt(const char *tag, uint64_t stops, unsigned g) {
  uint64_t after = stops & (~uint64_t{1} << g);
  if (!after) return -1;
  unsigned j = static_cast<unsigned>(__builtin_ctzll(after));
  return tag[j] == '<' ? static_cast<int16_t>(j - g - 1) : int16_t{-1};
}

// Gives attText and attPtrs the room of any plain tag. Once grown, they
// keep it from tag to tag; when a reserve fails, the tag is left to
// readTag(), which fails the same way.
[[gnu::noinline]] bool growForPlainTags(XML_ParserStruct *P) {
  return P->attText.reserve(TagWindow::kSize) && P->attPtrs.reserve(2 * kPlainAttributes + 1);
}

// What most tags that are not plain hold in their first 32 bytes, h: a
// reference, a control, a byte of 0x80 or more, before any '>'. Looked at
// first, so that they leave at once.
inline bool plainFirstHalfFails(const PlainHalf &h) {
  // As readPlainTagBody() takes them, so that the two share the work.
  uint64_t hard = h.hard & ~uint64_t{1};  // lane 0 is '<'
  uint64_t gt = h.gt;
  return (hard & (gt ^ (gt - 1))) != 0;  // lanes up to the first '>', all 32 without one
}

// The masks of readTag()'s window from those of the plain reading, h, of
// the 32 bytes at tag: both take the same bytes for name characters and
// for stops, and the quotes are told apart here.
template <bool wide>
[[gnu::always_inline]] inline TagFirstHalf firstHalfOf(const char *tag, const PlainHalf &h) {
  uint32_t quot;
  if constexpr (wide) {
    quot = quotLanesWide(tag);
  } else {
    __m128i q = _mm_set1_epi8('"');
    quot = maskOf(_mm_cmpeq_epi8(load16(tag), q)) | maskOf(_mm_cmpeq_epi8(load16(tag + 16), q))
                                                        << 16;
  }
  return {h.nonName, h.hard | quot, h.hard | (h.quotes & ~quot)};
}

// Whether attText and attPtrs have the room of any plain tag, grown when
// they lack it.
inline bool hasPlainRoom(XML_ParserStruct *P) {
  if (P->attText.capacity() < TagWindow::kSize || P->attPtrs.capacity() < 2 * kPlainAttributes + 1)
      [[unlikely]] {
    return growForPlainTags(P);
  }
  return true;
}

// Reads the start tag at tag, of which 64 bytes may be read and whose
// first half h passed plainFirstHalfFails(), when it is plain (above) and
// ends in them: the tag read as readTag() reads it, its attributes in
// P->attPtrs and P->attText, which have the room (hasPlainRoom()); a null
// tagEnd, with nothing of use written, for any other tag. withText: textLen
// is found (else it is -1).
template <bool wide, bool withText>
[[gnu::always_inline]] inline PlainStartTag readPlainTagBody(XML_ParserStruct *P, const char *tag,
                                                             PlainHalf h) {
  constexpr PlainStartTag kNotPlain{nullptr, 0, -1, 0, false, false};
  Vec<char> &textVec = P->attText;
  Vec<const XML_Char *> &ptrVec = P->attPtrs;
  // The lanes whose bytes the masks tell of, but the last: the text after
  // the tag is looked at only where the '<' that ends it has a byte after
  // it to read.
  uint64_t known = (uint64_t{1} << (TagWindow::kHalf - 1)) - 1;
  uint64_t quotes = h.quotes;
  uint64_t hard = h.hard & ~uint64_t{1};  // lane 0 is '<'
  uint64_t gt = h.gt;
  // The element's name. A tag without attributes ends after it and needs
  // nothing more; a name that goes on past the first half is left to
  // readTag().
  uint64_t nonName = h.nonName;
  unsigned c = static_cast<unsigned>(
      __builtin_ctzll((nonName & ~uint64_t{1}) | uint64_t{1} << TagWindow::kHalf));
  if (c == 1 || c == TagWindow::kHalf || static_cast<unsigned char>(tag[1]) < ':') return kNotPlain;
  const unsigned nameEnd = c;
  if (tag[c] == '>' || (tag[c] == '/' && tag[c + 1] == '>')) {
    ptrVec.data()[0] = nullptr;
    ptrVec.setSize(1);
    bool empty = tag[c] == '/';
    return {tag + c + (empty ? 2 : 1),
            static_cast<uint16_t>(nameEnd - 1),
            empty || !withText ? int16_t{-1} : textBeforeLt(tag, (hard | gt) & known, c),
            0,
            empty,
            false};
  }
  if (!gt) {
    h = plainHalf<wide>(tag + TagWindow::kHalf);
    nonName |= uint64_t{h.nonName} << 32;
    quotes |= uint64_t{h.quotes} << 32;
    hard |= uint64_t{h.hard} << 32;
    gt = uint64_t{h.gt} << 32;
    if (!gt) return kNotPlain;
    known = ~uint64_t{0} >> 1;
  }
  // The tag ends at the first '>' unless a value holds it, which the walk
  // finds; then a lane that is not plain may come before its end, so no
  // value may go past this one.
  unsigned g = static_cast<unsigned>(__builtin_ctzll(gt));
  uint64_t upToGt = (uint64_t{2} << g) - 1;  // lanes 0..g (all 64 when g is 63)
  if (hard & upToGt) return kNotPlain;
  // Lane g ends every value: a quote at it, which no value may pass.
  quotes = (quotes & (upToGt >> 1)) | uint64_t{1} << g;
  // Found before the walk, so that the masks it needs are not kept through
  // it; of use only when the tag turns out plain and not empty.
  const int16_t textLen = withText ? textBeforeLt(tag, (hard | gt) & known, g) : int16_t{-1};
  // The window goes to attText as readTag() maps it: offset i for lane i.
  char *lane0 = textVec.data();
  copyWindow<wide>(tag, lane0);
  const XML_Char **next = ptrVec.data();
  // The bytes are read from the tag, not from the copy just stored, whose
  // wide stores would make each byte's load wait.
  //
  // Attributes: one space, a name that begins with a name start character
  // (all of ':' and above among the ASCII name characters), '=', a quote,
  // and the value up to the next quote, which must be the same. attribute()
  // reads the one after the space at c into the arrays; false when it is
  // not plain.
  size_t t = 0, e = 0, at = c;
  unsigned lead = 0;
  auto attribute = [&]() VIREL_INLINE_LAMBDA {
    t = at + 1;
    e = t + static_cast<size_t>(__builtin_ctzll(nonName >> t));
    lead = static_cast<unsigned char>(tag[t]);
    if (e == t || lead < ':' || tag[e] != '=') return false;
    char q = tag[e + 1];  // e < g: lane g is '>'
    if (q != '"' && q != '\'') return false;
    size_t k = e + 2 + static_cast<size_t>(__builtin_ctzll(quotes >> (e + 2)));
    if (tag[k] != q) return false;
    lane0[e] = '\0';
    lane0[k] = '\0';
    next[0] = lane0 + t;
    next[1] = lane0 + e + 2;
    next += 2;
    at = k + 1;
    return true;
  };
  // A tag without attributes has been read above: this one holds one at
  // least. The keys of AttNameKeys are kept in registers without a branch,
  // and only from the second attribute on, where a name can repeat: bit 0
  // of shared says that a name found both its bits taken.
  uint64_t shared = 0;
  if (tag[at] != ' ' || !attribute()) return kNotPlain;
  if (tag[at] == ' ') {
    auto key1 = [&] { return (lead + 7 * (e - t)) & 63; };
    auto key2 = [&] { return (static_cast<unsigned char>(tag[e - 1]) ^ ((e - t) << 2)) & 63; };
    uint64_t seen1 = uint64_t{1} << key1(), seen2 = uint64_t{1} << key2();
    do {
      if (!attribute()) return kNotPlain;
      size_t k1 = key1(), k2 = key2();
      shared |= (seen1 >> k1) & (seen2 >> k2);
      seen1 |= uint64_t{1} << k1;
      seen2 |= uint64_t{1} << k2;
    } while (tag[at] == ' ');
  }
  // No value goes past lane g, the first '>': the walk ends at it, or at a
  // '/' before it, when the tag ends there.
  bool empty = tag[at] == '/';
  if (tag[at + (empty ? 1 : 0)] != '>') return kNotPlain;
  // The array's start is loaded again rather than kept through the walk.
  size_t count = static_cast<size_t>(next - ptrVec.data()) / 2;
  textVec.setSize(at);
  *next = nullptr;
  ptrVec.setSize(2 * count + 1);
  // As AttNameKeys::needsCheck(), for at most a window's attributes.
  static_assert(kPlainAttributes <= AttNameKeys::kMax);
  return {tag + at + (empty ? 2 : 1),
          static_cast<uint16_t>(nameEnd - 1),
          empty ? int16_t{-1} : textLen,
          static_cast<uint16_t>(count),
          empty,
          (shared & 1) != 0};
}

// The instances for 16-byte vectors and, compiled for AVX2, for the AVX2
// scanners; each out of line, so that the choice costs a compare.
[[gnu::noinline]] FastTag readRecords(XML_ParserStruct *P, const Region &r, const char *end,
                                      AttNameKeys *keys, FastStartTag *out) {
  return readTag<RecordOutput, false>(P, r, end, keys, out);
}

[[gnu::noinline]] FastTag readListed(XML_ParserStruct *P, const Region &r, const char *end,
                                     FastStartTag *out, const TagFirstHalf *first) {
  return readTag<PointerOutput, false>(P, r, end, nullptr, out, first);
}

VIREL_TARGET_AVX2 FastTag readRecordsWide(XML_ParserStruct *P, const Region &r, const char *end,
                                          AttNameKeys *keys, FastStartTag *out) {
  return readTag<RecordOutput, true>(P, r, end, keys, out);
}

VIREL_TARGET_AVX2 FastTag readListedWide(XML_ParserStruct *P, const Region &r, const char *end,
                                         FastStartTag *out, const TagFirstHalf *first) {
  return readTag<PointerOutput, true>(P, r, end, nullptr, out, first);
}

}  // namespace

FastTag readStartTagFast(XML_ParserStruct *P, const Region &r, const char *end, AttNameKeys *keys,
                         FastStartTag *out) {
  if (P->scan == &kAvx2Scanners) return readRecordsWide(P, r, end, keys, out);
  return readRecords(P, r, end, keys, out);
}

namespace {

// The plain reading of the tag at r.p, and readTag() when it gives up.
template <bool wide>
[[gnu::always_inline]] inline FastTag readPlainOrListedBody(XML_ParserStruct *P, const Region &r,
                                                            const char *end, FastStartTag *out) {
  if (!hasPlainRoom(P)) {
    ++P->plainTagMisses;
    if constexpr (wide) {
      return readListedWide(P, r, end, out, nullptr);
    } else {
      return readListed(P, r, end, out, nullptr);
    }
  }
  PlainHalf h = plainHalf<wide>(r.p);
  if (plainFirstHalfFails(h)) [[unlikely]] {
    ++P->plainTagMisses;
    TagFirstHalf first = firstHalfOf<wide>(r.p, h);
    if constexpr (wide) {
      return readListedWide(P, r, end, out, &first);
    } else {
      return readListed(P, r, end, out, &first);
    }
  }
  PlainStartTag t = readPlainTagBody<wide, false>(P, r.p, h);
  if (t.tagEnd) {
    P->plainTagMisses = 0;
    out->name = r.p + 1;
    out->nameLen = t.nameLen;
    out->tagEnd = t.tagEnd;
    out->attCount = t.attCount;
    out->empty = t.empty;
    out->checkNames = t.checkNames;
    return FastTag::Read;
  }
  ++P->plainTagMisses;
  if constexpr (wide) {
    return readListedWide(P, r, end, out, nullptr);
  } else {
    return readListed(P, r, end, out, nullptr);
  }
}

[[gnu::noinline]] FastTag readPlainOrListed(XML_ParserStruct *P, const Region &r, const char *end,
                                            FastStartTag *out) {
  return readPlainOrListedBody<false>(P, r, end, out);
}

[[gnu::noinline]] VIREL_TARGET_AVX2 FastTag readPlainOrListedWide(XML_ParserStruct *P,
                                                                  const Region &r, const char *end,
                                                                  FastStartTag *out) {
  return readPlainOrListedBody<true>(P, r, end, out);
}

}  // namespace

namespace {

// The line end and indentation at p (at: its offset), after a tag that
// ends at p, up to the next markup, reported alone as the loop would
// report them; looked at only where a line ends: other text after a tag
// goes on in the loop. *more: r.p is left at that markup ('<'), where
// nothing stopped the parser.
template <bool inDocument>
[[gnu::always_inline]] inline void lineEndAfterTag(XML_ParserStruct *P, Region &r, const char *p,
                                                   uint64_t at, bool *more) {
  if (r.end - p < 16 || *p != '\n') return;
  int spaceLen = plainTextBeforeMarkup(p);
  if (spaceLen > 0) {
    if (inDocument) P->stepStart = at;
    reportRunAlone<inDocument>(P, r, p, at, p + spaceLen);
    r.p = p + spaceLen;
    *more = !P->stopPending;
  }
}

// After the start event of a plain tag that the loop of content.cpp gave to
// stepNewStartTag(), whose '>' ends at q: the character data up to the next
// '<' when textLen (plainTextBeforeMarkup()) says it ends there, reported
// alone, as the loop would report it, and then the element's own end tag
// when it follows, compared and reported as shortEndTag() does, and the
// line end after that (lineEndAfterTag()). Where anything else follows,
// the caller or the loop reads it. Each token sets stepStart
// before its event, and a handler that stops the parser leaves r.p at the
// token after the one it was called for, as in the loop. *more: r.p is
// left at the '<' of markup that may be a start tag, where nothing stopped
// the parser.
template <bool inDocument>
[[gnu::always_inline]] inline Step textAfterStartTag(XML_ParserStruct *P, Region &r, const char *q,
                                                     int textLen, bool *more) {
  const uint64_t offsetOfAddress = r.base - reinterpret_cast<uintptr_t>(r.start);
  const char *lt = q + textLen;
  if (textLen > 0) {
    uint64_t at = offsetOfAddress + reinterpret_cast<uintptr_t>(q);
    if (inDocument) P->stepStart = at;
    reportRunAlone<inDocument>(P, r, q, at, lt);
    r.p = lt;
    if (P->stopPending) return Step::Done;
  }
  if (lt[1] != '/') {
    *more = true;
    return Step::Done;
  }
  const ElementFrame &open = P->elements.back();
  if (open.rawOff + 16 > P->elementNames.capacity() ||
      !isEndTagOf(lt + 2, r.end, P->elementNames.data() + open.rawOff, open.rawLen))
    return Step::Done;
  const char *tagEnd = lt + 3 + open.rawLen;
  uint64_t at = offsetOfAddress + reinterpret_cast<uintptr_t>(lt);
  if (inDocument) P->stepStart = at;
  r.p = tagEnd;
  Step s = reportEndTag<inDocument>(P, r, lt, tagEnd, false, at);
  // The element is not the root, whose start tag the prolog reads: its end
  // leaves the content going on.
  if (s != Step::Done || P->stopPending) return s;
  lineEndAfterTag<inDocument>(P, r, tagEnd, at + static_cast<uint64_t>(tagEnd - lt), more);
  return Step::Done;
}

// The start tag at r.p, plain by its look (stepNewStartTag()), of which 64
// bytes may be read: read and reported here at once, without the general
// step's layers, and so is the text after it where the reading saw it end
// at markup (see textAfterStartTag()) or the line end after an empty
// tag; a tag that turns out not to be plain goes to the rest of the fast
// path, which does not look again. Where what follows ends at a start tag
// at or before plainUntil, that tag is taken the same way, and so on.
template <bool wide, bool inDocument>
[[gnu::always_inline]] inline Step stepPlainStartTagIn(XML_ParserStruct *P, Region &r,
                                                       uintptr_t plainUntil) {
  for (;;) {
    const char *tagStart = r.p;
    if (!hasPlainRoom(P)) {
      ++P->plainTagMisses;
      return stepNotPlainStartTag(P, r);
    }
    PlainHalf h = plainHalf<wide>(tagStart);
    if (plainFirstHalfFails(h)) [[unlikely]] {
      ++P->plainTagMisses;
      return stepNotPlainStartTagFrom(P, r, firstHalfOf<wide>(tagStart, h));
    }
    PlainStartTag t = readPlainTagBody<wide, true>(P, tagStart, h);
    if (!t.tagEnd) {
      ++P->plainTagMisses;
      return stepNotPlainStartTag(P, r);
    }
    P->plainTagMisses = 0;
    // A name that may repeat is looked at by the way of every other tag,
    // which reads the tag again.
    if (t.checkNames) [[unlikely]]
      return stepStartTagGenerally(P, r);
    // What follows the tag the reading looked at already: the branch on it
    // does not wait for the handler's return and a load. The name ends in
    // the first half of the window: fewer than 32 bytes, 32 to read.
    Step s;
    if (!P->nsMode)
      s = openListedElement<inDocument, true>(P, r, tagStart + 1, t.nameLen, t.tagEnd, t.attCount,
                                              t.empty);
    else if (plainTagKeepsNames<wide>(P, tagStart, t.tagEnd))
      s = openListedElement<inDocument, true>(P, r, tagStart + 1, t.nameLen, t.tagEnd, t.attCount,
                                              t.empty, namespaceBindingCount(P));
    else
      s = openPlainNsElement(P, r, t.tagEnd, t.nameLen, t.attCount, t.empty);
    if (s != Step::Done || P->stopPending) return s;
    bool more = false;
    if (t.textLen >= 0)
      s = textAfterStartTag<inDocument>(P, r, t.tagEnd, t.textLen, &more);
    else if (t.empty)
      lineEndAfterTag<inDocument>(P, r, t.tagEnd, absOf(r, t.tagEnd), &more);
    else
      return s;
    // A start tag where the text or end tag ended, which the loop would give
    // to this step the next time round (the tag just read set plainTagMisses
    // to 0: plainTurn() holds), is read without going back to it. Going
    // back is marked the likely way, so that the registers are chosen for
    // the call that reads one tag.
    const char *next = r.p;
    if (!more || reinterpret_cast<uintptr_t>(next) > plainUntil || next[1] == '/' ||
        next[1] == '?' || next[1] == '!') [[likely]]
      return s;
    if (inDocument) P->stepStart = absOf(r, next);
  }
}

}  // namespace

Step stepPlainStartTag(XML_ParserStruct *P, Region &r, uintptr_t plainUntil) {
  return stepPlainStartTagIn<false, true>(P, r, plainUntil);
}

VIREL_TARGET_AVX2 Step stepPlainStartTagWide(XML_ParserStruct *P, Region &r, uintptr_t plainUntil) {
  return stepPlainStartTagIn<true, true>(P, r, plainUntil);
}

FastTag readStartTagListed(XML_ParserStruct *P, const Region &r, const char *end, FastStartTag *out,
                           bool plainTried, const TagFirstHalf *first) {
  // Where the tags are not plain, as in documents whose tags are long or
  // whose values hold references, the plain reading is seldom tried: the
  // look it takes would be lost on every tag.
  if (!plainTried && end - r.p >= TagWindow::kSize && plainTurn(P)) {
    if (P->scan == &kAvx2Scanners) return readPlainOrListedWide(P, r, end, out);
    return readPlainOrListed(P, r, end, out);
  }
  if (!plainTried) ++P->plainTagMisses;
  if (P->scan == &kAvx2Scanners) return readListedWide(P, r, end, out, first);
  return readListed(P, r, end, out, first);
}

#else

FastTag readStartTagFast(XML_ParserStruct *, const Region &, const char *, AttNameKeys *,
                         FastStartTag *) {
  return FastTag::Refused;
}

FastTag readStartTagListed(XML_ParserStruct *, const Region &, const char *, FastStartTag *, bool,
                           const TagFirstHalf *) {
  return FastTag::Refused;
}

Step stepPlainStartTag(XML_ParserStruct *P, Region &r, uintptr_t) {
  return stepNotPlainStartTag(P, r);
}

#endif

}  // namespace virel
