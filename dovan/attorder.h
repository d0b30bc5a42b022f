// The attributes of a start tag in the order of the canonical forms: by name
// in byte order, and with namespaces the names in no namespace first, then
// the expanded names (namespace name, separator, local name) in byte order.
//
// Each name is measured once. Its first 7 bytes and its index in the tag
// make a word, and the words are what is sorted: most tags' names differ in
// their first 7 bytes, and for those the words sort like the names. Only a
// tag where two words tie (a long common start, or two names in a
// namespace) sorts by comparing the names themselves.
#ifndef DOVAN_ATTORDER_H
#define DOVAN_ATTORDER_H

#include <stddef.h>
#include <stdint.h>

#include "wideload.h"

// The bits of a word that hold the index.
#define ATT_WORD_INDEX_BITS 0xFFull

#if defined(__SSE2__)
// The word of a name, without its index, from its first 16 bytes with zeros
// past its end: the first 7 as a number whose most significant byte is the
// first, which orders like the bytes since NUL is below every byte of a
// name.
static inline uint64_t attNameWord(__m128i firstBytes) {
  return __builtin_bswap64((uint64_t)_mm_cvtsi128_si64(firstBytes)) & ~ATT_WORD_INDEX_BITS;
}
#endif

// Sorts n words; 0 when two of them tie, and the names must decide.
int attSortWords(uint64_t *w, size_t n);

typedef struct {
  const char *name;   // NUL-terminated
  const char *value;  // NUL-terminated
  size_t nameLen;
  size_t sepAt;  // offset of the namespace separator in the name, or nameLen without one
} AttEntry;

typedef struct {
  AttEntry *entries;  // in document order
  uint64_t *words;
  uint32_t *order;  // indexes of entries in canonical order
  size_t count;
  size_t capacity;
  int inOrder;  // whether the document's order is the canonical one
} AttList;

// The length of the NUL-terminated name s, and in *sepAt the offset of its
// first byte sep, or the length when there is none (sep may be NUL).
size_t measureName(const char *s, char sep, size_t *sepAt);

// Fills list from atts (name, value, ..., NULL). sep is the namespace
// separator of expanded names, or NUL without namespaces. Returns 0 when
// memory for the entries runs out.
int attListCollect(AttList *list, const char *const *atts, char sep);

// Sets order to the canonical order. Names within a tag are distinct, so
// the order is a total one and every sort gives it.
void attListSort(AttList *list);

static inline const AttEntry *attListAt(const AttList *list, size_t k) {
  return &list->entries[list->order[k]];
}

void attListFree(AttList *list);

#endif
