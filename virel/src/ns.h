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

// What expandListedNames() made of a tag.
enum class ListedNames {
  Done,      // the names handlers get are set
  General,   // the tag declares namespaces, or breaks a constraint: the
             // general path reads it again
  NoMemory,  // the parse fails
};

// For a start tag whose handler's array (P->attPtrs, attCount attributes)
// the fast path wrote, with the frame f whose raw name is stored: where no
// attribute declares a namespace and every prefix is bound in an outer
// scope, sets the names handlers get as processNamespaces() would, f->nameOff
// and f->nsMark. Names as the fast path reads them (ASCII) are assumed;
// the attribute pointers are replaced by expanded names that stay in place
// until the next tag. Anything else is left to the general path, which
// finds the same names or the error; only the frame's name may be written
// then, and is the caller's to take back.
ListedNames expandListedNames(XML_ParserStruct *P, ElementFrame *f, size_t attCount);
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
