// Writing the report. Groups are the sub-catalogues, in the order that
// xmlconf.xml declares them.
#include "report.h"

#include <array>
#include <iomanip>
#include <map>

namespace conformance {

namespace {

// Turns the judged cases into the text of the report: two tables, the counts of what was left out,
// and the details of the failures. Both tables work alike: one pass over the plan folds each case
// into a tally for its group, then a second pass over the catalogue's parts writes the rows and
// sums them for the last one. Results are matched to the plan's cases by index, while a case's
// group and paths are reached through its caseIndex. The catalogue, plan and results pointers must
// be set; known may be null.
struct Tally {
  size_t cases = 0;
  size_t run = 0;
  size_t passed = 0;
  size_t failed = 0;
  size_t leftOut = 0;
  size_t outputsCompared = 0;
  size_t outputsLeftOut = 0;

  // Used for the total row. A counter added to the struct needs a line here too, or its total
  // stays 0.
  void add(const Tally &o) {
    cases += o.cases;
    run += o.run;
    passed += o.passed;
    failed += o.failed;
    leftOut += o.leftOut;
    outputsCompared += o.outputsCompared;
    outputsLeftOut += o.outputsLeftOut;
  }
};

// Cases that are neither left out nor selected count in cases alone, so the columns need not add
// up: of 10 cases with 2 left out and 3 of the others selected, cases is 10, left out 2 and run 3,
// and the remaining 5 show nowhere else.
void count(Tally &tally, const PlannedCase &planned, const CaseResult &result) {
  ++tally.cases;
  if (planned.leftOut != LeftOut::None) {
    ++tally.leftOut;
    return;
  }
  if (!planned.selected) return;
  ++tally.run;
  // The conditional yields the counter itself, so exactly one of the two grows and passed plus
  // failed equals run.
  ++(result.passed ? tally.passed : tally.failed);
  if (planned.hasOutput)
    ++(planned.outputLeftOut.empty() ? tally.outputsCompared : tally.outputsLeftOut);
}

// The copy and trace checks of one group.
struct IdentityTally {
  size_t copyChecked = 0;
  size_t copyFailed = 0;
  size_t copyNotUtf8 = 0;
  size_t copyInDoubt = 0;
  size_t traceChecked = 0;
  size_t traceFailed = 0;

