// Tests of the conformance runner itself: the selection rules, the verdicts,
// the identity checks, the known-failures list, the process pool and the
// catalogue reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "catalogue.h"
#include "document_encoding.h"
#include "identity.h"
#include "known_failures.h"
#include "plan.h"
#include "runs.h"
#include "selection.h"
#include "verdict.h"

namespace conformance {
namespace {

const std::string fixtures = CONFORMANCE_FIXTURES;

TestCase makeCase(const std::string &type, const std::string &recommendation = "",
                  const std::string &version = "", const std::string &edition = "",
                  const std::string &ns = "") {
  TestCase t;
  t.id = "case";
  t.type = type;
  t.recommendation = recommendation;
  t.version = version;
  t.edition = edition;
  t.namespaceAttr = ns;
  return t;
}

// ---- Selection ------------------------------------------------------------

TEST(Selection, LeavesOutWhatDoesNotApplyToXml10FifthEdition) {
  struct Row {
    TestCase t;
    LeftOut expected;
  };
  const Row rows[] = {
      {makeCase("valid"), LeftOut::None},
      {makeCase("not-wf", "XML1.0-errata4e", "1.0", "5"), LeftOut::None},
      {makeCase("invalid", "NS1.0"), LeftOut::None},
      {makeCase("not-wf", "XML1.0", "1.0 1.1"), LeftOut::None},
      {makeCase("valid", "XML1.0", "", "4 5"), LeftOut::None},
      {makeCase("error"), LeftOut::ErrorType},
      // TYPE "error" is counted under its own reason even when 1.1 only.
      {makeCase("error", "XML1.1"), LeftOut::ErrorType},
      {makeCase("valid", "XML1.1"), LeftOut::Xml11Only},
      {makeCase("valid", "XML1.0-errata4e", "1.1"), LeftOut::Xml11Only},
      {makeCase("not-wf", "NS1.1"), LeftOut::Ns11Only},
      {makeCase("valid", "NS1.1", "1.1"), LeftOut::Ns11Only},
      {makeCase("not-wf", "XML1.0-errata4e", "1.0", "1 2 3 4"), LeftOut::OldEditions},
      // A token "5" is needed, not a character: "15" is no Fifth Edition.
      {makeCase("valid", "", "", "15"), LeftOut::OldEditions},
  };
  for (const Row &row : rows)
    EXPECT_EQ(row.expected, leftOutReason(row.t))
        << row.t.type << " " << row.t.recommendation << " v=" << row.t.version
        << " e=" << row.t.edition;
}

TEST(Selection, NamespaceCasesAreThoseNotMarkedNo) {
  EXPECT_TRUE(isNamespaceCase(makeCase("valid")));
  EXPECT_TRUE(isNamespaceCase(makeCase("valid", "", "", "", "yes")));
  EXPECT_FALSE(isNamespaceCase(makeCase("valid", "", "", "", "no")));
}

TEST(Selection, PlainRunOfANamespaceNotWfCaseIsNotJudged) {
  EXPECT_FALSE(plainRunIsJudged(makeCase("not-wf", "NS1.0")));
  EXPECT_FALSE(plainRunIsJudged(makeCase("not-wf", "NS1.0-errata1e")));
  EXPECT_TRUE(plainRunIsJudged(makeCase("valid", "NS1.0")));
  EXPECT_TRUE(plainRunIsJudged(makeCase("not-wf", "XML1.0")));
  // Without a namespace run the plain run is the only judge.
  EXPECT_TRUE(plainRunIsJudged(makeCase("not-wf", "NS1.0", "", "", "no")));
}

TEST(Selection, ExpectedOutputsOutsideThePlainCanonicalForm) {
  EXPECT_EQ("", nonCanonicalReason("<doc a=\"1\"></doc>"));
  EXPECT_EQ("", nonCanonicalReason("<?pi data?><doc></doc>"));
  // A PI whose target begins with "xml" is still plain canonical output.
  EXPECT_EQ("", nonCanonicalReason("<?xml-stylesheet href=\"a\"?><doc></doc>"));
  EXPECT_EQ("", nonCanonicalReason(""));
  EXPECT_NE("", nonCanonicalReason("<!DOCTYPE doc [\n<!NOTATION n SYSTEM 'n'>\n]>\n<doc></doc>"));
  EXPECT_NE("", nonCanonicalReason("<?xml version=\"1.1\"?>\n<doc></doc>"));
  EXPECT_NE("", nonCanonicalReason("<?pi data?><?pi2?><!DOCTYPE doc [\n]>\n<doc></doc>"));
  // A document type declaration inside a PI's data is only data.
  EXPECT_EQ("", nonCanonicalReason("<?pi <!DOCTYPE x>?><doc></doc>"));
}

// ---- References -------------------------------------------------------------

TEST(Catalogue, ResolvesReferencesLikeRelativeUris) {
  struct Row {
    const char *base, *reference, *expected;
  };
  const Row rows[] = {
      {"suite/sun/sun-valid.xml", "valid/pe01.xml", "suite/sun/valid/pe01.xml"},
      {"suite/xmlconf.xml", "xmltest/", "suite/xmltest/"},
      {"suite/xmltest/", "not-wf/sa/001.xml", "suite/xmltest/not-wf/sa/001.xml"},
      {"suite/a.xml", "/abs/b.xml", "/abs/b.xml"},
      {"suite/a.xml", "", "suite/a.xml"},
      {"a.xml", "b.xml", "b.xml"},
      {"", "b.xml", "b.xml"},
      {"suite/a.xml", "file:/x/b.xml", "file:/x/b.xml"},
      {"suite/a.xml", "sub/x:y.xml", "suite/sub/x:y.xml"},
  };
  for (const Row &row : rows)
    EXPECT_EQ(row.expected, resolveReference(row.base, row.reference))
        << row.base << " + " << row.reference;
}

// ---- Verdicts ---------------------------------------------------------------

RunResult exited(int status, const std::string &out, const std::string &err = "") {
  RunResult r;
  r.started = true;
  r.exitStatus = status;
  r.out = out;
  r.err = err;
  return r;
}

RunExpectation expecting(bool wantError) {
  RunExpectation e;
  e.label = "-p";
  e.wantError = wantError;
  return e;
}

TEST(Verdict, RecognisesErrorLines) {
  EXPECT_TRUE(hasErrorLine("doc.xml:3:17: not well-formed\n"));
  EXPECT_TRUE(hasErrorLine("ent.ent:1:1: bad\ndoc.xml:2:5: error in entity\n"));
  EXPECT_TRUE(hasErrorLine("dir:with:colons/doc.xml:10:2: message"));
  EXPECT_FALSE(hasErrorLine(""));
  EXPECT_FALSE(hasErrorLine("doc.xml: (unknown message 5)\n"));
  EXPECT_FALSE(hasErrorLine("doc.xml:3:: message\n"));
  EXPECT_FALSE(hasErrorLine("doc.xml:3:4:message\n"));
  EXPECT_FALSE(hasErrorLine(":3:4: no name\n"));
}

TEST(Verdict, JudgesErrorLinesAndEndings) {
  struct Row {
    bool wantError;
    RunResult run;
    std::vector<FaultKind> expected;
  };
  RunResult crashed = exited(-1, "");
  crashed.exitStatus = -1;
  crashed.termSignal = 11;
  RunResult hung = exited(-1, "");
  hung.timedOut = true;
  hung.termSignal = 9;
  RunResult missing;
  missing.startError = "no such file";
  const Row rows[] = {
      {true, exited(0, "a.xml:1:2: not well-formed\n"), {}},
      {true, exited(2, "a.xml:1:2: not well-formed\n"), {}},
      {true, exited(0, ""), {FaultKind::MissedError}},
      {true, exited(0, "", "a.xml: (unknown message 99)\n"), {FaultKind::MissedError}},
      {false, exited(0, ""), {}},
      {false, exited(0, "", "note on standard error\n"), {}},
      {false, exited(0, "a.xml:1:2: not well-formed\n"), {FaultKind::FalseError}},
      {false, exited(1, ""), {FaultKind::ExitStatus}},
      {false, crashed, {FaultKind::Signal}},
      {true, crashed, {FaultKind::Signal}},
      {true, hung, {FaultKind::TimedOut}},
      {false, missing, {FaultKind::NotStarted}},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::vector<FaultKind> got;
    for (const Fault &f : judgeRun(expecting(rows[i].wantError), rows[i].run))
      got.push_back(f.kind);
    EXPECT_EQ(rows[i].expected, got) << "row " << i;
  }
}

TEST(Verdict, ComparesOutputBytes) {
  RunExpectation e = expecting(false);
  e.compareOutput = true;
  e.expectedOutput = "<doc>&#10;</doc>";
  RunResult same = exited(0, "");
  same.outputWritten = true;
  same.output = "<doc>&#10;</doc>";
  EXPECT_TRUE(judgeRun(e, same).empty());

  RunResult differs = same;
  differs.output = "<doc>\n</doc>";
  const std::vector<Fault> faults = judgeRun(e, differs);
  ASSERT_EQ(1u, faults.size());
  EXPECT_EQ(FaultKind::OutputDiffers, faults[0].kind);
  EXPECT_NE(std::string::npos, faults[0].text.find("byte 5"));

  RunResult none = exited(0, "");
  EXPECT_EQ(FaultKind::NoOutput, judgeRun(e, none).at(0).kind);

  // A false error is the fault to show, not the missing output.
  RunResult failed = exited(2, "a.xml:1:1: bad\n");
  EXPECT_EQ(FaultKind::FalseError, judgeRun(e, failed).at(0).kind);
}

TEST(Verdict, DescribesTheFirstDifference) {
  EXPECT_NE(std::string::npos, describeDifference("abc", "abd").find("byte 2"));
  // One output a prefix of the other: the difference is where it ends.
  const std::string text = describeDifference("abc", "abcdef");
  EXPECT_NE(std::string::npos, text.find("byte 3"));
  EXPECT_NE(std::string::npos, text.find("expected 3 bytes, got 6"));
  // Control characters are shown escaped, so the report stays one line each.
  EXPECT_NE(std::string::npos, describeDifference("a\nb", "a\tb").find("\\t"));
}

TEST(Verdict, NamesBothSidesOfADifference) {
  const std::string text = describeDifference("ab", "ax", "stdin", "mapped");
  EXPECT_NE(std::string::npos, text.find("stdin 2 bytes, mapped 2 bytes")) << text;
  EXPECT_NE(std::string::npos, text.find("\n      stdin:  \"ab\"")) << text;
  EXPECT_NE(std::string::npos, text.find("\n      mapped: \"ax\"")) << text;
}

// ---- The encoding of a document, from its first bytes ------------------------

TEST(DocumentEncoding, TellsUtf8DocumentsFromTheOthers) {
  using E = DocumentEncoding;
  struct Row {
    std::string bytes;
    E expected;
  };
  const Row rows[] = {
      {"<doc/>", E::Utf8},
      {"", E::Utf8},
      {"\xEF\xBB\xBF<doc/>", E::Utf8},
      {"<?xml version=\"1.0\"?><doc/>", E::Utf8},
      {"<?xml version='1.0' encoding='UTF-8'?><doc/>", E::Utf8},
      {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><doc/>", E::Utf8},
      {"<?xml\n version = '1.0'\r\n encoding\t= \"UTF-8\" ?><doc/>", E::Utf8},
      {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><doc/>", E::Utf8},
      // Not a declaration: a processing instruction, or one after white space.
      {"<?xml-stylesheet href='a' encoding='latin1'?><doc/>", E::Utf8},
      {" <?xml version='1.0' encoding='ISO-8859-1'?><doc/>", E::Utf8},
      // "encoding" in another pseudo-attribute's value is only a value.
      {"<?xml version='1.0 encoding=\"x\"'?><doc/>", E::Utf8},

      {std::string("\xFE\xFF\x00<\x00"
                   "d",
                   6),
       E::Other},
      {std::string("\xFF\xFE<\x00"
                   "d\x00",
                   6),
       E::Other},
      {std::string("\x00<\x00?", 4), E::Other},
      {std::string("<\x00?\x00", 4), E::Other},
      {std::string("\x00\x00\xFE\xFF", 4), E::Other},
      {"\x4C\x6F\xA7\x94\x93\x40", E::Other},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><doc/>", E::Other},
      {"<?xml version='1.0' encoding='UTF-16'?><doc/>", E::Other},
      {"<?xml version='1.0' encoding=' UTF-8'?><doc/>", E::Other},
      {"<?xml version='1.0' encoding='UTF8'?><doc/>", E::Other},
      {"\xEF\xBB\xBF<?xml version='1.0' encoding='US-ASCII'?><doc/>", E::Other},

      {"<?xml version='1.0' encoding='UTF-8'", E::InDoubt},
      {"<?xml version='1.0' encoding=UTF-8?><doc/>", E::InDoubt},
      {"<?xml version='1.0' encoding='UTF-8><doc/>", E::InDoubt},
      {"<?xml version='1.0' encoding='UTF-8' encoding='UTF-16'?><doc/>", E::InDoubt},
      {"<?xml?><doc/>", E::InDoubt},
      {"<?xml", E::InDoubt},
      {"<?xml version='1.0' ?? ><doc/>", E::InDoubt},
  };
  for (const Row &row : rows) {
    const EncodingGuess guess = guessEncoding(row.bytes);
    EXPECT_EQ(row.expected, guess.encoding) << "\"" << row.bytes << "\": " << guess.why;
    EXPECT_FALSE(guess.why.empty()) << row.bytes;
  }
}

TEST(DocumentEncoding, SaysWhatDecided) {
  EXPECT_NE(std::string::npos,
            guessEncoding("<?xml version='1.0' encoding='EUC-JP'?><a/>").why.find("EUC-JP"));
  EXPECT_NE(std::string::npos, guessEncoding("\xFF\xFE<\x00").why.find("UTF-16"));
}

// ---- The identity checks ------------------------------------------------------

TEST(Identity, TakesOutTheUriOfTheDocumentOnly) {
  const std::string path = "dir/a.xml";
  const std::string loc = " byte=\"0\" nbytes=\"5\" \t\t\t line=\"1\" col=\"1\"";
  EXPECT_EQ("<starttag name=\"a\"" + loc + "/>\n",
            withoutUri("<starttag name=\"a\" uri=\"dir/a.xml\"" + loc + "/>\n", path));
  EXPECT_EQ("<document>\n<chars str=\"x\"" + loc + "/>\n<endtag name=\"a\"" + loc + "/>\n",
            withoutUri("<document>\n<chars str=\"x\" uri=\"dir/a.xml\"" + loc +
                           "/>\n<endtag name=\"a\" uri=\"dir/a.xml\"" + loc + "/>\n",
                       path));
  // The uri of another base (an external entity read after all) stays.
  const std::string entity = "<chars str=\"x\" uri=\"dir/e.ent\"" + loc + "/>\n";
  EXPECT_EQ(entity, withoutUri(entity, path));
  // A path that only begins like the document's is another base.
  const std::string longer = "<chars str=\"x\" uri=\"dir/a.xml2\"" + loc + "/>\n";
  EXPECT_EQ(longer, withoutUri(longer, path));
  // Not followed by the byte attribute: not the location's attribute.
  const std::string elsewhere = "<pi target=\"t\" data=\"\" uri=\"dir/a.xml\"/>\n";
  EXPECT_EQ(elsewhere, withoutUri(elsewhere, path));
  EXPECT_EQ("", withoutUri("", path));
}

TEST(Identity, NamesStandardInputInErrorLines) {
  EXPECT_EQ("STDIN:3:4: not well-formed\n",
            asStandardInput("dir/a.xml:3:4: not well-formed\n", "dir/a.xml"));
  // Lines of other files, and text that is no line start, stay.
  EXPECT_EQ("dir/e.ent:1:1: bad\nSTDIN:2:5: error in entity",
            asStandardInput("dir/e.ent:1:1: bad\ndir/a.xml:2:5: error in entity", "dir/a.xml"));
  EXPECT_EQ("see dir/a.xml:1:1: x\n", asStandardInput("see dir/a.xml:1:1: x\n", "dir/a.xml"));
  EXPECT_EQ("", asStandardInput("", "dir/a.xml"));
}

RunResult traced(int status, const std::string &out, const std::string &trace) {
  RunResult r = exited(status, out);
  r.outputWritten = status == 0;
  if (r.outputWritten) r.output = trace;
  return r;
}

TEST(Identity, JudgesTheThreeTraces) {
  const std::string path = "s/a.xml";
  const std::string loc = " byte=\"0\" nbytes=\"4\" \t\t\t line=\"1\" col=\"1\"/>\n";
  const std::string plain = "<document>\n<starttag name=\"a\"" + loc + "</document>\n";
  const std::string withUri =
      "<document>\n<starttag name=\"a\" uri=\"s/a.xml\"" + loc + "</document>\n";
  const std::string otherLine =
      "<document>\n<starttag name=\"a\" uri=\"s/a.xml\"" +
      std::string(" byte=\"0\" nbytes=\"4\" \t\t\t line=\"2\" col=\"1\"/>\n") + "</document>\n";
  const RunResult ok = traced(0, "", withUri);
  const RunResult fromStdin = traced(0, "", plain);
  const RunResult failed = traced(2, "s/a.xml:1:5: not well-formed\n", "");
  const RunResult failedStdin = traced(2, "STDIN:1:5: not well-formed\n", "");
  RunResult crashed = exited(-1, "");
  crashed.termSignal = 11;
  RunResult noTrace = ok;
  noTrace.outputWritten = false;
  noTrace.output.clear();
  struct Row {
    const char *what;
    RunResult mapped, streamed, standardInput;
    std::vector<FaultKind> expected;
  };
  const Row rows[] = {
      {"the same trace", ok, ok, fromStdin, {}},
      {"the same error line", failed, failed, failedStdin, {}},
      {"another line number under -r",
       ok,
       traced(0, "", otherLine),
       fromStdin,
       {FaultKind::TraceDiffers}},
      // Standard input must have no uri at all: it is not taken out there.
      {"a uri from standard input",
       ok,
       ok,
       traced(0, "", withUri),
       {FaultKind::TraceDiffers, FaultKind::TraceDiffers}},
      {"another column when mapped",
       traced(2, "s/a.xml:1:6: not well-formed\n", ""),
       failed,
       failedStdin,
       {FaultKind::ErrorLinesDiffer}},
      {"an error only from standard input",
       ok,
       ok,
       failedStdin,
       {FaultKind::ErrorLinesDiffer, FaultKind::ErrorLinesDiffer}},
      {"another status", exited(1, ""), ok, fromStdin, {FaultKind::ExitStatus}},
      {"no trace written", noTrace, ok, fromStdin, {FaultKind::NoOutput}},
      {"a crash", ok, crashed, fromStdin, {FaultKind::Signal}},
      {"crashes everywhere",
       crashed,
       crashed,
       crashed,
       {FaultKind::Signal, FaultKind::Signal, FaultKind::Signal}},
  };
  for (const Row &row : rows) {
    TraceRuns runs;
    runs.mapped = &row.mapped;
    runs.streamed = &row.streamed;
    runs.standardInput = &row.standardInput;
    std::vector<FaultKind> got;
    for (const Fault &f : judgeTraces(path, runs)) got.push_back(f.kind);
    EXPECT_EQ(row.expected, got) << row.what;
  }
}

TEST(Identity, ShowsWhereTracesDiffer) {
  const std::string a = "<document>\n<chars str=\"x\" uri=\"a.xml\" byte=\"3\"/>\n</document>\n";
  const std::string b = "<document>\n<chars str=\"y\" byte=\"3\"/>\n</document>\n";
  const RunResult mapped = traced(0, "", a);
  const RunResult stdinRun = traced(0, "", b);
  TraceRuns runs;
  runs.mapped = &mapped;
  runs.streamed = &mapped;
  runs.standardInput = &stdinRun;
  const std::vector<Fault> faults = judgeTraces("a.xml", runs);
  ASSERT_EQ(2u, faults.size());
  EXPECT_NE(std::string::npos, faults[0].text.find("byte 23")) << faults[0].text;
  EXPECT_NE(std::string::npos, faults[0].text.find("-m -d DIR FILE")) << faults[0].text;
  EXPECT_NE(std::string::npos, faults[1].text.find("-m -r -d DIR FILE")) << faults[1].text;
}

TEST(Identity, ComparesTheCopyWithTheDocument) {
  const std::string document = "<?xml version='1.0'?>\r\n<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>";
  const RunExpectation e = copyExpectation(document);
  RunResult same = exited(0, "");
  same.outputWritten = true;
  same.output = document;
  EXPECT_TRUE(judgeRun(e, same).empty());

  RunResult lineEnds = same;
  lineEnds.output = "<?xml version='1.0'?>\n<!DOCTYPE a [<!ENTITY e 'x'>]><a>&e;</a>";
  const std::vector<Fault> faults = judgeRun(e, lineEnds);
  ASSERT_EQ(1u, faults.size());
  EXPECT_EQ(FaultKind::OutputDiffers, faults[0].kind);
  EXPECT_NE(std::string::npos, faults[0].text.find("copy differs from the document"));
  EXPECT_NE(std::string::npos, faults[0].text.find("byte 21")) << faults[0].text;
  EXPECT_NE(std::string::npos, faults[0].text.find("document: \"")) << faults[0].text;

  RunResult shorter = same;
  shorter.output = document.substr(0, 10);
  EXPECT_EQ(FaultKind::OutputDiffers, judgeRun(e, shorter).at(0).kind);
  EXPECT_EQ(FaultKind::FalseError, judgeRun(e, exited(2, "a.xml:1:1: bad\n")).at(0).kind);
  EXPECT_EQ(FaultKind::NoOutput, judgeRun(e, exited(0, "")).at(0).kind);
}

// ---- Known failures ---------------------------------------------------------

TEST(KnownFailures, ParsesEntries) {
  KnownFailures list;
  std::string error;
  ASSERT_TRUE(
      parseKnownFailures("# comment\n\n"
                         "ibm-valid-P09-ibm09v05 dtd: PE in entity value\n"
                         "  rmt-ns10-013\tnamespaces: bad QName: not detected  \n",
                         "list", list, error))
      << error;
  ASSERT_EQ(2u, list.entries.size());
  EXPECT_EQ("ibm-valid-P09-ibm09v05", list.entries[0].id);
  EXPECT_EQ("dtd", list.entries[0].area);
  EXPECT_EQ("dtd: PE in entity value", list.entries[0].reason);
  ASSERT_NE(nullptr, list.find("rmt-ns10-013"));
  EXPECT_EQ("namespaces: bad QName: not detected", list.find("rmt-ns10-013")->reason);
  EXPECT_EQ(nullptr, list.find("other"));
}

TEST(KnownFailures, ParsesEntriesForEachCheck) {
  KnownFailures list;
  std::string error;
  ASSERT_TRUE(
      parseKnownFailures("both core: missed error\n"
                         "both trace core: crash in trace mode\n"
                         "copied  copy\twriter: CR LF lost\n",
                         "list", list, error))
      << error;
  ASSERT_EQ(3u, list.entries.size());
  ASSERT_NE(nullptr, list.find("both"));
  EXPECT_EQ("core: missed error", list.find("both")->reason);
  EXPECT_EQ(Check::Verdict, list.find("both")->check);
  ASSERT_NE(nullptr, list.find("both", Check::Trace));
  EXPECT_EQ("core: crash in trace mode", list.find("both", Check::Trace)->reason);
  EXPECT_EQ("core", list.find("both", Check::Trace)->area);
  EXPECT_EQ(nullptr, list.find("both", Check::Copy));
  ASSERT_NE(nullptr, list.find("copied", Check::Copy));
  EXPECT_EQ("writer", list.find("copied", Check::Copy)->area);
  EXPECT_EQ("writer: CR LF lost", list.find("copied", Check::Copy)->reason);
  EXPECT_EQ(nullptr, list.find("copied"));
}

TEST(KnownFailures, RejectsMalformedLists) {
  const char *const bad[] = {
      "a-case\n",                             // no area
      "a-case dtd\n",                         // no colon
      "a-case parser: something\n",           // unknown area
      "a-case core:   \n",                    // no reason
      "a-case core: one\na-case dtd: two\n",  // listed twice
      "a-case copy core: one\na-case copy writer: two\n",
      "a-case verdict core: one\n",     // the verdict check has no name
      "a-case canonical core: one\n",   // no such check
      "a-case copy trace core: one\n",  // one check a line
      "a-case copy: one\n",             // a check, but no area
  };
  for (const char *text : bad) {
    KnownFailures list;
    std::string error;
    EXPECT_FALSE(parseKnownFailures(text, "list", list, error)) << text;
    EXPECT_NE(std::string::npos, error.find("list:")) << error;
  }
}

TEST(KnownFailures, ReconcilesBothWays) {
  KnownFailures list;
  std::string error;
  ASSERT_TRUE(parseKnownFailures("still-fails core: x\nnow-passes dtd: y\ngone writer: z\n", "list",
                                 list, error));
  const std::vector<CaseOutcome> outcomes = {
      {"still-fails", false}, {"now-passes", true}, {"new-failure", false}, {"fine", true}};
  const Reconciliation r = reconcile(list, outcomes);
  EXPECT_EQ(std::vector<std::string>{"new-failure"}, r.unlistedFailures);
  EXPECT_EQ(std::vector<std::string>{"now-passes"}, r.listedPasses);
  EXPECT_EQ(std::vector<std::string>{"gone"}, r.strayEntries);
  EXPECT_EQ(1u, r.listedFailures);
  EXPECT_FALSE(r.clean());

  KnownFailures exact;
  ASSERT_TRUE(parseKnownFailures("still-fails core: x\n", "list", exact, error));
  EXPECT_TRUE(reconcile(exact, {{"still-fails", false}, {"fine", true}}).clean());
}

TEST(KnownFailures, ReconcilesEachCheckOnItsOwn) {
  KnownFailures list;
  std::string error;
  ASSERT_TRUE(
      parseKnownFailures("a core: x\na trace core: y\nb copy writer: z\n"
                         "c copy writer: never checked\n",
                         "list", list, error));
  const std::vector<CaseOutcome> outcomes = {
      {"a", false, Check::Verdict}, {"a", true, Check::Copy},  {"a", false, Check::Trace},
      {"b", true, Check::Verdict},  {"b", true, Check::Copy},  {"b", false, Check::Trace},
      {"c", true, Check::Verdict},  {"c", true, Check::Trace},
  };
  const Reconciliation r = reconcile(list, outcomes);
  EXPECT_EQ(std::vector<std::string>{"b trace"}, r.unlistedFailures);
  EXPECT_EQ(std::vector<std::string>{"b copy"}, r.listedPasses);
  EXPECT_EQ(std::vector<std::string>{"c copy"}, r.strayEntries);
  EXPECT_EQ(2u, r.listedFailures);
}

TEST(KnownFailures, FreshListKeepsReasonsAndParsesBack) {
  KnownFailures list;
  std::string error;
  ASSERT_TRUE(parseKnownFailures("old core: the reason a developer wrote\n", "list", list, error));
  const std::string text =
      freshList({{"old", "dtd: proposed"}, {"new", "encoding: proposed too"}}, list);
  KnownFailures again;
  ASSERT_TRUE(parseKnownFailures(text, "fresh", again, error)) << error << "\n" << text;
  ASSERT_EQ(2u, again.entries.size());
  EXPECT_EQ("core: the reason a developer wrote", again.find("old")->reason);
  EXPECT_EQ("encoding: proposed too", again.find("new")->reason);

  // Entries of the other checks keep their check and their reason.
  KnownFailures checks;
  ASSERT_TRUE(parseKnownFailures("old copy writer: kept\n", "list", checks, error));
  const std::string withChecks = freshList({{"old", "core: proposed", Check::Copy},
                                            {"old", "core: proposed", Check::Trace},
                                            {"old", "dtd: proposed"}},
                                           checks);
  KnownFailures back;
  ASSERT_TRUE(parseKnownFailures(withChecks, "fresh", back, error)) << error << "\n" << withChecks;
  ASSERT_EQ(3u, back.entries.size());
  EXPECT_EQ("writer: kept", back.find("old", Check::Copy)->reason);
  EXPECT_EQ("core: proposed", back.find("old", Check::Trace)->reason);
  EXPECT_EQ("dtd: proposed", back.find("old")->reason);
}

TEST(KnownFailures, TakesTheMessageOfTheFirstErrorLine) {
  EXPECT_EQ("bad name", firstErrorMessage("a.xml:3:4: bad name\nb.xml:1:1: other\n"));
  EXPECT_EQ("x: y", firstErrorMessage("dir:x/a.xml:3:4: x: y\n"));
  EXPECT_EQ("second", firstErrorMessage("no error line here\na.xml:1:2: second"));
  EXPECT_EQ("", firstErrorMessage("a.xml: (unknown message 3)\n"));
  EXPECT_EQ("", firstErrorMessage(""));
}

TEST(KnownFailures, ProposesTheOwningArea) {
  auto areaOf = [](const TestCase &t, FailureTraits traits) {
    const std::string reason = proposeReason(t, traits);
    return reason.substr(0, reason.find(':'));
  };
  FailureTraits plain;
  plain.plainRunFailed = true;
  FailureTraits nsOnly;
  nsOnly.namespaceRunFailed = true;
  FailureTraits output = plain;
  output.onlyOutputDiffers = true;
  FailureTraits crash = plain;
  crash.crashed = true;

  TestCase t = makeCase("not-wf");
  t.sections = "2.3 [5]";
  EXPECT_EQ("core", areaOf(t, plain));
  EXPECT_EQ("namespaces", areaOf(t, nsOnly));
  EXPECT_EQ("writer", areaOf(t, output));
  EXPECT_EQ("core", areaOf(t, crash));
  t.entities = "parameter";
  EXPECT_EQ("dtd", areaOf(t, plain));
  TestCase enc = makeCase("valid");
  enc.sections = "4.3.3 [4,84]";
  EXPECT_EQ("encoding", areaOf(enc, plain));
  // dovan's own message can tell an encoding fault where the case does not.
  TestCase utf16 = makeCase("valid");
  utf16.sections = "2.2 [2]";
  FailureTraits refused = plain;
  refused.firstMessage = "document's encoding is not supported";
  EXPECT_EQ("encoding", areaOf(utf16, refused));
  EXPECT_NE(std::string::npos, proposeReason(utf16, refused).find(refused.firstMessage));
  TestCase decl = makeCase("not-wf");
  decl.sections = "3.3.1";
  EXPECT_EQ("dtd", areaOf(decl, plain));
  // "3.1" is the section of start tags, not under "3.3".
  decl.sections = "3.1 [40]";
  EXPECT_EQ("core", areaOf(decl, plain));
}

TEST(KnownFailures, ProposesAreasForTheIdentityChecks) {
  auto areaOf = [](FailureTraits traits, Check check) {
    const std::string reason = proposeReason(makeCase("valid"), traits, check);
    return reason.substr(0, reason.find(':'));
  };
  FailureTraits differs;
  FailureTraits rejected;
  rejected.firstMessage = "undefined entity";
  FailureTraits crash;
  crash.crashed = true;
  EXPECT_EQ("writer", areaOf(differs, Check::Copy));
  EXPECT_EQ("core", areaOf(rejected, Check::Copy));
  EXPECT_EQ("core", areaOf(crash, Check::Copy));
  EXPECT_EQ("core", areaOf(differs, Check::Trace));
  EXPECT_NE(std::string::npos,
            proposeReason(makeCase("valid"), rejected, Check::Copy).find("undefined entity"));
}

// ---- The process pool ------------------------------------------------------

class Pool : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/conformance-pool-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    settings.workDir = pattern;
    settings.jobs = 3;
    settings.timeoutSeconds = 5;
  }
  void TearDown() override { std::filesystem::remove_all(settings.workDir); }

  // sh -c SCRIPT [-d DIR] FILE: the script sees "-d" DIR FILE, or just FILE
  // as $0.
  static RunRequest shell(const std::string &script, const std::string &file = "doc.xml",
                          bool writeOutput = false) {
    RunRequest r;
    r.options = {"-c", script};
    r.file = file;
    r.writeOutput = writeOutput;
    return r;
  }

  PoolSettings settings;
};

TEST_F(Pool, CapturesOutputStatusAndSignal) {
  const std::vector<RunRequest> requests = {
      shell("echo \"out $0\"; echo err >&2; exit 3"),
      shell("kill -TERM $$"),
      shell("printf 'x'"),
  };
  const std::vector<RunResult> r = runAll("/bin/sh", requests, settings);
  ASSERT_EQ(3u, r.size());
  EXPECT_TRUE(r[0].started);
  EXPECT_EQ("out doc.xml\n", r[0].out);
  EXPECT_EQ("err\n", r[0].err);
  EXPECT_EQ(3, r[0].exitStatus);
  EXPECT_EQ(0, r[0].termSignal);
  EXPECT_EQ(15, r[1].termSignal);
  EXPECT_EQ(-1, r[1].exitStatus);
  EXPECT_EQ("x", r[2].out);
  EXPECT_EQ(0, r[2].exitStatus);
}

TEST_F(Pool, ReadsBackTheOutputFileAndClearsIt) {
  // $0 is "-d", $1 the directory, $2 the file.
  const std::string write = "printf 'bytes of %s' \"$2\" > \"$1/${2##*/}\"";
  const std::vector<RunRequest> requests = {
      shell(write, "dir/a.xml", true),
      shell("true", "dir/a.xml", true),  // writes nothing: the earlier file must be gone
      shell("true", "dir/a.xml", false),
  };
  settings.jobs = 1;
  const std::vector<RunResult> r = runAll("/bin/sh", requests, settings);
  EXPECT_TRUE(r[0].outputWritten);
  EXPECT_EQ("bytes of dir/a.xml", r[0].output);
  EXPECT_FALSE(r[1].outputWritten);
  EXPECT_FALSE(r[2].outputWritten);
}

TEST_F(Pool, FeedsTheFileAsStandardInput) {
  const std::string input = settings.workDir + "/input.xml";
  {
    FILE *f = std::fopen(input.c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("<doc/>\n", f);
    std::fclose(f);
  }
  // Without a file operand $0 is "-d" and $1 the directory.
  RunRequest fromStdin = shell("echo \"args: $#\"; cat > \"$1/STDIN\"", input, true);
  fromStdin.fromStandardInput = true;
  RunRequest named = shell("cat; echo \"$0\"", input, false);  // standard input is empty
  const std::vector<RunResult> r = runAll("/bin/sh", {fromStdin, named}, settings);
  EXPECT_EQ("args: 1\n", r[0].out);
  EXPECT_TRUE(r[0].outputWritten);
  EXPECT_EQ("<doc/>\n", r[0].output);
  EXPECT_EQ(input + "\n", r[1].out);
  EXPECT_EQ("STDIN", outputName(fromStdin));
  EXPECT_EQ("input.xml", outputName(named));
}

TEST_F(Pool, KeepsRequestOrderWhileRunningInParallel) {
  std::vector<RunRequest> requests;
  // Later requests end sooner, so children finish out of order.
  for (int i = 0; i < 9; ++i)
    requests.push_back(shell("sleep 0.0" + std::to_string(9 - i) + "; echo " + std::to_string(i)));
  const std::vector<RunResult> r = runAll("/bin/sh", requests, settings);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(std::to_string(i) + "\n", r[i].out);
}

TEST_F(Pool, StopsARunThatHangs) {
  // Long enough for "echo ok" on a loaded machine, short for the test.
  settings.timeoutSeconds = 1.5;
  const std::vector<RunResult> r =
      runAll("/bin/sh", {shell("sleep 30"), shell("echo ok")}, settings);
  EXPECT_TRUE(r[0].timedOut);
  EXPECT_EQ(9, r[0].termSignal);
  EXPECT_FALSE(r[1].timedOut);
  EXPECT_EQ("ok\n", r[1].out);
}

TEST_F(Pool, ReportsAProgramThatCannotStart) {
  const std::vector<RunResult> r = runAll("/nonexistent/dovan", {shell("true")}, settings);
  EXPECT_FALSE(r[0].started);
  EXPECT_FALSE(r[0].startError.empty());
}

// ---- Reading the catalogue --------------------------------------------------

TEST(Catalogue, ReadsTheFixtureCatalogue) {
  Catalogue c;
  std::string error;
  ASSERT_TRUE(readCatalogue(fixtures + "/xmlconf.xml", c, error)) << error;

  // Only the general external entities are sub-catalogues, in declaration
  // order; the entity-only one is read as an entity.
  ASSERT_EQ(2u, c.parts.size());
  EXPECT_EQ("whole", c.parts[0].name);
  EXPECT_EQ(fixtures + "/whole/whole.xml", c.parts[0].path);
  EXPECT_FALSE(c.parts[0].readAsEntity);
  EXPECT_EQ("pieces", c.parts[1].name);
  EXPECT_TRUE(c.parts[1].readAsEntity);
  EXPECT_FALSE(c.parts[1].documentError.empty());

  std::vector<std::string> ids;
  for (const TestCase &t : c.cases) ids.push_back(t.id);
  const std::vector<std::string> expectedIds = {
      "w-valid",       "w-nested", "w-invalid",      "w-xml11",         "w-old",
      "w-doctype-out", "w-fails",  "w-copy-differs", "w-trace-differs", "w-latin1",
      "p-not-wf",      "p-ns",     "p-error"};
  ASSERT_EQ(expectedIds, ids);

  const TestCase &valid = c.cases[0];
  EXPECT_EQ("whole", valid.group);
  EXPECT_EQ("valid", valid.type);
  EXPECT_EQ("valid/one.xml", valid.uri);
  EXPECT_EQ(fixtures + "/whole/valid/one.xml", valid.path);
  EXPECT_EQ(fixtures + "/whole/valid/out/one.xml", valid.outputPath);
  EXPECT_EQ("2.1 [1]", valid.sections);
  EXPECT_EQ("A valid case with an expected output.", valid.description);
  EXPECT_EQ("", valid.entities);
  EXPECT_EQ("none", valid.entitiesOrDefault());
  EXPECT_EQ("XML1.0", valid.recommendationOrDefault());

  const TestCase &nested = c.cases[1];
  EXPECT_EQ(fixtures + "/whole/nested/two.xml", nested.path);
  EXPECT_EQ("both", nested.entities);
  EXPECT_EQ("no", nested.namespaceAttr);
  EXPECT_TRUE(nested.outputPath.empty());

  const TestCase &invalid = c.cases[2];
  EXPECT_EQ("XML1.0-errata4e", invalid.recommendation);
  EXPECT_EQ("5", invalid.edition);
  EXPECT_EQ("1.0", invalid.version);
  // The enclosing xml:base="nested/" ended with its element.
  EXPECT_EQ(fixtures + "/whole/three.xml", invalid.path);

  // The entity's own path is the base, not the xml:base around its
  // reference in xmlconf.xml.
  const TestCase &piece = c.cases[10];
  EXPECT_EQ("pieces", piece.group);
  EXPECT_EQ(fixtures + "/pieces/not-wf/one.xml", piece.path);
  EXPECT_EQ("NS1.0", c.cases[11].recommendation);
}

TEST(Catalogue, ReportsAMissingSubCatalogue) {
  char pattern[] = "/tmp/conformance-catalogue-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  {
    FILE *f = std::fopen((dir + "/xmlconf.xml").c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs("<!DOCTYPE s [<!ENTITY gone SYSTEM 'gone/gone.xml'>]><s>&gone;</s>", f);
    std::fclose(f);
  }
  Catalogue c;
  std::string error;
  EXPECT_FALSE(readCatalogue(dir + "/xmlconf.xml", c, error));
  EXPECT_NE(std::string::npos, error.find("gone/gone.xml")) << error;
  std::filesystem::remove_all(dir);
}

// ---- The plan ---------------------------------------------------------------

TEST(Plan, RunsEachApplicableCaseAsItsAttributesSay) {
  Catalogue c;
  std::string error;
  ASSERT_TRUE(readCatalogue(fixtures + "/xmlconf.xml", c, error)) << error;
  const Plan plan = makePlan(c, {});
  ASSERT_EQ(c.cases.size(), plan.cases.size());

  auto optionsOf = [&](const std::string &id) {
    std::vector<std::string> runs;
    for (const PlannedCase &p : plan.cases) {
      if (c.cases[p.caseIndex].id != id) continue;
      for (const PlannedRun &run : p.runs) {
        std::string text;
        for (const std::string &o : plan.requests[run.request].options) text += o + " ";
        if (plan.requests[run.request].writeOutput) text += "-d ";
        runs.push_back(text);
      }
    }
    return runs;
  };
  using Runs = std::vector<std::string>;
  EXPECT_EQ((Runs{"-p -d ", "-n -p "}), optionsOf("w-valid"));
  EXPECT_EQ((Runs{"-p "}), optionsOf("w-nested"));                 // NAMESPACE="no"
  EXPECT_EQ((Runs{"-n -p "}), optionsOf("p-ns"));                  // judged under namespaces only
  EXPECT_EQ((Runs{"-p ", "-n -p "}), optionsOf("w-doctype-out"));  // output left out
  EXPECT_EQ(Runs{}, optionsOf("w-xml11"));
  EXPECT_EQ(Runs{}, optionsOf("w-old"));
  EXPECT_EQ(Runs{}, optionsOf("p-error"));

  for (const PlannedCase &p : plan.cases) {
    const TestCase &t = c.cases[p.caseIndex];
    if (t.id == "w-doctype-out") {
      EXPECT_FALSE(p.outputLeftOut.empty());
    }
    if (t.id == "w-valid") {
      EXPECT_TRUE(p.outputLeftOut.empty());
      EXPECT_EQ("<doc>one</doc>\n", plan.expectations[p.runs[0].request].expectedOutput);
    }
    for (const PlannedRun &run : p.runs)
      EXPECT_EQ(t.type == "not-wf", plan.expectations[run.request].wantError) << t.id;
  }
}

TEST(Plan, AddsTheCopyAndTraceRuns) {
  Catalogue c;
  std::string error;
  ASSERT_TRUE(readCatalogue(fixtures + "/xmlconf.xml", c, error)) << error;
  const Plan plan = makePlan(c, {});
  auto plannedCase = [&](const std::string &id) -> const PlannedCase & {
    for (const PlannedCase &p : plan.cases)
      if (c.cases[p.caseIndex].id == id) return p;
    ADD_FAILURE() << id;
    return plan.cases.front();
  };
  auto options = [&](size_t request) {
    std::string text;
    for (const std::string &o : plan.requests[request].options) text += o + " ";
    return text;
  };

  // Valid and invalid UTF-8 documents are copied; the rest are not.
  const PlannedCase &valid = plannedCase("w-valid");
  ASSERT_EQ(CopyPlan::Checked, valid.copy);
  const RunRequest &copy = plan.requests[valid.copyRequest];
  EXPECT_EQ("-c ", options(valid.copyRequest));
  EXPECT_TRUE(copy.writeOutput);
  EXPECT_FALSE(copy.fromStandardInput);
  EXPECT_EQ(c.cases[valid.caseIndex].path, copy.file);
  EXPECT_EQ("<doc>one</doc>\n", plan.expectations[valid.copyRequest].expectedOutput);
  EXPECT_EQ(CopyPlan::Checked, plannedCase("w-invalid").copy);
  EXPECT_EQ(CopyPlan::NotApplicable, plannedCase("w-nested").copy);  // not-wf
  EXPECT_EQ(CopyPlan::NotApplicable, plannedCase("p-ns").copy);
  EXPECT_EQ(CopyPlan::NotUtf8, plannedCase("w-latin1").copy);
  EXPECT_EQ(CopyPlan::NotApplicable, plannedCase("w-xml11").copy);  // not selected

  // Every selected case is traced three ways, without -p or -n.
  for (const PlannedCase &p : plan.cases) {
    EXPECT_EQ(p.selected, p.traced) << c.cases[p.caseIndex].id;
    if (!p.traced) continue;
    EXPECT_EQ("-m ", options(p.trace.mapped));
    EXPECT_EQ("-m -r ", options(p.trace.streamed));
    EXPECT_EQ("-m ", options(p.trace.standardInput));
    EXPECT_FALSE(plan.requests[p.trace.mapped].fromStandardInput);
    EXPECT_FALSE(plan.requests[p.trace.streamed].fromStandardInput);
    EXPECT_TRUE(plan.requests[p.trace.standardInput].fromStandardInput);
    for (size_t request : {p.trace.mapped, p.trace.streamed, p.trace.standardInput}) {
      EXPECT_TRUE(plan.requests[request].writeOutput);
      EXPECT_EQ(c.cases[p.caseIndex].path, plan.requests[request].file);
    }
  }
}

TEST(Plan, FaultsACaseWhoseFileIsMissing) {
  Catalogue c;
  TestCase t = makeCase("valid");
  t.path = fixtures + "/whole/no-such-file.xml";
  c.cases.push_back(t);
  t.id = "present";
  t.path = fixtures + "/whole/three.xml";
  c.cases.push_back(t);
  const Plan plan = makePlan(c, {});
  EXPECT_NE(std::string::npos, plan.cases[0].planFault.find("no-such-file.xml"));
  EXPECT_EQ("", plan.cases[1].planFault);
  // A file that cannot be read has no identity runs either.
  EXPECT_FALSE(plan.cases[0].traced);
  EXPECT_EQ(CopyPlan::NotApplicable, plan.cases[0].copy);
  EXPECT_TRUE(plan.cases[1].traced);
}

TEST(Plan, OnlyRunsTheChosenCases) {
  Catalogue c;
  std::string error;
  ASSERT_TRUE(readCatalogue(fixtures + "/xmlconf.xml", c, error)) << error;
  const Plan plan = makePlan(c, {"w-fails", "w-xml11"});
  size_t selected = 0;
  for (const PlannedCase &p : plan.cases) selected += p.selected ? 1 : 0;
  EXPECT_EQ(1u, selected);  // w-xml11 is not applicable at all
  // -p and -n -p, the copy, and the three trace runs.
  EXPECT_EQ(6u, plan.requests.size());
}

}  // namespace
}  // namespace conformance
