// Parsers made with XML_ParserCreate_MM: every allocation of the parser, of
// its entity parsers and of the declarations they share goes through the
// application's suite, every block comes back to it by XML_ParserFree, and
// a suite that runs out at any allocation gives an out-of-memory error and
// keeps nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "virel.h"

namespace {

// A suite over the C library's functions that knows every live block.
// Which tracker the suite's functions use is fixed by the template
// argument, so that two parsers can have suites of their own.
struct Tracker {
  std::map<void *, size_t> live;
  long allocations = 0;  // malloc_fcn and realloc_fcn calls that succeeded
  long blocks = 0;       // malloc_fcn calls that succeeded
  long frees = 0;
  long strays = 0;   // realloc or free of a block this suite never gave out
  long failAt = -1;  // the index of the allocation that fails, or -1

  void reset() { *this = Tracker{}; }
  bool mayAllocate() {
    if (failAt >= 0 && allocations >= failAt) return false;
    return true;
  }
};

template <int N>
Tracker &tracker() {
  static Tracker t;
  return t;
}

template <int N>
void *trackedMalloc(size_t n) {
  Tracker &t = tracker<N>();
  if (!t.mayAllocate()) return nullptr;
  void *p = std::malloc(n);
  if (!p) return nullptr;
  ++t.allocations;
  ++t.blocks;
  t.live[p] = n;
  return p;
}

template <int N>
void *trackedRealloc(void *p, size_t n) {
  Tracker &t = tracker<N>();
  if (!p || !t.live.count(p)) {
    ++t.strays;
    return nullptr;
  }
  if (!t.mayAllocate()) return nullptr;
  void *q = std::realloc(p, n);
  if (!q) return nullptr;
  ++t.allocations;
  t.live.erase(p);
  t.live[q] = n;
  return q;
}

template <int N>
void trackedFree(void *p) {
  Tracker &t = tracker<N>();
  if (!p || !t.live.erase(p)) {
    ++t.strays;
    return;
  }
  ++t.frees;
  std::free(p);
}

template <int N>
const XML_Memory_Handling_Suite kTracked = {trackedMalloc<N>, trackedRealloc<N>, trackedFree<N>};

// ---- Documents ---------------------------------------------------------------

struct Document {
  const char *name;
  std::string text;
  bool namespaces;
  // External entities by system identifier; the DTD's external subset is
  // read when the document names one.
  std::map<std::string, std::string> entities;
};

void PrintTo(const Document &d, std::ostream *os) {
  *os << d.name;
}

const Document kDocuments[] = {
    {"internal_subset",
     "<!DOCTYPE a [<!ENTITY e 'x<b/>y'><!ENTITY % p '<!ENTITY f \"F\">'>%p;"
     "<!ATTLIST a d CDATA 'def' i ID #IMPLIED><!NOTATION n SYSTEM 's'>"
     "<!ELEMENT a ANY>]>"
     "<a i=' v '>&e;&f;<!-- c --><?pi data?><![CDATA[raw]]></a>",
     false,
     {}},
    {"external_entities",
     "<!DOCTYPE a SYSTEM 'subset.dtd' [<!ENTITY ext SYSTEM 'ext.xml'>]>"
     "<a>&ext;&fromSubset;</a>",
     false,
     {{"subset.dtd",
       "<!ENTITY fromSubset 'S'><!ENTITY % q SYSTEM 'q.ent'>%q;<!ATTLIST a z CDATA 'zz'>"},
      {"q.ent", "<!ENTITY fromQ 'Q'>"},
      {"ext.xml", "<?xml version='1.0' encoding='UTF-8'?><b x='&fromQ;'>text<c/></b>"}}},
    {"namespaces",
     "<p:a xmlns:p='urn:p' xmlns='urn:d'><b p:x='1' y='2'><c xmlns:q='urn:q' q:z='3'/></b>"
     "</p:a>",
     true,
     {}},
    {"namespaces_in_entity",
     "<!DOCTYPE p:a [<!ENTITY ext SYSTEM 'ns.xml'>]>"
     "<p:a xmlns:p='urn:p'>&ext;</p:a>",
     true,
     {{"ns.xml", "<p:b xmlns:r='urn:r' r:y='2'/>"}}},
    {"utf16", std::string("\xFF\xFE<\0a\0 \0x\0=\0'\0\xE9\0'\0>\0x\0<\0/\0a\0>\0", 30), false, {}},
    {"latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><a x='\xE9'>\xE9t\xE9</a>", false, {}},
};

// What the external-entity handler learned: whether an entity could not be
// read for lack of memory (its parser not created, or its parse out of
// memory), which the document then reports as a refused entity.
struct EntityState {
  const Document *doc;
  bool outOfMemory = false;
  size_t read = 0;  // entities read in full
};

int readEntity(XML_Parser parser, const XML_Char *context, const XML_Char *, const XML_Char *sys,
               const XML_Char *) {
  auto *st = static_cast<EntityState *>(XML_GetUserData(parser));
  auto it = st->doc->entities.find(sys ? sys : "");
  if (it == st->doc->entities.end()) return 0;
  XML_Parser e = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!e) {
    st->outOfMemory = true;
    return 0;
  }
  const std::string &text = it->second;
  enum XML_Status s = XML_Parse(e, text.data(), static_cast<int>(text.size()), 1);
  if (s != XML_STATUS_OK && XML_GetErrorCode(e) == XML_ERROR_NO_MEMORY) st->outOfMemory = true;
  XML_ParserFree(e);
  if (s == XML_STATUS_OK) ++st->read;
  return s == XML_STATUS_OK;
}

