// The tags of the canonical forms: attributes in canonical order with
// their values escaped, and with namespaces the document's prefixes
// replaced by generated ones, each declared beside its use.
#ifndef DOVAN_CANONICAL_H
#define DOVAN_CANONICAL_H

#include "output.h"

// Joins namespace URI and local name in names from a namespace-processing
// parser; a control character cannot occur in either.
#define NAMESPACE_SEPARATOR '\001'

// Write a start tag from a handler's name and attributes (name, value, ...,
// NULL); 0 when memory runs out.
int canonicalStartTag(Output *out, const char *name, const char *const *atts);
int canonicalStartTagNS(Output *out, const char *name, const char *const *atts);

void canonicalEndTag(Output *out, const char *name);
void canonicalEndTagNS(Output *out, const char *name);

#endif
