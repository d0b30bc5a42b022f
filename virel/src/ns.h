// Namespaces in XML 1.0: bindings in scope, expanded names, and the
// constraints on prefixes and qualified names.
#ifndef VIREL_NS_H
#define VIREL_NS_H

#include "parser.h"

namespace virel {

// For the start tag in P->rawAtts with the frame f (whose raw name is set):
// declares the tag's namespace bindings, reports them, replaces the names
// given to handlers by expanded names, marks declarations so that they stay
// out of the attribute array, and sets f->nameOff and f->nsMark.
bool processNamespaces(XML_ParserStruct *P, const Region &r, const char *tagStart, ElementFrame *f);
// Ends the bindings of the element of frame f, reporting each.
void endNamespaces(XML_ParserStruct *P, const ElementFrame &f);

NsContext *createNsContext();
void destroyNsContext(NsContext *ns);
// Copies the bindings in scope in from into to (for external entities).
bool copyNsBindings(const NsContext *from, NsContext *to);

}  // namespace virel

#endif
