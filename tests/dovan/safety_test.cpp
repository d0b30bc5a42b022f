// Guards around the output file: a pass never truncates its own document,
// and a write that fails is reported and leaves no partial file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

const std::string kDoc = "<doc>keep me</doc>\n";

struct SameFileCase {
  const char *title;
  std::vector<std::string> args;
  const char *link;    // out/a.xml made a link to a.xml: "hard", "soft" or none
  bool stdinIsOutput;  // standard input is out/STDIN itself
  std::string err;
  std::map<std::string, std::string> outDir;
};

void PrintTo(const SameFileCase &c, std::ostream *os) {
  *os << c.title;
}

const SameFileCase kSameFileCases[] = {
    {"output_directory_is_the_document_directory",
     {"-d", ".", "a.xml"},
     "",
     false,
     "./a.xml: output file is the input document\n",
     {}},
    {"an_output_path_that_does_not_exist_yet",
     {"-d", "out", "out/../a.xml"},
     "",
     false,
     "",
     {{"a.xml", "<doc>keep me</doc>"}}},
    {"output_is_a_hard_link_to_the_document",
     {"-d", "out", "a.xml"},
     "hard",
     false,
     "out/a.xml: output file is the input document\n",
     {{"a.xml", kDoc}}},
    {"output_is_a_symbolic_link_to_the_document",
     {"-d", "out", "a.xml"},
     "soft",
     false,
     "out/a.xml: output file is the input document\n",
     {{"a.xml", kDoc}}},
    {"earlier_outputs_stay",
     {"-d", "out", "good.xml", "a.xml"},
     "hard",
     false,
     "out/a.xml: output file is the input document\n",
     {{"a.xml", kDoc}, {"good.xml", "<good></good>"}}},
    {"trace_mode_checks_too",
     {"-m", "-d", ".", "a.xml"},
     "",
     false,
     "./a.xml: output file is the input document\n",
     {}},
    {"standard_input_is_the_output_file",
     {"-d", "out"},
     "",
     true,
     "out/STDIN: output file is the input document\n",
     {{"STDIN", kDoc}}},
};

class SameFile : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFile, DocumentIsNeverTruncated) {
  const SameFileCase &c = GetParam();
  TempDir tmp;
  mkdir((tmp / "out").c_str(), 0755);
  writeFile(tmp / "a.xml", kDoc);
  writeFile(tmp / "good.xml", "<good/>");
  int linked = 0;
  if (std::string(c.link) == "hard")
    linked = link((tmp / "a.xml").c_str(), (tmp / "out/a.xml").c_str());
  if (std::string(c.link) == "soft") linked = symlink("../a.xml", (tmp / "out/a.xml").c_str());
  ASSERT_EQ(linked, 0);
  ToolRun run;
  run.args = c.args;
  run.cwd = tmp.path();
  if (c.stdinIsOutput) {
    writeFile(tmp / "out/STDIN", kDoc);
    run.inputFile = tmp / "out/STDIN";
  }
  ToolResult r = runTool(run);
  EXPECT_EQ(r.status, c.err.empty() ? 0 : 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(readFile(tmp / "a.xml"), kDoc);
  EXPECT_EQ(dirContents(tmp / "out"), c.outDir);
}

INSTANTIATE_TEST_SUITE_P(Dovan, SameFile, ::testing::ValuesIn(kSameFileCases), CaseTitle());

// Output into a full device: the failure is reported under the output path,
// the link that stood for the output file is removed, and the run stops.
struct FullDiskCase {
  const char *title;
  std::vector<std::string> options;
  std::string document;
};

void PrintTo(const FullDiskCase &c, std::ostream *os) {
  *os << c.title;
}

const FullDiskCase kFullDiskCases[] = {
    {"canonical_small", {}, "<doc/>"},
    {"canonical_larger_than_the_buffer", {}, "<doc>" + std::string(100000, 'a') + "</doc>"},
    {"trace", {"-m"}, "<doc/>"},
    {"copy", {"-c"}, "<doc>" + std::string(40000, 'b') + "</doc>"},
    {"streamed", {"-r"}, "<doc>" + std::string(40000, 'c') + "</doc>"},
    // The write failure is what is reported, though the document fails too.
    {"failing_document", {}, "<doc>"},
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, WriteFailureIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const FullDiskCase &c = GetParam();
  TempDir tmp;
  mkdir((tmp / "out").c_str(), 0755);
  writeFile(tmp / "a.xml", c.document);
  writeFile(tmp / "z.xml", "<z/>");
  ASSERT_EQ(symlink("/dev/full", (tmp / "out/a.xml").c_str()), 0);
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-d", "out", "a.xml", "z.xml"});
  ToolResult r = runDovan(args, tmp.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "out/a.xml: " + sysMessage(ENOSPC) + "\n");
  EXPECT_TRUE(dirContents(tmp / "out").empty());  // z.xml is never read
}

INSTANTIATE_TEST_SUITE_P(Dovan, FullDisk, ::testing::ValuesIn(kFullDiskCases), CaseTitle());

}  // namespace
