// Allocation failure: every allocation the library makes is made to fail in
// turn, while parsing documents that exercise each of its tables. Each run
// must end in an out-of-memory error (or a parser that could not be
// created), never in a crash, a leak or a wrong success; the sanitizer build
// checks the leaks.
#include <gtest/gtest.h>

#include <string>

#include "memory.h"
#include "virel.h"

namespace {

struct Document {
  const char *name;
  std::string text;
  bool namespaces;
  // Register the declaration and skipped-entity handlers, which make
  // allocations of their own (content models, strings, calls).
  bool declarations = false;
};

const Document kDocuments[] = {
    {"elements_and_attributes", "<a x='1' y='2'><b z='&amp;&#65;'>text &lt; more</b><c/></a>",
     false},
    {"many_attributes",
     "<a a1='1' a2='2' a3='3' a4='4' a5='5' a6='6' a7='7' a8='8' a9='9' a10='10' a11='11' "
     "a12='12' a13='13' a14='14' a15='15' a16='16' a17='17' a18='18'/>",
     false},
    {"internal_subset",
     "<!DOCTYPE a [<!ENTITY e 'x<b/>y'><!ENTITY % p '<!ENTITY f \"F\">'>%p;"
     "<!ATTLIST a d CDATA 'def' i ID #IMPLIED><!NOTATION n SYSTEM 's'>]>"
     "<a i=' v '>&e;&f;<!-- c --><?pi data?><![CDATA[raw]]></a>",
     false},
    {"namespaces",
     "<p:a xmlns:p='urn:p' xmlns='urn:d'><b p:x='1' y='2'><c xmlns:q='urn:q' q:z='3'/></b></p:a>",
     true},
    {"latin1", "<?xml version='1.0' encoding='ISO-8859-1'?><a x='\xE9'>\xE9t\xE9</a>", false},
    {"utf16", std::string("\xFF\xFE<\0a\0>\0x\0<\0/\0a\0>\0", 18), false},
    {"declaration_handlers",
     "<?xml version='1.0' standalone='no'?><!DOCTYPE a [<!ELEMENT a (b|(c,d*))+>"
     "<!ELEMENT b (#PCDATA|c)*><!ELEMENT c EMPTY><!NOTATION n SYSTEM 'n'>"
     "<!ATTLIST a x (p|q) 'p' y NOTATION (n) #IMPLIED z CDATA #FIXED 'zz'>"
     "<!ENTITY u SYSTEM 'u' NDATA n>%undeclared;]><a>&skipped;<b>t</b></a>",
     false, true},
    {"namespace_triplets", "<p:a xmlns:p='urn:p' p:x='1'><p:b p:y='2'/></p:a>", true, true},
};

void PrintTo(const Document &d, std::ostream *os) {
  *os << d.name;
}

// Parses doc, in one call or in small pieces, with handlers that copy what
// they get; returns the status and the error.
enum XML_Status parseOnce(const Document &d, bool pieces, enum XML_Error *error, bool *created) {
  XML_Parser p = d.namespaces ? XML_ParserCreateNS(nullptr, '|') : XML_ParserCreate(nullptr);
  *created = p != nullptr;
  if (!p) return XML_STATUS_ERROR;
  static std::string sink;
  XML_SetUserData(p, &sink);
  XML_SetElementHandler(
      p,
      [](void *u, const XML_Char *name, const XML_Char **atts) {
        auto *s = static_cast<std::string *>(u);
        *s += name;
        for (; *atts; ++atts) *s += *atts;
      },
      [](void *u, const XML_Char *name) { *static_cast<std::string *>(u) += name; });
  XML_SetCharacterDataHandler(p, [](void *u, const XML_Char *s, int len) {
    static_cast<std::string *>(u)->append(s, static_cast<size_t>(len));
  });
  if (d.declarations) {
    static XML_Parser current;
    current = p;
    XML_SetReturnNSTriplet(p, 1);
    XML_SetXmlDeclHandler(p, [](void *u, const XML_Char *version, const XML_Char *, int) {
      *static_cast<std::string *>(u) += version;
    });
    XML_SetElementDeclHandler(p, [](void *u, const XML_Char *name, XML_Content *model) {
      *static_cast<std::string *>(u) += name;
      XML_FreeContentModel(current, model);
    });
    XML_SetAttlistDeclHandler(p, [](void *u, const XML_Char *el, const XML_Char *att,
                                    const XML_Char *type, const XML_Char *, int) {
      *static_cast<std::string *>(u) += std::string(el) + att + type;
    });
    XML_SetUnparsedEntityDeclHandler(
        p, [](void *u, const XML_Char *name, const XML_Char *, const XML_Char *, const XML_Char *,
              const XML_Char *) { *static_cast<std::string *>(u) += name; });
    XML_SetSkippedEntityHandler(
        p, [](void *u, const XML_Char *name, int) { *static_cast<std::string *>(u) += name; });
  }
  enum XML_Status st = XML_STATUS_OK;
  if (pieces) {
    for (size_t i = 0; i < d.text.size() && st == XML_STATUS_OK; i += 7) {
      size_t n = d.text.size() - i < 7 ? d.text.size() - i : 7;
      st = XML_Parse(p, d.text.data() + i, static_cast<int>(n), 0);
    }
    if (st == XML_STATUS_OK) st = XML_Parse(p, nullptr, 0, 1);
  } else {
    st = XML_Parse(p, d.text.data(), static_cast<int>(d.text.size()), 1);
  }
  *error = XML_GetErrorCode(p);
  XML_ParserFree(p);
  sink.clear();
  return st;
}

class AllocationFailure : public ::testing::TestWithParam<Document> {
 protected:
  void TearDown() override { virel::failAllocationsAfter(-1); }
};

TEST_P(AllocationFailure, EveryFailedAllocationIsAnOutOfMemoryError) {
  const Document &d = GetParam();
  for (bool pieces : {false, true}) {
    enum XML_Error error;
    bool created;
    virel::failAllocationsAfter(-1);
    ASSERT_EQ(parseOnce(d, pieces, &error, &created), XML_STATUS_OK)
        << "the document must parse when memory is plentiful: " << XML_ErrorString(error);
    long needed = virel::allocationsMade();
    ASSERT_GT(needed, 2) << "the document must make the library allocate";
    // Every run with fewer allocations than the parse needs must fail with
    // an out-of-memory error; with all of them it must succeed.
    for (long n = 0; n <= needed; ++n) {
      virel::failAllocationsAfter(n);
      enum XML_Status st = parseOnce(d, pieces, &error, &created);
      virel::failAllocationsAfter(-1);
      if (n == needed) {
        EXPECT_EQ(st, XML_STATUS_OK) << "with every allocation granted";
      } else {
        ASSERT_EQ(st, XML_STATUS_ERROR) << "allocation " << n << " failed, yet the parse succeeded";
        if (created) {
          ASSERT_EQ(error, XML_ERROR_NO_MEMORY) << "allocation " << n << (pieces ? " (pieces)" : "")
                                                << ": " << XML_ErrorString(error);
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, AllocationFailure, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<Document> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
