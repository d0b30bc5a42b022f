// Which catalogue cases apply to dovan, and how each applicable case is run.
#ifndef CONFORMANCE_SELECTION_H
#define CONFORMANCE_SELECTION_H

#include <string>

#include "catalogue.h"

namespace conformance {

// Why a case is not run, in the order the rules are tried.
enum class LeftOut {
  None,         // applicable
  ErrorType,    // TYPE "error": a processor need not report these
  Ns11Only,     // only for Namespaces in XML 1.1
  Xml11Only,    // only for XML 1.1
  OldEditions,  // only for editions 1 to 4 of XML 1.0
};
constexpr int leftOutKinds = 5;

LeftOut leftOutReason(const TestCase &t);
const char *leftOutName(LeftOut reason);

// Whether the case is also run with namespace processing (-n).
bool isNamespaceCase(const TestCase &t);

// Whether the plain run (without -n) has an expected verdict. The TYPE of a
// case written for Namespaces in XML describes the document under namespace
// processing; such a "not-wf" document is most often well-formed XML 1.0
// (an unbound prefix, a colon in the wrong place), so only its namespace run
// is judged.
bool plainRunIsJudged(const TestCase &t);

// Why an expected output is not in the plain canonical form that the writer
// produces (empty when it is): the suite's second canonical form holds a
// document type declaration for the notations, before the root element and
// after any leading processing instructions, and the XML 1.1 form begins
// with an XML declaration.
std::string nonCanonicalReason(const std::string &expectedOutput);

}  // namespace conformance

#endif
