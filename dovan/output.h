// The writers' output: bytes gather in a block of our own and reach the
// document's file one whole block at a time, so that an event costs a few
// copies rather than a library call per character; and the escaping of text
// and attribute values, which finds the next byte to replace many bytes at
// a time.
#ifndef DOVAN_OUTPUT_H
#define DOVAN_OUTPUT_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "wideload.h"

// The size of the block, each written to the file with one write. Blocks of
// 1 MiB cost a third less kernel time than blocks of 256 KiB when writing
// hundreds of megabytes, and larger ones save no more (the size can be set
// when building, for measuring).
#ifndef OUTPUT_BLOCK_SIZE
#define OUTPUT_BLOCK_SIZE 1048576
#endif

typedef struct {
  FILE *fp;
  int error;    // errno of the first write to fp that failed, or 0
  size_t used;  // bytes of block not yet given to fp
  char block[OUTPUT_BLOCK_SIZE];
} Output;

// Starts writing to fp; the output must be flushed before fp is closed.
void outputOpen(Output *out, FILE *fp);

// Gives the gathered bytes to the file. The errno of a failed write is kept
// in error: a later flush of the stream need not fail the same way.
void outputFlush(Output *out);

/* ---- Writing at a position held by the writer ---------------------------
 *
 * A writer that makes several pieces keeps the write position in a local:
 *
 *   char *d = outputBegin(out);
 *   d = outputPutName(out, d, name);
 *   ...
 *   outputEnd(out, d);
 *
 * Every byte stored through a char pointer might change out->used as far as
 * the compiler knows, so a position kept only in the Output would be read
 * again from memory after each store. Each outputPut... makes its own room,
 * flushing the block when needed, and returns the new position; the wide
 * ones store 16 bytes and keep fewer, only where that much room is left.
 * Between
 * outputBegin and outputEnd nothing else may write to out. */

static inline char *outputBegin(Output *out) {
  return out->block + out->used;
}

static inline void outputEnd(Output *out, char *d) {
  out->used = (size_t)(d - out->block);
}

// The bytes free in the block from d on.
static inline size_t outputRoom(const Output *out, const char *d) {
  return (size_t)(out->block + OUTPUT_BLOCK_SIZE - d);
}

// Flushes the block up to d and returns its start.
char *outputFlushAt(Output *out, char *d);

// Where n bytes (at most OUTPUT_BLOCK_SIZE) can be written: d, or the start of
// the flushed block.
static inline char *outputReserve(Output *out, char *d, size_t n) {
  return outputRoom(out, d) >= n ? d : outputFlushAt(out, d);
}

// Writes n bytes that do not fit the room left in the block, filling the
// block and flushing it as often as needed.
char *outputPutLong(Output *out, char *d, const char *s, size_t n);

static inline char *outputPutBytes(Output *out, char *d, const char *s, size_t n) {
  if (n > outputRoom(out, d)) return outputPutLong(out, d, s, n);
  memcpy(d, s, n);
  return d + n;
}

static inline char *outputPutChar(Output *out, char *d, char c) {
  d = outputReserve(out, d, 1);
  *d = c;
  return d + 1;
}

// Copies a NUL-terminated name (or any string that needs no escaping) and
// sets *len to its length.
char *outputPutNameSlow(Output *out, char *d, const char *s, size_t *len);

static inline char *outputPutName(Output *out, char *d, const char *s, size_t *len) {
#if defined(__SSE2__)
  // Most names fit one 16-byte step.
  if (outputRoom(out, d) >= 16) {
    __m128i v = loadString16(s);
    _mm_storeu_si128((__m128i *)d, v);
    unsigned nul = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
    if (nul != 0) {
      *len = (size_t)__builtin_ctz(nul);
      return d + *len;
    }
  }
#endif
  return outputPutNameSlow(out, d, s, len);
}

// Copies a string whose length is known and that needs no escaping.
static inline char *outputPutKnown(Output *out, char *d, const char *s, size_t n) {
#if defined(__SSE2__)
  if (n - 1 < 16 && outputRoom(out, d) >= 16 && inOnePage16(s)) {
    _mm_storeu_si128((__m128i *)d, loadInPage(s));
    return d + n;
  }
#endif
  return outputPutBytes(out, d, s, n);
}

