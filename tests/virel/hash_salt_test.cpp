// The keyed hash of the parser's tables and XML_SetHashSalt: names that a
// document chose to collide under a known hash cost linear time, names that
// collide under one key spread under another, and the salt changes no
// event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "event_recorder.h"
#include "hash.h"
#include "strmap.h"
#include "timing.h"

namespace {

using virel_test::kSlowBuild;

// ---- The hash itself ----------------------------------------------------------

// Every string up to 6 bytes over a small alphabet, and longer ones that
// differ in one byte of the tail or of a full word: a hash that dropped a
// byte or the length would make two of them equal.
TEST(KeyedHash, TellsShortAndLongNamesApart) {
  std::vector<std::string> names{""};
  const std::string alphabet = "a:\x00\xff";
  for (size_t from = 0, len = 1; len <= 6; ++len) {
    size_t to = names.size();
    for (size_t i = from; i < to; ++i)
      for (char c : alphabet) names.push_back(names[i] + c);
    from = to;
  }
  for (size_t len = 7; len <= 40; ++len)
    for (size_t at = 0; at < len; ++at) {
      std::string s(len, 'x');
      s[at] = 'y';
      names.push_back(s);
    }
  for (uint64_t salt : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull}) {
    virel::HashKey k = virel::hashKeyFromSalt(salt);
    std::set<uint64_t> seen;
    for (const std::string &n : names) seen.insert(virel::hashBytes(k, n.data(), n.size()));
    EXPECT_EQ(seen.size(), names.size()) << "salt " << salt;
  }
}

// Names chosen to collide in the low bits (which index a table) under one
// key fall into buckets under another key as any names do.
TEST(KeyedHash, CollisionsUnderOneKeyDoNotCarryOverToAnother) {
  constexpr uint64_t kBuckets = 1024;
  virel::HashKey a = virel::hashKeyFromSalt(1), b = virel::hashKeyFromSalt(2);
  std::vector<std::string> colliding;
  for (uint64_t i = 0; colliding.size() < 1000; ++i) {
    std::string name = "n";
    name += std::to_string(i);
    if (virel::hashBytes(a, name.data(), name.size()) % kBuckets == 7) colliding.push_back(name);
  }
  std::vector<int> load(kBuckets);
  for (const std::string &n : colliding) ++load[virel::hashBytes(b, n.data(), n.size()) % kBuckets];
  // 1000 names in 1024 buckets: the fullest holds a handful.
  EXPECT_LT(*std::max_element(load.begin(), load.end()), 16);
}

TEST(KeyedHash, RekeyKeepsEveryEntry) {
  virel::StrMap m;
  m.setKey(virel::hashKeyFromSalt(5));
  uint32_t existing;
  for (uint32_t i = 0; i < 1000; ++i) {
    std::string k = "key" + std::to_string(i);
    ASSERT_TRUE(m.insert(k.data(), k.size(), i, &existing));
  }
  ASSERT_TRUE(m.rekey(virel::hashKeyFromSalt(6)));
  for (uint32_t i = 0; i < 1000; ++i) {
    std::string k = "key" + std::to_string(i);
    EXPECT_EQ(m.find(k.data(), k.size()), i);
  }
  EXPECT_EQ(m.find("key1000", 7), virel::StrMap::kNone);
}

// ---- Names that collide under a known hash ----------------------------------

// The 64-bit FNV-1a hash, a well-known unkeyed hash (the one these tables
// used before they were keyed).
constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr int kCollisionBits = 20;  // more than any table of these tests indexes by
constexpr uint64_t kCollisionMask = (uint64_t{1} << kCollisionBits) - 1;
constexpr uint64_t kTarget = 0x5A5A5 & kCollisionMask;

uint64_t fnv(uint64_t h, const std::string &s) {
  for (char c : s) h = (h ^ static_cast<unsigned char>(c)) * kFnvPrime;
  return h;
}

