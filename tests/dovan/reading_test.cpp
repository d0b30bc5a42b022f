// Reading documents: mapped, streamed (-r) and from standard input, with the
// error line, the reports of files that cannot be read, and what the tool
// does with the answers of a parser that runs out of memory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

enum class Reading { Mapped, Streamed, Stdin };

const Reading kReadings[] = {Reading::Mapped, Reading::Streamed, Reading::Stdin};

// Runs dovan over the document at work/name in one of the three ways, with
// extra arguments before the operand.
ToolResult readAs(Reading how, const std::string &work, const std::string &name,
                  std::vector<std::string> args = {}) {
  ToolRun run;
  run.cwd = work;
  run.args = std::move(args);
  if (how == Reading::Streamed) run.args.push_back("-r");
  if (how == Reading::Stdin)
    run.input = readFile(work + "/" + name);
  else
    run.args.push_back(name);
  return runTool(run);
}

const char *readingName(Reading how) {
  return how == Reading::Mapped ? "mapped" : how == Reading::Streamed ? "streamed" : "stdin";
}

// A document of about 16 KiB whose error, a mismatched end tag, lies past the
// first 8192-byte chunk: its line counts the lines of both chunks.
std::string longFailingDocument() {
  std::string doc = "<doc>\n";
  for (int i = 0; i < 400; ++i) doc += "line of text with a few words in it .....\n";
  return doc + "  </dox>\n";
}

struct FailingDoc {
  const char *title;
  std::string content;
  std::string line;  // the error line, with NAME for the document's name
};

void PrintTo(const FailingDoc &c, std::ostream *os) {
  *os << c.title;
}

const FailingDoc kFailingDocs[] = {
    {"mismatched_tag", "<a>\n  <b></c>\n</a>\n", "NAME:2:6: {MISMATCH}\n"},
    {"error_after_the_first_chunk", longFailingDocument(), "NAME:402:3: {MISMATCH}\n"},
    {"empty_document", "", "NAME:1:1: {EMPTY}\n"},
    {"columns_count_characters", "<a>\xc3\xa9\xc3\xa9</b>", "NAME:1:6: {MISMATCH}\n"},
    {"crlf_ends_a_line", "<a>\r\n\r\n</b>", "NAME:3:1: {MISMATCH}\n"},
};

class FailingDocument : public ::testing::TestWithParam<FailingDoc> {};

TEST_P(FailingDocument, GivesOneErrorLineInEveryReading) {
  const FailingDoc &d = GetParam();
  TempDir tmp;
  writeFile(tmp / "doc.xml", d.content);
  for (Reading how : kReadings) {
    SCOPED_TRACE(readingName(how));
    ToolResult r = readAs(how, tmp.path(), "doc.xml");
    std::string line = d.line;
    line.replace(0, 4, how == Reading::Stdin ? "STDIN" : "doc.xml");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(textMatches(expandPlaceholders(line), r.out));
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Dovan, FailingDocument, ::testing::ValuesIn(kFailingDocs), CaseTitle());

// Sizes at and around the 8192-byte chunk: every full chunk is followed by
// a final empty one, and the canonical form of a document without special
// characters is the document itself.
TEST(Reading, DocumentsAroundTheChunkSizeParseWhole) {
  for (size_t size : {8191u, 8192u, 8193u, 16384u, 40000u}) {
    SCOPED_TRACE(size);
    std::string doc = "<doc>" + std::string(size - 11, 'a') + "</doc>";
    ASSERT_EQ(doc.size(), size);
    TempDir tmp;
    writeFile(tmp / "doc.xml", doc);
    mkdir((tmp / "out").c_str(), 0755);
    for (Reading how : kReadings) {
      SCOPED_TRACE(readingName(how));
      ToolResult r = readAs(how, tmp.path(), "doc.xml", {"-d", "out"});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(readFile(tmp / (how == Reading::Stdin ? "out/STDIN" : "out/doc.xml")), doc);
    }
  }
}

struct UnreadableCase {
  const char *title;
  std::vector<std::string> args;
  std::string err;
};

void PrintTo(const UnreadableCase &c, std::ostream *os) {
  *os << c.title;
}

const UnreadableCase kUnreadable[] = {
    {"missing_mapped", {"missing.xml"}, "missing.xml: {ENOENT}\n"},
    {"missing_streamed", {"-r", "missing.xml"}, "missing.xml: {ENOENT}\n"},
    {"directory_mapped", {"dir"}, "dir: not a regular file\n"},
    // Streaming makes no file-type test: the read fails instead.
    {"directory_streamed", {"-r", "dir"}, "dir: {EISDIR}\n"},
    {"device_mapped", {"/dev/null"}, "/dev/null: not a regular file\n"},
    {"unreadable_then_readable",
     {"missing.xml", "dir", "good.xml"},
     "missing.xml: {ENOENT}\ndir: not a regular file\n"},
};

class UnreadableDocument : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableDocument, IsReportedOnStandardError) {
  const UnreadableCase &c = GetParam();
  TempDir tmp;
  mkdir((tmp / "dir").c_str(), 0755);
  writeFile(tmp / "good.xml", "<doc/>");
  ToolResult r = runDovan(c.args, tmp.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, expandPlaceholders(c.err));
}

