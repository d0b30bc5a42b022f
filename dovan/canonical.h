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
void canonicalEndTagNSSlow(Output *out, const char *name);

#if defined(__SSE2__)
// Writes the end tag of a name of up to 15 bytes, with namespaces one in
// no namespace, with one load and one store; 0 when the name is not such.
template <bool kNamespaces>
static inline int putShortEndTag(Output *out, const char *name) {
  char *d = outputBegin(out);
  if (outputRoom(out, d) < 2 + 16 + 1 || !inOnePage16(name)) return 0;
  __m128i v = loadInPage(name);
  unsigned nul = lanesEqual(v, '\0');
  if (nul == 0) return 0;
  if (kNamespaces && (lanesEqual(v, NAMESPACE_SEPARATOR) & lanesBefore(nul)) != 0) return 0;
  size_t len = (size_t)__builtin_ctz(nul);
  memcpy(d, "</", 2);
  _mm_storeu_si128((__m128i *)(d + 2), v);
  d[2 + len] = '>';
  outputEnd(out, d + len + 3);
  return 1;
}
#endif

// An end tag; most names are short and take one load and one store.
static inline void canonicalEndTag(Output *out, const char *name) {
#if defined(__SSE2__)
  if (putShortEndTag<false>(out, name)) return;
#endif
  canonicalEndTagSlow(out, name);
}

// The same for a name from a namespace-processing parser, which most
// often is in no namespace.
static inline void canonicalEndTagNS(Output *out, const char *name) {
#if defined(__SSE2__)
  if (putShortEndTag<true>(out, name)) return;
#endif
  canonicalEndTagNSSlow(out, name);
}

#endif
