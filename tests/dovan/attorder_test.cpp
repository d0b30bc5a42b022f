// The canonical order of attributes against a sort by strcmp: every order of
// small sets, shuffles of sets up to 20, names that share a long start or
// differ only in their last byte, bytes above 0x7F, names in namespaces, and
// names at the very end of a page.
#include "attorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "page_end.h"

namespace {

constexpr char kSep = '\x01';

// The order of the canonical forms, written out plainly: names in no
// namespace first, then by strcmp.
bool referenceBefore(const std::string &a, const std::string &b) {
  bool nsA = a.find(kSep) != std::string::npos;
  bool nsB = b.find(kSep) != std::string::npos;
  if (nsA != nsB) return nsB;
  return strcmp(a.c_str(), b.c_str()) < 0;
}

// The value the tests give the attribute at index i.
std::string valueOf(size_t i) {
  std::string v = "v";
  v += std::to_string(i);
  return v;
}

// Names at the end of pages of their own, each `gap` bytes before the end,
// as the handler receives them: name, value, ..., NULL.
class Attributes {
 public:
  Attributes(const std::vector<std::string> &names, size_t gap) : values_(names.size()) {
    for (size_t i = 0; i < names.size(); i++) {
      pages_.push_back(std::make_unique<PageEnd>());
      values_[i] = valueOf(i);
      atts_.push_back(pages_.back()->place(names[i].c_str(), names[i].size() + 1, gap));
      atts_.push_back(values_[i].c_str());
    }
    atts_.push_back(nullptr);
  }
  const char *const *get() const { return atts_.data(); }

 private:
  std::vector<std::unique_ptr<PageEnd>> pages_;
  std::vector<std::string> values_;
  std::vector<const char *> atts_;
};

// Sorts names as the writers do and returns them in the order found, each
// entry checked against its name and value.
std::vector<std::string> sorted(AttList *list, const std::vector<std::string> &names, char sep,
                                size_t gap = 100) {
  Attributes atts(names, gap);
  EXPECT_TRUE(attListCollect(list, atts.get(), sep));
  attListSort(list);
  std::vector<std::string> out;
  EXPECT_EQ(list->count, names.size());
  for (size_t k = 0; k < list->count; k++) {
    const AttEntry *e = attListAt(list, k);
    std::string name = e->name;
    EXPECT_EQ(e->nameLen, name.size()) << name;
    size_t sepAt = sep ? name.find(sep) : std::string::npos;
    EXPECT_EQ(e->sepAt, sepAt == std::string::npos ? name.size() : sepAt) << name;
    size_t index = (size_t)(std::find(names.begin(), names.end(), name) - names.begin());
    EXPECT_EQ(std::string(e->value), valueOf(index)) << name;
    out.push_back(name);
  }
  return out;
}

std::vector<std::string> referenceSorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end(), referenceBefore);
  return names;
}

std::string describe(const std::vector<std::string> &names) {
  std::string s;
  for (const std::string &n : names) {
    for (char c : n) {
      if ((unsigned char)c < 0x20 || (unsigned char)c >= 0x7f)
        s += "\\x" + std::to_string((unsigned char)c);
      else
        s += c;
    }
    s += ' ';
  }
  return s;
}

// Sets of names that a sort on a part of them would get wrong.
const std::vector<std::vector<std::string>> kNameSets = {
    // Short names, as most tags have them.
    {"id",  "n",     "x",      "y",     "k",     "s",    "a", "href", "title", "lang",
     "dir", "width", "height", "class", "style", "name", "b", "z",    "kind",  "price"},
    // A long common start: the first 7, 8 or 16 bytes equal.
    {"abcdefg",
     "abcdefga",
     "abcdefgb",
     "abcdefgh",
     "abcdefghi",
     "abcdefgh1",
     "abcdefgh2",
     "abcdefghijklmnop",
     "abcdefghijklmnopq",
     "abcdefghijklmnopr",
     "abcdefghijklmnopqr",
     "abcdefghijklmnop0",
     "abcdefghijklmno",
     "abcdef",
     "abcdefz",
     "abcdefgz",
     "abc",
     "ab",
     "abcdefghijklmnopqrstuvwxyz",
     "abcdefghijklmnopqrstuvwxyy"},
    // Names that differ only in their last byte, at every length around the
    // words and the 16-byte step.
    {"A",
     "B",
     "xxxxxxA",
     "xxxxxxB",
     "xxxxxxxA",
     "xxxxxxxB",
     "xxxxxxxxA",
     "xxxxxxxxB",
     "xxxxxxxxxxxxxxxA",
     "xxxxxxxxxxxxxxxB",
     "xxxxxxxxxxxxxxxxA",
     "xxxxxxxxxxxxxxxxB",
     "xxxxxxxxxxxxxxxxxA",
     "xxxxxxxxxxxxxxxxxB",
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxA",
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxB",
     "xA",
     "xB",
     "xxA",
     "xxB"},
    // Bytes above 0x7F sort after every ASCII byte.
    {"\xc3\xa9t\xc3\xa9",
     "\xc3\xa9",
     "z",
     "\xe4\xb8\xad",
     "\xe4\xb8\xad\xe6\x96\x87",
     "a\xc3\xa9",
     "a",
     "az",
     "\xf0\x9f\x98\x80",
     "\xc3\xa8",
     "\xc3\xa9t",
     "Z",
     "_",
     "a-b",
     "a.b",
     "a:b",
     "a0",
     "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
     "zz",
     "y"},
};

