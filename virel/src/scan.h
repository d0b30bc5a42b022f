// Hot scanning loops: the functions that walk long runs of bytes looking for
// the next byte that needs attention. Each has a scalar reference version
// and wider versions (SSE2, AVX2) chosen once at run time; all versions
// return exactly the same results, which the tests check.
#ifndef VIREL_SCAN_H
#define VIREL_SCAN_H

#include <cstddef>
#include <cstdint>

namespace virel {

// The first byte in [p, end) that ends a plain run of character data, or end.
// Stops at '<', '&', '>' (a possible "]]>"), at every byte below 0x20 except
// TAB and LF (so CR, which needs line-end normalization, and the forbidden
// C0 controls), and at every byte of 0x80 or more (non-ASCII characters are
// validated one by one).
using FindTextStopFn = const char *(*)(const char *p, const char *end);

// The first byte in [p, end) that ends a plain run of an attribute value
// delimited by quote, or end. Stops at quote, '<', '&', every byte below
// 0x20 (TAB, LF and CR are normalized to spaces; the others are forbidden)
// and every byte of 0x80 or more.
using FindAttrStopFn = const char *(*)(const char *p, const char *end, char quote);

// The first byte in [p, end) that is delim, a byte below 0x20 other than TAB
// and LF, or a byte of 0x80 or more; or end. Used inside comments ('-'),
// processing instructions ('?') and CDATA sections (']').
using FindDelimStopFn = const char *(*)(const char *p, const char *end, char delim);

// The first byte in [p, end) equal to a, b or c, or end.
using FindAny3Fn = const char *(*)(const char *p, const char *end, char a, char b, char c);

// The position just after the last byte c in [p, end), or p when there is
// none. Searches backwards from end.
using AfterLastFn = const char *(*)(const char *p, const char *end, char c);

// Line ends in [p, end). A line ends at LF, at CR LF (counted once) and at a
// lone CR. prevWasCR tells whether the byte just before p was CR, so that an
// LF at p is not counted a second time. Returns the number of line ends and
// stores in *lineStart the position just after the last line end (p when
// there is none).
using CountLinesFn = uint64_t (*)(const char *p, const char *end, bool prevWasCR,
                                  const char **lineStart);

// The number of characters in the UTF-8 text [p, end): bytes that are not
// continuation bytes (10xxxxxx).
using CountCharsFn = uint64_t (*)(const char *p, const char *end);

// The first position in [p, end) where a plain run of character data ends,
// or end, with every character of the run validated: stops at '<', '&',
// '>' (a possible "]]>"), at CR and every other byte below 0x20 except TAB
// and LF, and at the first byte of a character that is not a Char of XML 1.0
// §2.2 [2] in well-formed UTF-8 (a bad or overlong sequence, a surrogate,
// U+FFFE, U+FFFF, a value above U+10FFFF, or a sequence that end cuts off).
// Characters of every length that are Chars are passed over, so a stop
// always lies at the start of a character. p must be the start of one.
using FindCharDataStopFn = const char *(*)(const char *p, const char *end);

// The same without stopping at '<', '&' and '>': for text whose end is
// already known (comments, processing instructions, CDATA sections).
using FindCharStopFn = const char *(*)(const char *p, const char *end);

struct Scanners {
  const char *name;  // "scalar", "sse2", "ssse3", "avx2"
  FindTextStopFn findTextStop;
  FindAttrStopFn findAttrStop;
  FindDelimStopFn findDelimStop;
  FindAny3Fn findAny3;
  CountLinesFn countLines;
  CountCharsFn countChars;
  FindCharDataStopFn findCharDataStop;
  FindCharStopFn findCharStop;
  AfterLastFn afterLast;
};

// Ssse3 came last, so it has the highest number though it is narrower than
// Avx2: the numbers that activeScanLevel() reports stay what they were.
enum class ScanLevel { Scalar = 0, Sse2 = 1, Avx2 = 2, Ssse3 = 3 };

// The implementation in use; chosen on first use from what the processor
// supports.
const Scanners &scanners();

// Every implementation, for tests and benchmarks. Returns nullptr for a level
// that is not compiled in or that the processor lacks.
const Scanners *scannersFor(ScanLevel level);

// Forces the implementation used by every parser from now on (tests and
// benchmarks). Returns false when the level is unavailable.
bool forceScanLevel(ScanLevel level);

// The level in use, as a number (0 scalar, 1 SSE2, 2 AVX2, 3 SSSE3).
int activeScanLevel();

// The scalar reference implementation.
extern const Scanners kScalarScanners;

// The grammar's own fast paths for common tokens (short names, values and
// runs checked with inline SSE2 code) are taken at every level but the
// scalar one: the scalar reference keeps the general paths alone, so that
// tests which force it compare the fast paths against them.
inline bool useFastPaths(const Scanners &s) {
#if defined(__x86_64__)
  return &s != &kScalarScanners;
#else
  (void)s;
  return false;
#endif
}

// The wider implementations (x86-64 only). The SSE2 one runs on every x86-64
// processor; the AVX2 one needs AVX2, BMI, BMI2 and POPCNT, so reach it
// through scannersFor(), which checks.
extern const Scanners kSse2Scanners;
extern const Scanners kAvx2Scanners;

// The character-data scanners of the SSSE3 level, whose other scanners are
// the SSE2 ones (x86-64 only; the processor must have SSSE3).
extern const FindCharDataStopFn kSsse3FindCharDataStop;
extern const FindCharStopFn kSsse3FindCharStop;

}  // namespace virel

#endif