void onStart(void *ud, const XML_Char *, const XML_Char **) {
  (void)ud;
}

struct Outcome {
  bool created = false;
  bool ok = false;
  enum XML_Error error = XML_ERROR_NONE;
  bool entityOutOfMemory = false;
  size_t entitiesRead = 0;
};

// Parses d with a tracked parser, whole or in pieces of 5 bytes (through
// XML_GetBuffer), and frees the parser.
Outcome parseTracked(const Document &d, bool pieces) {
  Outcome out;
  XML_Parser p = XML_ParserCreate_MM(nullptr, &kTracked<0>, d.namespaces ? "|" : nullptr);
  out.created = p != nullptr;
  if (!p) return out;
  EntityState st{&d};
  XML_SetUserData(p, &st);
  XML_SetStartElementHandler(p, onStart);
  XML_SetExternalEntityRefHandler(p, readEntity);
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS);
  enum XML_Status s = XML_STATUS_OK;
  if (pieces) {
    for (size_t i = 0; i < d.text.size() && s == XML_STATUS_OK; i += 5) {
      size_t n = d.text.size() - i < 5 ? d.text.size() - i : 5;
      void *buf = XML_GetBuffer(p, static_cast<int>(n));
      if (!buf) {
        s = XML_STATUS_ERROR;
        break;
      }
      std::memcpy(buf, d.text.data() + i, n);
      s = XML_ParseBuffer(p, static_cast<int>(n), 0);
    }
    if (s == XML_STATUS_OK) s = XML_Parse(p, nullptr, 0, 1);
  } else {
    s = XML_Parse(p, d.text.data(), static_cast<int>(d.text.size()), 1);
  }
  out.ok = s == XML_STATUS_OK;
  out.error = XML_GetErrorCode(p);
  out.entityOutOfMemory = st.outOfMemory;
  out.entitiesRead = st.read;
  XML_ParserFree(p);
  return out;
}

class MemorySuite : public ::testing::TestWithParam<Document> {
 protected:
  void SetUp() override { tracker<0>().reset(); }
};

TEST_P(MemorySuite, SeesEveryAllocationAndGetsEveryBlockBack) {
  const Document &d = GetParam();
  for (bool pieces : {false, true}) {
    tracker<0>().reset();
    Outcome o = parseTracked(d, pieces);
    const Tracker &t = tracker<0>();
    ASSERT_TRUE(o.created);
    EXPECT_TRUE(o.ok) << XML_ErrorString(o.error) << (pieces ? " (pieces)" : "");
    EXPECT_EQ(o.entitiesRead, d.entities.size());
    EXPECT_GT(t.allocations, 2);
    EXPECT_EQ(t.strays, 0) << "a block the suite never gave out came back to it";
    EXPECT_TRUE(t.live.empty()) << t.live.size() << " blocks kept after XML_ParserFree";
    EXPECT_EQ(t.frees, t.blocks) << "every block malloc_fcn gave out is freed once";
  }
}

