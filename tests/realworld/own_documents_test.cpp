// Small documents of our own that use the packages' DTDs by their path in
// the unpacked tree: DocBook 4.5, 4.2 and 4.1.2 articles with ISO entities,
// XHTML 1.0 Strict, 1.1 and Basic 1.1 pages, an SVG 1.1 file and a MathML 2
// formula. Their canonical forms are written by hand from the DTDs: the
// named characters replaced, and the attributes that the DTDs default or
// fix added to the elements.
#include <filesystem>
#include <string>
#include <vector>

#include "realworld.h"
#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

#define NBSP "\xc2\xa0"
#define XHTML_NS "http://www.w3.org/1999/xhtml"
#define XSI_NS "http://www.w3.org/2001/XMLSchema-instance"
#define SVG_NS "http://www.w3.org/2000/svg"
#define XLINK_NS "http://www.w3.org/1999/xlink"
#define MATHML_NS "http://www.w3.org/1998/Math/MathML"

// XHTML 1.1 and Basic 1.1 fix xmlns and xmlns:xsi on every element, and
// xml:space on the elements with the core attributes.
#define XH11_NS_DECLS " xmlns=\"" XHTML_NS "\" xmlns:xsi=\"" XSI_NS "\""
#define XH11_CORE " xml:space=\"preserve\"" XH11_NS_DECLS
#define XH11_NS_CORE " xmlns:n1=\"" XHTML_NS "\" xml:space=\"preserve\""
// Their DTDs hold a processing instruction, which is passed to the
// application like any other (XML 1.0 §2.6) and kept in the canonical form.
#define XH11_PI(title) "<?doc type=\"doctype\" role=\"title\" { " title " } ?>"
// MathML 2 fixes xmlns and xmlns:xlink on every element.
#define MML_NS_DECLS " xmlns=\"" MATHML_NS "\" xmlns:xlink=\"" XLINK_NS "\""
#define MML_N1 " xmlns:n1=\"" MATHML_NS "\""

struct OwnDocument {
  const char *title;
  const char *file;          // the template, under tests/realworld/documents
  const char *canonical;     // dovan -p -d
  const char *nsCanonical;   // dovan -p -n -d
  const char *entity;        // an entity the document uses, or nullptr
  const char *entitySource;  // the file that declares it, under the packages
};

void PrintTo(const OwnDocument &d, std::ostream *os) {
  *os << d.title;
}

#define DOCBOOK_CANONICAL                                                                 \
  "<article lang=\"fr\">&#10;<title>Café crème</title>&#10;<sect1 id=\"recette\">&#10;" \
  "<title>Naïve &amp; française</title>&#10;"                                           \
  "<para>© 2026 — <emphasis>œuvre</emphasis> – fin…™</para>&#10;</sect1>&#10;</article>"
#define ISO_LAT1 "usr/share/xml/entities/xml-iso-entities-8879.1986/ISOlat1.ent"

