// The canonical order of a start tag's attributes; see attorder.h.
#include "attorder.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "wideload.h"

namespace {

// Up to this many words are sorted by insertion, which for the few
// attributes of most tags costs less than any other sort.
constexpr size_t kInsertionSortMax = 16;

// The low byte of a word holds the entry's index, so tags with more
// attributes sort by comparing names.
constexpr size_t kWordSortMax = ATT_WORD_INDEX_BITS + 1;
constexpr uint64_t kIndexBits = ATT_WORD_INDEX_BITS;

// The word of a name in a namespace, after those of all names in none: no
// name starts with 7 bytes 0xFF, which UTF-8 never holds.
constexpr uint64_t kNamespaceWord = ~kIndexBits;

// Whether names a and b tie in their words.
inline bool tie(uint64_t a, uint64_t b) {
  return (a & ~kIndexBits) == (b & ~kIndexBits);
}

inline bool inNamespace(const AttEntry &e) {
  return e.sepAt < e.nameLen;
}

// The canonical order of two names, by comparing them.
inline bool before(const AttEntry &a, const AttEntry &b) {
  if (inNamespace(a) != inNamespace(b)) return inNamespace(b);
  return strcmp(a.name, b.name) < 0;
}

// Measures the name of e and returns its word without the index: its first
// 7 bytes as a number whose most significant byte is the first, zero past
// its end, which orders like the bytes since NUL is below every byte of a
// name. With namespaces it finds the separator too.
template <bool kNamespaces>
inline uint64_t measureEntry(AttEntry *e, char sep) {
  uint64_t first;
#if defined(__SSE2__)
  __m128i v = loadString16(e->name);
  unsigned nul = lanesEqual(v, '\0');
  if (nul != 0) {
    size_t len = (size_t)__builtin_ctz(nul);
    e->nameLen = len;
    e->sepAt = len;
    if (kNamespaces) {
      unsigned seps = lanesEqual(v, sep) & (nul - 1) & ~nul;
      if (seps != 0) e->sepAt = (size_t)__builtin_ctz(seps);
    }
    v = keepFirstLanes(v, len);
  } else {
    e->nameLen = measureName(e->name, sep, &e->sepAt);
  }
  first = attNameWord(v);
#else
  e->nameLen = measureName(e->name, sep, &e->sepAt);
  first = 0;
  for (size_t i = 0; i < 8 && i < e->nameLen; i++)
    first |= (uint64_t)(unsigned char)e->name[i] << (56 - 8 * i);
#endif
  if (kNamespaces && inNamespace(*e)) return kNamespaceWord;
  return first & ~ATT_WORD_INDEX_BITS;
}

int grow(AttList *list) {
  size_t capacity = list->capacity ? 2 * list->capacity : 32;
  size_t each = sizeof(AttEntry) + sizeof(uint64_t) + sizeof(uint32_t);
  if (capacity > SIZE_MAX / each || capacity > UINT32_MAX) return 0;
  AttEntry *entries = (AttEntry *)realloc(list->entries, capacity * sizeof(AttEntry));
  if (!entries) return 0;
  list->entries = entries;
  uint64_t *words = (uint64_t *)realloc(list->words, capacity * sizeof(uint64_t));
  if (!words) return 0;
  list->words = words;
  uint32_t *order = (uint32_t *)realloc(list->order, capacity * sizeof(uint32_t));
  if (!order) return 0;
  list->order = order;
  list->capacity = capacity;
  return 1;
}

template <bool kNamespaces>
int collect(AttList *list, const char *const *atts, char sep) {
  size_t count = 0;
  // Strictly rising words: the names are in order. A tie needs the names.
  int inOrder = 1;
  uint64_t previous = 0;
  for (; atts[0] != NULL; atts += 2) {
    if (count == list->capacity && !grow(list)) return 0;
    AttEntry *e = &list->entries[count];
    e->name = atts[0];
    e->value = atts[1];
    uint64_t word = measureEntry<kNamespaces>(e, sep);
    if (count > 0 && word <= previous) inOrder = 0;
    previous = word;
    list->words[count] = word | (count & kIndexBits);
    list->order[count] = (uint32_t)count;
    count++;
  }
  list->count = count;
  list->inOrder = inOrder;
  return 1;
}

}  // namespace

int attSortWords(uint64_t *w, size_t n) {
  if (n <= kInsertionSortMax) {
    for (size_t i = 1; i < n; i++) {
      uint64_t x = w[i];
      size_t j = i;
      for (; j > 0 && x < w[j - 1]; j--) w[j] = w[j - 1];
      w[j] = x;
    }
  } else {
    std::sort(w, w + n);
  }
  for (size_t i = 1; i < n; i++)
    if (tie(w[i - 1], w[i])) return 0;
  return 1;
}

size_t measureName(const char *s, char sep, size_t *sepAt) {
  size_t firstSep = SIZE_MAX;
#if defined(__SSE2__)
  for (size_t i = 0;; i += 16) {
    __m128i v = loadString16(s + i);
    unsigned nul = lanesEqual(v, '\0');
    unsigned seps = firstSep == SIZE_MAX ? lanesEqual(v, sep) : 0;
    if (nul != 0) {
      seps &= (nul - 1) & ~nul;  // the lanes before the NUL
      if (seps != 0) firstSep = i + (size_t)__builtin_ctz(seps);
      size_t len = i + (size_t)__builtin_ctz(nul);
      *sepAt = firstSep == SIZE_MAX ? len : firstSep;
      return len;
    }
    if (seps != 0) firstSep = i + (size_t)__builtin_ctz(seps);
  }
#else
  size_t i = 0;
  for (; s[i] != '\0'; i++)
    if (s[i] == sep && firstSep == SIZE_MAX) firstSep = i;
  *sepAt = firstSep == SIZE_MAX ? i : firstSep;
  return i;
#endif
}

int attListCollect(AttList *list, const char *const *atts, char sep) {
  list->count = 0;
  list->inOrder = 1;
  return sep != '\0' ? collect<true>(list, atts, sep) : collect<false>(list, atts, sep);
}

void attListSort(AttList *list) {
  if (list->inOrder) return;
  size_t n = list->count;
  if (n <= kWordSortMax && attSortWords(list->words, n)) {
    for (size_t k = 0; k < n; k++) list->order[k] = (uint32_t)(list->words[k] & kIndexBits);
    return;
  }
  const AttEntry *entries = list->entries;
  std::sort(list->order, list->order + n,
            [entries](uint32_t a, uint32_t b) { return before(entries[a], entries[b]); });
}

void attListFree(AttList *list) {
  free(list->entries);
  free(list->words);
  free(list->order);
  memset(list, 0, sizeof *list);
}
