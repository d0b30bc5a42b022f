// External entities nested far down (-p): dovan reads each level inside
// the library's call of its handler, so the library bounds the nesting.
// Past the bound the document fails once, at its own reference, with the
// library's message; as deep as real DTDs go (and far deeper) it parses.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tool_run.h"
#include "virel.h"

namespace {

// Streaming keeps the file of every level open: make room for them.
bool roomForOpenFiles(rlim_t n) {
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
  if (rl.rlim_cur >= n) return true;
  if (rl.rlim_max < n) return false;
  rl.rlim_cur = n;
  return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

// The file of level k: p3.ent, g3.ent...
std::string levelFile(char kind, int k) {
  std::string name(1, kind);
  name += std::to_string(k);
  name += ".ent";
  return name;
}

// A chain of levels external entities in dir: general ones referred to
// from content, or parameter ones each declaring the next.
void writeChain(const TempDir &dir, int levels, bool param) {
  if (param) {
    writeFile(dir / "doc.xml",
              "<!DOCTYPE d [<!ENTITY % p0 SYSTEM \"p0.ent\">\n%p0;]><d>&bottom;</d>\n");
    for (int k = 0; k < levels; ++k) {
      std::string next = std::to_string(k + 1);
      writeFile(dir / levelFile('p', k), k + 1 < levels ? "<!ENTITY % p" + next + " SYSTEM \"p" +
                                                              next + ".ent\"> %p" + next + ";"
                                                        : "<!ENTITY bottom 'reached'>");
    }
    return;
  }
  std::string decls;
  for (int k = 0; k < levels; ++k)
    decls += "<!ENTITY g" + std::to_string(k) + " SYSTEM \"g" + std::to_string(k) + ".ent\">";
  writeFile(dir / "doc.xml", "<!DOCTYPE d [" + decls + "]>\n<d>&g0;</d>\n");
  for (int k = 0; k < levels; ++k)
    writeFile(dir / levelFile('g', k),
              k + 1 < levels ? "&g" + std::to_string(k + 1) + ";" : "reached");
}

TEST(EntityDepth, DeepNestingParsesAndTooDeepFailsOnce) {
  bool streamed = roomForOpenFiles(1200);
  for (bool param : {false, true}) {
    for (int levels : {1000, 1030}) {
      SCOPED_TRACE(std::string(param ? "parameter" : "general") + " entities, " +
                   std::to_string(levels) + " levels");
      TempDir tmp;
      writeChain(tmp, levels, param);
      for (const char *reading : {"-p", "-pr"}) {
        if (!streamed && std::string(reading) == "-pr") continue;
        SCOPED_TRACE(reading);
        TempDir out;
        ToolResult r = runDovan({reading, "-d", out.path(), "doc.xml"}, tmp.path());
        EXPECT_EQ(r.err, "");
        if (levels <= 1024) {
          EXPECT_EQ(r.status, 0);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(readFile(out / "doc.xml"), "<d>reached</d>");
        } else {
          EXPECT_EQ(r.status, 2);
          // At the document's reference: "%p0;" or "&g0;" on line 2.
          std::string want = param ? "doc.xml:2:1: " : "doc.xml:2:4: ";
          want += XML_ErrorString(XML_ERROR_ENTITY_DEPTH);
          EXPECT_EQ(r.out, want + "\n");
          EXPECT_FALSE(fileExists(out / "doc.xml"));
        }
      }
    }
  }
}

}  // namespace
