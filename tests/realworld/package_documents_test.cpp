// The packages' own documents: DocBook's examples and the locale data, each
// set read by one dovan per mode. Every document is well-formed; its
// canonical form is the same mapped, streamed and from standard input; its
// copy is the document itself; its trace is the same mapped and streamed.
#include <map>
#include <string>
#include <vector>

#include "realworld.h"
#include "tool_run.h"

namespace {

struct PackageSet {
  const char *title;
  const char *dir;    // under the packages
  size_t files;       // how many XML files the package puts there
  size_t sampleStep;  // standard input and traces take every sampleStep-th file
};

void PrintTo(const PackageSet &s, std::ostream *os) {
  *os << s.title;
}

const PackageSet kSets[] = {
    {"docbook_examples", "usr/share/doc/docbook-xml/examples", 30, 1},
    {"cldr_main", "usr/share/unicode/cldr/common/main", 803, 40},
    {"cldr_annotations", "usr/share/unicode/cldr/common/annotations", 147, 20},
    {"cldr_bcp47", "usr/share/unicode/cldr/common/bcp47", 15, 3},
    {"cldr_casing", "usr/share/unicode/cldr/common/casing", 219, 30},
    {"cldr_collation", "usr/share/unicode/cldr/common/collation", 121, 20},
    {"cldr_rbnf", "usr/share/unicode/cldr/common/rbnf", 88, 15},
    {"cldr_segments", "usr/share/unicode/cldr/common/segments", 14, 3},
    {"cldr_subdivisions", "usr/share/unicode/cldr/common/subdivisions", 91, 15},
    {"cldr_supplemental", "usr/share/unicode/cldr/common/supplemental", 20, 3},
    {"cldr_transforms", "usr/share/unicode/cldr/common/transforms", 368, 40},
    {"cldr_validity", "usr/share/unicode/cldr/common/validity", 7, 2},
};

class PackageDocuments : public ::testing::TestWithParam<PackageSet> {
 protected:
  void SetUp() override {
    dir_ = packagePath(GetParam().dir);
    files_ = xmlFilesIn(dir_);
    ASSERT_EQ(files_.size(), GetParam().files) << dir_;
    for (size_t i = 0; i < files_.size(); i += GetParam().sampleStep) sample_.push_back(files_[i]);
  }

  // One dovan over the files, from the set's directory.
  ToolResult run(std::vector<std::string> options, const std::vector<std::string> &files) {
    options.insert(options.end(), files.begin(), files.end());
    return runDovan(options, dir_);
  }

  // One dovan that writes each file's output into out, which must succeed.
  void write(const std::vector<std::string> &options, const TempDir &out,
             const std::vector<std::string> &files) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", out.path()});
    ToolResult r = run(args, files);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(options);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(options);
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(options);
  }

  // Each document of the sample read from standard input, its output kept.
  std::map<std::string, std::string> fromStdin(const std::vector<std::string> &options) {
    std::map<std::string, std::string> outputs;
    for (const std::string &file : sample_) {
      TempDir out;
      ToolRun r;
      r.cwd = dir_;
      r.args = options;
      r.args.insert(r.args.end(), {"-d", out.path()});
      r.inputFile = dir_ + "/" + file;
      ToolResult result = runTool(r);
      EXPECT_EQ(result.status, 0) << file;
      EXPECT_EQ(result.out, "") << file;
      outputs[file] = readFile(out / "STDIN");
    }
    return outputs;
  }

  std::string dir_;
  std::vector<std::string> files_, sample_;
};

// Reports the files whose outputs differ, a few by name.
void expectSameOutputs(const std::string &what, const std::vector<std::string> &files,
                       const TempDir &a, const TempDir &b) {
  std::vector<std::string> differ;
  for (const std::string &file : files)
    if (readFile(a / file) != readFile(b / file)) differ.push_back(file);
  EXPECT_TRUE(differ.empty()) << what << " differs for " << differ.size() << " files, first "
                              << differ.front();
}

TEST_P(PackageDocuments, WellFormedInEveryReading) {
  for (std::vector<std::string> options :
       {std::vector<std::string>{"-p"}, {"-p", "-n"}, {"-p", "-r"}, {"-p", "-r", "-n"}}) {
    ToolResult r = run(options, files_);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(options);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(options);
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(options);
  }
}

TEST_P(PackageDocuments, CanonicalFormSameInEveryReading) {
  for (std::vector<std::string> options :
       {std::vector<std::string>{"-p"}, std::vector<std::string>{"-p", "-n"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    TempDir mapped, streamed;
    write(options, mapped, files_);
    std::vector<std::string> streaming = options;
    streaming.push_back("-r");
    write(streaming, streamed, files_);
    expectSameOutputs("streamed", files_, mapped, streamed);
    for (const auto &[file, output] : fromStdin(options))
      EXPECT_EQ(output, readFile(mapped / file)) << file << " from standard input";
  }
}

TEST_P(PackageDocuments, CopyIsTheDocument) {
  TempDir plain, withSubset;
  write({"-c"}, plain, files_);
  write({"-c", "-p"}, withSubset, files_);
  std::vector<std::string> notCopied, subsetNotCopied;
  ::testing::AssertionResult firstSubsetFailure = ::testing::AssertionSuccess();
  for (const std::string &file : files_) {
    std::string document = readFile(dir_ + "/" + file);
    if (readFile(plain / file) != document) notCopied.push_back(file);
    std::string subset = readFile(dir_ + "/" + doctypeSystemId(document));
    ::testing::AssertionResult copied =
        isCopyWithSubset(document, subset, readFile(withSubset / file));
    if (!copied && subsetNotCopied.empty()) firstSubsetFailure = copied;
    if (!copied) subsetNotCopied.push_back(file);
  }
  EXPECT_TRUE(notCopied.empty()) << "the copy differs from " << notCopied.size()
                                 << " documents, first " << notCopied.front();
  EXPECT_TRUE(subsetNotCopied.empty())
      << "with -p, the copy is wrong for " << subsetNotCopied.size() << " documents, first "
      << subsetNotCopied.front() << ": " << firstSubsetFailure.message();
}

TEST_P(PackageDocuments, TraceSameMappedAndStreamed) {
  TempDir mapped, streamed;
  write({"-m", "-p"}, mapped, sample_);
  write({"-m", "-p", "-r"}, streamed, sample_);
  expectSameOutputs("the streamed trace", sample_, mapped, streamed);
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageDocuments, ::testing::ValuesIn(kSets), CaseTitle());

}  // namespace