const OwnDocument kDocuments[] = {
    {"docbook_4_5", "docbook-45.xml", DOCBOOK_CANONICAL, DOCBOOK_CANONICAL, "eacute", ISO_LAT1},
    {"docbook_4_2", "docbook-42.xml", DOCBOOK_CANONICAL, DOCBOOK_CANONICAL, "eacute", ISO_LAT1},
    {"docbook_4_1_2", "docbook-412.xml", DOCBOOK_CANONICAL, DOCBOOK_CANONICAL, "eacute", ISO_LAT1},
    {"xhtml_1_0_strict", "xhtml1-strict.xml",
     "<html lang=\"fr\" xml:lang=\"fr\" xmlns=\"" XHTML_NS "\">&#10;"
     "<head><title>Menu" NBSP "du" NBSP "jour</title></head>&#10;<body>&#10;"
     "<p>Crème brûlée – 7" NBSP "€ <a href=\"#carte\" shape=\"rect\">carte</a></p>&#10;"
     "<pre xml:space=\"preserve\">  deux   espaces</pre>&#10;</body>&#10;</html>",
     "<n1:html xmlns:n1=\"" XHTML_NS "\" lang=\"fr\" xml:lang=\"fr\">&#10;"
     "<n1:head xmlns:n1=\"" XHTML_NS "\"><n1:title xmlns:n1=\"" XHTML_NS "\">Menu" NBSP "du" NBSP
     "jour</n1:title></n1:head>&#10;<n1:body xmlns:n1=\"" XHTML_NS "\">&#10;"
     "<n1:p xmlns:n1=\"" XHTML_NS "\">Crème brûlée – 7" NBSP "€ <n1:a xmlns:n1=\"" XHTML_NS
     "\" href=\"#carte\" shape=\"rect\">carte</n1:a></n1:p>&#10;"
     "<n1:pre xmlns:n1=\"" XHTML_NS
     "\" xml:space=\"preserve\">  deux   espaces</n1:pre>&#10;</n1:body>&#10;</n1:html>",
     "nbsp",
     "usr/share/xml/w3c-sgml-lib/schema/dtd/REC-xhtml-modularization-20100729/xhtml-lat1.ent"},
    {"xhtml_1_1", "xhtml11.xml",
     XH11_PI(
         "XHTML 1.1") "<html version=\"-//W3C//DTD XHTML 1.1//EN\" xml:lang=\"de\"" XH11_NS_DECLS
                      ">&#10;"
                      "<head" XH11_NS_DECLS "><title" XH11_NS_DECLS ">Grüße</title></head>&#10;"
                      "<body" XH11_CORE "><p" XH11_CORE ">Straße" NBSP "1 – €" NBSP
                      "5</p></body>&#10;</html>",
     XH11_PI("XHTML 1.1") "<n1:html xmlns:n1=\"" XHTML_NS
                          "\" version=\"-//W3C//DTD XHTML 1.1//EN\" xml:lang=\"de\""
                          ">&#10;<n1:head xmlns:n1=\"" XHTML_NS "\"><n1:title xmlns:n1=\"" XHTML_NS
                          "\">Grüße</n1:title></n1:head>&#10;<n1:body" XH11_NS_CORE
                          "><n1:p" XH11_NS_CORE ">Straße" NBSP "1 – €" NBSP
                          "5</n1:p></n1:body>&#10;</n1:html>",
     "szlig",
     "usr/share/xml/w3c-sgml-lib/schema/dtd/REC-xhtml-modularization-20100729/xhtml-lat1.ent"},
    {"xhtml_basic_1_1", "xhtml-basic11.xml",
     XH11_PI("XHTML Basic 1.1") "<html version=\"-//W3C//DTD XHTML Basic 1.1//EN\"" XH11_NS_DECLS
                                ">&#10;"
                                "<head" XH11_NS_DECLS "><title" XH11_NS_DECLS
                                ">Käse</title></head>&#10;"
                                "<body" XH11_CORE "><p" XH11_CORE ">München<br" XH11_CORE
                                "></br>Köln" NBSP "&amp;" NBSP "Zürich</p></body>&#10;</html>",
     XH11_PI("XHTML Basic 1.1") "<n1:html xmlns:n1=\"" XHTML_NS
                                "\" version=\"-//W3C//DTD XHTML Basic 1.1//EN\">&#10;"
                                "<n1:head xmlns:n1=\"" XHTML_NS "\"><n1:title xmlns:n1=\"" XHTML_NS
                                "\">Käse</n1:title></n1:head>&#10;<n1:body" XH11_NS_CORE
                                "><n1:p" XH11_NS_CORE ">München<n1:br" XH11_NS_CORE
                                "></n1:br>Köln" NBSP "&amp;" NBSP
                                "Zürich</n1:p></n1:body>&#10;</n1:html>",
     "auml",
     "usr/share/xml/w3c-sgml-lib/schema/dtd/REC-xhtml-modularization-20100729/xhtml-lat1.ent"},
    {"svg_1_1", "svg11.xml",
     "<svg contentScriptType=\"application/ecmascript\" contentStyleType=\"text/css\" "
     "height=\"40\" preserveAspectRatio=\"xMidYMid meet\" version=\"1.1\" width=\"120\" "
     "xmlns=\"" SVG_NS "\" xmlns:xlink=\"" XLINK_NS "\" zoomAndPan=\"magnify\">&#10;"
     "<title>Badge</title>&#10;<rect fill=\"#2a6\" height=\"40\" id=\"r\" "
     "width=\"120\"></rect>&#10;"
     "<a xlink:actuate=\"onRequest\" xlink:href=\"#r\" xlink:show=\"replace\" "
     "xlink:type=\"simple\" xmlns:xlink=\"" XLINK_NS "\">"
     "<text x=\"10\" y=\"25\">café &amp; pain</text></a>&#10;</svg>",
     "<n1:svg xmlns:n1=\"" SVG_NS "\" contentScriptType=\"application/ecmascript\" "
     "contentStyleType=\"text/css\" height=\"40\" preserveAspectRatio=\"xMidYMid meet\" "
     "version=\"1.1\" width=\"120\" zoomAndPan=\"magnify\">&#10;"
     "<n1:title xmlns:n1=\"" SVG_NS "\">Badge</n1:title>&#10;"
     "<n1:rect xmlns:n1=\"" SVG_NS "\" fill=\"#2a6\" height=\"40\" id=\"r\" width=\"120\">"
     "</n1:rect>&#10;<n1:a xmlns:n1=\"" SVG_NS "\" n2:actuate=\"onRequest\" xmlns:n2=\"" XLINK_NS
     "\" n3:href=\"#r\" xmlns:n3=\"" XLINK_NS "\" n4:show=\"replace\" xmlns:n4=\"" XLINK_NS
     "\" n5:type=\"simple\" xmlns:n5=\"" XLINK_NS "\"><n1:text xmlns:n1=\"" SVG_NS
     "\" x=\"10\" y=\"25\">café &amp; pain</n1:text></n1:a>&#10;</n1:svg>",
     nullptr, nullptr},
    {"mathml_2", "mathml2.xml",
     "<math overflow=\"scroll\"" MML_NS_DECLS "><mrow" MML_NS_DECLS "><mi" MML_NS_DECLS
     ">α</mi><mo" MML_NS_DECLS ">⦭</mo><mi" MML_NS_DECLS ">β</mi></mrow></math>",
     "<n1:math" MML_N1 " overflow=\"scroll\"><n1:mrow" MML_N1 "><n1:mi" MML_N1
     ">α</n1:mi><n1:mo" MML_N1 ">⦭</n1:mo><n1:mi" MML_N1 ">β</n1:mi></n1:mrow></n1:math>",
     "angmsdaf",
     "usr/share/xml/w3c-sgml-lib/schema/dtd/XX-MathML2-20031104/iso9573-13/isoamso.ent"},
};

