// The fast path of start tags (see tag_fast.h). Every step loads 16 bytes
// only while 16 remain before end; a tag that comes closer to end than that
// is left to the general path, so nothing outside [r.p, end) is read.
#include "tag_fast.h"

#include <cstring>

#include "text.h"

#if defined(__x86_64__)
#include "content_fast.h"
#endif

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

// The text of a tag's names and values in attText. Each attribute is
// written at the offset of its own bytes in the tag, less what the
// references and line ends before it gave up: so a name or value that
// needs no replacement is copied by the 16-byte moves that load it, and
// the bytes between the pieces (white space, '=', quotes) are left as they
// fall, unused. The mapping holds from the last replacement on: offsetOf()
// of a byte at or after mark.
class TagText {
 public:
  TagText(Vec<char> &text, const char *from) : vec_(text), mark_(from) {
    data_ = text.data();
    room_ = text.capacity();
  }
  size_t offsetOf(const char *in) const { return markOff_ + static_cast<size_t>(in - mark_); }
  char *at(const char *in) { return data_ + offsetOf(in); }
  char *data() { return data_; }
  // The output of in now ends at out: the mapping goes on from there.
  void remap(const char *in, char *out) {
    mark_ = in;
    markOff_ = static_cast<size_t>(out - data_);
  }
  // Whether 32 bytes may be written at the offset of in. The offsets are of
  // bytes in memory, so the sum cannot overflow.
  bool hasRoom(const char *in) const { return offsetOf(in) + 32 <= room_; }
  Vec<char> &vec() { return vec_; }
  void moved() {
    data_ = vec_.data();
    room_ = vec_.capacity();
  }
  size_t room() const { return room_; }

 private:
  Vec<char> &vec_;
  char *data_;
  size_t room_;
  const char *mark_;
  size_t markOff_ = 0;
};

// Where a tag's attributes go: RawAttribute records in rawAtts, as the
// general path leaves them and the namespace and declaration code reads
// them; or, without either, the name and value pointers of the handler's
// array, written once. The text is in attText for both. Each keeps its
// vectors' fields in locals while the tag is read: the compiler cannot
// keep them in registers across the stores into their storage, which may
// alias them.
class RecordOutput {
 public:
  static constexpr bool kPointers = false;

