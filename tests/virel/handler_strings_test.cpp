// Strings handed to handlers stay valid for the whole call, whatever the
// handler does with the parser first. Each handler here sets a new base
// (XML_SetBase frees the parser's old one) before it reads its arguments;
// under the sanitizer build a string that was the parser's own base would be
// read after it was freed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "event_recorder.h"
#include "virel.h"

namespace virel_test {
namespace {

struct Seen {
  XML_Parser parser;
  std::vector<std::string> events;
  int bases = 0;  // bases set so far
};

std::string orDash(const char *s) {
  return s ? std::string(s) : std::string("-");
}

// Every handler first gives the parser a new base: b1, b2...
void changeBase(Seen &s, XML_Parser p) {
  std::string base(1, 'b');
  base += std::to_string(++s.bases);
  EXPECT_EQ(XML_SetBase(p, base.c_str()), XML_STATUS_OK);
}
void changeBase(void *ud) {
  Seen &s = *static_cast<Seen *>(ud);
  changeBase(s, s.parser);
}

void onNotation(void *ud, const XML_Char *name, const XML_Char *base, const XML_Char *sys,
                const XML_Char *pub) {
  changeBase(ud);
  static_cast<Seen *>(ud)->events.push_back("notation " + orDash(name) + " base=" + orDash(base) +
                                            " sys=" + orDash(sys) + " pub=" + orDash(pub));
}

void onEntity(void *ud, const XML_Char *name, int isParam, const XML_Char *value, int length,
              const XML_Char *base, const XML_Char *sys, const XML_Char *pub,
              const XML_Char *notation) {
  changeBase(ud);
  std::string v = value ? std::string(value, static_cast<size_t>(length)) : "-";
  static_cast<Seen *>(ud)->events.push_back(std::string("entity ") + (isParam ? "%" : "") + name +
                                            " value=" + v + " base=" + orDash(base) +
                                            " sys=" + orDash(sys) + " pub=" + orDash(pub) +
                                            " ndata=" + orDash(notation));
}

void onDoctype(void *ud, const XML_Char *name, const XML_Char *sys, const XML_Char *pub,
               int internal) {
  changeBase(ud);
  static_cast<Seen *>(ud)->events.push_back("doctype " + orDash(name) + " sys=" + orDash(sys) +
                                            " pub=" + orDash(pub) +
                                            " internal=" + std::to_string(internal));
}

int onExternal(XML_Parser p, const XML_Char *context, const XML_Char *base, const XML_Char *sys,
               const XML_Char *pub) {
  Seen &s = *static_cast<Seen *>(XML_GetUserData(p));
  changeBase(s, p);
  s.events.push_back("ext " + orDash(context) + " base=" + orDash(base) + " sys=" + orDash(sys) +
                     " pub=" + orDash(pub));
  return 1;  // not read
}

struct StringsCase {
  const char *title;
  std::string doc;
  std::vector<std::string> events;
};

void PrintTo(const StringsCase &c, std::ostream *os) {
  *os << c.title;
}

// Each event shows the base in force before its handler set the next one:
// the doctype handler sets b1, the next handler b2, and so on.
const StringsCase kStringsCases[] = {
    {"notation",
     "<!DOCTYPE d [<!NOTATION n PUBLIC 'pub-n' 'sys-n'><!NOTATION m PUBLIC 'only'>]><d/>",
     {"doctype d sys=- pub=- internal=1", "notation n base=b1 sys=sys-n pub=pub-n",
      "notation m base=b2 sys=- pub=only"}},
    {"entities",
     "<!DOCTYPE d [<!ENTITY a 'va'><!ENTITY % b SYSTEM 'sb'>"
     "<!ENTITY c PUBLIC 'pc' 'sc' NDATA n>]><d/>",
     {"doctype d sys=- pub=- internal=1", "entity a value=va base=b1 sys=- pub=- ndata=-",
      "entity %b value=- base=b2 sys=sb pub=- ndata=-",
      "entity c value=- base=b3 sys=sc pub=pc ndata=n"}},
    {"external_subset",
     "<!DOCTYPE d PUBLIC 'pd' 'sd'><d/>",
     {"doctype d sys=sd pub=pd internal=0", "ext - base=b1 sys=sd pub=pd"}},
    // The base an external entity gets is the one in force where it was
    // declared, whatever handlers set since.
    {"external_entities",
     "<!DOCTYPE d [<!ENTITY x SYSTEM 'sx'><!ENTITY y PUBLIC 'py' 'sy'>]><d>&x;&y;&x;</d>",
     {"doctype d sys=- pub=- internal=1", "entity x value=- base=b1 sys=sx pub=- ndata=-",
      "entity y value=- base=b2 sys=sy pub=py ndata=-", "ext x base=b1 sys=sx pub=-",
      "ext y base=b2 sys=sy pub=py", "ext x base=b1 sys=sx pub=-"}},
};

class HandlerStrings : public ::testing::TestWithParam<StringsCase> {};

TEST_P(HandlerStrings, OutliveWhatTheHandlerDoes) {
  const StringsCase &c = GetParam();
  for (size_t k : {c.doc.size(), static_cast<size_t>(20)}) {
    Seen s;
    s.parser = XML_ParserCreate(nullptr);
    ASSERT_NE(s.parser, nullptr);
    XML_SetUserData(s.parser, &s);
    XML_SetNotationDeclHandler(s.parser, onNotation);
    XML_SetEntityDeclHandler(s.parser, onEntity);
    XML_SetDoctypeDeclHandler(s.parser, onDoctype, nullptr);
    XML_SetExternalEntityRefHandler(s.parser, onExternal);
    ASSERT_EQ(XML_SetBase(s.parser, "first"), XML_STATUS_OK);
    XML_SetParamEntityParsing(s.parser, XML_PARAM_ENTITY_PARSING_ALWAYS);
    // The pieces are copied into blocks released after each call.
    std::string a = c.doc.substr(0, k), b = c.doc.substr(k);
    bool ok =
        XML_Parse(s.parser, a.data(), static_cast<int>(a.size()), b.empty()) == XML_STATUS_OK &&
        (b.empty() ||
         XML_Parse(s.parser, b.data(), static_cast<int>(b.size()), 1) == XML_STATUS_OK);
    EXPECT_TRUE(ok) << XML_ErrorString(XML_GetErrorCode(s.parser));
    EXPECT_EQ(s.events, c.events);
    XML_ParserFree(s.parser);
  }
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerStrings, ::testing::ValuesIn(kStringsCases),
                         [](const ::testing::TestParamInfo<StringsCase> &i) {
                           return std::string(i.param.title);
                         });

}  // namespace
}  // namespace virel_test
