// Decoders into UTF-8: one table of inputs and expected output for every
// kind, replayed whole, split at every byte, fed a byte at a time and into
// output buffers of every size; then truncation at the end of the input,
// custom encodings and their release, the name table and the offsets.
#include "decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace virel {
namespace {

// Byte strings that may hold NUL: "a\0"_b is two bytes.
std::string operator""_b(const char *s, size_t n) {
  return std::string(s, n);
}

constexpr size_t kValid = static_cast<size_t>(-1);

// ---- Toy encodings written for these tests --------------------------------

// Marks the data pointer, so that convert can check it is passed through.
int gToyTag;

// A single-byte code page: ASCII as itself, 0x80 the euro sign, 0x82 a
// character beyond U+FFFF, 0xA0..0xFF from U+0400 on, the rest invalid.
const XML_Encoding &toyPage() {
  static const XML_Encoding enc = [] {
    XML_Encoding e{};
    for (int b = 0; b < 256; ++b) e.map[b] = b < 0x80 ? b : b >= 0xA0 ? 0x400 + (b - 0xA0) : -1;
    e.map[0x80] = 0x20AC;
    e.map[0x82] = 0x1F600;
    return e;
  }();
  return enc;
}

// A single-byte page whose ASCII bytes are not ASCII characters: letters
// change case, bytes of 0x80 and more are invalid. Decoding it through an
// ASCII shortcut would show at once.
const XML_Encoding &caseSwapPage() {
  static const XML_Encoding enc = [] {
    XML_Encoding e{};
    for (int b = 0; b < 256; ++b) {
      e.map[b] = b >= 0x80                ? -1
                 : (b >= 'a' && b <= 'z') ? b - 'a' + 'A'
                 : (b >= 'A' && b <= 'Z') ? b - 'A' + 'a'
                                          : b;
    }
    return e;
  }();
  return enc;
}

// A multi-byte toy: ASCII as itself; 0x80..0x8F begin 2-byte sequences
// (second byte 0x40..0xFF, value U+4E00 + low nibble * 256 + second byte);
// 0x90 begins 3-byte sequences (U+10000 + the next two bytes); 0x91 begins
// 4-byte sequences whose next three bytes are the value as it stands, so
// that a test can make convert return a surrogate or a value past U+10FFFF;
// 0xFF is U+00E9; everything else is invalid.
int toyMultiConvert(void *data, const char *s) {
  if (data != &gToyTag) return -1;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
  if (p[0] >= 0x80 && p[0] <= 0x8F) {
    if (p[1] < 0x40) return -1;
    return 0x4E00 + ((p[0] & 0x0F) << 8) + p[1];
  }
  if (p[0] == 0x90) return 0x10000 + (p[1] << 8) + p[2];
  if (p[0] == 0x91) return (p[1] << 16) | (p[2] << 8) | p[3];
  return -1;
}

const XML_Encoding &toyMulti() {
  static const XML_Encoding enc = [] {
    XML_Encoding e{};
    for (int b = 0; b < 256; ++b) e.map[b] = b < 0x80 ? b : b <= 0x8F ? -2 : -1;
    e.map[0x90] = -3;
    e.map[0x91] = -4;
    e.map[0xFF] = 0xE9;
    e.data = &gToyTag;
    e.convert = toyMultiConvert;
    return e;
  }();
  return enc;
}

// ---- Streaming the way the core does ----------------------------------------

// Sits after the output capacity; 0xFE occurs in no UTF-8 text.
constexpr char kGuardByte = '\xFE';
constexpr size_t kGuardSize = 32;

bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Whether p[0, n) begins and ends on UTF-8 character boundaries.
bool wholeCharacters(const char *p, size_t n) {
  if (n == 0) return true;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  if (isContinuation(u[0])) return false;
  size_t lead = n - 1;
  while (lead > 0 && isContinuation(u[lead])) --lead;
  size_t len = u[lead] < 0x80 ? 1 : u[lead] < 0xE0 ? 2 : u[lead] < 0xF0 ? 3 : 4;
  return lead + len == n;
}

// Decodes from an exact-size copy of input, so that a sanitizer sees any
// read past its end.
DecodeResult decodeExact(Decoder &d, const std::string &input, char *out, size_t outCap,
                         bool final) {
  std::vector<unsigned char> exact(input.begin(), input.end());
  return d.decode(exact.data(), exact.size(), out, outCap, final);
}

struct Streamed {
  std::string out;
  bool invalid = false;
  size_t invalidAt = kValid;  // offset in the whole input
  bool stuck = false;         // the final call made no progress on what was left
  bool splitChar = false;     // some call's output began or ended inside a character
  bool overran = false;       // some call wrote past the output capacity
};

// Feeds input in pieces ending at the given cut offsets, keeping what each
// call leaves unconsumed and offering it again with the next piece, into an
// output buffer of outCap bytes, as the core does.
Streamed streamDecode(Decoder &d, const std::string &input, std::vector<size_t> cuts,
                      size_t outCap) {
  Streamed r;
  cuts.push_back(input.size());
  std::string pending;
  std::vector<char> buf(outCap + kGuardSize);
  size_t consumed = 0, from = 0;
  for (size_t k = 0; k < cuts.size(); ++k) {
    pending.append(input, from, cuts[k] - from);
    from = cuts[k];
    bool final = k + 1 == cuts.size();
    for (;;) {
      std::fill(buf.begin(), buf.end(), kGuardByte);
      DecodeResult res = decodeExact(d, pending, buf.data(), outCap, final);
      for (size_t i = outCap; i < buf.size(); ++i) r.overran |= buf[i] != kGuardByte;
      if (d.kind() != EncodingKind::Utf8) r.splitChar |= !wholeCharacters(buf.data(), res.outUsed);
      r.out.append(buf.data(), res.outUsed);
      pending.erase(0, res.inUsed);
      consumed += res.inUsed;
      if (res.invalid) {
        r.invalid = true;
        r.invalidAt = consumed;
        return r;
      }
      if (pending.empty()) break;
      if (res.inUsed == 0 && res.outUsed == 0) {
        r.stuck = final;
        break;
      }
    }
  }
  return r;
}

std::vector<size_t> everyOffset(size_t n) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < n; ++i) cuts.push_back(i);
  return cuts;
}

