// Many declarations in external parameter entities (-p): the library holds
// an entity's record while dovan reads that entity with a parser of its own,
// which declares more entities in the same tables. Before the records were
// kept in storage that never moves, these documents crashed, failed with
// "entity refers to itself", or lost their entities' text silently.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

struct StorageCase {
  const char *title;
  const char *doc;  // under entities/many
  std::string canonical;
};

void PrintTo(const StorageCase &c, std::ostream *os) {
  *os << c.title;
}

const StorageCase kStorageCases[] = {
    // Twenty declarations in one external parameter entity.
    {"twenty_declarations", "doc.xml", "<d>t20</d>"},
    // The same entity referenced twice in a row.
    {"referenced_twice", "twice.xml", "<d>t1 t16 t20</d>"},
};

class ManyDeclarations : public ::testing::TestWithParam<StorageCase> {};

TEST_P(ManyDeclarations, GiveTheEntitiesText) {
  const StorageCase &c = GetParam();
  for (const std::vector<std::string> &mode :
       {std::vector<std::string>{"-p"}, {"-p", "-r"}, {"-p", "-n"}, {"-p", "-n", "-r"}}) {
    std::string joined;
    for (const std::string &m : mode) joined += m + " ";
    SCOPED_TRACE(joined);
    TempDir out;
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"-d", out.path(), std::string("entities/many/") + c.doc});
    ToolResult r = runDovan(args, FIXTURES_DIR);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(out / c.doc), c.canonical);
  }
}

INSTANTIATE_TEST_SUITE_P(Dovan, ManyDeclarations, ::testing::ValuesIn(kStorageCases), CaseTitle());

// Seventeen and more external parameter entities nested in each other, each
// declaring entities before and after the next.
TEST(ManyDeclarations, NestedExternalParameterEntities) {
  for (int depth : {17, 60}) {
    SCOPED_TRACE(depth);
    TempDir tmp;
    std::string refs, want;
    for (int i = 0; i < depth; ++i) {
      std::string n = std::to_string(i), next = std::to_string(i + 1);
      std::string text = "<!ENTITY a" + n + " \"A" + n + "\">\n";
      if (i + 1 < depth)
        text += "<!ENTITY % n" + next + " SYSTEM \"n" + next + ".ent\">\n%n" + next + ";\n";
      text += "<!ENTITY z" + n + " \"Z" + n + "\">\n";
      writeFile(tmp / ("n" + n + ".ent"), text);
      refs += "&a" + n + ";&z" + n + ";";
      want += "A" + n + "Z" + n;
    }
    writeFile(tmp / "doc.xml",
              "<!DOCTYPE d [<!ENTITY % n0 SYSTEM \"n0.ent\"> %n0;]><d>" + refs + "</d>\n");
    for (const char *reading : {"-p", "-pr"}) {
      SCOPED_TRACE(reading);
      TempDir out;
      ToolResult r = runDovan({reading, "-d", out.path(), "doc.xml"}, tmp.path());
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(readFile(out / "doc.xml"), "<d>" + want + "</d>");
    }
  }
}

}  // namespace
