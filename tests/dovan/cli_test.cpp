// The command line and the run loop: options, which documents are read, the
// output files that remain and the exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

struct CliCase {
  const char *title;
  std::vector<std::string> args;
  std::string input;  // standard input
  int status;
  std::string out;  // patterns, see textMatches
  std::string err;
  std::map<std::string, std::string> outDir;  // what out/ holds afterwards
};

void PrintTo(const CliCase &c, std::ostream *os) {
  *os << c.title;
}

const std::string kGood = "<doc>ok</doc>";
const std::string kBadLine = "bad.xml:2:6: {MISMATCH}\n";
const std::string kBadInput = "<a>\n  <b></c>\n</a>\n";

const std::string kUnboundTrace =
    "<document>\n"
    "<starttag name=\"p:a\" uri=\"unbound.xml\" byte=\"0\" nbytes=\"5\" \t\t\t line=\"1\" "
    "col=\"1\"/>\n"
    "<endtag name=\"p:a\" uri=\"unbound.xml\" byte=\"5\" nbytes=\"6\" \t\t\t line=\"1\" "
    "col=\"6\"/>\n"
    "</document>\n";

const CliCase kCases[] = {
    // Which documents: operands, or standard input.
    {"no arguments read standard input", {}, "<doc/>", 0, "", "", {}},
    {"standard input is named STDIN", {}, kBadInput, 0, "STDIN:2:6: {MISMATCH}\n", "", {}},
    {"-d with standard input writes out/STDIN",
     {"-d", "out"},
     "<doc>ok</doc>",
     0,
     "",
     "",
     {{"STDIN", kGood}}},
    {"-d with failing standard input removes out/STDIN",
     {"-d", "out"},
     kBadInput,
     2,
     "STDIN:2:6: {MISMATCH}\n",
     "",
     {}},
    {"-r with standard input changes nothing",
     {"-r", "-d", "out"},
     "<doc>ok</doc>",
     0,
     "",
     "",
     {{"STDIN", kGood}}},
    {"-- alone reads standard input", {"--"}, kBadInput, 0, "STDIN:2:6: {MISMATCH}\n", "", {}},
    {"-- ends the options", {"-d", "out", "--", "-n"}, "", 0, "", "", {{"-n", "<dash></dash>"}}},
    {"an argument after the first operand is an operand",
     {"-d", "out", "good.xml", "-n"},
     "",
     0,
     "",
     "",
     {{"good.xml", kGood}, {"-n", "<dash></dash>"}}},

    // -d and -e values.
    {"-d value in the next argument",
     {"-d", "out", "good.xml"},
     "",
     0,
     "",
     "",
     {{"good.xml", kGood}}},
    {"-d value in the same argument", {"-dout", "good.xml"}, "", 0, "", "", {{"good.xml", kGood}}},
    {"-d after a clustered flag", {"-nd", "out", "good.xml"}, "", 0, "", "", {{"good.xml", kGood}}},
    {"-d inside a cluster takes the rest",
     {"-xdout", "good.xml"},
     "",
     0,
     "",
     "",
     {{"good.xml", kGood}}},
    {"letters after -d are its value, not options",
     {"-dn", "good.xml"},
     "",
     1,
     "",
     "n/good.xml: {ENOENT}\n",
     {}},
    {"the argument after -d is its value whatever it begins with",
     {"-d", "-n", "good.xml"},
     "",
     1,
     "",
     "-n/good.xml: {ENOTDIR}\n",
     {}},
    {"a later -d replaces an earlier one",
     {"-d", "nosuchdir", "-d", "out", "good.xml"},
     "",
     0,
     "",
     "",
     {{"good.xml", kGood}}},
    {"-d as the last argument", {"-d"}, "", 2, "", "{USAGE}", {}},
    {"-e as the last argument", {"-n", "-e"}, "", 2, "", "{USAGE}", {}},
    {"-e names the encoding of every parser",
     {"-e", "US-ASCII", "good.xml", "utf8.xml"},
     "",
     0,
     "utf8.xml:1:9: {TEXT}\n",
     "",
     {}},
    {"-e value in the same argument",
     {"-eUS-ASCII", "utf8.xml"},
     "",
     0,
     "utf8.xml:1:9: {TEXT}\n",
     "",
     {}},
    {"without -e the document's encoding is used", {"utf8.xml"}, "", 0, "", "", {}},

    // Usage line, -h and -v.
    {"a lone dash", {"-"}, "", 2, "", "{USAGE}", {}},
    {"a second dash", {"--x"}, "", 2, "", "{USAGE}", {}},
    {"an unknown letter", {"-q", "good.xml"}, "", 2, "", "{USAGE}", {}},
    {"an unknown letter in a cluster", {"-nq", "-d", "out", "good.xml"}, "", 2, "", "{USAGE}", {}},
    {"a digit", {"-1"}, "", 2, "", "{USAGE}", {}},
    {"a byte above 127", {"-\xc3\xa9"}, "", 2, "", "{USAGE}", {}},
    {"-h", {"-h"}, "", 0, "", "{USAGE}", {}},
    {"-h in a cluster", {"-nh", "-d", "out", "good.xml"}, "", 0, "", "{USAGE}", {}},
    {"-v", {"-v"}, "", 0, "{VERSION}", "", {}},
    {"-v ends the scan before an unknown option", {"-v", "-q"}, "", 0, "{VERSION}", "", {}},
    {"-v in a cluster reads no document",
     {"-d", "out", "-nv", "good.xml"},
     "",
     0,
     "{VERSION}",
     "",
     {}},
    {"an unknown option before -v", {"-q", "-v"}, "", 2, "", "{USAGE}", {}},

    // Failing documents, with and without an output directory.
    {"a failing document without -d", {"bad.xml", "good.xml"}, "", 0, kBadLine, "", {}},
    {"a failing document with -d stops the run",
     {"-d", "out", "good.xml", "bad.xml", "more.xml"},
     "",
     2,
     kBadLine,
     "",
     {{"good.xml", kGood}}},
    {"a missing document with -d",
     {"-d", "out", "missing.xml", "good.xml"},
     "",
     2,
     "",
     "missing.xml: {ENOENT}\n",
     {}},
    {"a directory as a document with -d",
     {"-d", "out", "dir"},
     "",
     2,
     "",
     "dir: not a regular file\n",
     {}},
    {"an output directory that does not exist",
     {"-d", "nosuchdir", "good.xml"},
     "",
     1,
     "",
     "nosuchdir/good.xml: {ENOENT}\n",
     {}},
    {"an operand ending in a slash gives an empty base name",
     {"-d", "out", "good.xml", "dir/"},
     "",
     1,
     "",
     "out/: {EISDIR}\n",
     {{"good.xml", kGood}}},
    {"a slash after the output directory is kept",
     {"-d", "out/", "good.xml"},
     "",
     0,
     "",
     "",
     {{"good.xml", kGood}}},
    {"two documents of one base name",
     {"-d", "out", "x/a.xml", "y/a.xml"},
     "",
     0,
     "",
     "",
     {{"a.xml", "<second></second>"}}},

    // Output modes.
    {"-t writes no file",
     {"-t", "-d", "out", "good.xml", "bad.xml", "more.xml"},
     "",
     0,
     kBadLine,
     "",
     {}},
    {"-t before -d writes no file", {"-d", "out", "-t", "bad.xml"}, "", 0, kBadLine, "", {}},
    {"-m without -d writes nothing", {"-m", "bad.xml", "good.xml"}, "", 0, kBadLine, "", {}},
    {"-c without -d writes nothing", {"-c", "bad.xml"}, "", 0, kBadLine, "", {}},
    {"-c after -n switches namespaces off",
     {"-n", "-c", "-d", "out", "unbound.xml"},
     "",
     0,
     "",
     "",
     {{"unbound.xml", "<p:a></p:a>\n"}}},
    {"-n after -c switches namespaces on",
     {"-c", "-n", "-d", "out", "unbound.xml"},
     "",
     2,
     "unbound.xml:1:{N}: {UNBOUND}\n",
     "",
     {}},
    {"the last mode letter counts",
     {"-n", "-c", "-m", "-d", "out", "unbound.xml"},
     "",
     0,
     "",
     "",
     {{"unbound.xml", kUnboundTrace}}},
    {"-n reports namespace errors",
     {"-n", "unbound.xml", "good.xml"},
     "",
     0,
     "unbound.xml:1:{N}: {UNBOUND}\n",
     "",
     {}},
    {"without -n prefixes are plain names", {"unbound.xml"}, "", 0, "", "", {}},

    // Flags that change how documents are parsed.
    {"-s fails a document that is not standalone",
     {"-s", "-d", "out", "good.xml", "notsa.xml"},
     "",
     2,
     "notsa.xml:{N}:{N}: {NOTSA}\n",
     "",
     {{"good.xml", kGood}}},
    {"-s without -d goes on",
     {"-s", "notsa.xml", "good.xml"},
     "",
     0,
     "notsa.xml:{N}:{N}: {NOTSA}\n",
     "",
     {}},
    {"without -s the same document passes",
     {"-d", "out", "notsa.xml"},
     "",
     0,
     "",
     "",
     {{"notsa.xml", "<doc></doc>"}}},
    {"-w refuses code pages that the platform lacks",
     {"-w", "cp1252.xml"},
     "",
     0,
     "cp1252.xml:{N}:{N}: {UNKNOWNENC}\n",
     "",
     {}},
    {"-x, -p and -px accept a document without entities",
     {"-x", "-p", "-px", "-d", "out", "good.xml"},
     "",
     0,
     "",
     "",
     {{"good.xml", kGood}}},
};

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, Behaves) {
  const CliCase &c = GetParam();
  TempDir tmp;
  copyFixture("cli", tmp.path());
  std::string work = tmp / "cli";
  mkdir((work + "/out").c_str(), 0755);
  mkdir((work + "/dir").c_str(), 0755);
  writeFile(work + "/-n", "<dash/>");

  ToolResult r = runDovan(c.args, work, c.input);
  EXPECT_EQ(r.status, c.status);
  EXPECT_TRUE(textMatches(expandPlaceholders(c.out), r.out)) << "standard output";
  EXPECT_TRUE(textMatches(expandPlaceholders(c.err), r.err)) << "standard error";
  EXPECT_EQ(dirContents(work + "/out"), c.outDir);
}

INSTANTIATE_TEST_SUITE_P(Dovan, CommandLine, ::testing::ValuesIn(kCases), CaseTitle());

// The program name in the version report is the invoked path's last part.
TEST(Version, NamesTheProgramAndTheLibrary) {
  ToolResult r = runDovan({"-v"});
  EXPECT_EQ(r.status, 0);
  std::string expected = expandPlaceholders("{VERSION}");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.out.rfind("dovan using ", 0), 0u);
  EXPECT_EQ(r.err, "");
}

}  // namespace