INSTANTIATE_TEST_SUITE_P(Dovan, UnreadableDocument, ::testing::ValuesIn(kUnreadable), CaseTitle());

// A device read as a stream is read like a file: /dev/null is empty.
TEST(Reading, StreamedDeviceIsReadLikeAFile) {
  ToolResult r = runDovan({"-r", "/dev/null"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expandPlaceholders("/dev/null:1:1: {EMPTY}\n"));
  EXPECT_EQ(r.err, "");
}

// Answers of a library that runs out of memory, or that has no message for
// an error code.
struct LibraryFailureCase {
  const char *title;
  const char *shim;
  std::vector<std::string> args;
  std::string input;
  int status;
  std::string out;
  std::string err;
};

void PrintTo(const LibraryFailureCase &c, std::ostream *os) {
  *os << c.title;
}

const LibraryFailureCase kLibraryFailures[] = {
    {"no_message_for_the_error",
     FAIL_ERROR_STRING_SHIM,
     {"bad.xml", "good.xml"},
     "",
     0,
     "",
     "bad.xml: (unknown message 7)\n"},
    {"no_message_on_stdin",
     FAIL_ERROR_STRING_SHIM,
     {},
     "<a></b>",
     0,
     "",
     "STDIN: (unknown message 7)\n"},
    {"base_refused",
     FAIL_SET_BASE_SHIM,
     {"good.xml", "bad.xml"},
     "",
     1,
     "",
     "good.xml: out of memory"},
    {"no_buffer_for_a_file",
     FAIL_GET_BUFFER_SHIM,
     {"-r", "good.xml", "good.xml"},
     "",
     0,
     "",
     "good.xml: out of memory\ngood.xml: out of memory\n"},
    {"no_buffer_for_stdin", FAIL_GET_BUFFER_SHIM, {}, "<doc/>", 0, "", "dovan: out of memory\n"},
    {"no_parser", FAIL_PARSER_CREATE_SHIM, {"good.xml"}, "", 1, "", "dovan: out of memory\n"},
    {"no_namespace_parser",
     FAIL_PARSER_CREATE_SHIM,
     {"-n", "-d", "out", "good.xml"},
     "",
     1,
     "",
     "dovan: out of memory\n"},
};

class LibraryFailure : public ::testing::TestWithParam<LibraryFailureCase> {};

TEST_P(LibraryFailure, IsReported) {
  const LibraryFailureCase &c = GetParam();
  TempDir tmp;
  writeFile(tmp / "good.xml", "<doc/>");
  writeFile(tmp / "bad.xml", "<a></b>");
  mkdir((tmp / "out").c_str(), 0755);
  ToolRun run;
  run.args = c.args;
  run.cwd = tmp.path();
  run.input = c.input;
  run.preload = c.shim;
  ToolResult r = runTool(run);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, c.err);
  EXPECT_TRUE(dirContents(tmp / "out").empty());
}

INSTANTIATE_TEST_SUITE_P(Dovan, LibraryFailure, ::testing::ValuesIn(kLibraryFailures), CaseTitle());

}  // namespace
