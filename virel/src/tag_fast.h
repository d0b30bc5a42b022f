// The fast path of tags: start tags whose names are ASCII and whose values
// hold nothing but characters, white space, the predefined entities and
// character references, read from 64-byte windows classified once (or 16
// bytes per step), and end tags compared with the open element's name in
// one step. Taken only when useFastPaths() says
// so; whatever it does not accept goes to the general path of document.cpp,
// which stays the reference for every result.
#ifndef VIREL_TAG_FAST_H
#define VIREL_TAG_FAST_H

#include <cstddef>
#include <cstdint>

#include "parser.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include "content_fast.h"  // VIREL_TARGET_AVX2
#endif

namespace virel {

// Keys of a start tag's attribute names, taken as each name is read: two
// bits in two 64-bit words, one from the length and the first byte, one from
// the length and the last byte, which equal names share. While no name finds
// both its bits taken, no name repeats and the uniqueness check has nothing
// to do; names that differ may still find them taken, which only sends the
// tag to the full comparison. Past kMax names the check's hash table
// decides, so the work stays linear.
class AttNameKeys {
 public:
  static constexpr size_t kMax = 16;

  void add(const char *name, size_t len) {
    unsigned first = static_cast<unsigned char>(name[0]);
    unsigned last = static_cast<unsigned char>(name[len - 1]);
    uint64_t bit1 = uint64_t{1} << ((first + 7 * len) & 63);
    uint64_t bit2 = uint64_t{1} << ((last ^ (len << 2)) & 63);
    shared_ |= (seen1_ & bit1) && (seen2_ & bit2);
    seen1_ |= bit1;
    seen2_ |= bit2;
  }
  // Whether the names of a tag with count attributes must be compared.
  bool needsCheck(size_t count) const { return shared_ || count > kMax; }

 private:
  uint64_t seen1_ = 0;
  uint64_t seen2_ = 0;
  bool shared_ = false;
};

// What the fast path read of a start tag: the element's name, and where the
// tag ends or where the general path goes on. The attributes read are in
// P->rawAtts and P->attText as the general path leaves them, their names in
// the keys; or, from readStartTagListed(), in P->attPtrs and P->attText.
struct FastStartTag {
  const char *name;
  size_t nameLen;
  const char *tagEnd;  // Read: just past '>'
  size_t attCount;     // Read: the attributes
  bool empty;          // Read: "/>"
  bool checkNames;     // Read: the uniqueness check must compare the names
  // Partial: just past the name or the last attribute read, where the
  // general path reads on. NoMemory: the attribute being read.
  const char *resumeAt;
};

enum class FastTag {
  Read,      // the whole tag
  Partial,   // the name and the attributes before resumeAt
  Refused,   // nothing: the general path reads the tag
  NoMemory,  // an allocation failed: the parse fails
};

// Reads the start tag at r.p, whose bytes may be read up to end, as far as
// it is plainly well-formed: ASCII names, values whose characters are
// well-formed and that hold no entity reference but the predefined ones, no
// '<' and no control but white space, 16 bytes to read at each name and
// value before end. Values are normalized as they are read (XML 1.0
// §3.3.3). rawAtts and attText must be empty, keys new. Whatever is not
// read this way is left to the general path; where an attribute is left,
// the general path starts from the same state as after reading the ones
// before it itself, so every event, error and position is the general
// path's. In attText, names and values are NUL-terminated at the offsets
// their records give; the bytes between them are of no use.
FastTag readStartTagFast(XML_ParserStruct *P, const Region &r, const char *end, AttNameKeys *keys,
                         FastStartTag *out);

// The masks of the first 32 bytes of a start tag, lane i for the byte at
// its '<' plus i, as the plain reading found them before it gave up on the
// tag: the bytes that are not ASCII name characters, and those that end a
// value in '"' and one in '\'' (the quote, '&', '<', the controls, bytes
// of 0x80 or more). The fast path then reads the tag from them rather
// than classifying the same bytes again.
struct TagFirstHalf {
  uint32_t nonName;
  uint32_t quotStops;
  uint32_t aposStops;
};

// The same for a tag whose attributes need no records (no namespace
// processing, no attribute declarations): it is read whole or not at all
// (Read or Refused), and its names and values go to attText with their
// pointers in P->attPtrs, the handler's array, ended by its null. Whether
// a name repeats is not known when checkNames is set. plainTried: the
// caller tried readPlainStartTag() on the tag already, and it failed;
// first (may be null): what it found of the tag's first 32 bytes, of which
// 64 may be read.
//
// Both fail (NoMemory) when they cannot grow a vector: the general path
// might need less room, but an allocation that fails fails the parse.
FastTag readStartTagListed(XML_ParserStruct *P, const Region &r, const char *end, FastStartTag *out,
                           bool plainTried = false, const TagFirstHalf *first = nullptr);

// What the plain reading found of a start tag (a plain tag: see "Fast
// paths" in HACKING.md), small enough to come back in two registers: where
// the tag ends, just past '>' (nullptr: not plain, nothing of use written),
// the length of its name, which starts after the '<', and the rest of what
// FastStartTag says of a tag read. textLen: after a start tag that is not
// empty, the length of the character data up to the next '<' when the
// bytes the reading looked at show it, and the text holds no control, no
// '&', no '>' and no byte of 0x80 or more; -1 when they do not.
struct PlainStartTag {
  const char *tagEnd;
  uint16_t nameLen;
  int16_t textLen;
  uint16_t attCount;
  bool empty;
  bool checkNames;
};

// The bytes the plain reading needs to read from a tag's '<' on.
constexpr std::ptrdiff_t kPlainTagBytes = 64;

// The start tag at r.p in the content of the document's region, of which
// 64 bytes may be read, without attribute declarations or namespace
// processing: read the plain way and reported, with the text and end tag
// after it where the reading sees them (tag_fast.cpp); any other tag goes
// to the rest of the fast path. stepPlainStartTagWide(), compiled for
// AVX2, for the AVX2 scanners. The start tag where the text or end tag
// after it leaves r.p is read the same way when it lies at or before
// plainUntil, which the caller has found to have 64 bytes to read and no
// tag cut off by the end of a non-final piece from there back to r.p, and
// so on: where tags follow one another, one call reads many.
Step stepPlainStartTag(XML_ParserStruct *P, Region &r, uintptr_t plainUntil = 0);
#if defined(__x86_64__)
VIREL_TARGET_AVX2 Step stepPlainStartTagWide(XML_ParserStruct *P, Region &r,
                                             uintptr_t plainUntil = 0);
#endif

// How many tags in a row may fail the plain reading before it is tried on
// one tag in kPlainTagSkip only.
constexpr uint32_t kPlainTagMissesBeforeSkipping = 16;
constexpr uint32_t kPlainTagSkip = 64;

// Whether the plain reading is tried on the next tag: where tag after tag
// is not plain (long tags, values with references) the look would be lost
// on each. Both readings give the same result; only the cost depends on it.
inline bool plainTurn(const XML_ParserStruct *P) {
  uint32_t misses = P->plainTagMisses;
  return misses < kPlainTagMissesBeforeSkipping || misses % kPlainTagSkip == 0;
}

// Whether the bytes at p, which may be read up to end, are name (len bytes,
// at stored, whose storage holds at least 16 bytes from stored + len on)
// followed by '>'. False when the answer is not known from one or two
// 16-byte compares: the general path then reads the end tag.
inline bool isEndTagOf(const char *p, const char *end, const char *stored, size_t len) {
#if defined(__x86_64__)
  if (end - p < 32) return false;
  __m128i doc = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  __m128i name = _mm_loadu_si128(reinterpret_cast<const __m128i *>(stored));
  unsigned equal = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(doc, name)));
  if (len >= 16) {
    // Names of up to 31 bytes, common in some vocabularies, take a second
    // compare.
    if (len >= 32) return false;
    __m128i doc2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    __m128i name2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(stored + 16));
    equal |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(doc2, name2))) << 16;
  }
  unsigned want = (1u << len) - 1;
  return (equal & want) == want && p[len] == '>';
