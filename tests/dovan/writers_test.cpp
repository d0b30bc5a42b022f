// The output writers: canonical form (plain and with namespaces), the event
// trace and the copy, each checked against a fixture written by hand, in
// each of the three ways of reading a document.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tool_run.h"

namespace {

struct WriterCase {
  const char *title;
  const char *document;  // under the fixtures directory
  std::vector<std::string> options;
  const char *expected;  // under the fixtures directory; may hold {N}
};

void PrintTo(const WriterCase &c, std::ostream *os) {
  *os << c.title;
}

const WriterCase kWriterCases[] = {
    {"canonical_basic", "canonical/basic.xml", {}, "canonical/basic.canon"},
    {"canonical_basic_with_namespaces", "canonical/basic.xml", {"-n"}, "canonical/basic.canon"},
    {"canonical_prefixes_kept_without_namespaces", "canonical/ns.xml", {}, "canonical/ns.canon"},
    {"canonical_generated_prefixes", "canonical/ns.xml", {"-n"}, "canonical/ns.nscanon"},
    // A name in the XML namespace keeps the prefix xml, with no declaration
    // and no number; its attributes sort by namespace name like the others.
    {"canonical_xml_namespace_prefix", "canonical/xmlns.xml", {"-n"}, "canonical/xmlns.nscanon"},
    {"canonical_byte_order_of_names", "canonical/order.xml", {}, "canonical/order.canon"},
    {"trace_content", "trace/body.xml", {"-m"}, "trace/body.trace"},
    {"trace_declarations", "trace/decl.xml", {"-m"}, "trace/decl.trace"},
    {"trace_namespaces", "trace/ns.xml", {"-n", "-m"}, "trace/ns.trace"},
    {"copy_crlf_with_doctype", "copy/crlf.xml", {"-c"}, "copy/crlf.xml"},
    {"copy_plain", "copy/plain.xml", {"-c"}, "copy/plain.xml"},
    {"copy_no_final_newline", "copy/noeol.xml", {"-c"}, "copy/noeol.xml"},
    {"copy_declarations", "trace/decl.xml", {"-c"}, "trace/decl.xml"},
    {"copy_with_namespaces", "canonical/ns.xml", {"-c", "-n"}, "canonical/ns.xml"},
    // Documents in other encodings are written in UTF-8.
    {"canonical_utf16le_with_mark", "encodings/utf16le-bom.xml", {}, "encodings/unicode.canon"},
    {"canonical_utf16be_with_mark", "encodings/utf16be-bom.xml", {}, "encodings/unicode.canon"},
    {"canonical_utf16le_declared", "encodings/utf16le-decl.xml", {}, "encodings/unicode.canon"},
    {"canonical_utf16be_declared", "encodings/utf16be-decl.xml", {}, "encodings/unicode.canon"},
    {"canonical_utf8_with_mark", "encodings/utf8-bom.xml", {}, "encodings/unicode.canon"},
    {"canonical_latin1", "encodings/latin1.xml", {}, "encodings/latin1.canon"},
    {"canonical_latin1_forced",
     "encodings/latin1.xml",
     {"-e", "iso-8859-1"},
     "encodings/latin1.canon"},
    {"canonical_us_ascii", "encodings/ascii.xml", {}, "encodings/ascii.canon"},
};

enum class Reading { Mapped, Streamed, Stdin };

// A document read from standard input has no base, so its trace records
// carry no uri attribute.
std::string withoutUri(std::string text) {
  for (size_t at = text.find(" uri=\""); at != std::string::npos; at = text.find(" uri=\"", at)) {
    size_t end = text.find('"', at + 6);
    text.erase(at, end + 1 - at);
  }
  return text;
}

class Writer : public ::testing::TestWithParam<WriterCase> {};

TEST_P(Writer, WritesTheExpectedFile) {
  const WriterCase &c = GetParam();
  std::string document = c.document;
  std::string base = document.substr(document.rfind('/') + 1);
  std::string expected = readFile(fixturePath(c.expected));
  for (Reading how : {Reading::Mapped, Reading::Streamed, Reading::Stdin}) {
    SCOPED_TRACE(how == Reading::Mapped ? "mapped" : how == Reading::Streamed ? "-r" : "stdin");
    TempDir out;
    ToolRun run;
    run.cwd = FIXTURES_DIR;
    run.args = c.options;
    run.args.insert(run.args.end(), {"-d", out.path()});
    if (how == Reading::Streamed) run.args.push_back("-r");
    if (how == Reading::Stdin)
      run.inputFile = fixturePath(document);
    else
      run.args.push_back(document);
    ToolResult r = runTool(run);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    std::string written = readFile(out / (how == Reading::Stdin ? "STDIN" : base));
    EXPECT_TRUE(textMatches(how == Reading::Stdin ? withoutUri(expected) : expected, written));
  }
}

INSTANTIATE_TEST_SUITE_P(Dovan, Writer, ::testing::ValuesIn(kWriterCases), CaseTitle());

// A document that fails leaves no output file, in every mode that writes one.
TEST(Writer, FailingDocumentLeavesNoFile) {
  for (std::vector<std::string> mode : {std::vector<std::string>{}, {"-n"}, {"-m"}, {"-c"}}) {
    TempDir tmp;
    writeFile(tmp / "bad.xml", "<doc><e>text</doc>");
    mkdir((tmp / "out").c_str(), 0755);
    mode.insert(mode.end(), {"-d", "out", "bad.xml"});
    ToolResult r = runDovan(mode, tmp.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, expandPlaceholders("bad.xml:1:13: {MISMATCH}\n"));
    EXPECT_TRUE(dirContents(tmp / "out").empty());
  }
}

}  // namespace

// Errors in encoded documents point at the character in the document's own
// text, whichever way it is read.
TEST(Writer, EncodingErrorsPointAtTheCharacter) {
  struct Case {
    const char *document;
    const char *line;
  } cases[] = {
      {"encodings/ascii-bad.xml",
       "encodings/ascii-bad.xml:1:50: character is not allowed in an XML document\n"},
      {"encodings/utf16-8bit-decl.xml",
       "encodings/utf16-8bit-decl.xml:1:31: encoding declaration does not match the encoding the "
       "document is in\n"},
  };
  for (const Case &c : cases) {
    for (bool streamed : {false, true}) {
      ToolRun run;
      run.cwd = FIXTURES_DIR;
      if (streamed) run.args.push_back("-r");
      run.args.push_back(c.document);
      ToolResult r = runTool(run);
      EXPECT_EQ(r.status, 0) << c.document;
      EXPECT_EQ(r.out, c.line) << c.document << (streamed ? " -r" : "");
    }
  }
}
