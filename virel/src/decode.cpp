// Decoders into UTF-8. Every loop has the same shape: a bulk path that
// copies runs of ASCII characters 16 at a time (SSE2, the x86-64 baseline),
// and a scalar path that takes one character at a time until the next ASCII
// character. Markup is ASCII, so documents spend most of their bytes in the
// bulk path whatever their encoding; text in other scripts costs one failed
// block test per run of non-ASCII characters.
#include "decode.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#define VIREL_DECODE_SSE2 1
#endif

namespace virel {
namespace {

// ---- Names --------------------------------------------------------------

struct NameEntry {
  const char *name;
  EncodingKind kind;
  bool utf16Unspecified;
};

// The names an XML processor must or commonly does accept for the
// encodings we decode ourselves (XML 1.0 §4.3.3; the IANA names and their
// usual aliases).
constexpr NameEntry kNames[] = {
    {"UTF-8", EncodingKind::Utf8, false},        {"UTF-16", EncodingKind::Utf16BE, true},
    {"UTF-16LE", EncodingKind::Utf16LE, false},  {"UTF-16BE", EncodingKind::Utf16BE, false},
    {"ISO-8859-1", EncodingKind::Latin1, false}, {"ISO_8859-1", EncodingKind::Latin1, false},
    {"LATIN1", EncodingKind::Latin1, false},     {"US-ASCII", EncodingKind::Ascii, false},
    {"ASCII", EncodingKind::Ascii, false},
};

inline unsigned char asciiUpper(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

// upperName is already in upper case.
bool equalsIgnoringCase(const char *name, const char *upperName) {
  for (;; ++name, ++upperName) {
    unsigned char a = asciiUpper(static_cast<unsigned char>(*name));
    if (a != static_cast<unsigned char>(*upperName)) return false;
    if (a == 0) return true;
  }
}

// ---- UTF-8 output ---------------------------------------------------------

inline bool isSurrogate(uint32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

inline int utf8Length(uint32_t c) {
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of the scalar value c, utf8Length(c) bytes.
inline void putUtf8(uint32_t c, unsigned char *out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
}

// ---- Bulk ASCII paths -------------------------------------------------------

// Copies the longest run of bytes below 0x80 at the start of in, as far as
// both buffers allow. Returns its length. May write past the run (up to 16
// bytes, always inside out's capacity): those bytes are overwritten later.
size_t copyAsciiRun(const unsigned char *in, size_t inLen, unsigned char *out, size_t outCap) {
  size_t limit = inLen < outCap ? inLen : outCap;
  size_t i = 0;
#if VIREL_DECODE_SSE2
  for (; limit - i >= 16; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
    // The sign bit of each byte is set exactly for the bytes of 0x80 or more.
    int high = _mm_movemask_epi8(v);
    if (high != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
#endif
  while (i < limit && in[i] < 0x80) {
    out[i] = in[i];
    ++i;
  }
  return i;
}

template <bool BigEndian>
inline uint32_t unitAt(const unsigned char *p) {
  return BigEndian ? (uint32_t{p[0]} << 8) | p[1] : p[0] | (uint32_t{p[1]} << 8);
}

// Copies the longest run of UTF-16 code units below 0x80 at the start of in
// (one output byte per unit), as far as both buffers allow. *inUsed gets the
// bytes consumed (twice the result). Like copyAsciiRun it may write past the
// run, inside out's capacity.
template <bool BigEndian>
size_t copyAsciiRun16(const unsigned char *in, size_t inLen, unsigned char *out, size_t outCap) {
  size_t units = inLen / 2;
  size_t limit = units < outCap ? units : outCap;
  size_t k = 0;
#if VIREL_DECODE_SSE2
  // A unit is ASCII when none of the bits of 0xFF80 is set. Once both
  // halves hold only such units, the unsigned saturating pack is an exact
  // narrowing to bytes; otherwise the packed bytes of the units past the
  // first non-ASCII one are wrong, and the caller never counts them.
  const __m128i notAscii = _mm_set1_epi16(static_cast<short>(0xFF80));
  const __m128i zero = _mm_setzero_si128();
  for (; limit - k >= 16; k += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * k));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 2 * k + 16));
    if (BigEndian) {
      a = _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8));
      b = _mm_or_si128(_mm_slli_epi16(b, 8), _mm_srli_epi16(b, 8));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + k), _mm_packus_epi16(a, b));
    __m128i asciiA = _mm_cmpeq_epi16(_mm_and_si128(a, notAscii), zero);
    __m128i asciiB = _mm_cmpeq_epi16(_mm_and_si128(b, notAscii), zero);
    // One mask bit per unit: the signed pack keeps 0xFFFF as 0xFF and 0 as 0.
    int ascii = _mm_movemask_epi8(_mm_packs_epi16(asciiA, asciiB));
    if (ascii != 0xFFFF)
      return k + static_cast<size_t>(__builtin_ctz(~static_cast<unsigned>(ascii)));
  }
#endif
  for (; k < limit; ++k) {
    uint32_t u = unitAt<BigEndian>(in + 2 * k);
    if (u >= 0x80) break;
    out[k] = static_cast<unsigned char>(u);
  }
  return k;
}

