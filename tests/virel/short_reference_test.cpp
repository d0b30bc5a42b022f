// The reading of short references without branches on the data against
// the scalar reading: every character in every form of character reference
// the short paths take and just past their limits, the predefined entities
// and their near misses, digits ended by every byte, and random bytes after
// the '&'. Both must give the same answer: taken or not, the same bytes
// (and nothing written when not), the same length and the same end.
#include "short_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace virel_test {
namespace {

using virel::kShortReferenceBytes;

std::string hexBytes(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    char b[4];
    std::snprintf(b, sizeof b, "%02x ", c);
    out += b;
  }
  return out;
}

// A block of exactly the bytes the readers may look at, so that the
// sanitizer build finds a read past them; the reference at its start, the
// rest filled with a pattern that holds digits, letters and ';'.
class ReferenceFixture : public ::testing::Test {
 protected:
  struct Result {
    int n;
    char out[5];
    std::ptrdiff_t after;  // from the '&'; -1 when not set
  };

  // Both readings of ref, which must agree; the fast one's result.
  Result expectSame(const std::string &ref) {
    load(ref);
    Result scalar = read(&virel::readShortReferenceScalar);
    Result fast = read(&virel::decodeShortReference);
    if (fast.n != scalar.n || std::memcmp(fast.out, scalar.out, sizeof fast.out) != 0 ||
        fast.after != scalar.after) {
      ADD_FAILURE() << hexBytes(std::string(block_.get(), kShortReferenceBytes)) << ": length "
                    << fast.n << " (scalar " << scalar.n << "), bytes "
                    << hexBytes(std::string(fast.out, 5)) << "(scalar "
                    << hexBytes(std::string(scalar.out, 5)) << "), end " << fast.after
                    << " (scalar " << scalar.after << ")";
    }
    return fast;
  }

  // ref read as the character whose UTF-8 form is text, its end past the
  // whole of ref's reference (ref up to its ';').
  void expectTaken(const std::string &ref, const std::string &text) {
    Result r = expectSame(ref);
    ASSERT_EQ(std::string(r.out, static_cast<size_t>(r.n)), text) << ref;
    EXPECT_EQ(r.out[r.n], '\0') << ref;
    EXPECT_EQ(r.after, static_cast<std::ptrdiff_t>(ref.find(';') + 1)) << ref;
  }

  void expectDeclined(const std::string &ref) { EXPECT_EQ(expectSame(ref).n, 0) << ref; }

  bool anyFailure() const { return ::testing::Test::HasFailure(); }

 private:
  void load(const std::string &ref) {
    static const char kFill[] = "9;a1x0F;";
    for (std::ptrdiff_t i = 0; i < kShortReferenceBytes; ++i) {
      block_[i] = i < static_cast<std::ptrdiff_t>(ref.size()) ? ref[i] : kFill[i % 8];
    }
  }

  Result read(int (*reader)(const char *, char *, const char **)) {
    Result r;
    std::memset(r.out, 0x5A, sizeof r.out);
    const char *unset = block_.get() - 1;
    const char *after = unset;
    r.n = reader(block_.get(), r.out, &after);
    r.after = after == unset ? -1 : after - block_.get();
    return r;
  }

  std::unique_ptr<char[]> block_{new char[kShortReferenceBytes]};
};

std::string decimal(uint32_t c, int width) {
  char b[16];
  std::snprintf(b, sizeof b, "&#%0*u;", width, c);
  return b;
}

std::string hexadecimal(uint32_t c, int width, bool upper) {
  char b[16];
  std::snprintf(b, sizeof b, upper ? "&#x%0*X;" : "&#x%0*x;", width, c);
  return b;
}

std::string digitsOf(const std::string &ref) {
  return ref.substr(ref[2] == 'x' ? 3 : 2, ref.find(';') - (ref[2] == 'x' ? 3 : 2));
}

// Every code point and a few past the last, in decimal and in both cases
// of hexadecimal, as they are written and with leading zeros up to the
// most digits taken and one past them. A form within the limits is taken
// exactly when it is a Char, as its UTF-8 form.
TEST_F(ReferenceFixture, EveryCharacterInEveryForm) {
  std::vector<uint32_t> beyond = {0x110000, 0x110001, 0x1FFFFF, 0x200000, 0xFFFFFF, 9999999};
  auto check = [&](uint32_t c) {
    char utf8[4];
    std::string text(utf8, static_cast<size_t>(virel::encodeUtf8(c, utf8)));
    for (const std::string &ref :
         {decimal(c, 0), decimal(c, 7), decimal(c, 8), hexadecimal(c, 0, false),
          hexadecimal(c, 0, true), hexadecimal(c, 6, false), hexadecimal(c, 7, true)}) {
      bool hex = ref[2] == 'x';
      if (digitsOf(ref).size() <= (hex ? 6u : 7u) && virel::isXmlChar(c)) {
        expectTaken(ref, text);
      } else {
        expectDeclined(ref);
      }
    }
  };
  for (uint32_t c = 0; c <= 0x10FFFF && !anyFailure(); ++c) check(c);
  for (uint32_t c : beyond) check(c);
}

