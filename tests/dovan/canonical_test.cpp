// The canonical forms' start tags against the rules written out plainly:
// tags alone and in runs that repeat, reorder or nearly repeat the last
// tag's names, with the block full to each of its last bytes, with names at
// the end of a page, with more attributes than one pass takes, and with
// names in namespaces.
#include "canonical.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "memory_output.h"
#include "page_end.h"

namespace {

constexpr char kSep = NAMESPACE_SEPARATOR;
const std::string kXml = "http://www.w3.org/XML/1998/namespace";

struct Att {
  std::string name;
  std::string value;
};

struct Tag {
  std::string name;
  std::vector<Att> atts;
};

// prefix followed by the number n.
std::string numbered(const char *prefix, size_t n) {
  std::string s = prefix;
  s += std::to_string(n);
  return s;
}

bool inNamespace(const std::string &name) {
  return name.find(kSep) != std::string::npos;
}

// The start tag of the canonical form: attributes sorted by strcmp.
std::string expectedStartTag(const Tag &tag) {
  std::vector<Att> atts = tag.atts;
  std::sort(atts.begin(), atts.end(),
            [](const Att &a, const Att &b) { return strcmp(a.name.c_str(), b.name.c_str()) < 0; });
  std::string s = "<" + tag.name;
  for (const Att &a : atts) s += " " + a.name + "=\"" + escapedReference(a.value) + "\"";
  return s + ">";
}

// With namespaces: names in no namespace first, each in a namespace with a
// prefix n1, n2, ... declared beside it, or xml for the XML namespace.
std::string expectedStartTagNS(const Tag &tag) {
  std::string s = "<";
  unsigned number = 1;
  size_t sep = tag.name.find(kSep);
  if (sep == std::string::npos) {
    s += tag.name;
  } else if (tag.name.substr(0, sep) == kXml) {
    s += "xml:" + tag.name.substr(sep + 1);
  } else {
    s += "n1:" + tag.name.substr(sep + 1) + " xmlns:n1=\"" +
         escapedReference(tag.name.substr(0, sep)) + "\"";
    number = 2;
  }
  std::vector<Att> atts = tag.atts;
  std::sort(atts.begin(), atts.end(), [](const Att &a, const Att &b) {
    if (inNamespace(a.name) != inNamespace(b.name)) return inNamespace(b.name);
    return strcmp(a.name.c_str(), b.name.c_str()) < 0;
  });
  for (const Att &a : atts) {
    size_t at = a.name.find(kSep);
    std::string value = "=\"" + escapedReference(a.value) + "\"";
    if (at == std::string::npos) {
      s += " " + a.name + value;
    } else if (a.name.substr(0, at) == kXml) {
      s += " xml:" + a.name.substr(at + 1) + value;
    } else {
      std::string prefix = numbered("n", number++);
      s += " " + prefix + ":" + a.name.substr(at + 1) + value + " xmlns:" + prefix + "=\"" +
           escapedReference(a.name.substr(0, at)) + "\"";
    }
  }
  return s + ">";
}

// A tag's strings as a handler receives them, the names at the end of pages
// of their own when gap is set, else in ordinary memory.
class HandlerStrings {
 public:
  HandlerStrings(const Tag &tag, int gap) {
    for (const Att &a : tag.atts) {
      if (gap >= 0) {
        pages_.push_back(std::make_unique<PageEnd>());
        atts_.push_back(pages_.back()->place(a.name.c_str(), a.name.size() + 1, (size_t)gap));
      } else {
        atts_.push_back(a.name.c_str());
      }
      atts_.push_back(a.value.c_str());
    }
    atts_.push_back(nullptr);
  }
  const char *const *atts() const { return atts_.data(); }