uint64_t inverseOfOdd(uint64_t a) {
  uint64_t x = a;  // Newton's iteration doubles the correct low bits each step
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

// count distinct names whose FNV-1a hash, after the bytes of before, has the
// same low kCollisionBits bits: a prefix of 6 characters, then 3 characters
// found by working back from the target (meet in the middle).
std::vector<std::string> fnvCollidingNames(size_t count, const std::string &before) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr uint32_t kLetters = 62;
  const uint64_t inverse = inverseOfOdd(kFnvPrime);
  std::vector<uint32_t> suffixFrom(size_t{1} << kCollisionBits, UINT32_MAX);
  for (uint32_t s = 0; s < kLetters * kLetters * kLetters; ++s) {
    const char c[3] = {kAlphabet[s % kLetters], kAlphabet[s / kLetters % kLetters],
                       kAlphabet[s / (kLetters * kLetters)]};
    uint64_t h = kTarget;
    for (int i = 2; i >= 0; --i) h = ((h * inverse) & kCollisionMask) ^ static_cast<uint8_t>(c[i]);
    suffixFrom[h] = s;
  }
  uint64_t start = fnv(kFnvOffset, before);
  std::vector<std::string> names;
  for (uint64_t i = 0; names.size() < count; ++i) {
    std::string name = "n";
    for (uint64_t v = i, d = 0; d < 5; ++d, v /= kLetters) name += kAlphabet[v % kLetters];
    uint32_t s = suffixFrom[fnv(start, name) & kCollisionMask];
    if (s == UINT32_MAX) continue;
    name += kAlphabet[s % kLetters];
    name += kAlphabet[s / kLetters % kLetters];
    name += kAlphabet[s / (kLetters * kLetters)];
    names.push_back(name);
  }
  return names;
}

TEST(CollidingNames, CollideUnderTheKnownHash) {
  for (const std::string before : {"", "urn:x|"}) {
    std::vector<std::string> names = fnvCollidingNames(2000, before);
    std::set<std::string> distinct(names.begin(), names.end());
    EXPECT_EQ(distinct.size(), names.size());
    for (const std::string &n : names)
      ASSERT_EQ(fnv(kFnvOffset, before + n) & kCollisionMask, kTarget) << n;
  }
}

// A document built from colliding names, for each table they reach.
struct CollidingTable {
  const char *name;
  bool namespaces;
  std::string hashedBefore;  // what precedes the name in the hashed key
  std::string (*document)(const std::vector<std::string> &names);
};

const CollidingTable kTables[] = {
    {"attributes", false, "",
     [](const std::vector<std::string> &names) {
       std::string d = "<a";
       for (const std::string &n : names) d += " " + n + "='v'";
       return d + "/>";
     }},
    {"entity_declarations", false, "",
     [](const std::vector<std::string> &names) {
       std::string d = "<!DOCTYPE a [";
       for (const std::string &n : names) d += "<!ENTITY " + n + " 'v'>";
       return d + "]><a/>";
     }},
    {"element_types", false, "",
     [](const std::vector<std::string> &names) {
       std::string d = "<!DOCTYPE a [";
       for (const std::string &n : names) d += "<!ATTLIST " + n + " x CDATA #IMPLIED>";
       return d + "]><a/>";
     }},
    // Attribute definitions are keyed by element name, NUL, attribute name.
    {"attribute_definitions", false, std::string("a\0", 2),
     [](const std::vector<std::string> &names) {
       std::string d = "<!DOCTYPE a [";
       for (const std::string &n : names) d += "<!ATTLIST a " + n + " CDATA 'd'>";
       return d + "]><a " + names.front() + "='v'/>";
     }},
    {"expanded_attribute_names", true, "urn:x|",
     [](const std::vector<std::string> &names) {
       std::string d = "<a xmlns:p='urn:x'";
       for (const std::string &n : names) d += " p:" + n + "='v'";
       return d + "/>";
     }},
    {"namespace_prefixes", true, "",
     [](const std::vector<std::string> &names) {
       std::string d = "<a";
       for (const std::string &n : names) d += " xmlns:" + n + "='urn:u'";
       return d + "/>";
     }},
};

void PrintTo(const CollidingTable &t, std::ostream *os) {
  *os << t.name;
}

double parseSeconds(const std::string &doc, bool namespaces) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    XML_Parser p = namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
    // A fixed salt: the protection must not depend on the draw.
    EXPECT_EQ(XML_SetHashSalt(p, 12345), 1);
    auto t0 = virel_test::ThreadCpuClock::now();
    enum XML_Status st = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1);
    double s = std::chrono::duration<double>(virel_test::ThreadCpuClock::now() - t0).count();
    EXPECT_EQ(st, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(p));
    XML_ParserFree(p);
    best = std::min(best, s);
  }
  return best;
}