// Each allocation in turn fails: the parse ends with an out-of-memory error
// (or the parser is not created, or an entity it needed could not be read
// for lack of memory), and nothing is kept.
TEST_P(MemorySuite, RunningOutAtAnyAllocationIsAnOutOfMemoryError) {
  const Document &d = GetParam();
  for (bool pieces : {false, true}) {
    tracker<0>().reset();
    ASSERT_TRUE(parseTracked(d, pieces).ok);
    long needed = tracker<0>().allocations;
    for (long n = 0; n < needed; ++n) {
      tracker<0>().reset();
      tracker<0>().failAt = n;
      Outcome o = parseTracked(d, pieces);
      const Tracker &t = tracker<0>();
      ASSERT_EQ(t.strays, 0) << "allocation " << n;
      ASSERT_TRUE(t.live.empty()) << "allocation " << n << ": " << t.live.size() << " blocks kept";
      if (!o.created) continue;
      ASSERT_FALSE(o.ok) << "allocation " << n << " failed, yet the parse succeeded";
      if (o.error != XML_ERROR_NO_MEMORY) {
        ASSERT_EQ(o.error, XML_ERROR_EXTERNAL_ENTITY_HANDLING)
            << "allocation " << n << (pieces ? " (pieces)" : "") << ": "
            << XML_ErrorString(o.error);
        ASSERT_TRUE(o.entityOutOfMemory) << "allocation " << n;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, MemorySuite, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<Document> &i) {
                           return std::string(i.param.name);
                         });

// ---- Creation arguments and the XML_Mem calls -----------------------------------

std::string gNames;

void recordName(void *, const XML_Char *name, const XML_Char **atts) {
  gNames += name;
  for (; *atts; atts += 2) gNames += std::string(" ") + atts[0];
  gNames += ";";
}

std::string namesOf(XML_Parser p, std::string_view doc) {
  gNames.clear();
  XML_SetStartElementHandler(p, recordName);
  enum XML_Status s = XML_Parse(p, doc.data(), static_cast<int>(doc.size()), 1);
  XML_ParserFree(p);
  return s == XML_STATUS_OK ? gNames : "error";
}

TEST(MemorySuiteCreation, TheSeparatorChoosesNamespaceProcessing) {
  const char *doc = "<p:a xmlns:p='urn:p' p:x='1'/>";
  EXPECT_EQ(namesOf(XML_ParserCreate_MM(nullptr, nullptr, nullptr), doc), "p:a xmlns:p p:x;");
  EXPECT_EQ(namesOf(XML_ParserCreate_MM(nullptr, nullptr, "|"), doc), "urn:p|a urn:p|x;");
  // Only the first character counts.
  EXPECT_EQ(namesOf(XML_ParserCreate_MM(nullptr, nullptr, "^|"), doc), "urn:p^a urn:p^x;");
  EXPECT_EQ(namesOf(XML_ParserCreate_MM(nullptr, nullptr, ""), doc), "urn:pa urn:px;");
}

TEST(MemorySuiteCreation, TheEncodingArgumentIsTaken) {
  XML_Parser p = XML_ParserCreate_MM("ISO-8859-1", &kTracked<0>, nullptr);
  ASSERT_NE(p, nullptr);
  // \xE9 is a whole character in ISO-8859-1 and invalid UTF-8.
  EXPECT_EQ(namesOf(p, "<a\xE9/>"), "a\xC3\xA9;");
}

TEST(MemorySuiteCreation, ASuiteWithoutAllThreeFunctionsIsRefused) {
  XML_Memory_Handling_Suite partial[] = {
      {nullptr, trackedRealloc<0>, trackedFree<0>},
      {trackedMalloc<0>, nullptr, trackedFree<0>},
      {trackedMalloc<0>, trackedRealloc<0>, nullptr},
  };
  for (const XML_Memory_Handling_Suite &s : partial)
    EXPECT_EQ(XML_ParserCreate_MM(nullptr, &s, nullptr), nullptr);
}

TEST(MemorySuiteCalls, GoToTheParsersSuite) {
  tracker<0>().reset();
  XML_Parser p = XML_ParserCreate_MM(nullptr, &kTracked<0>, nullptr);
  ASSERT_NE(p, nullptr);
  long before = tracker<0>().allocations;
  void *a = XML_MemMalloc(p, 10);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(tracker<0>().allocations, before + 1);
  EXPECT_TRUE(tracker<0>().live.count(a));
  void *b = XML_MemRealloc(p, a, 1000);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(tracker<0>().live.count(b));
  EXPECT_EQ(tracker<0>().live[b], 1000u);
  XML_MemFree(p, b);
  EXPECT_FALSE(tracker<0>().live.count(b));
  void *c = XML_MemRealloc(p, nullptr, 8);  // a new block
  EXPECT_TRUE(tracker<0>().live.count(c));
  XML_MemFree(p, c);
  XML_MemFree(p, nullptr);
  XML_ParserFree(p);
  EXPECT_TRUE(tracker<0>().live.empty());
  EXPECT_EQ(tracker<0>().strays, 0);
  EXPECT_EQ(XML_MemMalloc(nullptr, 10), nullptr);
  EXPECT_EQ(XML_MemRealloc(nullptr, nullptr, 10), nullptr);
}

// ---- Parsers inside handlers of other parsers -----------------------------------

// A handler of the outer parser (suite 1) runs a whole parse on an inner
// parser (suite 2) and frees it; each suite must see only its own parser's
// blocks, and the outer parse must go on with its own suite after.
XML_Parser gOuter;

void parseInner(void *, const XML_Char *, const XML_Char **) {
  XML_Parser inner = XML_ParserCreate_MM(nullptr, &kTracked<2>, "|");
  ASSERT_NE(inner, nullptr);
  std::string doc = "<x:i xmlns:x='urn:x'>";
  for (int i = 0; i < 300; ++i) doc += "<x:j a" + std::to_string(i) + "='v'/>";
  doc += "</x:i>";
  EXPECT_EQ(XML_Parse(inner, doc.data(), static_cast<int>(doc.size()), 1), XML_STATUS_OK);
  XML_ParserFree(inner);
  // Back in the outer parser: an allocation of its own still goes to suite 1.
  void *m = XML_MemMalloc(gOuter, 4);
  EXPECT_TRUE(tracker<1>().live.count(m));
  XML_MemFree(gOuter, m);
}

TEST(MemorySuiteNesting, AHandlerUsingAnotherParserKeepsTheSuitesApart) {
  tracker<1>().reset();
  tracker<2>().reset();
  gOuter = XML_ParserCreate_MM(nullptr, &kTracked<1>, nullptr);
  ASSERT_NE(gOuter, nullptr);
  XML_SetStartElementHandler(gOuter, parseInner);
  // The outer document grows the outer parser's tables after each inner
  // parse, and in pieces so that its buffer is used across calls.
  std::string doc = "<!DOCTYPE r [<!ENTITY e 'entity text'>]><r>";
  for (int i = 0; i < 5; ++i) doc += "<s n" + std::to_string(i) + "='&e;'>&e;";
  for (int i = 0; i < 5; ++i) doc += "</s>";
  doc += "</r>";
  enum XML_Status s = XML_STATUS_OK;
  for (size_t i = 0; i < doc.size() && s == XML_STATUS_OK; i += 7)
    s = XML_Parse(gOuter, doc.data() + i, static_cast<int>(std::min<size_t>(7, doc.size() - i)), 0);
  if (s == XML_STATUS_OK) s = XML_Parse(gOuter, nullptr, 0, 1);
  EXPECT_EQ(s, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(gOuter));
  XML_ParserFree(gOuter);
  for (int n : {1, 2}) {
    const Tracker &t = n == 1 ? tracker<1>() : tracker<2>();
    EXPECT_GT(t.allocations, 2) << "suite " << n;
    EXPECT_EQ(t.strays, 0) << "suite " << n;
    EXPECT_TRUE(t.live.empty()) << "suite " << n;
  }
}

}  // namespace