#else
  (void)p;
  (void)end;
  (void)stored;
  (void)len;
  return false;
#endif
}

#if defined(__x86_64__)
// The bytes plainTextBeforeMarkup() compares with, read from memory as
// wideConstants() reads its own: it runs between handler calls, after
// which no vector register holds them, and building each from a byte
// again takes three instructions where an operand in memory takes none.
struct MarkupConstants {
  WideBytes lt, amp, gt, control, tab, lf;
};

inline constexpr MarkupConstants kMarkupConstants = {splat('<'),  splat('&'),  splat('>'),
                                                     splat(0x20), splat('\t'), splat('\n')};

inline const MarkupConstants *markupConstants() {
  const MarkupConstants *k = &kMarkupConstants;
  asm("" : "+r"(k));
  return k;
}

inline __m128i markupBytes(const WideBytes &w) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(w.lane));
}
#endif

// The length of the character data at p, of which 16 bytes may be read,
// when it ends at a '<' among them and holds nothing but ASCII characters
// that need no look: no '&', no '>', no CR (XML 1.0 §2.11), no control but
// TAB and LF. -1 when it does not: the content loop's text path reads it.
inline int plainTextBeforeMarkup(const char *p) {
#if defined(__x86_64__)
  const MarkupConstants &k = *markupConstants();
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  __m128i lt = _mm_cmpeq_epi8(v, markupBytes(k.lt));
  __m128i markup =
      _mm_or_si128(_mm_cmpeq_epi8(v, markupBytes(k.amp)), _mm_cmpeq_epi8(v, markupBytes(k.gt)));
  // Below 0x20 as signed bytes: the controls and every byte of 0x80 or more.
  __m128i low = _mm_cmplt_epi8(v, markupBytes(k.control));
  __m128i tabOrLf =
      _mm_or_si128(_mm_cmpeq_epi8(v, markupBytes(k.tab)), _mm_cmpeq_epi8(v, markupBytes(k.lf)));
  __m128i stops = _mm_or_si128(_mm_or_si128(lt, markup), _mm_andnot_si128(tabOrLf, low));
  unsigned s = static_cast<unsigned>(_mm_movemask_epi8(stops));
  unsigned l = static_cast<unsigned>(_mm_movemask_epi8(lt));
  return (s & (0u - s) & l) ? __builtin_ctz(s) : -1;
#else
  (void)p;
  return -1;
#endif
}

}  // namespace virel

#endif