// As many names of the same length that were not chosen to collide.
std::vector<std::string> ordinaryNames(size_t count) {
  std::vector<std::string> names;
  for (size_t i = 0; i < count; ++i) {
    std::string n(9, '0');
    n[0] = 'm';
    for (size_t v = i, at = 8; v; v /= 10, --at) n[at] = static_cast<char>('0' + v % 10);
    names.push_back(n);
  }
  return names;
}

class CollidingNamesTime : public ::testing::TestWithParam<CollidingTable> {};

// The same document with ordinary names is the yardstick: the tables, their
// sizes and the cache misses are the same, so colliding names that cost
// anything beyond that show as a ratio well above 1 (every name colliding
// makes the ratio grow with the count: over 1000 at this size).
TEST_P(CollidingNamesTime, CostNoMoreThanOrdinaryNames) {
  const CollidingTable &t = GetParam();
  size_t count = kSlowBuild ? 5000 : 80000;
  std::string colliding = t.document(fnvCollidingNames(count, t.hashedBefore));
  std::string ordinary = t.document(ordinaryNames(count));
  double a = parseSeconds(ordinary, t.namespaces);
  double b = parseSeconds(colliding, t.namespaces);
  if (kSlowBuild) return;
  EXPECT_LT(b / std::max(a, 0.005), 3.0) << a << " s, then " << b << " s";
}

INSTANTIATE_TEST_SUITE_P(Tables, CollidingNamesTime, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<CollidingTable> &i) {
                           return std::string(i.param.name);
                         });

// ---- XML_SetHashSalt -------------------------------------------------------------

TEST(HashSalt, GivesTheSameEventsWhateverTheSalt) {
  std::vector<virel_test::WellFormedCase> cases = virel_test::wellFormedCases();
  for (const virel_test::WellFormedCase &c : cases) {
    virel_test::RecordOptions o;
    o.namespaces = c.namespaces;
    o.positions = true;
    std::vector<virel_test::ParseResult> results;
    for (long salt : {-1L, 0L, 1L, LONG_MAX}) {
      virel_test::EventRecorder r(o);
      if (salt >= 0) {
        ASSERT_EQ(XML_SetHashSalt(r.parser(), static_cast<unsigned long>(salt)), 1);
      }
      r.feed(c.doc, true);
      results.push_back(r.finish());
    }
    for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << c.name;
  }
}

int gSaltForEntity = -1;

int entityTriesSalt(XML_Parser parser, const XML_Char *context, const XML_Char *, const XML_Char *,
                    const XML_Char *) {
  XML_Parser e = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!e) return 0;
  gSaltForEntity = XML_SetHashSalt(e, 7);
  enum XML_Status s = XML_Parse(e, "<b x='1' y='2'/>", 16, 1);
  XML_ParserFree(e);
  return s == XML_STATUS_OK;
}

TEST(HashSalt, OnlyBeforeParsingAndNotForAnEntityParser) {
  XML_Parser p = XML_ParserCreateNS(nullptr, '|');
  EXPECT_EQ(XML_SetHashSalt(p, 1), 1);
  EXPECT_EQ(XML_SetHashSalt(p, 2), 1) << "a later salt before parsing replaces the first";
  XML_SetExternalEntityRefHandler(p, entityTriesSalt);
  const char doc[] = "<!DOCTYPE a [<!ENTITY e SYSTEM 'e.xml'>]><a>&e;</a>";
  EXPECT_EQ(XML_Parse(p, doc, 20, 0), XML_STATUS_OK);
  EXPECT_EQ(XML_SetHashSalt(p, 3), 0) << "parsing has begun";
  EXPECT_EQ(XML_Parse(p, doc + 20, static_cast<int>(sizeof doc - 1 - 20), 1), XML_STATUS_OK);
  EXPECT_EQ(gSaltForEntity, 0);
  XML_ParserFree(p);
  EXPECT_EQ(XML_SetHashSalt(nullptr, 1), 0);
}

}  // namespace