#if defined(__SSE2__)
// The bytes of v that may need a reference. & and " (0x26, 0x22) differ in
// one bit, and so do < and > (0x3C, 0x3E); every byte below 14 is taken,
// which covers TAB, LF and CR, the NUL at the end of a string and the
// separator of expanded names. The escaping decides about the others,
// controls that a document cannot hold, which it writes as they are.
static inline unsigned escapeCandidates(__m128i v) {
  __m128i quoteOrAmp = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8('&'));
  __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(13)), v);
  return (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quoteOrAmp, angle), low));
}
#endif

// What each byte is written as in escaped text, padded so that it can be
// stored with one 8-byte copy: the byte itself, or for the seven escaped
// ones a reference. The numeric references of TAB, LF and CR keep them from
// being normalized when the output is read.
struct OutputReplacement {
  char text[8];
  size_t length;
};

struct OutputReplacementTable {
  OutputReplacement of[256];
  constexpr OutputReplacementTable() : of() {
    for (unsigned c = 0; c < 256; c++) of[c] = {{(char)c}, 1};
    of['&'] = {"&amp;", 5};
    of['<'] = {"&lt;", 4};
    of['>'] = {"&gt;", 4};
    of['"'] = {"&quot;", 6};
    of['\t'] = {"&#9;", 4};
    of['\n'] = {"&#10;", 5};
    of['\r'] = {"&#13;", 5};
  }
};
inline constexpr OutputReplacementTable kOutputReplacements;

// Stores the byte c at d, or its reference when it has one; 8 bytes must be
// free at d.
static inline char *putEscapedByte(char *d, unsigned char c) {
  const OutputReplacement &r = kOutputReplacements.of[c];
  memcpy(d, r.text, sizeof r.text);
  return d + r.length;
}

// Writes n bytes of text or of an attribute value with the seven bytes that
// would break the markup or a line written as references: & < > " and TAB,
// LF, CR.
char *outputPutEscapedLong(Output *out, char *d, const char *s, size_t n);

// The same at the block's position, which it updates: the call a writer
// ends with, so that the writer keeps nothing across it.
void outputEscapedAtEnd(Output *out, const char *s, size_t n);

// Chooses 32-byte steps for outputPutEscapedLong (the default where the
// processor has AVX2) or 16-byte ones; returns 0 when the choice is not
// available. For tests.
int outputUseWideEscaping(int wide);

// Whether the 32-byte steps are in use, for writers that choose their own.
int outputWideEscaping(void);

static inline char *outputPutEscaped(Output *out, char *d, const char *s, size_t n) {
  // A character from a reference comes alone.
  if (n == 1) return putEscapedByte(outputReserve(out, d, 8), (unsigned char)s[0]);
#if defined(__SSE2__)
  // Most pieces of text are short and plain: one load, one store. An empty
  // piece may point at nothing, so it loads nothing.
  if (n - 1 < 16 && outputRoom(out, d) >= 16 && inOnePage16(s)) {
    __m128i v = loadInPage(s);
    if ((escapeCandidates(v) & ((1u << n) - 1)) == 0) {
      _mm_storeu_si128((__m128i *)d, v);
      return d + n;
    }
  }
#endif
  return outputPutEscapedLong(out, d, s, n);
}

// The same for a NUL-terminated string, up to its NUL or to the first byte
// stop, whichever comes first (stop may be NUL itself).
char *outputPutEscapedUntil(Output *out, char *d, const char *s, char stop);

// The same without flushing: NULL when the block has too little room for
// the string. Otherwise at least 8 bytes are left in the block after it.
char *outputPutEscapedUntilInBlock(Output *out, char *d, const char *s, char stop);