// ---- Decoders -------------------------------------------------------------

inline DecodeResult stopped(size_t inUsed, size_t outUsed) {
  return {inUsed, outUsed, false};
}
inline DecodeResult invalidAt(size_t inUsed, size_t outUsed) {
  return {inUsed, outUsed, true};
}

// ISO-8859-1 (asciiOnly false): every byte is the code point of its value.
// US-ASCII (asciiOnly true): bytes of 0x80 or more are invalid.
DecodeResult decodeSingleByte(const unsigned char *in, size_t inLen, unsigned char *out,
                              size_t outCap, bool asciiOnly) {
  size_t i = 0, o = 0;
  for (;;) {
    size_t n = copyAsciiRun(in + i, inLen - i, out + o, outCap - o);
    i += n;
    o += n;
    if (i == inLen || o == outCap) return stopped(i, o);
    if (asciiOnly) return invalidAt(i, o);
    for (; i < inLen && in[i] >= 0x80; ++i, o += 2) {
      if (outCap - o < 2) return stopped(i, o);
      out[o] = static_cast<unsigned char>(0xC0 | (in[i] >> 6));
      out[o + 1] = static_cast<unsigned char>(0x80 | (in[i] & 0x3F));
    }
  }
}

template <bool BigEndian>
DecodeResult decodeUtf16(const unsigned char *in, size_t inLen, unsigned char *out, size_t outCap,
                         bool final) {
  size_t i = 0, o = 0;
  for (;;) {
    size_t n = copyAsciiRun16<BigEndian>(in + i, inLen - i, out + o, outCap - o);
    i += 2 * n;
    o += n;
    for (;;) {
      if (inLen - i < 2) {
        // A lone byte at the end is half a code unit.
        return inLen - i == 1 && final ? invalidAt(i, o) : stopped(i, o);
      }
      uint32_t c = unitAt<BigEndian>(in + i);
      if (c < 0x80) break;
      size_t width = 2;
      if (isSurrogate(c)) {
        // UTF-16 writes a character above U+FFFF as a high surrogate
        // followed by a low one; either alone is no character (XML 1.0 §2.2
        // leaves the surrogate block out of Char).
        if (c >= 0xDC00) return invalidAt(i, o);
        if (inLen - i < 4) return final ? invalidAt(i, o) : stopped(i, o);
        uint32_t low = unitAt<BigEndian>(in + i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return invalidAt(i, o);
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        width = 4;
      }
      int len = utf8Length(c);
      if (outCap - o < static_cast<size_t>(len)) return stopped(i, o);
      putUtf8(c, out + o);
      i += width;
      o += static_cast<size_t>(len);
    }
    if (o == outCap) return stopped(i, o);
  }
}

// The length of the UTF-8 sequence that the byte b begins, judged by b
// alone; 1 for bytes that begin none.
inline size_t utf8LeadLength(unsigned char b) {
  return b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : 1;
}

DecodeResult copyUtf8(const unsigned char *in, size_t inLen, unsigned char *out, size_t outCap,
                      bool final) {
  size_t i = 0, o = 0;
  for (;;) {
    size_t n = copyAsciiRun(in + i, inLen - i, out + o, outCap - o);
    i += n;
    o += n;
    if (i == inLen || o == outCap) return stopped(i, o);
    for (; i < inLen && in[i] >= 0x80;) {
      size_t len = utf8LeadLength(in[i]);
      if (inLen - i < len) {
        if (!final) return stopped(i, o);
        len = inLen - i;
      }
      if (outCap - o < len) return stopped(i, o);
      std::memcpy(out + o, in + i, len);
      i += len;
      o += len;
    }
  }
}

}  // namespace

bool lookupEncodingName(const char *name, EncodingName *out) {
  if (name == nullptr) return false;
  for (const NameEntry &entry : kNames) {
    if (equalsIgnoringCase(name, entry.name)) {
      *out = {entry.kind, entry.utf16Unspecified};
      return true;
    }
  }
  return false;
}

Decoder::~Decoder() {
  release();
}

void Decoder::release() {
  void (*releaseFn)(void *) = release_;
  void *data = data_;
  release_ = nullptr;
  convert_ = nullptr;
  data_ = nullptr;
  // The encoding's data is gone: a custom decoder can decode no more.
  if (kind_ == EncodingKind::Custom) ready_ = false;
  if (releaseFn != nullptr) releaseFn(data);
}