 private:
  std::vector<std::unique_ptr<PageEnd>> pages_;
  std::vector<const char *> atts_;
};

// Writes the tags one after another, the first with the block full but for
// `room` bytes, and checks the whole against the expected tags.
void checkRun(const std::vector<Tag> &tags, bool namespaces, size_t room, int gap = -1) {
  OutputNearEnd out(room);
  std::string expected;
  for (const Tag &tag : tags) {
    HandlerStrings strings(tag, gap);
    if (namespaces) {
      ASSERT_TRUE(canonicalStartTagNS(out.get(), tag.name.c_str(), strings.atts()));
      expected += expectedStartTagNS(tag);
    } else {
      ASSERT_TRUE(canonicalStartTag(out.get(), tag.name.c_str(), strings.atts()));
      expected += expectedStartTag(tag);
    }
  }
  ASSERT_EQ(out.written(), expected) << "room " << room << " gap " << gap;
}

Tag tagWith(const std::string &element, const std::vector<std::string> &names) {
  Tag t{element, {}};
  for (size_t i = 0; i < names.size(); i++) t.atts.push_back({names[i], std::to_string(i)});
  return t;
}

// Runs of tags that the order of the last tag gets right or wrong.
const std::vector<std::vector<Tag>> kRuns = {
    // The same names out of order, again and again, then in order.
    {tagWith("r", {"id", "n", "x", "y", "k", "s"}), tagWith("r", {"id", "n", "x", "y", "k", "s"}),
     tagWith("g", {"id", "n", "x", "y", "k", "s"}), tagWith("r", {"id", "k", "n", "s", "x", "y"})},
    // The same names in another order: the words do not match.
    {tagWith("r", {"b", "a", "c"}), tagWith("r", {"c", "b", "a"}), tagWith("r", {"a", "c", "b"}),
     tagWith("r", {"b", "a", "c"})},
    // One name more, one fewer, one other.
    {tagWith("r", {"b", "a"}), tagWith("r", {"b", "a", "c"}), tagWith("r", {"b"}),
     tagWith("r", {"b", "a"}), tagWith("r", {"b", "z"}), tagWith("r", {}),
     tagWith("r", {"b", "a"})},
    // Names alike in their first 7 bytes: the same words, other names.
    {tagWith("r", {"zzzzzzzB", "a"}), tagWith("r", {"zzzzzzzA", "a"}),
     tagWith("r", {"zzzzzzzB", "zzzzzzzA"}), tagWith("r", {"zzzzzzzA", "zzzzzzzB"}),
     tagWith("r", {"zzzzzzzB", "zzzzzzzA"}), tagWith("r", {"abcdefgh2", "abcdefgh1", "b"}),
     tagWith("r", {"abcdefgh1", "abcdefgh2", "b"}), tagWith("r", {"abcdefgh2", "abcdefgh1", "b"})},
    // Names that begin or extend the last tag's, and names of 15 and 16
    // bytes, the longest that the last names keep and one past it.
    {tagWith("r", {"ab", "c"}), tagWith("r", {"a", "c"}), tagWith("r", {"abc", "c"}),
     tagWith("r", {"ab", "c"}), tagWith("r", {"ab", "cd"}), tagWith("r", {"ab", "c", "d"}),
     tagWith("r", {"ab"}), tagWith("r", {"fifteen-bytes-x", "a"}),
     tagWith("r", {"fifteen-bytes-x", "a"}), tagWith("r", {"fifteen-bytes-y", "a"}),
     tagWith("r", {"sixteen-bytes-xy", "a"}), tagWith("r", {"sixteen-bytes-xy", "a"})},
    // The first of the last tag's names, in their order or out of it, then
    // one other at the end, then one more.
    {tagWith("r", {"c", "b", "a", "d"}), tagWith("r", {"c", "b", "a"}), tagWith("r", {"c", "b"}),
     tagWith("r", {"c", "b", "a", "d"}), tagWith("r", {"c", "b", "a", "e"}),
     tagWith("r", {"c", "b", "a", "e", "d"}), tagWith("r", {"c", "b", "a", "e"}),
     tagWith("r", {"c", "b", "a", "e", "d", "f"}), tagWith("r", {"c", "a"})},
    // Tags of three kinds taking turns, two of whose first names share the
    // first two bytes and one whose first name is one byte.
    {tagWith("item", {"id", "kind"}), tagWith("tag", {"k", "v"}), tagWith("qty", {"id2", "u"}),
     tagWith("item", {"id", "kind"}), tagWith("tag", {"k", "v"}), tagWith("qty", {"id2", "u"}),
     tagWith("tag", {"k", "v"}), tagWith("tag", {"k"}), tagWith("item", {"id", "kind"})},
    // Long names and values, escaped values, empty values.
    {Tag{"e",
         {{"sixteen-bytes-xx", "v"},
          {"a", std::string(300, 'x')},
          {"seventeen-bytes-x", "<&>\"\t\n\r"},
          {"b", ""}}},
     Tag{"e", {{"b", ""}, {"a", "fifteen bytes &"}, {"c", "sixteen bytes &&"}}},
     Tag{"e", {{"b", "\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\""}, {"a", "1"}}}},
};

// Names of every length up to a step, and pieces of every length around
// what one move of the pass takes, out of order, each tag the first of its
// run, so that it meets every place near the end of the block; a tag of
// other names before each moves it out of the last order.
std::vector<std::vector<Tag>> runsOfLengths() {
  std::vector<std::vector<Tag>> runs;
  for (size_t len = 1; len <= 17; len++)
    runs.push_back({Tag{"e", {{std::string(len, 'z'), "1"}, {"a", "2"}}}});
  for (size_t len = 20; len <= 45; len++)
    runs.push_back({tagWith("e", {"y", "x"}),
                    Tag{"e", {{"b", std::string(len, 'v')}, {"a", "1"}, {"c", "2"}}}});
  return runs;
}

TEST(CanonicalStartTag, RunsOfTagsAtEveryRoom) {
  std::vector<std::vector<Tag>> runs = kRuns;
  for (const auto &run : runsOfLengths()) runs.push_back(run);
  for (const auto &run : runs) {
    for (size_t room = 0; room <= 400; room++) {
      checkRun(run, false, room);
      if (testing::Test::HasFatalFailure()) return;
    }
    checkRun(run, false, OUTPUT_BLOCK_SIZE);
    checkRun(run, false, 100, 0);
    checkRun(run, false, 100, 3);
  }
}

// Counts of attributes up to past what the pass takes, shuffled, each run
// repeating its tag so that the last order is tried.
TEST(CanonicalStartTag, CountsUpToForty) {
  std::mt19937 random(40);
  for (size_t n = 0; n <= 40; n++) {
    std::vector<std::string> names;
    for (size_t i = 0; i < n; i++) names.push_back(numbered("a", i * 37 % 101));
    for (int round = 0; round < 10; round++) {
      std::shuffle(names.begin(), names.end(), random);
      Tag tag = tagWith("t", names);
      checkRun({tag, tag, tag}, false, OUTPUT_BLOCK_SIZE);
      checkRun({tag, tag}, false, (size_t)(random() % 600));
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(CanonicalStartTagNS, NamesInNamespacesAtEveryRoom) {
  const std::string u = "urn:example:a";
  const std::string x = kXml + kSep;
  const std::vector<std::vector<Tag>> runs = {
      {tagWith("r", {"b", "a"}), tagWith(u + kSep + "e", {"b", u + kSep + "z", "a"}),
       tagWith(u + kSep + "e", {"b", u + kSep + "z", "a"}), tagWith("r", {"b", "a"})},
      {tagWith(x + "lang", {u + kSep + "b", x + "space", u + kSep + "a", "c",
                            "urn:b" + std::string(1, kSep) + "a"}),
       tagWith("e", {"long-name-in-no-namespace", "a", u + kSep + "a"}),
       tagWith("e", {"a", "long-name-in-no-namespace"}),
       tagWith("e", {"long-name-in-no-namespace", "a"})},
      // Lone names in a namespace, in the XML namespace, long, short.
      {tagWith("e", {u + kSep + "a"}), tagWith("e", {x + "lang"}),
       tagWith("e", {"long-name-in-no-namespace"}), tagWith("e", {"a"}),
       tagWith("e", {u + kSep + "a"})},
      // The last tag's names, then one of them as the namespace of a name.
      {tagWith("e", {"b", "a"}), tagWith("e", {"b", "a"}),
       tagWith("e", {"b", "a" + std::string(1, kSep) + "x"}), tagWith("e", {"b", "a"})},
      {Tag{u + kSep + "e", {{u + "\"&" + kSep + "q", "\"v\""}, {"b", "<"}}},
       tagWith("e", {u + kSep + "a", u + kSep + "b", u + kSep + "c", u + kSep + "d"})},
      // Tags that repeat the last one's names with names in a namespace
      // among them: the same, other ones in a namespace in their places, a
      // name in none where one in a namespace was and the other way round,
      // fewer of them, and one in a namespace first.
      {tagWith("e", {"d", u + kSep + "z", "b", "urn:b" + std::string(1, kSep) + "y", "a"}),
       tagWith("e", {"d", u + kSep + "z", "b", "urn:b" + std::string(1, kSep) + "y", "a"}),
       tagWith("e", {"d", "urn:b" + std::string(1, kSep) + "a", "b", u + kSep + "a", "a"}),
       tagWith("e", {"d", "z", "b", u + kSep + "y", "a"}),
       tagWith("e", {"d", u + kSep + "z", "b", "y", "a"}),
       tagWith("e", {"d", u + kSep + "z", "b", u + kSep + "y", "a"}),
       tagWith("e", {"d", u + kSep + "z", "b"}), tagWith("e", {"d", u + kSep + "z"}),
       tagWith("e", {"d", u + kSep + "z", "b", u + kSep + "y", "a", "c"}),
       tagWith("e", {u + kSep + "d", "z", "b"}), tagWith("e", {u + kSep + "d", "z", "b"}),
       tagWith("e", {"d", u + kSep + "z", "b", x + "lang", "a"}),
       tagWith("e", {"d", x + "lang", "b", u + kSep + "z", "a"})},
      // Namespace names around the lengths of one and two loads, plain and
      // with a byte to escape at their ends.
      {tagWith("e", {std::string(15, 'u') + kSep + "a", std::string(16, 'u') + kSep + "a",
                     std::string(17, 'u') + kSep + "a", std::string(31, 'u') + kSep + "a",
                     std::string(32, 'u') + kSep + "a", std::string(33, 'u') + kSep + "a"}),
       tagWith("e",
               {std::string(15, 'u') + "&" + kSep + "a", std::string(31, 'u') + "<" + kSep + "a",
                std::string(30, 'u') + "\"" + kSep + "a"})},
      // Values in a namespace that fill the block, or need escaping.
      {Tag{"e", {{u + kSep + "a", std::string(300, 'v')}, {"b", "1"}}},
       Tag{"e", {{u + kSep + "a", "<&>\"\t\n\r" + std::string(40, 'w')}, {"b", "1"}}},
       Tag{"e", {{u + kSep + "a", std::string(100, 'x') + "&"}, {"b", "1"}}}},
      // Prefix numbers of two digits, from a tag again and again.
      {tagWith(u + kSep + "e",
               {"a", u + kSep + "a1", u + kSep + "a2", u + kSep + "a3", u + kSep + "a4",
                u + kSep + "a5", u + kSep + "a6", u + kSep + "a7", u + kSep + "a8", u + kSep + "a9",
                u + kSep + "b0", u + kSep + "b1", u + kSep + "b2"}),
       tagWith("e", {"a", u + kSep + "a1", u + kSep + "a2", u + kSep + "a3", u + kSep + "a4",
                     u + kSep + "a5", u + kSep + "a6", u + kSep + "a7", u + kSep + "a8",
                     u + kSep + "a9", u + kSep + "b0", u + kSep + "b1", u + kSep + "b2"})},
  };
  for (const auto &run : runs) {
    for (size_t room = 0; room <= 400; room++) {
      checkRun(run, true, room);
      if (testing::Test::HasFatalFailure()) return;
    }
    checkRun(run, true, 100, 0);
  }
  for (const auto &run : kRuns) checkRun(run, true, OUTPUT_BLOCK_SIZE);
}

// End tags of names around what one load takes, in a namespace or not,
// with the block full to each of the last bytes and with the name at the
// end of a page.
TEST(CanonicalEndTag, PlainAndWithNamespaces) {
  const std::string u = "urn:example:a";
  struct Case {
    std::string name, plain, withNamespaces;
  };
  std::vector<Case> cases;
  for (size_t len : {1, 7, 14, 15, 16, 17}) {
    std::string name(len, 'x');
    cases.push_back({name, "</" + name + ">", "</" + name + ">"});
  }
  for (const std::string &ns : {std::string("a"), u, kXml}) {
    for (size_t len : {1, 12, 20}) {
      std::string local(len, 'e');
      std::string name = ns + kSep + local;
      std::string prefix = ns == kXml ? "xml:" : "n1:";
      cases.push_back({name, "</" + name + ">", "</" + prefix + local + ">"});
    }
  }
  PageEnd page;
  for (const Case &c : cases) {
    for (int gap : {-1, 0, 1}) {
      const char *name =
          gap < 0 ? c.name.c_str() : page.place(c.name.c_str(), c.name.size() + 1, (size_t)gap);
      for (size_t room = 0; room <= 40; room++) {
        OutputNearEnd out(room);
        canonicalEndTag(out.get(), name);
        canonicalEndTagNS(out.get(), name);
        ASSERT_EQ(out.written(), c.plain + c.withNamespaces) << "room " << room << " gap " << gap;
      }
    }
  }
}

}  // namespace
