// Runs the built dovan in a child process and captures its standard output,
// standard error and exit status; plus small file helpers for the tests.
#ifndef DOVAN_TESTS_TOOL_RUN_H
#define DOVAN_TESTS_TOOL_RUN_H

#include <ctype.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

struct ToolRun {
  std::vector<std::string> args;  // after the program name
  std::string cwd;                // working directory of the child; empty: ours
  std::string input;              // written to standard input through a pipe
  std::string inputFile;          // when set, standard input is this file instead
  std::string preload;            // shared object to preload, or empty
};

struct ToolResult {
  int status;  // the exit status; 1000 + the signal number when killed (after 30 s)
  std::string out;
  std::string err;
};

ToolResult runTool(const ToolRun &run);

// Shorthand: arguments, working directory and standard input.
ToolResult runDovan(const std::vector<std::string> &args, const std::string &cwd = "",
                    const std::string &input = "");

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &content);
bool fileExists(const std::string &path);
// The regular files directly inside dir, by name, with their contents.
std::map<std::string, std::string> dirContents(const std::string &dir);
// Copies a file or a directory tree from the fixtures into dir.
void copyFixture(const std::string &name, const std::string &dir);
std::string fixturePath(const std::string &name);

std::string usageLine();

// Names a parameterized test after the title of its case, in letters,
// digits and underscores.
struct CaseTitle {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case> &param) const {
    std::string name;
    for (const char *p = param.param.title; *p; ++p) name += isalnum((unsigned char)*p) ? *p : '_';
    return name;
  }
};

// Expected texts may hold placeholders: {USAGE} the usage line; {VERSION} the
// version report; {ENOENT}, {ENOTDIR}, {EISDIR} the system's messages;
// {MISMATCH}, {UNBOUND}, {NOTSA}, {UNKNOWNENC}, {EMPTY}, {EXTENT} the
// library's messages for a mismatched tag, an unbound prefix, a document
// that is not standalone, an unknown encoding, an empty document and a
// failed external entity. expandPlaceholders replaces them.
std::string expandPlaceholders(const std::string &text);
// After expansion, {N} stands for any number and {TEXT} for any text on one
// line, for values that the library alone decides.
::testing::AssertionResult textMatches(const std::string &pattern, const std::string &actual);
// The text of the system's message for an errno value.
std::string sysMessage(int err);

#endif