// ---- The table of cases -------------------------------------------------------

struct Case {
  const char *label;
  EncodingKind kind;
  const XML_Encoding *custom;
  std::string input;
  std::string expected;  // the UTF-8 written before the end or the invalid sequence
  size_t invalidAt;      // kValid, or the offset of the invalid sequence
};

const std::vector<Case> &cases() {
  using K = EncodingKind;
  static const std::vector<Case> table = {
      {"latin1 markup", K::Latin1, nullptr, "<a x='1'>t</a>", "<a x='1'>t</a>", kValid},
      {"latin1 high bytes", K::Latin1, nullptr, "caf\xE9 \xA0\xFF\x80",
       "caf\xC3\xA9 \xC2\xA0\xC3\xBF\xC2\x80", kValid},
      {"latin1 NUL is decoded, not judged", K::Latin1, nullptr, "a\0b"_b, "a\0b"_b, kValid},

      {"ascii markup", K::Ascii, nullptr, "<r/>", "<r/>", kValid},
      {"ascii byte 0x80", K::Ascii, nullptr, "ab\x80y", "ab", 2},
      {"ascii byte 0xFF first", K::Ascii, nullptr, "\xFF", "", 0},

      {"utf16le markup", K::Utf16LE, nullptr, "<\0a\0/\0>\0"_b, "<a/>", kValid},
      {"utf16le BMP boundaries", K::Utf16LE, nullptr,
       "\x80\0\xFF\x07\0\x08\xE9\0\xAC\x20\xFF\xD7\0\xE0\xFF\xFF"_b,
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
       kValid},
      {"utf16le surrogate pairs", K::Utf16LE, nullptr,
       "x\0\x3D\xD8\0\xDE\0\xD8\0\xDC\xFF\xDB\xFF\xDFy\0"_b,
       "x\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBFy", kValid},
      {"utf16le high surrogate before a letter", K::Utf16LE, nullptr, "a\0\x3D\xD8\x62\0"_b, "a",
       2},
      {"utf16le lone low surrogate", K::Utf16LE, nullptr, "a\0\0\xDE"_b, "a", 2},
      {"utf16le low surrogate before a low one", K::Utf16LE, nullptr, "a\0\0\xDC\0\xDE"_b, "a", 2},
      {"utf16le two high surrogates", K::Utf16LE, nullptr, "\x3D\xD8\x3D\xD8\0\xDE"_b, "", 0},
      {"utf16le high surrogate at the end", K::Utf16LE, nullptr, "a\0\x3D\xD8"_b, "a", 2},
      {"utf16le odd byte at the end", K::Utf16LE, nullptr, "a\0b"_b, "a", 2},

      {"utf16be markup", K::Utf16BE, nullptr, "\0<\0a\0/\0>"_b, "<a/>", kValid},
      {"utf16be BMP boundaries", K::Utf16BE, nullptr,
       "\0\x80\x07\xFF\x08\0\0\xE9\x20\xAC\xD7\xFF\xE0\0\xFF\xFF"_b,
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xC3\xA9\xE2\x82\xAC\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF",
       kValid},
      {"utf16be surrogate pairs", K::Utf16BE, nullptr,
       "\0x\xD8\x3D\xDE\0\xD8\0\xDC\0\xDB\xFF\xDF\xFF\0y"_b,
       "x\xF0\x9F\x98\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBFy", kValid},
      {"utf16be high surrogate before a letter", K::Utf16BE, nullptr, "\0a\xD8\x3D\0b"_b, "a", 2},
      {"utf16be lone low surrogate", K::Utf16BE, nullptr, "\0a\xDE\0"_b, "a", 2},
      {"utf16be low surrogate before a low one", K::Utf16BE, nullptr, "\0a\xDC\0\xDE\0"_b, "a", 2},
      {"utf16be high surrogate at the end", K::Utf16BE, nullptr, "\0a\xD8\x3D"_b, "a", 2},

      {"utf8 copied as it is", K::Utf8, nullptr, "h\xC3\xA9llo \xF0\x9F\x98\x80",
       "h\xC3\xA9llo \xF0\x9F\x98\x80", kValid},
      {"utf8 truncated at the end is copied", K::Utf8, nullptr, "a\xE2\x82", "a\xE2\x82", kValid},

      {"toy page", K::Custom, &toyPage(), "x\x80\xA0\xFF\x82",
       "x\xE2\x82\xAC\xD0\x80\xD1\x9F\xF0\x9F\x98\x80", kValid},
      {"toy page invalid byte", K::Custom, &toyPage(), "ab\x81z", "ab", 2},
      {"case-swap page", K::Custom, &caseSwapPage(), "Hello, World", "hELLO, wORLD", kValid},
      {"case-swap page invalid byte", K::Custom, &caseSwapPage(), "a\x80", "A", 1},

      {"toy multi-byte", K::Custom, &toyMulti(),
       "a\x81\x41"
       "b\x90\x01\x02\xFF",
       "a\xE4\xBD\x81"
       "b\xF0\x90\x84\x82\xC3\xA9",
       kValid},
      {"toy multi-byte convert refuses", K::Custom, &toyMulti(), "a\x80\x20", "a", 1},
      {"toy multi-byte convert gives a surrogate", K::Custom, &toyMulti(), "\x91\0\xD8\0"_b, "", 0},
      {"toy multi-byte convert past U+10FFFF", K::Custom, &toyMulti(), "x\x91\x11\0\0"_b, "x", 1},
      {"toy multi-byte map -1", K::Custom, &toyMulti(), "\x92", "", 0},
      {"toy multi-byte truncated at the end", K::Custom, &toyMulti(), "a\x90\x01", "a", 1},
  };
  return table;
}