enum class Reading { Mapped, Streamed, Stdin };

const char *nameOf(Reading how) {
  return how == Reading::Mapped ? "mapped" : how == Reading::Streamed ? "-r" : "stdin";
}

// Each case writes its document from the template, with the path of the
// unpacked packages filled in, into a directory of its own.
class OwnDocumentTest : public ::testing::TestWithParam<OwnDocument> {
 protected:
  void SetUp() override {
    text_ = readFile(fixturePath(GetParam().file));
    const std::string placeholder = "@PACKAGES@";
    size_t at = text_.find(placeholder);
    ASSERT_NE(at, std::string::npos) << GetParam().file;
    text_.replace(at, placeholder.size(), PACKAGES_ROOT);
    ASSERT_TRUE(fileExists(doctypeSystemId(text_))) << doctypeSystemId(text_);
    writeFile(dir_ / GetParam().file, text_);
  }

  // dovan with options, reading the document the given way, writing into
  // out when it is not empty. Standard input is read from the document's
  // directory, where nothing else is.
  ToolResult run(std::vector<std::string> options, Reading how, const std::string &out = "") {
    ToolRun r;
    r.cwd = dir_.path();
    r.args = std::move(options);
    if (!out.empty()) r.args.insert(r.args.end(), {"-d", out});
    if (how == Reading::Streamed) r.args.push_back("-r");
    if (how == Reading::Stdin)
      r.inputFile = dir_ / GetParam().file;
    else
      r.args.push_back(GetParam().file);
    return runTool(r);
  }

