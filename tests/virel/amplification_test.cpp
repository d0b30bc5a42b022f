// Entity expansion may not make a small document cost huge time or memory:
// the exponential ("billion laughs") and quadratic (one big entity referenced
// many times) attacks must fail fast with XML_ERROR_ENTITY_AMPLIFICATION,
// while documents that use many small entities the ordinary way still
// parse. XML_SetAmplificationLimits moves the bound.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <vector>

#include "entity_harness.h"
#include "timing.h"

namespace virel_test {
namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VIREL_TEST_SLOW_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
#define VIREL_TEST_SLOW_BUILD 1
#endif

// A failed attack must end within this many seconds.
#ifdef VIREL_TEST_SLOW_BUILD
constexpr double kAttackSeconds = 20.0;
#else
constexpr double kAttackSeconds = 1.0;
#endif

// The growth of the process's peak memory an attack may cause. The peak
// only rises, so a parse that stays below an earlier peak shows no growth:
// the check can miss a cost, but never invents one.
constexpr long kAttackKilobytes = 64 * 1024;

long peakKilobytes() {
  struct rusage u {};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;  // kilobytes on Linux
}

// The outcome of one timed parse.
struct Measured {
  ParseResult result;
  double seconds;
  long peakGrowthKilobytes;
};

Measured measure(const std::string &doc, const RecordOptions &o = {},
                 const RecorderSetup &setup = {}) {
  long before = peakKilobytes();
  auto start = virel_test::ThreadCpuClock::now();
  ParseResult r = feedWhole(doc, o, setup);
  std::chrono::duration<double> took = virel_test::ThreadCpuClock::now() - start;
  return {r, took.count(), peakKilobytes() - before};
}

void expectStopped(const Measured &m) {
  ASSERT_FALSE(m.result.ok) << m.result.events.size() << " events";
  EXPECT_EQ(m.result.error, XML_ERROR_ENTITY_AMPLIFICATION);
  EXPECT_LT(m.seconds, kAttackSeconds);
  EXPECT_LT(m.peakGrowthKilobytes, kAttackKilobytes);
}

// Ten levels of ten references each: 3 * 10^9 bytes from a document of
// under a kilobyte.
std::string laughDeclarations() {
  std::string d = "<!ENTITY lol0 \"lol\">\n";
  for (int level = 1; level <= 9; ++level) {
    d += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) d += "&lol" + std::to_string(level - 1) + ";";
    d += "\">\n";
  }
  return d;
}

// Only a character-data handler that counts bytes, in place of the
// recorder's, so that a parse that expands a great deal does not also store
// it. (The user data changes, so every recorder handler goes.)
RecorderSetup countingTextOnly(size_t *bytes) {
  return [bytes](EventRecorder &r) {
    XML_Parser p = r.parser();
    XML_SetElementHandler(p, nullptr, nullptr);
    XML_SetProcessingInstructionHandler(p, nullptr);
    XML_SetCommentHandler(p, nullptr);
    XML_SetCdataSectionHandler(p, nullptr, nullptr);
    XML_SetDefaultHandler(p, nullptr);
    XML_SetDoctypeDeclHandler(p, nullptr, nullptr);
    XML_SetEntityDeclHandler(p, nullptr);
    XML_SetNotationDeclHandler(p, nullptr);
    XML_SetNamespaceDeclHandler(p, nullptr, nullptr);
    XML_SetUserData(p, bytes);
    XML_SetCharacterDataHandler(p, [](void *ud, const XML_Char *, int len) {
      *static_cast<size_t *>(ud) += static_cast<size_t>(len);
    });
  };
}

TEST(Amplification, BillionLaughsInContentIsStopped) {
  size_t bytes = 0;
  expectStopped(measure("<!DOCTYPE a [" + laughDeclarations() + "]><a>&lol9;</a>", {},
                        countingTextOnly(&bytes)));
}

TEST(Amplification, BillionLaughsInAttributeValueIsStopped) {
  size_t bytes = 0;
  expectStopped(measure("<!DOCTYPE a [" + laughDeclarations() + "]><a v=\"&lol9;\"/>", {},
                        countingTextOnly(&bytes)));
}