// The same for an attribute value, up to its NUL; most values end in their
// first 16 bytes with nothing to escape, which takes one load and no call.
static inline char *outputPutValueInBlock(Output *out, char *d, const char *s) {
#if defined(__SSE2__)
  // Room for 16 bytes stored and 8 left after a value of up to 15.
  if (outputRoom(out, d) >= 24 && inOnePage16(s)) {
    __m128i v = loadInPage(s);
    unsigned candidates = escapeCandidates(v);
    if (candidates != 0) {
      size_t k = (size_t)__builtin_ctz(candidates);
      if (s[k] == '\0') {
        _mm_storeu_si128((__m128i *)d, v);
        return d + k;
      }
    }
  }
#endif
  return outputPutEscapedUntilInBlock(out, d, s, '\0');
}

// The room that outputPutAttribute takes for its one check: a space, a name
// of up to 16 bytes stored as 16, =" and a value whose first 16 bytes are
// stored whole, and the closing quote.
#define OUTPUT_ATTRIBUTE_ROOM 40

// Writes ` name="value"` with the value escaped, for a name of nameLen bytes.
// A name that fits one step and a value that ends in its first 16 bytes
// with nothing to escape, which is most of them, take one check of the
// room and no loop.
static inline char *outputPutAttribute(Output *out, char *d, const char *name, size_t nameLen,
                                       const char *value) {
#if defined(__SSE2__)
  if (nameLen <= 16 && outputRoom(out, d) >= OUTPUT_ATTRIBUTE_ROOM && inOnePage16(name)) {
    d[0] = ' ';
    _mm_storeu_si128((__m128i *)(d + 1), loadInPage(name));
    d += 1 + nameLen;
    memcpy(d, "=\"", 2);
    d += 2;
    if (inOnePage16(value)) {
      __m128i v = loadInPage(value);
      _mm_storeu_si128((__m128i *)d, v);
      unsigned candidates = escapeCandidates(v);
      if (candidates != 0) {
        size_t k = (size_t)__builtin_ctz(candidates);
        if (value[k] == '\0') {
          d[k] = '"';
          return d + k + 1;
        }
      }
    }
  } else {
    d = outputPutChar(out, d, ' ');
    d = outputPutBytes(out, d, name, nameLen);
    d = outputPutBytes(out, d, "=\"", 2);
  }
#else
  d = outputPutChar(out, d, ' ');
  d = outputPutBytes(out, d, name, nameLen);
  d = outputPutBytes(out, d, "=\"", 2);
#endif
  d = outputPutEscapedUntil(out, d, value, '\0');
  return outputPutChar(out, d, '"');
}

/* ---- Single pieces ------------------------------------------------------- */

// Copies n bytes; most pieces of markup are a few dozen bytes, moved with
// two 16-byte loads and stores where the page allows.
static inline void outputCopy(Output *out, const char *s, size_t n) {
  char *d = outputBegin(out);
#if defined(__SSE2__)
  if (n <= 32 && outputRoom(out, d) >= 32 && ((uintptr_t)s & 4095) <= 4096 - 32) {
    _mm_storeu_si128((__m128i *)d, loadInPage(s));
    _mm_storeu_si128((__m128i *)(d + 16), loadInPage(s + 16));
    outputEnd(out, d + n);
    return;
  }
#endif
  outputEnd(out, outputPutBytes(out, d, s, n));
}

static inline void outputBytes(Output *out, const char *s, size_t n) {
  outputEnd(out, outputPutBytes(out, outputBegin(out), s, n));
}

static inline void outputChar(Output *out, char c) {
  if (out->used == OUTPUT_BLOCK_SIZE) outputFlush(out);
  out->block[out->used++] = c;
}

// A string whose length the compiler knows, such as a literal.
static inline void outputText(Output *out, const char *s) {
  outputBytes(out, s, strlen(s));
}

// A name or another NUL-terminated string that needs no escaping.
static inline void outputName(Output *out, const char *s) {
  size_t len;
  outputEnd(out, outputPutName(out, outputBegin(out), s, &len));
}

// A number in decimal, as printf's %lu and %ld write it.
char *outputPutUnsigned(Output *out, char *d, unsigned long long value);
void outputUnsigned(Output *out, unsigned long long value);
void outputSigned(Output *out, long long value);

static inline void outputEscaped(Output *out, const char *s, size_t n) {
  outputEnd(out, outputPutEscaped(out, outputBegin(out), s, n));
}

#endif