void initFor(Decoder &d, const Case &c) {
  ASSERT_TRUE(d.init(c.kind, c.custom));
}

TEST(Decode, WholeInputInOneCall) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.label);
    Decoder d;
    initFor(d, c);
    std::vector<char> out(4 * c.input.size() + 1);
    DecodeResult r = decodeExact(d, c.input, out.data(), out.size(), true);
    EXPECT_EQ(std::string(out.data(), r.outUsed), c.expected);
    EXPECT_EQ(r.invalid, c.invalidAt != kValid);
    EXPECT_EQ(r.inUsed, c.invalidAt != kValid ? c.invalidAt : c.input.size());
  }
}

void expectSameAsWhole(const Case &c, const Streamed &s) {
  EXPECT_EQ(s.out, c.expected);
  EXPECT_EQ(s.invalidAt, c.invalidAt);
  EXPECT_FALSE(s.stuck);
  EXPECT_FALSE(s.splitChar);
  EXPECT_FALSE(s.overran);
}

TEST(Decode, TwoPiecesAtEverySplitPoint) {
  for (const Case &c : cases()) {
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      SCOPED_TRACE(std::string(c.label) + ", cut at " + std::to_string(cut));
      Decoder d;
      initFor(d, c);
      expectSameAsWhole(c, streamDecode(d, c.input, {cut}, 64));
    }
  }
}

