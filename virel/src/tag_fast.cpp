// The fast path of start tags (see tag_fast.h). Every step loads 16 bytes
// only while 16 remain before end; a tag that comes closer to end than that
// is left to the general path, so nothing outside [r.p, end) is read.
#include "tag_fast.h"

#include <cstring>

#include "text.h"

namespace virel {

#if defined(__x86_64__)

namespace {

inline __m128i load16(const char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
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
// one signed compare every control and every byte of 0x80 or more (controls
// are normalized or forbidden, non-ASCII characters need checking; XML 1.0
// §3.1 [10], §3.3.3).
inline unsigned valueStopLanes(__m128i v, __m128i quote) {
  __m128i markup =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
  __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
  return maskOf(_mm_or_si128(markup, stop));
}

inline bool isAsciiNameStart(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x80 && isNameStartChar(u);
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

// The first byte at or after p in a value delimited by quote (q: quote in
// every lane) that the value cannot hold as it stands: the quote itself, '&',
// '<', a control or a byte of 0x80 or more. nullptr when the value comes
// within 16 bytes of end.
inline const char *firstValueStop(const char *p, const char *end, __m128i q) {
  for (;;) {
    if (end - p < 16) return nullptr;
    unsigned m = valueStopLanes(load16(p), q);
    if (m) return p + __builtin_ctz(m);
    p += 16;
  }
}

// The closing quote of a value that starts at p and holds non-ASCII bytes,
// when it holds nothing else to replace or check: the value runs to the
// first quote, '&', '<' or control, which must be the quote, and every
// character before it must be a Char in well-formed UTF-8 (XML 1.0 §2.2
// [2]), which findCharStop checks. nullptr otherwise, or when the value comes
// within 16 bytes of end.
inline const char *textValueEnd(const char *p, const char *end, char quote, __m128i q,
                                const Scanners &scan) {
  for (const char *s = p;; s += 16) {
    if (end - s < 16) return nullptr;
    __m128i v = load16(s);
    // The signed compare with 0x20 also takes the bytes of 0x80 or more,
    // which the compare with -1 gives back.
    __m128i control =
        _mm_and_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x20)), _mm_cmpgt_epi8(v, _mm_set1_epi8(-1)));
    __m128i markup =
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
    unsigned m = maskOf(_mm_or_si128(_mm_or_si128(control, markup), _mm_cmpeq_epi8(v, q)));
    if (m) {
      const char *stop = s + __builtin_ctz(m);
      return *stop == quote && scan.findCharStop(p, stop) == stop ? stop : nullptr;
    }
  }
}

// Copies n bytes; when n <= 16 (most names and values) and 16 bytes may be
// read at src before end, as one 16-byte move. The caller guarantees 16
// writable bytes at dst.
inline void copyPiece(char *dst, const char *src, size_t n, const char *end) {
  if (n <= 16 && end - src >= 16)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), load16(src));
  else
    std::memcpy(dst, src, n);
}

}  // namespace

namespace {

// The output of the fast path, kept in locals while the tag is read: the
// compiler cannot keep the vectors' fields in registers across the stores
// into their storage, which may alias them.
struct TagOutput {
  Vec<char> &text;
  Vec<RawAttribute> &atts;
  char *textData;
  size_t textSize = 0;
  size_t textRoom;
  RawAttribute *attData;
  size_t attCount = 0;
  size_t attRoom;

  TagOutput(Vec<char> &t, Vec<RawAttribute> &a)
      : text(t),
        atts(a),
        textData(t.data()),
        textRoom(t.capacity()),
        attData(a.data()),
        attRoom(a.capacity()) {}
  // Makes room for need more bytes of text and one more attribute.
  bool reserve(size_t need) {
    if (textRoom - textSize < need) {
      text.setSize(textSize);
      if (!text.reserve(textSize + need)) return false;
      textData = text.data();
      textRoom = text.capacity();
    }
    if (attCount == attRoom) {
      atts.setSize(attCount);
      if (!atts.reserve(attCount + 1)) return false;
      attData = atts.data();
      attRoom = atts.capacity();
    }
    return true;
  }
  void commit() {
    text.setSize(textSize);
    atts.setSize(attCount);
  }
  // Hands the tag to the general path at resume.
  FastTag leave(const char *resume, FastStartTag *out) {
    commit();
    out->resumeAt = resume;
    return FastTag::Partial;
  }
};

}  // namespace