  RecordOutput(XML_ParserStruct *P, const char *from)
      : text(P->attText, from),
        atts_(P->rawAtts),
        data_(atts_.data()),
        room_(atts_.capacity()),
        offsetOfAddress_(0) {}
  void setOffsetBase(uint64_t b) { offsetOfAddress_ = b; }
  // Room for 32 bytes of text at the offset of in, where an attribute
  // begins, and for one more attribute.
  bool reserve(const char *in, size_t usedText) {
    if (!text.hasRoom(in) && !growText(in, usedText)) return false;
    if (count_ == room_) {
      atts_.setSize(count_);
      if (!atts_.reserve(count_ + 1)) return false;
      data_ = atts_.data();
      room_ = atts_.capacity();
    }
    return true;
  }
  // Room for 32 bytes of text at the offset of in; the first keep bytes
  // are kept.
  bool growText(const char *in, size_t keep) {
    text.vec().setSize(keep);
    if (!text.vec().reserve(text.offsetOf(in) + 32)) return false;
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

class PointerOutput {
 public:
  static constexpr bool kPointers = true;

  PointerOutput(XML_ParserStruct *P, const char *from)
      : text(P->attText, from), ptrs_(P->attPtrs), data_(ptrs_.data()), room_(ptrs_.capacity()) {}
  void setOffsetBase(uint64_t) {}
  bool reserve(const char *in, size_t usedText) {
    if (!text.hasRoom(in) && !growText(in, usedText)) return false;
    // Two pointers for this attribute and the array's final null.
    if (room_ - 2 * count_ < 3) {
      ptrs_.setSize(2 * count_);
      if (!ptrs_.reserve(2 * count_ + 3)) return false;
      data_ = ptrs_.data();
      room_ = ptrs_.capacity();
    }
    return true;
  }
  // The pointers written so far point into the text: it moves to a new
  // block with its first keep bytes, and they are moved with it while the
  // old one still holds them.
  bool growText(const char *in, size_t keep) {
    size_t want = text.offsetOf(in) + 32;
    if (want < 2 * text.room()) want = 2 * text.room();
    Vec<char> bigger;
    if (!bigger.reserve(want)) return false;
    if (keep) std::memcpy(bigger.data(), text.data(), keep);
    for (size_t i = 0; i < 2 * count_; ++i) data_[i] = bigger.data() + (data_[i] - text.data());
    text.vec().swap(bigger);
    text.moved();
    return true;
  }
  void add(const char *, size_t nameOff, size_t, size_t valueOff, size_t) {
    data_[2 * count_] = text.data() + nameOff;
    data_[2 * count_ + 1] = text.data() + valueOff;
    ++count_;
  }
  size_t count() const { return count_; }
  // Ends the array with its null; false when out of memory.
  bool commit(size_t usedText) {
    text.vec().setSize(usedText);
    if (room_ == 0) {
      if (!ptrs_.reserve(1)) return false;
      data_ = ptrs_.data();
      room_ = ptrs_.capacity();
    }
    data_[2 * count_] = nullptr;
    ptrs_.setSize(2 * count_ + 1);
    return true;
  }

  TagText text;

 private:
  Vec<const XML_Char *> &ptrs_;
  const XML_Char **data_;
  size_t room_;
  size_t count_ = 0;
};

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
inline const char *readValue(Out &o, const char *value, const char *end, char quote, __m128i q,
                             const Scanners &scan, bool *noMemory) {
  const char *p = value;
  const char *run = value;  // the run being copied as it stands
  bool high = false;        // ... holds bytes of 0x80 or more
  for (;;) {
    if (end - p < 16) return nullptr;
    if (!o.text.hasRoom(p) && !o.growText(p, o.text.offsetOf(p))) {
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
    char c = *stop;
    if (c == quote) return stop;
    char *out = o.text.at(stop);
    const char *after;
    if (c == '&') {
      int n = shortReference(stop, end, out, &after);
      if (!n) return nullptr;
      out += n;
    } else if (c == '\r' && end - stop >= 2) {
      *out++ = ' ';
      after = stop + (stop[1] == '\n' ? 2 : 1);
    } else {
      return nullptr;
    }
    o.text.remap(after, out);
    p = run = after;
  }
}

// The fast path for either output. With records, a tag is read as far as
// it goes and the general path reads on from the last attribute read
// whole (Partial); with pointers, it is read whole or not at all, since
// the general path keeps records.
template <class Out>
FastTag readTag(XML_ParserStruct *P, const Region &r, const char *end, AttNameKeys *keys,
                FastStartTag *out) {
  const char *p = r.p + 1;
  if (p >= end || !isAsciiNameStart(*p)) return FastTag::Refused;
  const char *nameEnd = asciiNameEnd(p, end);
  if (!nameEnd) return FastTag::Refused;
  out->name = p;
  out->nameLen = static_cast<size_t>(nameEnd - p);
  p = nameEnd;
  // Both vectors are empty: the caller cleared them.
  Out o(P, nameEnd);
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
        if (!o.text.hasRoom(s + 16) && !o.growText(s + 16, o.text.offsetOf(s + 16)))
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
      close = readValue(o, value, end, c, c == '"' ? doubleQuote : singleQuote, scan, &full);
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

FastTag readStartTagFast(XML_ParserStruct *P, const Region &r, const char *end, AttNameKeys *keys,
                         FastStartTag *out) {
  return readTag<RecordOutput>(P, r, end, keys, out);
}

FastTag readStartTagListed(XML_ParserStruct *P, const Region &r, const char *end,
                           FastStartTag *out) {
  return readTag<PointerOutput>(P, r, end, nullptr, out);
}

#else

FastTag readStartTagFast(XML_ParserStruct *, const Region &, const char *, AttNameKeys *,
                         FastStartTag *) {
  return FastTag::Refused;
}

FastTag readStartTagListed(XML_ParserStruct *, const Region &, const char *, FastStartTag *) {
  return FastTag::Refused;
}

#endif

}  // namespace virel