TEST(Decode, OneByteAtATime) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.label);
    Decoder d;
    initFor(d, c);
    expectSameAsWhole(c, streamDecode(d, c.input, everyOffset(c.input.size()), 64));
  }
}

// From the smallest buffer that holds every character (4 bytes) up.
TEST(Decode, EveryOutputCapacity) {
  for (const Case &c : cases()) {
    for (size_t cap = 4; cap <= c.expected.size() + 1; ++cap) {
      SCOPED_TRACE(std::string(c.label) + ", capacity " + std::to_string(cap));
      Decoder d;
      initFor(d, c);
      expectSameAsWhole(c, streamDecode(d, c.input, {}, cap));
    }
  }
}

size_t lastCharLength(const std::string &s) {
  size_t lead = s.size() - 1;
  while (lead > 0 && isContinuation(static_cast<unsigned char>(s[lead]))) --lead;
  return s.size() - lead;
}

// One byte short of the whole output: the last character stays out whole,
// its input stays unconsumed, and a second call finishes the job.
TEST(Decode, OutputOneByteTooSmall) {
  for (const Case &c : cases()) {
    if (c.invalidAt != kValid || c.kind == EncodingKind::Utf8) continue;
    SCOPED_TRACE(c.label);
    Decoder d;
    initFor(d, c);
    std::vector<char> out(c.expected.size() + kGuardSize, kGuardByte);
    DecodeResult r = decodeExact(d, c.input, out.data(), c.expected.size() - 1, true);
    EXPECT_FALSE(r.invalid);
    EXPECT_EQ(r.outUsed, c.expected.size() - lastCharLength(c.expected));
    EXPECT_LT(r.inUsed, c.input.size());
    EXPECT_EQ(out[c.expected.size() - 1], kGuardByte);
    std::string got(out.data(), r.outUsed);
    DecodeResult rest = decodeExact(d, c.input.substr(r.inUsed), out.data(), out.size(), true);
    EXPECT_FALSE(rest.invalid);
    EXPECT_EQ(r.inUsed + rest.inUsed, c.input.size());
    EXPECT_EQ(got + std::string(out.data(), rest.outUsed), c.expected);
  }
}

// A character needs its whole UTF-8 form in the buffer, or nothing is done.
TEST(Decode, NoRoomForTheFirstCharacter) {
  struct Tiny {
    const char *label;
    EncodingKind kind;
    std::string input;
    size_t cap;
  };
  const Tiny table[] = {
      {"latin1 two-byte character, one byte of room", EncodingKind::Latin1, "\xE9", 1},
      {"utf16le pair, three bytes of room", EncodingKind::Utf16LE, "\x3D\xD8\0\xDE"_b, 3},
      {"utf16be three-byte character, two bytes of room", EncodingKind::Utf16BE, "\x20\xAC", 2},
      {"utf8 three-byte sequence, two bytes of room", EncodingKind::Utf8, "\xE2\x82\xAC", 2},
      {"any character, no room", EncodingKind::Ascii, "a", 0},
  };
  for (const Tiny &t : table) {
    SCOPED_TRACE(t.label);
    Decoder d;
    ASSERT_TRUE(d.init(t.kind));
    char out[8];
    std::memset(out, kGuardByte, sizeof out);
    DecodeResult r = decodeExact(d, t.input, out, t.cap, true);
    EXPECT_EQ(r.inUsed, 0u);
    EXPECT_EQ(r.outUsed, 0u);
    EXPECT_FALSE(r.invalid);
    for (size_t i = t.cap; i < sizeof out; ++i) EXPECT_EQ(out[i], kGuardByte) << i;
  }
}