FastTag readStartTagFast(XML_ParserStruct *P, const Region &r, const char *end, AttNameKeys *keys,
                         FastStartTag *out) {
  const char *p = r.p + 1;
  if (p >= end || !isAsciiNameStart(*p)) return FastTag::Refused;
  const char *nameEnd = asciiNameEnd(p, end);
  if (!nameEnd) return FastTag::Refused;
  out->name = p;
  out->nameLen = static_cast<size_t>(nameEnd - p);
  p = nameEnd;
  // Both vectors are empty: the caller cleared them.
  TagOutput o(P->attText, P->rawAtts);
  const char *resume = nameEnd;  // after the last attribute read whole
  // Kept in registers; stored for the general path when it reads on.
  AttNameKeys names;
  // The absolute offset of a byte in the region is its address plus this.
  uint64_t offsetOfAddress = r.base - reinterpret_cast<uintptr_t>(r.start);
  const __m128i doubleQuote = _mm_set1_epi8('"');
  const __m128i singleQuote = _mm_set1_epi8('\'');
  char c = *p;  // p < end: it lies inside a 16-byte load, or was checked
  for (;;) {
    // An attribute follows white space (XML 1.0 §3.1 [40]); one space and
    // a name is the rule.
    if (c == ' ' && end - p >= 2 && isAsciiNameStart(p[1])) {
      ++p;
    } else {
      if (c == '>' || c == '/') {
        if (c == '/') {
          if (end - p < 2 || p[1] != '>') return *keys = names, o.leave(resume, out);
          out->tagEnd = p + 2;
          out->empty = true;
        } else {
          out->tagEnd = p + 1;
          out->empty = false;
        }
        o.commit();
        out->checkNames = names.needsCheck(o.attCount);
        return FastTag::Read;
      }
      if (!isSpace(static_cast<unsigned char>(c))) return *keys = names, o.leave(resume, out);
      p = spaceEnd(p, end);
      if (p == end) return *keys = names, o.leave(resume, out);
      c = *p;
      if (c == '>' || c == '/') continue;
      if (!isAsciiNameStart(c)) return *keys = names, o.leave(resume, out);
    }
    const char *attName = p;
    const char *attEnd = nullptr;
    const char *value = nullptr;
    const char *close = nullptr;
    if (end - p >= 16) {
      // Most attributes are short: the name, '=', the quote and often the
      // whole value lie in the 16 bytes at the name.
      __m128i v = load16(p);
      unsigned e = static_cast<unsigned>(__builtin_ctz(nonNameLanes(v) | 0x10000));
      if (e < 14 && p[e] == '=' && (p[e + 1] == '"' || p[e + 1] == '\'')) {
        c = p[e + 1];
        __m128i q = c == '"' ? doubleQuote : singleQuote;
        attEnd = p + e;
        value = attEnd + 2;
        unsigned stops = valueStopLanes(v, q) >> (e + 2);
        close = stops ? value + __builtin_ctz(stops) : firstValueStop(p + 16, end, q);
      }
    }
    if (!attEnd) {
      attEnd = asciiNameEnd(p, end);
      if (!attEnd) return *keys = names, o.leave(resume, out);
      p = attEnd;
      // XML 1.0 §2.3 [25] Eq, with white space allowed around '='.
      if (*p != '=') {
        p = skipSpace(p, end);
        if (p == end || *p != '=') return *keys = names, o.leave(resume, out);
      }
      ++p;
      if (p == end) return *keys = names, o.leave(resume, out);
      c = *p;
      if (c != '"' && c != '\'') {
        p = skipSpace(p, end);
        if (p == end) return *keys = names, o.leave(resume, out);
        c = *p;
        if (c != '"' && c != '\'') return *keys = names, o.leave(resume, out);
      }
      value = p + 1;
      close = firstValueStop(value, end, c == '"' ? doubleQuote : singleQuote);
    }
    if (close && *close != c)
      close = static_cast<unsigned char>(*close) >= 0x80
                  ? textValueEnd(value, end, c, c == '"' ? doubleQuote : singleQuote, *P->scan)
                  : nullptr;
    if (!close) return *keys = names, o.leave(resume, out);
    size_t nameLen = static_cast<size_t>(attEnd - attName);
    size_t valueLen = static_cast<size_t>(close - value);
    // "name NUL value NUL", with 16 bytes of room beyond for copyPiece().
    // The lengths are of bytes in memory, so the sums cannot overflow.
    size_t need = nameLen + valueLen + 2;
    if (!o.reserve(need + 16)) return *keys = names, o.leave(resume, out);
    size_t at = o.textSize;
    char *t = o.textData + at;
    copyPiece(t, attName, nameLen, end);
    t[nameLen] = '\0';
    copyPiece(t + nameLen + 1, value, valueLen, end);
    t[nameLen + 1 + valueLen] = '\0';
    o.textSize = at + need;
    RawAttribute &a = o.attData[o.attCount++];
    a.nameOff = at;
    a.nameLen = nameLen;
    a.valueOff = at + nameLen + 1;
    a.valueLen = valueLen;
    a.offset = offsetOfAddress + reinterpret_cast<uintptr_t>(attName);
    a.isNsDecl = false;
    names.add(attName, nameLen);
    // The value was loaded 16 bytes at a time, so the byte after its quote
    // is in memory only when the quote was not the last byte before end.
    p = close + 1;
    resume = p;
    if (p == end) return *keys = names, o.leave(resume, out);
    c = *p;
  }
}

#else

FastTag readStartTagFast(XML_ParserStruct *, const Region &, const char *, AttNameKeys *,
                         FastStartTag *) {
  return FastTag::Refused;
}

#endif

}  // namespace virel
