// The writers' output: bytes gather in a block of our own and reach the
// document's stream one whole block at a time, so that an event costs a few
// copies rather than a library call per character; and the escaping of text
// and attribute values, which finds the next byte to replace many bytes at
// a time.
#ifndef DOVAN_OUTPUT_H
#define DOVAN_OUTPUT_H

#include <stdio.h>
#include <string.h>

// The size of the block: a whole number of stream buffers, so that the stream
// passes a full block to the file in one write. Blocks of 256 KiB cost
// about half the kernel time of blocks of the stream's 16 KiB when writing
// hundreds of megabytes.
#define OUTPUT_BLOCK_SIZE 262144

typedef struct {
  FILE *fp;
  int error;    // errno of the first write to fp that failed, or 0
  size_t used;  // bytes of block not yet given to fp
  char block[OUTPUT_BLOCK_SIZE];
} Output;

// Starts writing to fp; the output must be flushed before fp is closed.
void outputOpen(Output *out, FILE *fp);

// Gives the gathered bytes to the stream. A failed write sets the stream's
// error indicator, and its errno is kept in error: a later flush of the
// stream need not fail the same way.
void outputFlush(Output *out);

// Writes n bytes that do not fit the room left in the block.
void outputLong(Output *out, const char *s, size_t n);

static inline void outputBytes(Output *out, const char *s, size_t n) {
  if (n > OUTPUT_BLOCK_SIZE - out->used) {
    outputLong(out, s, n);
    return;
  }
  memcpy(out->block + out->used, s, n);
  out->used += n;
}

static inline void outputChar(Output *out, char c) {
  if (out->used == OUTPUT_BLOCK_SIZE) outputFlush(out);
  out->block[out->used++] = c;
}

// A string whose length the compiler knows, such as a literal.
static inline void outputText(Output *out, const char *s) {
  outputBytes(out, s, strlen(s));
}

// A name or another short string: copied as it is measured, which for the
// few bytes of most names costs less than measuring it first.
static inline void outputName(Output *out, const char *s) {
  for (;;) {
    char *d = out->block + out->used;
    size_t room = OUTPUT_BLOCK_SIZE - out->used;
    size_t i = 0;
    for (; i < room && s[i] != '\0'; i++) d[i] = s[i];
    out->used += i;
    if (s[i] == '\0') return;
    s += i;
    outputFlush(out);
  }
}

// A number in decimal, as printf's %lu and %ld write it.
void outputUnsigned(Output *out, unsigned long long value);
void outputSigned(Output *out, long long value);

// Writes n bytes of text or of an attribute value with the seven bytes that
// would break the markup or a line written as references: & < > " and TAB,
// LF, CR.
void outputEscaped(Output *out, const char *s, size_t n);

// The offset of the first of those seven bytes in s[0, n), or n when there is
// none: 16 bytes at a time, and the reference that the wide search must agree
// with at every offset.
size_t findEscaped(const char *s, size_t n);
size_t findEscapedScalar(const char *s, size_t n);

#endif