// An incomplete sequence at the end waits for more input, unless the input
// is final.
TEST(Decode, TruncatedInputFinalAndNot) {
  struct Truncated {
    const char *label;
    EncodingKind kind;
    const XML_Encoding *custom;
    std::string input;
    size_t kept;            // where a non-final call stops
    bool invalidWhenFinal;  // otherwise a final call consumes everything
  };
  const Truncated table[] = {
      {"utf16le half a code unit", EncodingKind::Utf16LE, nullptr, "a\0b"_b, 2, true},
      {"utf16le high surrogate alone", EncodingKind::Utf16LE, nullptr, "a\0\x3D\xD8"_b, 2, true},
      {"utf16be high surrogate and one byte", EncodingKind::Utf16BE, nullptr, "\0a\xD8\x3D\xDE"_b,
       2, true},
      {"toy multi-byte 3-byte lead and one byte", EncodingKind::Custom, &toyMulti(), "a\x90\x01", 1,
       true},
      {"toy multi-byte 2-byte lead alone", EncodingKind::Custom, &toyMulti(), "\x81", 0, true},
      {"utf8 three-byte lead and one byte", EncodingKind::Utf8, nullptr, "a\xE2\x82", 1, false},
  };
  for (const Truncated &t : table) {
    SCOPED_TRACE(t.label);
    char out[32];
    Decoder d;
    ASSERT_TRUE(d.init(t.kind, t.custom));
    DecodeResult more = decodeExact(d, t.input, out, sizeof out, false);
    EXPECT_FALSE(more.invalid);
    EXPECT_EQ(more.inUsed, t.kept);
    DecodeResult last = decodeExact(d, t.input, out, sizeof out, true);
    EXPECT_EQ(last.invalid, t.invalidWhenFinal);
    EXPECT_EQ(last.inUsed, t.invalidWhenFinal ? t.kept : t.input.size());
  }
}

// ---- The bulk paths ---------------------------------------------------------