// The same through parameter entities between declarations: each level's
// replacement text is ten references to the level below (&#37; is "%").
TEST(Amplification, BillionLaughsThroughParameterEntitiesIsStopped) {
  std::string d = "<!DOCTYPE a [<!ENTITY % l0 \"<!--lol-->\">\n";
  for (int level = 1; level <= 9; ++level) {
    d += "<!ENTITY % l" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) d += "&#37;l" + std::to_string(level - 1) + ";";
    d += "\">\n";
  }
  d += "%l9;]><a/>";
  RecorderSetup quiet = [](EventRecorder &r) { XML_SetCommentHandler(r.parser(), nullptr); };
  expectStopped(measure(d, {}, quiet));
}

// A 50 KB entity referenced 5000 times: a 65 KB document that would give
// 250 MB.
std::string quadraticDocument(bool inAttribute) {
  std::string d = "<!DOCTYPE a [<!ENTITY x \"" + std::string(50 * 1024, 'a') + "\">]>";
  std::string refs;
  for (int i = 0; i < 5000; ++i) refs += "&x;";
  return d + (inAttribute ? "<a v=\"" + refs + "\"/>" : "<a>" + refs + "</a>");
}

TEST(Amplification, QuadraticBlowupInContentIsStopped) {
  size_t bytes = 0;
  expectStopped(measure(quadraticDocument(false), {}, countingTextOnly(&bytes)));
  EXPECT_LT(bytes, 64u * 1024 * 1024) << "text delivered before the stop";
}

TEST(Amplification, QuadraticBlowupInAttributeValueIsStopped) {
  size_t bytes = 0;
  expectStopped(measure(quadraticDocument(true), {}, countingTextOnly(&bytes)));
}

// With a default handler, references in content are passed on as written
// and not expanded, so nothing is amplified.
TEST(Amplification, DefaultHandlerLeavesReferencesUnexpanded) {
  RecordOptions o;
  o.defaultHandler = true;
  o.joinText = true;
  Measured m = measure("<!DOCTYPE a [" + laughDeclarations() + "]><a>&lol9;</a>", o);
  ASSERT_TRUE(m.result.ok) << m.result;
  std::vector<std::string> want = {"start a", "default \"&lol9;\"", "end a"};
  EXPECT_EQ(contentEvents(m.result), want);
  EXPECT_LT(m.seconds, kAttackSeconds);
}

// ---- Documents that use entities the ordinary way ----------------------------

// Thousands of small references, as a document full of &copy; and
// &nbsp; is, and a boilerplate paragraph used a few times; with the number
// of bytes of character data it holds.
struct Realistic {
  std::string doc;
  size_t textBytes = 0;
};

Realistic realisticDocument() {
  const std::string sentence = "This text may be copied under the terms of the licence. ";
  // &copy; and &nbsp; are two bytes each in UTF-8; &co; is 2+2+7+2+3.
  const size_t co = 16;
  Realistic r;
  std::string d =
      "<!DOCTYPE doc [\n<!ENTITY copy \"&#169;\">\n<!ENTITY nbsp \"&#160;\">\n"
      "<!ENTITY co \"&copy;&nbsp;Example&nbsp;Ltd\">\n<!ENTITY legal \"";
  for (int i = 0; i < 20; ++i) d += sentence;
  d += "\">\n]>\n<doc>\n";
  r.textBytes = 1;
  for (int i = 0; i < 4000; ++i) {
    std::string n = std::to_string(i);
    d += "<p n=\"" + n + "&nbsp;&co;\">Item&nbsp;" + n + " &copy; &co;</p>\n";
    r.textBytes += 4 + 2 + n.size() + 1 + 2 + 1 + co + 1;
  }
  for (int i = 0; i < 10; ++i) {
    d += "<legal>&legal;</legal>\n";
    r.textBytes += 20 * sentence.size() + 1;
  }
  r.doc = d + "</doc>\n";
  return r;
}

