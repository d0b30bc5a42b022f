// The names of declarations and the plain runs of entity values are
// scanned 16 bytes per step where the fast paths are taken (scanNameWide,
// plainValueRunEndWide, dtd.h); the results must be those of the scalar
// references (scanName, plainValueRunEnd) for every start and end: names
// that end at every lane of a block and past it, at an ASCII byte that is
// no name character, at a byte of 0x80 or more (a name character, one that
// is not, bad or cut UTF-8), and at the end of the range; runs that end at
// every byte value in every lane.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dtd.h"

namespace virel_test {
namespace {

// Pieces that names and what follows them are made of.
const std::vector<std::string> &pieces() {
  static const std::vector<std::string> p = {
      "a",
      "Z",
      "m",
      "0",
      "9",
      ".",
      "-",
      "_",
      ":",
      " ",
      ">",
      "(",
      "|",
      "%",
      ";",
      "#",
      "@",
      "[",
      "`",
      "{",
      "/",
      "\x7F",
      "\t",
      "\xC3\xA9",          // é, a name start character
      "\xC2\xB7",          // a name character that cannot start a name
      "\xC3\x97",          // the multiplication sign, no name character
      "\xE2\x80\xBF",      // U+203F, a name character
      "\xF0\x90\x80\x80",  // U+10000
      "\xC3",              // a sequence cut off
      "\xFF",              // no UTF-8 at all
  };
  return p;
}

// A name of n ASCII name characters that begins with a start character,
// then tail.
std::string nameThen(size_t n, const std::string &tail) {
  static const char kChars[] = "abcXYZ019.-_:";
  std::string s;
  for (size_t i = 0; i < n; ++i) s += i == 0 ? 'n' : kChars[i % (sizeof kChars - 1)];
  return s + tail;
}

void expectSameScan(const std::string &text, size_t from, size_t to) {
  const char *p = text.data() + from;
  const char *end = text.data() + to;
  const char *wantEnd = nullptr;
  const char *gotEnd = nullptr;
  virel::NameScan want = virel::scanName(p, end, &wantEnd);
  virel::NameScan got = virel::scanNameWide(p, end, &gotEnd);
  ASSERT_EQ(static_cast<int>(got), static_cast<int>(want))
      << "from " << from << " to " << to << " in \"" << text << "\"";
  ASSERT_EQ(gotEnd - text.data(), wantEnd - text.data())
      << "from " << from << " to " << to << " in \"" << text << "\"";
}

TEST(DeclarationNames, WideScanEndsWhereTheScalarOneDoes) {
  for (size_t n = 0; n <= 40; ++n) {
    for (const std::string &tail : pieces()) {
      // Room after the tail, so that the end can lie before, in and after it.
      std::string text = nameThen(n, tail) + "                ";
      for (size_t to = 0; to <= text.size(); ++to) expectSameScan(text, 0, to);
    }
  }
}

TEST(DeclarationNames, WideScanAgreesOnMixedBytesFromEveryStart) {
  // A fixed sequence of pieces: every start and end within it.
  uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 16;
  };
  const std::vector<std::string> &p = pieces();
  for (int round = 0; round < 40; ++round) {
    std::string text;
    while (text.size() < 70) {
      // Mostly name characters, so that names run long.
      uint32_t k = next() % 16;
      text += k < 9 ? p[k] : p[next() % p.size()];
    }
    for (size_t from = 0; from < text.size(); ++from)
      for (size_t to = from; to <= text.size(); ++to) expectSameScan(text, from, to);
  }
}

TEST(EntityValueRuns, WideScanEndsWhereTheScalarOneDoes) {
  for (int b = 0; b < 256; ++b) {
    for (size_t at = 0; at < 36; ++at) {
      std::string text(40, 'v');
      text[at] = static_cast<char>(b);
      const char *base = text.data();
      for (size_t from = 0; from <= at; ++from) {
        for (size_t to : {at, at + 1, text.size()}) {
          const char *want = virel::plainValueRunEnd(base + from, base + to);
          const char *got = virel::plainValueRunEndWide(base + from, base + to);
          ASSERT_EQ(got - base, want - base)
              << "byte " << b << " at " << at << ", from " << from << " to " << to;
        }
      }
    }
  }
}

}  // namespace
}  // namespace virel_test
