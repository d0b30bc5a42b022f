// The names that -w offers to the code-page hooks: "windows-" in any mix of
// case and a decimal number below 65536. A copy of dovan whose hooks report
// what they are asked runs a document with each name.
#include <gtest/gtest.h>

#include <string>

#include "tool_run.h"

namespace {

struct NameCase {
  const char *title;
  const char *name;
  int codePage;  // what reaches the hooks; -1: the name is refused before them
};

void PrintTo(const NameCase &c, std::ostream *os) {
  *os << c.title;
}

const NameCase kNames[] = {
    {"lower_case", "windows-1252", 1252},
    {"upper_case", "WINDOWS-1252", 1252},
    {"capitalized", "Windows-1252", 1252},
    {"mixed_case", "WiNdOwS-1252", 1252},
    {"no_digits", "windows-", 0},
    {"leading_zeros", "windows-0001252", 1252},
    {"largest", "windows-65535", 65535},
    {"too_large", "windows-65536", -1},
    {"far_too_large", "windows-99999999999", -1},
    {"letter_among_digits", "windows-12a", -1},
    {"sign", "windows--1", -1},
    {"underscore", "windows_1252", -1},
    {"shorter_than_prefix", "window", -1},
    {"other_name", "x-mac-roman", -1},
};

class CodePageName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CodePageName, ReachesTheHooksWithItsNumber) {
  const NameCase &c = GetParam();
  TempDir dir;
  std::string doc = dir / "doc.xml";
  writeFile(doc, std::string("<?xml version='1.0' encoding='") + c.name + "'?><a/>");
  ToolResult r = runDovan({"-w", doc});
  std::string expected = c.codePage < 0 ? "" : "codepageMap " + std::to_string(c.codePage) + "\n";
  EXPECT_EQ(r.err, expected);
  // The hooks hold no code page, so the document always fails.
  EXPECT_TRUE(textMatches(expandPlaceholders(doc + ":1:{N}: {UNKNOWNENC}\n"), r.out)) << r.out;
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, CodePageName, ::testing::ValuesIn(kNames), CaseTitle());

TEST(CodePageName, WithoutTheOptionTheHooksAreNotAsked) {
  TempDir dir;
  std::string doc = dir / "doc.xml";
  writeFile(doc, "<?xml version='1.0' encoding='windows-1252'?><a/>");
  ToolResult r = runDovan({doc});
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(textMatches(expandPlaceholders(doc + ":1:{N}: {UNKNOWNENC}\n"), r.out)) << r.out;
}

}  // namespace