  void add(const IdentityTally &o) {
    copyChecked += o.copyChecked;
    copyFailed += o.copyFailed;
    copyNotUtf8 += o.copyNotUtf8;
    copyInDoubt += o.copyInDoubt;
    traceChecked += o.traceChecked;
    traceFailed += o.traceFailed;
  }
};

// Reads the result of each check by itself, not the case's overall one, so a case that fails only
// its copy check still counts as passed under trace.
void countIdentity(IdentityTally &tally, const PlannedCase &planned, const CaseResult &result) {
  if (!planned.selected) return;
  if (planned.copy == CopyPlan::Checked) {
    ++tally.copyChecked;
    tally.copyFailed += result.check(Check::Copy).passed ? 0 : 1;
  }
  tally.copyNotUtf8 += planned.copy == CopyPlan::NotUtf8 ? 1 : 0;
  tally.copyInDoubt += planned.copy == CopyPlan::InDoubt ? 1 : 0;
  if (planned.traced) {
    ++tally.traceChecked;
    tally.traceFailed += result.check(Check::Trace).passed ? 0 : 1;
  }
}

// The subtractions cannot wrap below zero, since countIdentity raises a failed counter only
// together with its checked one; 12 checked and 2 failed show 10 passed. The widths must match the
// headings in printIdentityTable.
void identityRow(std::ostream &out, const std::string &name, const IdentityTally &t) {
  out << std::left << std::setw(22) << name << std::right << std::setw(8) << t.copyChecked
      << std::setw(8) << t.copyChecked - t.copyFailed << std::setw(8) << t.copyFailed
      << std::setw(10) << t.copyNotUtf8 << std::setw(10) << t.copyInDoubt << std::setw(9)
      << t.traceChecked << std::setw(8) << t.traceChecked - t.traceFailed << std::setw(8)
      << t.traceFailed << "\n";
}

// The slash added to the directory keeps a sibling from matching: with suiteDir "a/suite",
// "a/suite/x.xml" becomes "x.xml" but "a/suite2/x.xml" stays whole. An empty suiteDir leaves paths
// as they are.
std::string shown(const std::string &path, const std::string &suiteDir) {
  const std::string prefix = suiteDir.empty() || suiteDir.back() == '/' ? suiteDir : suiteDir + "/";
  if (!prefix.empty() && path.compare(0, prefix.size(), prefix) == 0)
    return path.substr(prefix.size());
  return path;
}

void row(std::ostream &out, const std::string &name, const Tally &t) {
  out << std::left << std::setw(22) << name << std::right << std::setw(7) << t.cases << std::setw(7)
      << t.run << std::setw(8) << t.passed << std::setw(8) << t.failed << std::setw(10) << t.leftOut
      << std::setw(9) << t.outputsCompared << std::setw(10) << t.outputsLeftOut << "\n";
}

}  // namespace

void printGroupTable(std::ostream &out, const ReportInput &input) {
  std::map<std::string, Tally> byGroup;
  for (size_t i = 0; i < input.plan->cases.size(); ++i) {
    const PlannedCase &planned = input.plan->cases[i];
    count(byGroup[input.catalogue->cases[planned.caseIndex].group], planned, (*input.results)[i]);
  }
  out << std::left << std::setw(22) << "group" << std::right << std::setw(7) << "cases"
      << std::setw(7) << "run" << std::setw(8) << "passed" << std::setw(8) << "failed"
      << std::setw(10) << "left out" << std::setw(9) << "outputs" << std::setw(10) << "outputs"
      << "\n";
  out << std::left << std::setw(22) << "" << std::right << std::setw(7) << "" << std::setw(7) << ""
      << std::setw(8) << "" << std::setw(8) << "" << std::setw(10) << "" << std::setw(9)
      << "compared" << std::setw(10) << "left out"
      << "\n";
  Tally total;
  for (const SubCatalogue &part : input.catalogue->parts) {
    // A part without cases gets a fresh tally here and so a row of zeros. The total sums the rows
    // written, so a case counts in it only if its group is the name of a part.
    const Tally &t = byGroup[part.name];
    row(out, part.name, t);
    total.add(t);
  }
  row(out, "total", total);
}

void printIdentityTable(std::ostream &out, const ReportInput &input) {
  std::map<std::string, IdentityTally> byGroup;
  for (size_t i = 0; i < input.plan->cases.size(); ++i) {
    const PlannedCase &planned = input.plan->cases[i];
    countIdentity(byGroup[input.catalogue->cases[planned.caseIndex].group], planned,
                  (*input.results)[i]);
  }
  out << std::left << std::setw(22) << "identity checks" << std::right << std::setw(8) << "copy"
      << std::setw(8) << "copy" << std::setw(8) << "copy" << std::setw(10) << "not" << std::setw(10)
      << "encoding" << std::setw(9) << "trace" << std::setw(8) << "trace" << std::setw(8) << "trace"
      << "\n";
  out << std::left << std::setw(22) << "group" << std::right << std::setw(8) << "checked"
      << std::setw(8) << "passed" << std::setw(8) << "failed" << std::setw(10) << "UTF-8"
      << std::setw(10) << "in doubt" << std::setw(9) << "checked" << std::setw(8) << "passed"
      << std::setw(8) << "failed"
      << "\n";
  IdentityTally total;
  for (const SubCatalogue &part : input.catalogue->parts) {
    const IdentityTally &t = byGroup[part.name];
    identityRow(out, part.name, t);
    total.add(t);
  }
  identityRow(out, "total", total);
  out << "copy: the \"valid\" and \"invalid\" cases in UTF-8, given back by dovan -c; "
         "trace: every case, traced mapped, with -r and from standard input\n";
}

// Left-out reasons are counted over the whole catalogue, whatever the selection; output reasons
// only for selected cases.
void printLeftOutCounts(std::ostream &out, const ReportInput &input) {
  std::array<size_t, leftOutKinds> byReason{};
  std::map<std::string, size_t> outputsByReason;
  size_t namespaceRuns = 0;
  for (const PlannedCase &planned : input.plan->cases) {
    ++byReason[static_cast<size_t>(planned.leftOut)];
    if (planned.selected && !planned.outputLeftOut.empty())
      ++outputsByReason[planned.outputLeftOut];
    for (const PlannedRun &run : planned.runs) namespaceRuns += run.namespaces ? 1 : 0;
  }
  out << "left out:";
  const char *separator = " ";
  for (size_t k = 1; k < leftOutKinds; ++k) {
    out << separator << byReason[k] << " " << leftOutName(static_cast<LeftOut>(k));
    separator = ", ";
  }
  out << "\n";
  out << "expected outputs left out (not in the plain canonical form):";
  if (outputsByReason.empty()) out << " none";
  separator = " ";
  // The map keeps its keys sorted, so the reasons come out in the order of their text.
  for (const auto &[reason, n] : outputsByReason) {
    out << separator << n << " " << reason;
    separator = ", ";
  }
  out << "\n";
  // The first figure counts all the processes asked for, copy and trace runs too: a case with a
  // plain, a namespace and a copy run and its three trace runs adds 6 to it, and 1 to the
  // namespace figure.
  out << "runs: " << input.plan->requests.size() << " (" << namespaceRuns
      << " of them with namespace processing)\n";
}

void printFailures(std::ostream &out, const ReportInput &input) {
  for (size_t i = 0; i < input.plan->cases.size(); ++i) {
    const CaseResult &result = (*input.results)[i];
    const PlannedCase &planned = input.plan->cases[i];
    if (!planned.selected || result.passed) continue;
    const TestCase &t = input.catalogue->cases[planned.caseIndex];
    out << "\nFAIL " << t.id << " (" << t.group << ")";
    out << "\n  file: " << shown(t.path, input.suiteDir) << "\n  expected: " << t.type
        << (planned.outputLeftOut.empty() && planned.hasOutput
                ? ", output " + shown(t.outputPath, input.suiteDir)
                : std::string())
        << "; entities " << t.entitiesOrDefault() << "; sections " << t.sections << "\n";
    if (!t.description.empty()) out << "  about: " << t.description << "\n";
    for (size_t k = 0; k < checkKinds; ++k) {
      const Check check = static_cast<Check>(k);
      const CheckResult &c = result.check(check);
      // Checks that were not made or that passed are skipped, so a case failing one check prints
      // only that one's faults.
      if (!c.made || c.passed) continue;
      // Without a list, every failed check is reported as not listed. A known failure still prints
      // its faults below.
      const KnownFailure *known = input.known ? input.known->find(t.id, check) : nullptr;
      out << "  " << checkName(check) << " check failed, ";
      if (known)
        out << "known: " << known->reason << "\n";
      else
        out << "NOT IN THE KNOWN-FAILURES LIST as \"" << listedName(t.id, check) << "\"\n";
      for (const std::string &fault : c.faults) out << "  " << fault << "\n";
    }
  }
}

}  // namespace conformance
