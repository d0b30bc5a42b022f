// Streaming decoders from a document's own encoding into UTF-8, the form the
// parser works on. Detection of the encoding (byte order marks, the XML
// declaration) is the parser core's; this unit only names the built-in
// encodings and turns bytes into UTF-8, a buffer at a time, never splitting a
// character across two calls.
#ifndef VIREL_DECODE_H
#define VIREL_DECODE_H

#include <cstddef>
#include <cstdint>

#include "virel.h"

namespace virel {

enum class EncodingKind { Utf8, Utf16LE, Utf16BE, Latin1, Ascii, Custom };

// What an encoding name stands for. utf16Unspecified is set for the plain
// name "UTF-16", which says nothing of the byte order: kind is then Utf16BE
// only as a placeholder, and the caller takes the byte order from the byte
// order mark or from the first bytes of the document (XML 1.0 Appendix F).
struct EncodingName {
  EncodingKind kind;
  bool utf16Unspecified;
};

// Looks up a built-in encoding by name, comparing without regard to ASCII
// case. Knows UTF-8, UTF-16, UTF-16LE, UTF-16BE, ISO-8859-1, ISO_8859-1,
// LATIN1, US-ASCII and ASCII. Returns false, with *out untouched, for every
// other name and for NULL; such names go to the unknown-encoding handler.
bool lookupEncodingName(const char *name, EncodingName *out);

struct DecodeResult {
  size_t inUsed;   // input bytes consumed
  size_t outUsed;  // UTF-8 bytes written
  bool invalid;    // stopped at an invalid sequence that begins at in + inUsed
};

// One decoder per document or external entity. It holds no pointer into the
// caller's buffers between calls and allocates nothing. Not copyable: it may
// own a custom encoding whose release function must run exactly once.
class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder &) = delete;
  Decoder &operator=(const Decoder &) = delete;
  ~Decoder();

  // Prepares for the given kind, releasing any custom encoding held from an
  // earlier init. For Custom, custom is the record filled by the
  // unknown-encoding handler: its map is turned into tables of our own, and
  // convert, data and release are kept; release(data) runs exactly once, in
  // release() or the destructor. Returns false, and leaves the decoder
  // refusing all input, when custom is NULL or its map is unusable: an entry
  // below -4, a scalar value above 0x10FFFF or a surrogate, or a multi-byte
  // entry without a convert function. On that failure release(data) has
  // already run.
  bool init(EncodingKind kind, const XML_Encoding *custom = nullptr);

  // Decodes [in, in + inLen) into [out, out + outCap). Stops before an
  // incomplete sequence at the end of the input (the caller keeps those
  // bytes and offers them again with more input) and before a character
  // whose UTF-8 would not fit in the output. When final is true, an
  // incomplete sequence at the end is invalid. Invalid input (a byte that
  // begins no character of the encoding, an unpaired UTF-16 surrogate, a
  // US-ASCII byte of 0x80 or more, a custom map's -1, a convert() result
  // below 0, above 0x10FFFF or a surrogate) stops the decoder with invalid
  // set and inUsed at the start of the bad sequence. Bytes of out past
  // outUsed may have been overwritten.
  //
  // Utf8 is a plain copy: it never splits a sequence (judged by its first
  // byte) at the end of the input or the output, but checks nothing and
  // never reports invalid input, since the core validates UTF-8 itself; at
  // the final call it copies whatever remains.
  DecodeResult decode(const unsigned char *in, size_t inLen, char *out, size_t outCap, bool final);

  // The number of input bytes that a character with this UTF-8 length took,
  // when that is fixed for the encoding: Latin1 and Ascii 1; UTF-16 4 for a
  // 4-byte sequence, else 2; Utf8 the length itself; Custom with only
  // single-byte entries 1. 0 when it varies (a custom multi-byte encoding).
  // Lets the core turn offsets in the UTF-8 text into document offsets.
  int inputWidth(int utf8Length) const;

  // The number of input bytes of the character that starts at in, for any
  // kind (at most 4 bytes are read, never more than avail). An invalid first
  // byte counts as 1 byte. Meant for encodings whose inputWidth is 0.
  int inputLengthAt(const unsigned char *in, size_t avail) const;

  // Calls the custom encoding's release(data), if any, once; further calls
  // do nothing.
  void release();

  EncodingKind kind() const { return kind_; }

 private:
  DecodeResult decodeCustom(const unsigned char *in, size_t inLen, char *out, size_t outCap,
                            bool final) const;

  EncodingKind kind_ = EncodingKind::Utf8;
  bool ready_ = false;
  // Custom encodings only.
  bool customMultiByte_ = false;      // some first byte begins a 2- to 4-byte sequence
  bool customAsciiIdentity_ = false;  // bytes below 0x80 are the ASCII characters
  int (*convert_)(void *, const char *) = nullptr;
  void (*release_)(void *) = nullptr;
  void *data_ = nullptr;
  // Per first byte: 0 invalid, 1 a whole character, 2..4 the sequence length.
  uint8_t seqLen_[256] = {};
  // Per single-byte character: its UTF-8 form and length.
  uint8_t utf8Len_[256] = {};
  unsigned char utf8_[256][4] = {};
};

}  // namespace virel

#endif