TEST_F(ReferenceFixture, PredefinedEntitiesAndNearMisses) {
  struct Entity {
    std::string name;
    std::string text;
  };
  const Entity entities[] = {{"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
  // "&", the name, the rest (operator+ on strings trips a false warning of
  // g++ 12 here).
  auto spelled = [](const std::string &name, const char *rest) {
    std::string s = "&";
    s += name;
    s += rest;
    return s;
  };
  for (const Entity &e : entities) {
    std::string ref = spelled(e.name, ";");
    expectTaken(ref, e.text);
    expectDeclined(spelled(e.name, " "));                               // missing ';'
    expectDeclined(spelled(e.name, "s;"));                              // one letter more
    expectDeclined(spelled(e.name.substr(1), ";"));                     // the first letter missing
    expectDeclined(spelled(e.name.substr(0, e.name.size() - 1), ";"));  // one byte short
    // Each byte of the name and of the ';' changed: to the next letter, to
    // the other case, to a NUL, to '#', and with the high bit set.
    for (size_t i = 1; i < ref.size(); ++i) {
      for (char to : {static_cast<char>(ref[i] + 1), static_cast<char>(ref[i] ^ 0x20), '\0', '#',
                      static_cast<char>(ref[i] | 0x80)}) {
        std::string miss = ref;
        miss[i] = to;
        expectDeclined(miss);
      }
    }
  }
  for (const char *other : {"&", "&;", "&e;", "&l;", "&ampamp;", "&#", "&x41;"})
    expectDeclined(other);
}

// "&#", or "&#x", with up to eight digits, ended by every byte: only a ';'
// after one digit at least and within the limit ends a reference taken,
// when the digits' value is a Char. A byte that is a digit of the kind
// continues them into the bytes after it, which both readings must still
// read alike.
TEST_F(ReferenceFixture, DigitsEndedByEveryByte) {
  for (bool hex : {false, true}) {
    const std::string all = hex ? "9Fa0b0c0" : "90000000";
    for (size_t count = 0; count <= all.size(); ++count) {
      const std::string prefix = hex ? "&#x" : "&#";
      const std::string digits =
          all.substr(0, std::min(count, kShortReferenceBytes - prefix.size()));
      const bool room = prefix.size() + digits.size() < static_cast<size_t>(kShortReferenceBytes);
      const uint32_t value =
          digits.empty() ? 0 : static_cast<uint32_t>(std::stoul(digits, nullptr, hex ? 16 : 10));
      for (int b = 0; b < 256; ++b) {
        std::string ref = prefix + digits;
        if (room) ref += static_cast<char>(b);
        Result r = expectSame(ref);
        bool digit = hex ? std::isxdigit(b) : std::isdigit(b);
        if (digit && room) continue;
        bool taken = room && b == ';' && !digits.empty() && digits.size() <= (hex ? 6u : 7u) &&
                     virel::isXmlChar(value);
        EXPECT_EQ(r.n != 0, taken) << hexBytes(ref);
      }
    }
  }
}

// Random bytes after the '&', mostly those the references are made of, so
// that the near misses of every form come up.
TEST_F(ReferenceFixture, RandomBytes) {
  std::mt19937 rng(20261221);
  const std::string common = "#x;0123456789abcdefABCDEFXltgmpqousa;;#";
  std::string ref(kShortReferenceBytes, '\0');
  for (int round = 0; round < 3000000 && !anyFailure(); ++round) {
    ref[0] = '&';
    uint32_t bits = rng();
    for (std::ptrdiff_t i = 1; i < kShortReferenceBytes; ++i, bits >>= 3) {
      // "&#" and "&#x" begin most of them.
      if (i == 1 && (bits & 3) != 0) {
        ref[i] = '#';
      } else if (i == 2 && (bits & 1) != 0) {
        ref[i] = 'x';
      } else if ((bits & 7) != 0) {
        ref[i] = common[rng() % common.size()];
      } else {
        ref[i] = static_cast<char>(rng());
      }
    }
    expectSame(ref);
  }
}

}  // namespace
}  // namespace virel_test