TEST(AttOrder, EveryOrderOfSmallSets) {
  AttList list = {};
  for (const auto &set : kNameSets) {
    for (size_t n = 0; n <= 6; n++) {
      for (size_t first = 0; first + n <= set.size(); first += 3) {
        std::vector<std::string> names(set.begin() + first, set.begin() + first + n);
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = referenceSorted(names);
        do {
          ASSERT_EQ(sorted(&list, names, '\0'), expected) << describe(names);
        } while (std::next_permutation(names.begin(), names.end()));
      }
    }
  }
  attListFree(&list);
}

TEST(AttOrder, ShufflesOfSetsUpToTwenty) {
  AttList list = {};
  std::mt19937 random(20);
  for (const auto &set : kNameSets) {
    for (size_t n = 7; n <= set.size(); n++) {
      std::vector<std::string> names(set.begin(), set.begin() + n);
      std::vector<std::string> expected = referenceSorted(names);
      for (int round = 0; round < 40; round++) {
        std::shuffle(names.begin(), names.end(), random);
        ASSERT_EQ(sorted(&list, names, '\0'), expected) << describe(names);
      }
      // Already in order, and in reverse.
      ASSERT_EQ(sorted(&list, expected, '\0'), expected);
      std::vector<std::string> reversed(expected.rbegin(), expected.rend());
      ASSERT_EQ(sorted(&list, reversed, '\0'), expected);
    }
  }
  attListFree(&list);
}

// More attributes than the words can index, and more than one page of them.
TEST(AttOrder, ManyAttributes) {
  AttList list = {};
  std::mt19937 random(300);
  for (size_t n : {17, 255, 256, 257, 1000}) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; i++) names.push_back(valueOf(i * 7919 % 10007));
    std::shuffle(names.begin(), names.end(), random);
    Attributes atts(names, 100);
    ASSERT_TRUE(attListCollect(&list, atts.get(), '\0'));
    attListSort(&list);
    std::vector<std::string> got;
    for (size_t k = 0; k < list.count; k++) got.push_back(attListAt(&list, k)->name);
    ASSERT_EQ(got, referenceSorted(names)) << n;
  }
  attListFree(&list);
}

TEST(AttOrder, NamesInNamespacesComeLast) {
  const std::vector<std::string> set = {
      "b",
      "a",
      "urn:a\x01x",
      "urn:a\x01y",
      "urn:b\x01"
      "a",
      "urn:a\x01xx",
      "http://www.w3.org/XML/1998/namespace\x01lang",
      "http://www.w3.org/XML/1998/namespace\x01space",
      "zzzzzzzzzzzzzzzzzzzz",
      "\xc3\xa9",
      "http://example.org/a-very-long-namespace-name/that-goes-on\x01local",
      "http://example.org/a-very-long-namespace-name/that-goes-on\x01locale",
  };
  AttList list = {};
  for (size_t n = 0; n <= 5; n++) {
    for (size_t first = 0; first + n <= set.size(); first++) {
      std::vector<std::string> names(set.begin() + first, set.begin() + first + n);
      std::sort(names.begin(), names.end());
      std::vector<std::string> expected = referenceSorted(names);
      do {
        ASSERT_EQ(sorted(&list, names, kSep), expected) << describe(names);
      } while (std::next_permutation(names.begin(), names.end()));
    }
  }
  std::vector<std::string> all = set;
  std::mt19937 random(12);
  for (int round = 0; round < 50; round++) {
    std::shuffle(all.begin(), all.end(), random);
    ASSERT_EQ(sorted(&list, all, kSep), referenceSorted(all)) << describe(all);
  }
  attListFree(&list);
}

// Names that end at the end of a page: measuring them reads nothing after it.
TEST(AttOrder, NamesAtTheEndOfAPage) {
  AttList list = {};
  for (size_t gap : {0, 1, 7, 15, 16}) {
    for (const auto &set : kNameSets) {
      std::vector<std::string> names(set.begin(), set.begin() + 8);
      std::reverse(names.begin(), names.end());
      ASSERT_EQ(sorted(&list, names, '\0', gap), referenceSorted(names)) << gap;
    }
    std::vector<std::string> ns = {"b", "urn:x\x01z", "urn:x\x01y", "a"};
    ASSERT_EQ(sorted(&list, ns, kSep, gap), referenceSorted(ns)) << gap;
  }
  attListFree(&list);
}

TEST(MeasureName, LengthAndSeparatorAtEveryPlace) {
  PageEnd page;
  for (size_t length = 0; length <= 40; length++) {
    for (size_t sepAt = 0; sepAt <= length; sepAt++) {
      std::string name(length, 'n');
      if (sepAt < length) name[sepAt] = kSep;
      // A second separator after the first changes nothing.
      if (sepAt + 3 < length) name[sepAt + 3] = kSep;
      for (size_t gap : {0, 1, 16, 100}) {
        const char *s = page.place(name.c_str(), length + 1, gap);
        size_t found = 0;
        ASSERT_EQ(measureName(s, kSep, &found), length) << sepAt << " " << gap;
        ASSERT_EQ(found, sepAt) << length << " " << gap;
        ASSERT_EQ(measureName(s, '\0', &found), length);
        ASSERT_EQ(found, length);
      }
    }
  }
}

}  // namespace
