// The tags of the canonical forms: attributes in canonical order with
// their values escaped, and with namespaces the document's prefixes
// replaced by generated ones, each declared beside its use.
#ifndef DOVAN_CANONICAL_H
#define DOVAN_CANONICAL_H

#include "output.h"
#include "wideload.h"

// Joins namespace URI and local name in names from a namespace-processing
// parser; a control character cannot occur in either.
#define NAMESPACE_SEPARATOR '\001'

// Write a start tag from a handler's name and attributes (name, value, ...,
// NULL); 0 when memory runs out.
int canonicalStartTag(Output *out, const char *name, const char *const *atts);
int canonicalStartTagNS(Output *out, const char *name, const char *const *atts);

void canonicalEndTagSlow(Output *out, const char *name);
void canonicalEndTagNS(Output *out, const char *name);

// An end tag; most names are short and take one load and one store.
static inline void canonicalEndTag(Output *out, const char *name) {
#if defined(__SSE2__)
  char *d = outputBegin(out);
  if (outputRoom(out, d) >= 2 + 16 + 1 && inOnePage16(name)) {
    __m128i v = loadInPage(name);
    unsigned nul = lanesEqual(v, '\0');
    if (nul != 0) {
      size_t len = (size_t)__builtin_ctz(nul);
      memcpy(d, "</", 2);
      _mm_storeu_si128((__m128i *)(d + 2), v);
      d[2 + len] = '>';
      outputEnd(out, d + len + 3);
      return;
    }
  }
#endif
  canonicalEndTagSlow(out, name);
}

#endif
