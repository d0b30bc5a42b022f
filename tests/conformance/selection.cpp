// The rules that pick the applicable cases: XML 1.0 Fifth Edition and
// Namespaces in XML 1.0, as the catalogue's RECOMMENDATION, VERSION and
// EDITION attributes state them.
#include "selection.h"

#include <sstream>

namespace conformance {

namespace {

bool hasToken(const std::string &tokens, const std::string &wanted) {
  std::istringstream in(tokens);
  std::string token;
  while (in >> token)
    if (token == wanted) return true;
  return false;
}

bool startsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

LeftOut leftOutReason(const TestCase &t) {
  if (t.type == "error") return LeftOut::ErrorType;
  const std::string recommendation = t.recommendationOrDefault();
  if (recommendation == "NS1.1") return LeftOut::Ns11Only;
  // An absent VERSION means every version; a present one lists them.
  if (recommendation == "XML1.1" || (!t.version.empty() && !hasToken(t.version, "1.0")))
    return LeftOut::Xml11Only;
  // An absent EDITION means every edition; "1 2 3 4" marks a case whose
  // verdict the Fifth Edition changed (mostly its wider name characters).
  if (!t.edition.empty() && !hasToken(t.edition, "5")) return LeftOut::OldEditions;
  return LeftOut::None;
}

const char *leftOutName(LeftOut reason) {
  switch (reason) {
    case LeftOut::None:
      return "applicable";
    case LeftOut::ErrorType:
      return "type \"error\"";
    case LeftOut::Xml11Only:
      return "XML 1.1 only";
    case LeftOut::Ns11Only:
      return "Namespaces 1.1 only";
    case LeftOut::OldEditions:
      return "editions 1 to 4 only";
  }
  return "?";
}

// The suite's convention (testcases.dtd, whose default for NAMESPACE is
// "yes"): processors should run every case with namespace processing, except
// the cases marked NAMESPACE="no", which use colons in names in ways that
// Namespaces in XML forbids. So a case is a namespace case unless its
// NAMESPACE attribute says "no"; an absent attribute counts as "yes".
bool isNamespaceCase(const TestCase &t) {
  return t.namespaceAttr != "no";
}

bool plainRunIsJudged(const TestCase &t) {
  if (!isNamespaceCase(t)) return true;
  return !(t.type == "not-wf" && startsWith(t.recommendationOrDefault(), "NS"));
}

std::string nonCanonicalReason(const std::string &expectedOutput) {
  const std::string &out = expectedOutput;
  if (startsWith(out, "<?xml") && out.size() > 5) {
    const char next = out[5];
    if (next == ' ' || next == '\t' || next == '\n' || next == '\r')
      return "has an XML declaration";
  }
  // Processing instructions may stand before the document type declaration
  // (some expected outputs have one there), so they are passed over.
  size_t pos = 0;
  while (out.compare(pos, 2, "<?") == 0) {
    const size_t end = out.find("?>", pos + 2);
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  if (out.compare(pos, 9, "<!DOCTYPE") == 0) return "has a document type declaration";
  return "";
}

}  // namespace conformance