bool Decoder::init(EncodingKind kind, const XML_Encoding *custom) {
  release();
  kind_ = kind;
  ready_ = false;
  customMultiByte_ = false;
  customAsciiIdentity_ = false;
  if (kind != EncodingKind::Custom) {
    ready_ = true;
    return true;
  }
  if (custom == nullptr) return false;
  convert_ = custom->convert;
  release_ = custom->release;
  data_ = custom->data;

  bool usable = true;
  bool asciiIdentity = true;
  for (int b = 0; b < 256 && usable; ++b) {
    int entry = custom->map[b];
    utf8Len_[b] = 0;
    if (entry >= 0) {
      uint32_t c = static_cast<uint32_t>(entry);
      if (c > 0x10FFFF || isSurrogate(c)) {
        usable = false;
        break;
      }
      seqLen_[b] = 1;
      utf8Len_[b] = static_cast<uint8_t>(utf8Length(c));
      putUtf8(c, utf8_[b]);
      if (b < 0x80 && c != static_cast<uint32_t>(b)) asciiIdentity = false;
    } else if (entry == -1) {
      seqLen_[b] = 0;
      if (b < 0x80) asciiIdentity = false;
    } else if (entry >= -4) {
      seqLen_[b] = static_cast<uint8_t>(-entry);
      customMultiByte_ = true;
      if (b < 0x80) asciiIdentity = false;
    } else {
      usable = false;
    }
  }
  if (customMultiByte_ && convert_ == nullptr) usable = false;
  if (!usable) {
    release();
    customMultiByte_ = false;
    return false;
  }
  customAsciiIdentity_ = asciiIdentity;
  ready_ = true;
  return true;
}

DecodeResult Decoder::decodeCustom(const unsigned char *in, size_t inLen, char *outChars,
                                   size_t outCap, bool final) const {
  unsigned char *out = reinterpret_cast<unsigned char *>(outChars);
  size_t i = 0, o = 0;
  for (;;) {
    if (customAsciiIdentity_) {
      size_t n = copyAsciiRun(in + i, inLen - i, out + o, outCap - o);
      i += n;
      o += n;
      if (i == inLen || o == outCap) return stopped(i, o);
    }
    for (; i < inLen;) {
      unsigned char b = in[i];
      if (customAsciiIdentity_ && b < 0x80) break;
      size_t seq = seqLen_[b];
      if (seq == 0) return invalidAt(i, o);
      if (seq == 1) {
        size_t len = utf8Len_[b];
        if (outCap - o < len) return stopped(i, o);
        std::memcpy(out + o, utf8_[b], len);
        i += 1;
        o += len;
        continue;
      }
      if (inLen - i < seq) return final ? invalidAt(i, o) : stopped(i, o);
      int value = convert_(data_, reinterpret_cast<const char *>(in + i));
      if (value < 0) return invalidAt(i, o);
      uint32_t c = static_cast<uint32_t>(value);
      if (c > 0x10FFFF || isSurrogate(c)) return invalidAt(i, o);
      size_t len = static_cast<size_t>(utf8Length(c));
      if (outCap - o < len) return stopped(i, o);
      putUtf8(c, out + o);
      i += seq;
      o += len;
    }
    if (i == inLen) return stopped(i, o);
  }
}

DecodeResult Decoder::decode(const unsigned char *in, size_t inLen, char *outChars, size_t outCap,
                             bool final) {
  if (!ready_) return invalidAt(0, 0);
  unsigned char *out = reinterpret_cast<unsigned char *>(outChars);
  switch (kind_) {
    case EncodingKind::Utf8:
      return copyUtf8(in, inLen, out, outCap, final);
    case EncodingKind::Utf16LE:
      return decodeUtf16<false>(in, inLen, out, outCap, final);
    case EncodingKind::Utf16BE:
      return decodeUtf16<true>(in, inLen, out, outCap, final);
    case EncodingKind::Latin1:
      return decodeSingleByte(in, inLen, out, outCap, false);
    case EncodingKind::Ascii:
      return decodeSingleByte(in, inLen, out, outCap, true);
    case EncodingKind::Custom:
      return decodeCustom(in, inLen, outChars, outCap, final);
  }
  return invalidAt(0, 0);
}

int Decoder::inputWidth(int utf8Len) const {
  switch (kind_) {
    case EncodingKind::Utf8:
      return utf8Len;
    case EncodingKind::Utf16LE:
    case EncodingKind::Utf16BE:
      return utf8Len == 4 ? 4 : 2;
    case EncodingKind::Latin1:
    case EncodingKind::Ascii:
      return 1;
    case EncodingKind::Custom:
      return customMultiByte_ ? 0 : 1;
  }
  return 0;
}

int Decoder::inputLengthAt(const unsigned char *in, size_t avail) const {
  if (avail == 0) return 0;
  size_t len = 1;
  switch (kind_) {
    case EncodingKind::Utf8:
      len = utf8LeadLength(in[0]);
      break;
    case EncodingKind::Utf16LE:
    case EncodingKind::Utf16BE: {
      bool big = kind_ == EncodingKind::Utf16BE;
      len = 2;
      if (avail >= 4) {
        uint32_t c = big ? unitAt<true>(in) : unitAt<false>(in);
        uint32_t next = big ? unitAt<true>(in + 2) : unitAt<false>(in + 2);
        if (c >= 0xD800 && c <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) len = 4;
      }
      break;
    }
    case EncodingKind::Latin1:
    case EncodingKind::Ascii:
      break;
    case EncodingKind::Custom:
      len = seqLen_[in[0]] == 0 ? 1 : seqLen_[in[0]];
      break;
  }
  return static_cast<int>(len < avail ? len : avail);
}

}  // namespace virel

#undef VIREL_DECODE_SSE2