TEST(Amplification, ManySmallReferencesStillParse) {
  const Realistic real = realisticDocument();
  const std::string &doc = real.doc;
  const size_t expected = real.textBytes;
  size_t bytes = 0;
  Measured m = measure(doc, {}, countingTextOnly(&bytes));
  ASSERT_TRUE(m.result.ok) << m.result;
  EXPECT_LT(m.seconds, kAttackSeconds);
  EXPECT_EQ(bytes, expected);
  // Fed otherwise, the same outcome.
  for (size_t k : {size_t{1}, doc.size() / 3, doc.size() / 2, doc.size() - 7}) {
    size_t splitBytes = 0;
    ParseResult split =
        feedPieces({std::string_view(doc).substr(0, k), std::string_view(doc).substr(k)}, {},
                   countingTextOnly(&splitBytes));
    EXPECT_TRUE(split.ok) << "split at " << k << split;
    EXPECT_EQ(splitBytes, expected) << "split at " << k;
  }
  size_t bytewise = 0;
  EXPECT_TRUE(feedBytewise(doc, {}, countingTextOnly(&bytewise)).ok);
  EXPECT_EQ(bytewise, expected);
}

// ---- XML_SetAmplificationLimits ------------------------------------------------

// An entity of 100 bytes used five times, in a document of about 170.
std::string fiveUses() {
  return "<!DOCTYPE a [<!ENTITY e \"" + std::string(100, 'e') + "\">]><a>&e;&e;&e;&e;&e;</a>";
}

TEST(AmplificationLimits, TightLimitsStopSmallExpansion) {
  RecorderSetup tight = [](EventRecorder &r) {
    EXPECT_EQ(XML_SetAmplificationLimits(r.parser(), 1.0, 0), 1);
  };
  ParseResult r = feedWhole(fiveUses(), {}, tight);
  ASSERT_FALSE(r.ok) << r;
  EXPECT_EQ(r.error, XML_ERROR_ENTITY_AMPLIFICATION);
  // One use of one byte stays within once the document's size.
  ParseResult small = feedWhole("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", {}, tight);
  EXPECT_TRUE(small.ok) << small;
  // The default limits take five uses easily.
  EXPECT_TRUE(feedWhole(fiveUses()).ok);
}

TEST(AmplificationLimits, WideLimitsLetALargerExpansionThrough) {
  // A 1 KB entity used 20000 times: 20 MB from a 61 KB document.
  std::string doc = "<!DOCTYPE a [<!ENTITY x \"" + std::string(1024, 'x') + "\">]><a>";
  for (int i = 0; i < 20000; ++i) doc += "&x;";
  doc += "</a>";
  size_t bytes = 0;
  RecorderSetup narrow = [&bytes](EventRecorder &r) {
    countingTextOnly (&bytes)(r);
    EXPECT_EQ(XML_SetAmplificationLimits(r.parser(), 10.0, 1 << 20), 1);
  };
  ParseResult narrowed = feedWhole(doc, {}, narrow);
  ASSERT_FALSE(narrowed.ok);
  EXPECT_EQ(narrowed.error, XML_ERROR_ENTITY_AMPLIFICATION);
  bytes = 0;
  RecorderSetup wide = [&bytes](EventRecorder &r) {
    countingTextOnly (&bytes)(r);
    EXPECT_EQ(XML_SetAmplificationLimits(r.parser(), 1e6, 1ull << 30), 1);
  };
  ParseResult widened = feedWhole(doc, {}, wide);
  EXPECT_TRUE(widened.ok) << widened;
  EXPECT_EQ(bytes, 20000u * 1024);
}

TEST(AmplificationLimits, FactorBelowOneIsRefused) {
  XML_Parser p = XML_ParserCreate(nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(XML_SetAmplificationLimits(p, 0.5, 1000), 0);
  EXPECT_EQ(XML_SetAmplificationLimits(p, 1.0, 1000), 1);
  XML_ParserFree(p);
}

}  // namespace
}  // namespace virel_test
