// Namespaces in XML 1.0: bindings in scope, expanded names, and the
// constraints on prefixes and qualified names.
#ifndef VIREL_NS_H
#define VIREL_NS_H

#include "parser.h"

namespace virel {

// For the start tag in P->rawAtts with the frame f (whose raw name is set):
// declares the tag's namespace bindings, replaces the names given to
// handlers by expanded names, marks declarations so that they stay out of
// the attribute array, and sets f->nameOff and f->nsMark. The bindings
// from f->nsMark on are reported by the caller once the whole tag has
// passed its checks.
bool processNamespaces(XML_ParserStruct *P, const Region &r, const char *tagStart, ElementFrame *f);
size_t namespaceBindingCount(const XML_ParserStruct *P);
// Reports the start of the scope of one binding.
void reportNamespaceStart(XML_ParserStruct *P, const Region &r, const char *tagStart,
                          size_t binding);
// Ends the innermost binding of the element of frame f and reports it;
// false when none is left.
bool endNamespace(XML_ParserStruct *P, const Region &r, const char *tagStart,
                  const ElementFrame &f);

// Bindings with only the xml prefix bound; the prefix table is keyed with
// key.
NsContext *createNsContext(const HashKey &key);
// Changes the key of the prefix table; false when out of memory, with the
// context as it was.
bool rekeyNsContext(NsContext *ns, const HashKey &key);
void destroyNsContext(NsContext *ns);
// Copies the bindings in scope in from into to (for external entities).
bool copyNsBindings(const NsContext *from, NsContext *to);

}  // namespace virel

#endif