// One character that leaves the ASCII fast path, placed at every position of
// ASCII runs of every length up to several blocks, checked against the
// result built here, with the output buffer exactly as large as needed.
TEST(Decode, OneSpecialCharacterAtEveryPositionOfAsciiRuns) {
  struct Special {
    const char *label;
    EncodingKind kind;
    const XML_Encoding *custom;
    int unitWidth;      // input bytes per ASCII character
    bool bigEndian;     // for UTF-16
    std::string bytes;  // the special character in the encoding
    std::string utf8;   // its UTF-8
    bool invalid;
  };
  const Special table[] = {
      {"latin1 e-acute", EncodingKind::Latin1, nullptr, 1, false, "\xE9", "\xC3\xA9", false},
      {"latin1 0x80", EncodingKind::Latin1, nullptr, 1, false, "\x80", "\xC2\x80", false},
      {"ascii 0x80", EncodingKind::Ascii, nullptr, 1, false, "\x80", "", true},
      {"utf8 e-acute", EncodingKind::Utf8, nullptr, 1, false, "\xC3\xA9", "\xC3\xA9", false},
      {"toy page euro", EncodingKind::Custom, &toyPage(), 1, false, "\x80", "\xE2\x82\xAC", false},
      {"toy multi-byte pair", EncodingKind::Custom, &toyMulti(), 1, false, "\x81\x41",
       "\xE4\xBD\x81", false},
      {"utf16le U+0080", EncodingKind::Utf16LE, nullptr, 2, false, "\x80\0"_b, "\xC2\x80", false},
      // ASCII in the low byte only, then in the high byte only.
      {"utf16le U+0141", EncodingKind::Utf16LE, nullptr, 2, false, "\x41\x01", "\xC5\x81", false},
      {"utf16le U+4100", EncodingKind::Utf16LE, nullptr, 2, false, "\0\x41"_b, "\xE4\x84\x80",
       false},
      {"utf16le surrogate pair", EncodingKind::Utf16LE, nullptr, 2, false, "\x3D\xD8\0\xDE"_b,
       "\xF0\x9F\x98\x80", false},
      {"utf16le lone low surrogate", EncodingKind::Utf16LE, nullptr, 2, false, "\0\xDC"_b, "",
       true},
      {"utf16be U+0080", EncodingKind::Utf16BE, nullptr, 2, true, "\0\x80"_b, "\xC2\x80", false},
      {"utf16be U+0141", EncodingKind::Utf16BE, nullptr, 2, true, "\x01\x41", "\xC5\x81", false},
      {"utf16be U+4100", EncodingKind::Utf16BE, nullptr, 2, true, "\x41\0"_b, "\xE4\x84\x80",
       false},
      {"utf16be surrogate pair", EncodingKind::Utf16BE, nullptr, 2, true, "\xD8\x3D\xDE\0"_b,
       "\xF0\x9F\x98\x80", false},
  };
  for (const Special &s : table) {
    for (size_t n = 0; n <= 70; ++n) {
      for (size_t pos = 0; pos <= n; ++pos) {
        SCOPED_TRACE(std::string(s.label) + ", " + std::to_string(n) +
                     " ASCII characters, special at " + std::to_string(pos));
        std::string input, expected;
        size_t specialAt = 0;
        for (size_t i = 0; i <= n; ++i) {
          if (i == pos) {
            specialAt = input.size();
            input += s.bytes;
            if (s.invalid) break;
            expected += s.utf8;
            continue;
          }
          char c = static_cast<char>('!' + (i * 7) % 94);
          if (s.unitWidth == 2 && s.bigEndian) input += '\0';
          input += c;
          if (s.unitWidth == 2 && !s.bigEndian) input += '\0';
          expected += c;
        }
        Decoder d;
        ASSERT_TRUE(d.init(s.kind, s.custom));
        // Room for exactly the output; an invalid character is only seen
        // with room left for it.
        size_t cap = expected.size() + (s.invalid ? 4 : 0);
        std::vector<char> out(cap + kGuardSize, kGuardByte);
        DecodeResult r = decodeExact(d, input, out.data(), cap, true);
        ASSERT_EQ(std::string(out.data(), r.outUsed), expected);
        ASSERT_EQ(r.invalid, s.invalid);
        ASSERT_EQ(r.inUsed, s.invalid ? specialAt : input.size());
        for (size_t i = cap; i < out.size(); ++i) ASSERT_EQ(out[i], kGuardByte) << i;
      }
    }
  }
}

// ---- Custom encodings and their release -------------------------------------

void countRelease(void *data) {
  ++*static_cast<int *>(data);
}

XML_Encoding countedPage(int *releases) {
  XML_Encoding e = toyPage();
  e.data = releases;
  e.release = countRelease;
  return e;
}

TEST(DecodeCustom, AcceptedEncodingIsReleasedOnceAtDestruction) {
  int releases = 0;
  XML_Encoding e = countedPage(&releases);
  {
    Decoder d;
    ASSERT_TRUE(d.init(EncodingKind::Custom, &e));
    EXPECT_EQ(releases, 0);
  }
  EXPECT_EQ(releases, 1);
}

TEST(DecodeCustom, ExplicitReleaseRunsOnceAndStopsDecoding) {
  int releases = 0;
  XML_Encoding e = countedPage(&releases);
  {
    Decoder d;
    ASSERT_TRUE(d.init(EncodingKind::Custom, &e));
    d.release();
    d.release();
    EXPECT_EQ(releases, 1);
    char out[4];
    const unsigned char in[] = {'a'};
    EXPECT_TRUE(d.decode(in, 1, out, sizeof out, true).invalid);
  }
  EXPECT_EQ(releases, 1);
}