  // The file that a run with -d wrote.
  static std::string written(const TempDir &out, Reading how, const OwnDocument &d) {
    return readFile(out / (how == Reading::Stdin ? "STDIN" : d.file));
  }

  TempDir dir_;
  std::string text_;
};

TEST_P(OwnDocumentTest, WellFormedInEveryReading) {
  for (std::vector<std::string> options : {std::vector<std::string>{"-p"}, {"-p", "-n"}}) {
    for (Reading how : {Reading::Mapped, Reading::Streamed, Reading::Stdin}) {
      SCOPED_TRACE(options.size() == 1 ? std::string(nameOf(how))
                                       : std::string(nameOf(how)) + " -n");
      ToolResult r = run(options, how);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "");
    }
  }
}

TEST_P(OwnDocumentTest, CanonicalFormAsWrittenByHand) {
  const OwnDocument &d = GetParam();
  for (bool namespaces : {false, true}) {
    for (Reading how : {Reading::Mapped, Reading::Streamed, Reading::Stdin}) {
      SCOPED_TRACE(std::string(nameOf(how)) + (namespaces ? " -n" : ""));
      TempDir out;
      ToolResult r =
          run(namespaces ? std::vector<std::string>{"-p", "-n"} : std::vector<std::string>{"-p"},
              how, out.path());
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(written(out, how, d), namespaces ? d.nsCanonical : d.canonical);
    }
  }
}

// Without the external subset the copy is the document itself; with it, the
// subset's text follows the document type declaration.
TEST_P(OwnDocumentTest, CopyIsTheDocument) {
  const OwnDocument &d = GetParam();
  std::string subset = readFile(doctypeSystemId(text_));
  for (Reading how : {Reading::Mapped, Reading::Streamed, Reading::Stdin}) {
    SCOPED_TRACE(nameOf(how));
    TempDir out, withSubset;
    ToolResult r = run({"-c"}, how, out.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(written(out, how, d), text_);
    r = run({"-c", "-p"}, how, withSubset.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(isCopyWithSubset(text_, subset, written(withSubset, how, d)));
  }
}

// The trace is the same mapped and streamed, and names the file that
// declares an entity the document uses, found through nested parameter
// entities.
TEST_P(OwnDocumentTest, TraceNamesTheEntitySets) {
  const OwnDocument &d = GetParam();
  TempDir mapped, streamed;
  ToolResult r = run({"-m", "-p"}, Reading::Mapped, mapped.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  r = run({"-m", "-p"}, Reading::Streamed, streamed.path());
  EXPECT_EQ(r.status, 0);
  std::string trace = written(mapped, Reading::Mapped, d);
  EXPECT_EQ(trace, written(streamed, Reading::Streamed, d));
  EXPECT_EQ(trace.rfind("<document>\n", 0), 0u);
  EXPECT_TRUE(trace.size() > 12 && trace.compare(trace.size() - 12, 12, "</document>\n") == 0);
  if (!d.entity) return;
  std::string record = std::string("<entity name=\"") + d.entity + "\" uri=\"";
  size_t at = trace.find(record);
  ASSERT_NE(at, std::string::npos) << record;
  at += record.size();
  std::string uri = trace.substr(at, trace.find('"', at) - at);
  std::error_code ec;
  EXPECT_TRUE(fs::equivalent(uri, packagePath(d.entitySource), ec)) << uri;
}

INSTANTIATE_TEST_SUITE_P(Dtds, OwnDocumentTest, ::testing::ValuesIn(kDocuments), CaseTitle());

}  // namespace
