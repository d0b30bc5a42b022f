// The packages' own documents: DocBook's examples and the locale data, each
// set read by one dovan per mode. Every document is well-formed; its
// canonical form is the same mapped, streamed and from standard input; its
// copy is the document itself; its trace is the same mapped and streamed.
// Every file is checked once with -p; to keep the sanitizer build quick, the
// other modes read a fixed sample of the larger sets, and standard input and
// traces a smaller one.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "realworld.h"
#include "tool_run.h"

namespace {

struct PackageSet {
  const char *title;
  const char *dir;   // under the packages
  size_t files;      // how many XML files the package puts there
  size_t step;       // the sample: every step-th file
  size_t smallStep;  // standard input and traces: every smallStep-th of the sample
};

void PrintTo(const PackageSet &s, std::ostream *os) {
  *os << s.title;
}

const PackageSet kSets[] = {
    {"docbook_examples", "usr/share/doc/docbook-xml/examples", 34, 3, 1},
    {"cldr_main", "usr/share/unicode/cldr/common/main", 803, 4, 20},
    {"cldr_annotations", "usr/share/unicode/cldr/common/annotations", 147, 8, 4},
    {"cldr_bcp47", "usr/share/unicode/cldr/common/bcp47", 15, 1, 3},
    {"cldr_casing", "usr/share/unicode/cldr/common/casing", 219, 2, 20},
    {"cldr_collation", "usr/share/unicode/cldr/common/collation", 121, 1, 20},
    {"cldr_rbnf", "usr/share/unicode/cldr/common/rbnf", 88, 1, 15},
    {"cldr_segments", "usr/share/unicode/cldr/common/segments", 14, 1, 3},
    {"cldr_subdivisions", "usr/share/unicode/cldr/common/subdivisions", 91, 8, 4},
    {"cldr_supplemental", "usr/share/unicode/cldr/common/supplemental", 20, 1, 3},
    {"cldr_transforms", "usr/share/unicode/cldr/common/transforms", 368, 2, 30},
    {"cldr_validity", "usr/share/unicode/cldr/common/validity", 7, 1, 2},
};

class PackageDocuments : public ::testing::TestWithParam<PackageSet> {
 protected:
  void SetUp() override {
    dir_ = packagePath(GetParam().dir);
    files_ = xmlFilesIn(dir_);
    ASSERT_EQ(files_.size(), GetParam().files) << dir_;
    for (size_t i = 0; i < files_.size(); i += GetParam().step) sample_.push_back(files_[i]);
    for (size_t i = 0; i < sample_.size(); i += GetParam().smallStep)
      smallSample_.push_back(sample_[i]);
  }

  // dovan over the files, from the set's directory, a batch at a time so
  // that no one run comes near the tool's time limit in a sanitizer build
  // on a busy machine. The first run that fails is the result.
  ToolResult run(const std::vector<std::string> &options, const std::vector<std::string> &files) {
    const size_t kBatch = 50;
    ToolResult result{0, "", ""};
    for (size_t at = 0; at < files.size(); at += kBatch) {
      std::vector<std::string> args = options;
      args.insert(args.end(), files.begin() + at,
                  files.begin() + std::min(files.size(), at + kBatch));
      result = runDovan(args, dir_);
      if (result.status != 0 || !result.out.empty() || !result.err.empty()) break;
    }
    return result;
  }

  // dovan writing each file's output into out, which must succeed.
  void write(const std::vector<std::string> &options, const TempDir &out,
             const std::vector<std::string> &files) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", out.path()});
    ToolResult r = run(args, files);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(options);
    EXPECT_EQ(r.out, "") << ::testing::PrintToString(options);
    EXPECT_EQ(r.err, "") << ::testing::PrintToString(options);
  }

  // Each document of the small sample read from standard input, its output
  // kept.
  std::map<std::string, std::string> fromStdin(const std::vector<std::string> &options) {
    std::map<std::string, std::string> outputs;
    for (const std::string &file : smallSample_) {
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
  std::vector<std::string> files_, sample_, smallSample_;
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
    ToolResult r = run(options, options.size() == 1 ? files_ : sample_);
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
    write(options, mapped, sample_);
    std::vector<std::string> streaming = options;
    streaming.push_back("-r");
    write(streaming, streamed, sample_);
    expectSameOutputs("streamed", sample_, mapped, streamed);
    for (const auto &[file, output] : fromStdin(options))
      EXPECT_EQ(output, readFile(mapped / file)) << file << " from standard input";
  }
}

TEST_P(PackageDocuments, CopyIsTheDocument) {
  TempDir plain, withSubset;
  write({"-c"}, plain, sample_);
  write({"-c", "-p"}, withSubset, sample_);
  std::vector<std::string> notCopied, subsetNotCopied;
  ::testing::AssertionResult firstSubsetFailure = ::testing::AssertionSuccess();
  for (const std::string &file : sample_) {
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
  write({"-m", "-p"}, mapped, smallSample_);
  write({"-m", "-p", "-r"}, streamed, smallSample_);
  expectSameOutputs("the streamed trace", smallSample_, mapped, streamed);
}

INSTANTIATE_TEST_SUITE_P(Packages, PackageDocuments, ::testing::ValuesIn(kSets), CaseTitle());

}  // namespace