TEST(DecodeCustom, InitAgainReleasesTheEarlierEncoding) {
  int first = 0, second = 0;
  XML_Encoding a = countedPage(&first);
  XML_Encoding b = countedPage(&second);
  {
    Decoder d;
    ASSERT_TRUE(d.init(EncodingKind::Custom, &a));
    ASSERT_TRUE(d.init(EncodingKind::Custom, &b));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    ASSERT_TRUE(d.init(EncodingKind::Latin1));
    EXPECT_EQ(second, 1);
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST(DecodeCustom, RefusedMapIsReleasedOnceAndDecodesNothing) {
  struct Bad {
    const char *label;
    int byte;
    int entry;
  };
  const Bad table[] = {
      {"entry below -4", 0x85, -5},
      {"scalar value past U+10FFFF", 0xA0, 0x110000},
      {"high surrogate", 0x41, 0xD800},
      {"low surrogate", 0xFF, 0xDFFF},
      {"sequence lead without convert", 0x80, -2},
  };
  for (const Bad &b : table) {
    SCOPED_TRACE(b.label);
    int releases = 0;
    XML_Encoding e = toyPage();  // has no convert function
    e.map[b.byte] = b.entry;
    e.data = &releases;
    e.release = countRelease;
    {
      Decoder d;
      EXPECT_FALSE(d.init(EncodingKind::Custom, &e));
      EXPECT_EQ(releases, 1);
      char out[4];
      const unsigned char in[] = {'a'};
      DecodeResult r = d.decode(in, 1, out, sizeof out, true);
      EXPECT_TRUE(r.invalid);
      EXPECT_EQ(r.outUsed, 0u);
    }
    EXPECT_EQ(releases, 1);
  }
}

TEST(DecodeCustom, AcceptsTheExtremeEntries) {
  XML_Encoding e = toyMulti();
  e.map[0x41] = 0x10FFFF;
  e.map[0x42] = 0xD7FF;
  e.map[0x43] = 0xE000;
  e.map[0x44] = -4;
  Decoder d;
  ASSERT_TRUE(d.init(EncodingKind::Custom, &e));
  const unsigned char in[] = {0x41, 0x42, 0x43};
  char out[16];
  DecodeResult r = d.decode(in, sizeof in, out, sizeof out, true);
  EXPECT_FALSE(r.invalid);
  EXPECT_EQ(std::string(out, r.outUsed), "\xF4\x8F\xBF\xBF\xED\x9F\xBF\xEE\x80\x80");
}

TEST(DecodeCustom, MissingRecordIsRefused) {
  Decoder d;
  EXPECT_FALSE(d.init(EncodingKind::Custom, nullptr));
}

TEST(DecodeCustom, NoReleaseFunctionIsFine) {
  Decoder d;
  EXPECT_TRUE(d.init(EncodingKind::Custom, &toyPage()));
  d.release();
}

// ---- Offsets ------------------------------------------------------------------

TEST(DecodeOffsets, InputWidthPerUtf8Length) {
  struct Width {
    const char *label;
    EncodingKind kind;
    const XML_Encoding *custom;
    int widths[4];  // for UTF-8 lengths 1..4
  };
  const Width table[] = {
      {"utf8", EncodingKind::Utf8, nullptr, {1, 2, 3, 4}},
      {"utf16le", EncodingKind::Utf16LE, nullptr, {2, 2, 2, 4}},
      {"utf16be", EncodingKind::Utf16BE, nullptr, {2, 2, 2, 4}},
      {"latin1", EncodingKind::Latin1, nullptr, {1, 1, 1, 1}},
      {"ascii", EncodingKind::Ascii, nullptr, {1, 1, 1, 1}},
      {"single-byte page", EncodingKind::Custom, &toyPage(), {1, 1, 1, 1}},
      {"multi-byte page", EncodingKind::Custom, &toyMulti(), {0, 0, 0, 0}},
  };
  for (const Width &w : table) {
    SCOPED_TRACE(w.label);
    Decoder d;
    ASSERT_TRUE(d.init(w.kind, w.custom));
    for (int len = 1; len <= 4; ++len) EXPECT_EQ(d.inputWidth(len), w.widths[len - 1]) << len;
  }
}

TEST(DecodeOffsets, InputLengthAt) {
  struct Length {
    const char *label;
    EncodingKind kind;
    const XML_Encoding *custom;
    std::string bytes;
    size_t avail;
    int expected;
  };
  const Length table[] = {
      {"multi-byte 2-byte lead", EncodingKind::Custom, &toyMulti(), "\x81\x41", 2, 2},
      {"multi-byte 3-byte lead", EncodingKind::Custom, &toyMulti(), "\x90\x01\x02", 3, 3},
      {"multi-byte 4-byte lead", EncodingKind::Custom, &toyMulti(), "\x91\0\0\x41"_b, 4, 4},
      {"multi-byte ASCII", EncodingKind::Custom, &toyMulti(), "a", 1, 1},
      {"multi-byte single-byte entry", EncodingKind::Custom, &toyMulti(), "\xFF", 1, 1},
      {"multi-byte invalid byte", EncodingKind::Custom, &toyMulti(), "\x92", 1, 1},
      {"multi-byte lead cut short", EncodingKind::Custom, &toyMulti(), "\x90\x01", 2, 2},
      {"utf16le pair", EncodingKind::Utf16LE, nullptr, "\x3D\xD8\0\xDE"_b, 4, 4},
      {"utf16le pair cut short", EncodingKind::Utf16LE, nullptr, "\x3D\xD8\0"_b, 3, 2},
      {"utf16le high surrogate alone", EncodingKind::Utf16LE, nullptr, "\x3D\xD8\x61\0"_b, 4, 2},
      {"utf16be pair", EncodingKind::Utf16BE, nullptr, "\xD8\x3D\xDE\0"_b, 4, 4},
      {"utf16be letter", EncodingKind::Utf16BE, nullptr, "\0a\0b"_b, 4, 2},
      {"latin1", EncodingKind::Latin1, nullptr, "\xE9\xE9", 2, 1},
      {"utf8 three-byte sequence", EncodingKind::Utf8, nullptr, "\xE2\x82\xAC", 3, 3},
      {"nothing available", EncodingKind::Custom, &toyMulti(), "", 0, 0},
  };
  for (const Length &l : table) {
    SCOPED_TRACE(l.label);
    Decoder d;
    ASSERT_TRUE(d.init(l.kind, l.custom));
    EXPECT_EQ(d.inputLengthAt(reinterpret_cast<const unsigned char *>(l.bytes.data()), l.avail),
              l.expected);
  }
}

// ---- Names --------------------------------------------------------------------

TEST(DecodeNames, BuiltInNames) {
  struct Name {
    const char *name;
    bool known;
    EncodingKind kind;
    bool utf16Unspecified;
  };
  using K = EncodingKind;
  const Name table[] = {
      {"UTF-8", true, K::Utf8, false},
      {"utf-8", true, K::Utf8, false},
      {"Utf-8", true, K::Utf8, false},
      {"UTF-16", true, K::Utf16BE, true},
      {"utf-16", true, K::Utf16BE, true},
      {"UTF-16LE", true, K::Utf16LE, false},
      {"utf-16le", true, K::Utf16LE, false},
      {"UTF-16BE", true, K::Utf16BE, false},
      {"Utf-16Be", true, K::Utf16BE, false},
      {"ISO-8859-1", true, K::Latin1, false},
      {"iso-8859-1", true, K::Latin1, false},
      {"ISO_8859-1", true, K::Latin1, false},
      {"LATIN1", true, K::Latin1, false},
      {"latin1", true, K::Latin1, false},
      {"US-ASCII", true, K::Ascii, false},
      {"us-ascii", true, K::Ascii, false},
      {"ASCII", true, K::Ascii, false},
      {"ascii", true, K::Ascii, false},
      // Unknown: these go to the unknown-encoding handler.
      {"UTF8", false, K::Utf8, false},
      {"UTF-8 ", false, K::Utf8, false},
      {" UTF-8", false, K::Utf8, false},
      {"UTF-", false, K::Utf8, false},
      {"UTF-16L", false, K::Utf8, false},
      {"UTF-32", false, K::Utf8, false},
      {"ISO-8859-15", false, K::Utf8, false},
      {"windows-1252", false, K::Utf8, false},
      {"Shift_JIS", false, K::Utf8, false},
      {"", false, K::Utf8, false},
  };
  for (const Name &n : table) {
    SCOPED_TRACE(n.name);
    EncodingName out{EncodingKind::Custom, false};
    ASSERT_EQ(lookupEncodingName(n.name, &out), n.known);
    if (!n.known) {
      EXPECT_EQ(out.kind, EncodingKind::Custom);
      continue;
    }
    EXPECT_EQ(out.kind, n.kind);
    EXPECT_EQ(out.utf16Unspecified, n.utf16Unspecified);
  }
  EncodingName out{EncodingKind::Custom, false};
  EXPECT_FALSE(lookupEncodingName(nullptr, &out));
}

}  // namespace
}  // namespace virel
