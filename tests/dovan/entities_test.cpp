// External entities (-x, -p): system identifiers resolved against the path
// of the text that declares them, read by mapping or streaming like their
// document, and their failures reported under the resolved path.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

struct EntityCase {
  const char *title;
  std::vector<std::string> args;  // run from the fixtures directory
  int status;
  std::string out;
  std::string err;
  std::string errStreamed;  // when streaming reports differently
  std::string canonical;    // the output file entities/<base>, when expected
};

void PrintTo(const EntityCase &c, std::ostream *os) {
  *os << c.title;
}

const std::string kDocCanonical = "<doc><r>in rel <n></n></r>|<p>plain</p></doc>";

const EntityCase kEntityCases[] = {
    {"relative_and_nested", {"-x", "entities/doc.xml"}, 0, "", "", "", ""},
    {"relative_and_nested_written_in_place",
     {"-x", "-d", "OUT", "entities/doc.xml"},
     0,
     "",
     "",
     "",
     kDocCanonical},
    {"external_subset_with_p",
     {"-p", "-d", "OUT", "entities/dtd.xml"},
     0,
     "",
     "",
     "",
     "<doc v=\"dflt\"><i>inner</i></doc>"},
    {"missing_entity_file",
     {"-x", "entities/missing.xml", "entities/doc.xml"},
     0,
     "entities/missing.xml:2:{N}: {EXTENT}\n",
     "entities/nothere.ent: {ENOENT}\n",
     "",
     ""},
    {"missing_entity_file_with_d",
     {"-x", "-d", "OUT", "entities/missing.xml"},
     2,
     "entities/missing.xml:2:{N}: {EXTENT}\n",
     "entities/nothere.ent: {ENOENT}\n",
     "",
     ""},
    {"entity_not_well_formed",
     {"-x", "entities/badent.xml"},
     0,
     "entities/sub/bad.ent:2:1: {MISMATCH}\nentities/badent.xml:2:{N}: {EXTENT}\n",
     "",
     "",
     ""},
    {"empty_system_id_names_the_directory",
     {"-x", "entities/emptyid.xml"},
     0,
     "entities/emptyid.xml:2:{N}: {EXTENT}\n",
     "entities/: not a regular file\n",
     "entities/: {EISDIR}\n",
     ""},
};

class ExternalEntity : public ::testing::TestWithParam<EntityCase> {};

TEST_P(ExternalEntity, IsReadLikeItsDocument) {
  const EntityCase &c = GetParam();
  for (bool streamed : {false, true}) {
    SCOPED_TRACE(streamed ? "-r" : "mapped");
    TempDir out;
    ToolRun run;
    run.cwd = FIXTURES_DIR;
    if (streamed) run.args.push_back("-r");
    for (const std::string &a : c.args) run.args.push_back(a == "OUT" ? out.path() : a);
    ToolResult r = runTool(run);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(textMatches(expandPlaceholders(c.out), r.out));
    std::string err = streamed && !c.errStreamed.empty() ? c.errStreamed : c.err;
    EXPECT_EQ(r.err, expandPlaceholders(err));
    if (!c.canonical.empty()) {
      std::string doc = c.args.back();
      EXPECT_EQ(readFile(out / doc.substr(doc.rfind('/') + 1)), c.canonical);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dovan, ExternalEntity, ::testing::ValuesIn(kEntityCases), CaseTitle());

// An absolute system identifier is opened as it stands, whatever the base.
TEST(ExternalEntity, AbsoluteSystemIdIgnoresTheBase) {
  for (const char *reading : {"-x", "-rx"}) {
    SCOPED_TRACE(reading);
    TempDir tmp;
    std::filesystem::create_directory(tmp / "out");
    writeFile(tmp / "abs.xml", "<!DOCTYPE doc [<!ENTITY a SYSTEM \"" +
                                   fixturePath("entities/plain.ent") + "\">]><doc>&a;</doc>");
    ToolResult r = runDovan({reading, "-d", "out", "abs.xml"}, tmp.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(tmp / "out/abs.xml"), "<doc><p>plain</p></doc>");
  }
}

// A document on standard input has no base: relative identifiers are opened
// from the working directory.
TEST(ExternalEntity, StandardInputResolvesFromTheWorkingDirectory) {
  TempDir out;
  ToolRun run;
  run.cwd = fixturePath("entities");
  run.args = {"-x", "-d", out.path()};
  run.inputFile = fixturePath("entities/doc.xml");
  ToolResult r = runTool(run);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(out / "STDIN"), kDocCanonical);
}

// The records of an entity's events carry the entity's resolved path.
TEST(ExternalEntity, TraceRecordsNameTheEntityFile) {
  for (const char *reading : {"-mx", "-mrx"}) {
    TempDir out;
    ToolResult r = runDovan({reading, "-d", out.path(), "entities/doc.xml"}, FIXTURES_DIR);
    EXPECT_EQ(r.status, 0);
    std::string trace = readFile(out / "doc.xml");
    EXPECT_NE(
        trace.find("<starttag name=\"r\" uri=\"entities/sub/rel.ent\" byte=\"0\" nbytes=\"3\" "
                   "\t\t\t line=\"1\" col=\"1\"/>\n"),
        std::string::npos)
        << trace;
    EXPECT_NE(trace.find("<starttag name=\"n\" uri=\"entities/sub/nested.ent\" byte=\"0\""),
              std::string::npos)
        << trace;
  }
}

// Copy mode writes the entity's own text, read back from the entity parser.
TEST(ExternalEntity, CopyWritesTheEntityText) {
  for (const char *reading : {"-cx", "-crx"}) {
    SCOPED_TRACE(reading);
    TempDir out;
    ToolResult r = runDovan({reading, "-d", out.path(), "entities/doc.xml"}, FIXTURES_DIR);
    EXPECT_EQ(r.status, 0);
    std::string copy = readFile(out / "doc.xml");
    for (const char *text : {"<!DOCTYPE doc [\n", "<r>in rel ", "<n/>", "<p>plain</p>", "</doc>\n"})
      EXPECT_NE(copy.find(text), std::string::npos) << text << " in " << copy;
  }
}

// An entity parser that cannot be created fails the entity, reported under
// its resolved path.
TEST(ExternalEntity, EntityParserOutOfMemory) {
  for (const char *reading : {"-x", "-rx"}) {
    TempDir out;
    ToolRun run;
    run.cwd = FIXTURES_DIR;
    run.args = {reading, "-d", out.path(), "entities/doc.xml"};
    run.preload = FAIL_ENTITY_PARSER_CREATE_SHIM;
    ToolResult r = runTool(run);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "entities/sub/rel.ent: out of memory\n");
    EXPECT_TRUE(textMatches(expandPlaceholders("entities/doc.xml:6:{N}: {EXTENT}\n"), r.out));
    EXPECT_TRUE(dirContents(out.path()).empty());
  }
}

}  // namespace
