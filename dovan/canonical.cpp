// The tags of the canonical forms; see canonical.h.
//
// A start tag's attributes are written in one pass, in the document's order,
// straight into the output block, each name measured and its word made
// (attorder.h) while it is copied; when the words do not rise, the pieces
// are put in order within the block afterwards. That pass needs the whole
// tag to fit the room left in the block; a tag that does not, a long name
// or too many attributes, takes the general way instead: every attribute
// measured and sorted first, then written with flushes as needed. With
// namespaces, names in a namespace come after all others in canonical order
// and are numbered in it, so the pass leaves them for last.
#include "canonical.h"

#include <string.h>

#include "attorder.h"
#include "wideload.h"

namespace {

// The namespace that the prefix xml is bound to by definition, and to which
// no other prefix may be bound (Namespaces in XML 1.0, section 3).
const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

// Whether the namespace name of sepAt bytes at name is that namespace.
bool inXmlNamespace(const char *name, size_t sepAt) {
  size_t n = sizeof kXmlNamespace - 1;
  return sepAt == n && memcmp(name, kXmlNamespace, n) == 0;
}

// Writes ="value" and its closing quote.
char *putValue(Output *out, char *d, const char *value) {
  d = outputPutBytes(out, d, "=\"", 2);
  d = outputPutEscapedUntil(out, d, value, '\0');
  return outputPutChar(out, d, '"');
}

// Writes a namespace name of n bytes as the value of a declaration of the
// prefix n<number>: ` xmlns:n<number>="uri"`.
char *putDeclaration(Output *out, char *d, unsigned number, const char *uri, size_t n) {
  d = outputPutBytes(out, d, " xmlns:n", 8);
  d = outputPutUnsigned(out, d, number);
  d = outputPutBytes(out, d, "=\"", 2);
  d = outputPutEscaped(out, d, uri, n);
  return outputPutChar(out, d, '"');
}

// The document's prefixes are replaced by generated ones, n1, n2, ..., each
// declared beside its use: number 1 is the element's own when it is in a
// namespace, and every attribute in a namespace takes the next number,
// *number. A name in the XML namespace keeps the prefix xml, needs no
// declaration and takes no number.
char *putNamespacedAttribute(Output *out, char *d, const char *name, size_t len, size_t sepAt,
                             const char *value, unsigned *number) {
  const char *local = name + sepAt + 1;
  size_t localLen = len - sepAt - 1;
  d = outputPutChar(out, d, ' ');
  if (inXmlNamespace(name, sepAt)) {
    d = outputPutBytes(out, d, "xml:", 4);
    d = outputPutKnown(out, d, local, localLen);
    return putValue(out, d, value);
  }
  d = outputPutChar(out, d, 'n');
  d = outputPutUnsigned(out, d, *number);
  d = outputPutChar(out, d, ':');
  d = outputPutKnown(out, d, local, localLen);
  d = putValue(out, d, value);
  return putDeclaration(out, d, (*number)++, name, sepAt);
}

/* ---- The general way: measured and sorted first ------------------------- */

// The attributes of a tag that takes the general way; the entries keep their
// room from tag to tag.
AttList attList;

// Writes the attributes in canonical order; NULL when memory runs out.
char *putSortedAttributes(Output *out, char *d, const char *const *atts, char sep,
                          unsigned *number) {
  if (!attListCollect(&attList, atts, sep)) return NULL;
  attListSort(&attList);
  for (size_t k = 0, n = attList.count; k < n; k++) {
    const AttEntry *a = attListAt(&attList, k);
    if (a->sepAt == a->nameLen)
      d = outputPutAttribute(out, d, a->name, a->nameLen, a->value);
    else
      d = putNamespacedAttribute(out, d, a->name, a->nameLen, a->sepAt, a->value, number);
  }
  return d;
}

/* ---- One pass in the block ---------------------------------------------- */

// The most attributes a tag may have for the pass.
constexpr size_t kPassMax = 32;

// The room the pass asks for before each attribute: a space, a name of up to
// 16 bytes stored as 16 and =", before the value's own checks.
constexpr size_t kPieceRoom = 1 + 16 + 2;

// The room for putting the pieces in order: each is moved 32 bytes at a time
// when it is no longer.
constexpr size_t kMoveRoom = 32;

// A copy of the pieces while they are put in order; a tag in the pass fits
// the block.
char pieceCopy[OUTPUT_BLOCK_SIZE + kMoveRoom];

struct Pass {
  uint32_t start[kPassMax + 1];  // offset of each piece from the first
  uint64_t word[kPassMax];
  const char *name[kPassMax];
  // With namespaces, the indexes in atts of the names in a namespace.
  size_t later[kPassMax];
  size_t laterCount;
};

// The order of the last tag that took the pass and was not in order, and
// its words in the document's order: documents tend to write the same
// attributes in the same order on many tags, and the next such tag is
// written in that order at once, once each of its names is found to make
// the word of the same place in the last tag. Only an order that the words
// decided is kept, since a tie is decided by more than the words hold.
struct LastOrder {
  uint64_t word[kPassMax];
  uint32_t order[kPassMax];
  size_t count;  // 0 when there is no order to try
};
LastOrder lastOrder;

// Orders the indexes of n names by comparing the names.
void sortByName(uint32_t *order, size_t n, const char *const *names) {
  for (size_t i = 1; i < n; i++) {
    uint32_t x = order[i];
    size_t j = i;
    for (; j > 0 && strcmp(names[x], names[order[j - 1]]) < 0; j--) order[j] = order[j - 1];
    order[j] = x;
  }
}

// The canonical order of the pieces of the pass, as indexes.
const uint32_t *pieceOrder(Pass *pass, size_t n) {
  LastOrder &last = lastOrder;
  last.count = 0;
  uint64_t word[kPassMax];
  memcpy(word, pass->word, n * sizeof(uint64_t));
  if (attSortWords(pass->word, n)) {
    for (size_t k = 0; k < n; k++) last.order[k] = (uint32_t)(pass->word[k] & ATT_WORD_INDEX_BITS);
    memcpy(last.word, word, n * sizeof(uint64_t));
    last.count = n;
    return last.order;
  }
  static uint32_t byName[kPassMax];
  for (size_t k = 0; k < n; k++) byName[k] = (uint32_t)k;
  sortByName(byName, n, pass->name);
  return byName;
}

// Puts the n pieces from first to end in canonical order.
void orderPieces(char *first, char *end, Pass *pass, size_t n) {
  const uint32_t *order = pieceOrder(pass, n);
  memcpy(pieceCopy, first, (size_t)(end - first));
  pass->start[n] = (uint32_t)(end - first);
  char *d = first;
  for (size_t k = 0; k < n; k++) {
    const char *piece = pieceCopy + pass->start[order[k]];
    size_t len = pass->start[order[k] + 1] - pass->start[order[k]];
#if defined(__SSE2__)
    if (len <= 32) {
      _mm_storeu_si128((__m128i *)d, _mm_loadu_si128((const __m128i *)piece));
      _mm_storeu_si128((__m128i *)(d + 16), _mm_loadu_si128((const __m128i *)(piece + 16)));
    } else {
      memcpy(d, piece, len);
    }
#else
    memcpy(d, piece, len);
#endif
    d += len;
  }
}

#if defined(__SSE2__)
// Writes ` name="value"` at d without flushing, the name (len bytes) from
// the 16 bytes v that hold it, which the caller checked for room; NULL when
// the value does not fit the block.
inline char *putAttributeInBlock(Output *out, char *d, __m128i v, size_t len, const char *value) {
  d[0] = ' ';
  _mm_storeu_si128((__m128i *)(d + 1), v);
  d += 1 + len;
  memcpy(d, "=\"", 2);
  d = outputPutValueInBlock(out, d + 2, value);
  if (d == NULL) return NULL;
  *d++ = '"';
  return d;
}
#endif

// Writes the attributes in the last tag's order when this tag's names make
// the same words, and returns the position after them; NULL when they do
// not, with nothing written that counts.
template <bool kNamespaces>
char *putInLastOrder(Output *out, char *d, const char *const *atts) {
#if defined(__SSE2__)
  const LastOrder &last = lastOrder;
  size_t n = last.count;
  if (n == 0) return NULL;
  for (size_t i = 0; i < n; i++)
    if (atts[2 * i] == NULL) return NULL;
  if (atts[2 * n] != NULL) return NULL;
  for (size_t k = 0; k < n; k++) {
    size_t i = last.order[k];
    const char *name = atts[2 * i];
    // A name near the end of a page is read byte by byte: the parser's
    // buffer keeps its place from tag to tag, so many tags would have one
    // there and would all take the general way.
    if (outputRoom(out, d) < kPieceRoom) return NULL;
    __m128i v = loadString16(name);
    unsigned nul = lanesEqual(v, '\0');
    if (nul == 0) return NULL;
    if (kNamespaces && (lanesEqual(v, NAMESPACE_SEPARATOR) & lanesBefore(nul)) != 0) return NULL;
    size_t len = (size_t)__builtin_ctz(nul);
    if ((attNameWord(keepFirstLanes(v, len)) | i) != last.word[i]) return NULL;
    d = putAttributeInBlock(out, d, v, len, atts[2 * i + 1]);
    if (d == NULL) return NULL;
  }
  return d;
#else
  (void)out;
  (void)d;
  (void)atts;
  return NULL;
#endif
}

// Writes the attributes at d in canonical order without flushing, and
// returns the position after them; NULL when the tag does not take the
// pass, with nothing written that counts. With namespaces, the names in a
// namespace are left in pass->later.
template <bool kNamespaces>
char *putAttributesInBlock(Output *out, char *d, const char *const *atts, Pass *pass) {
#if defined(__SSE2__)
  char *inLastOrder = putInLastOrder<kNamespaces>(out, d, atts);
  if (inLastOrder != NULL) {
    pass->laterCount = 0;
    return inLastOrder;
  }
  char *first = d;
  size_t n = 0;
  pass->laterCount = 0;
  bool inOrder = true;
  uint64_t previous = 0;
  for (size_t i = 0; atts[2 * i] != NULL; i++) {
    if (i == kPassMax) return NULL;
    const char *name = atts[2 * i];
    // A name near the end of a page is read byte by byte: the parser's
    // buffer keeps its place from tag to tag, so many tags would have one
    // there and would all take the general way.
    if (outputRoom(out, d) < kPieceRoom) return NULL;
    __m128i v = loadString16(name);
    unsigned nul = lanesEqual(v, '\0');
    if (kNamespaces && (lanesEqual(v, NAMESPACE_SEPARATOR) & lanesBefore(nul)) != 0) {
      pass->later[pass->laterCount++] = i;
      continue;
    }
    if (nul == 0) {
      if (!kNamespaces) return NULL;
      // A long name: in a namespace, or the general way.
      size_t sepAt;
      if (measureName(name, NAMESPACE_SEPARATOR, &sepAt) == sepAt) return NULL;
      pass->later[pass->laterCount++] = i;
      continue;
    }
    size_t len = (size_t)__builtin_ctz(nul);
    uint64_t word = attNameWord(keepFirstLanes(v, len));
    // Equal words tie, and the names decide.
    if (word <= previous) inOrder = false;
    previous = word;
    pass->word[n] = word | n;
    pass->name[n] = name;
    pass->start[n] = (uint32_t)(d - first);
    n++;
    d = putAttributeInBlock(out, d, v, len, atts[2 * i + 1]);
    if (d == NULL) return NULL;
  }
  if (!inOrder) {
    if (outputRoom(out, d) < kMoveRoom) return NULL;
    orderPieces(first, d, pass, n);
  }
  return d;
#else
  (void)out;
  (void)d;
  (void)atts;
  (void)pass;
  return NULL;
#endif
}

// Writes the names in a namespace that the pass left, in canonical order.
char *putLaterAttributes(Output *out, char *d, const char *const *atts, Pass *pass,
                         unsigned *number) {
  size_t n = pass->laterCount;
  uint32_t order[kPassMax];
  const char *names[kPassMax] = {};
  for (size_t k = 0; k < n; k++) {
    order[k] = (uint32_t)k;
    names[k] = atts[2 * pass->later[k]];
  }
  sortByName(order, n, names);
  for (size_t k = 0; k < n; k++) {
    size_t i = pass->later[order[k]];
    size_t sepAt;
    size_t len = measureName(atts[2 * i], NAMESPACE_SEPARATOR, &sepAt);
    d = putNamespacedAttribute(out, d, atts[2 * i], len, sepAt, atts[2 * i + 1], number);
  }
  return d;
}

Pass pass;

}  // namespace

int canonicalStartTag(Output *out, const char *name, const char *const *atts) {
  size_t len;
  char *d = outputPutChar(out, outputBegin(out), '<');
  d = outputPutName(out, d, name, &len);
  char *end = putAttributesInBlock<false>(out, d, atts, &pass);
  if (end == NULL) {
    unsigned none = 0;
    end = putSortedAttributes(out, d, atts, '\0', &none);
    if (end == NULL) return 0;
  }
  outputEnd(out, outputPutChar(out, end, '>'));
  return 1;
}

namespace {

// Writes a name from a namespace-processing parser as the canonical form
// has it: with the prefix n1 (and returns 1, the number it took) or xml, or
// as it is when it is in no namespace. A start tag declares n1 (declare);
// an end tag does not.
unsigned putQualifiedNameSlow(Output *out, char **at, const char *name, bool declare) {
  char *d = *at;
  size_t sepAt;
  size_t len = measureName(name, NAMESPACE_SEPARATOR, &sepAt);
  unsigned taken = 0;
  if (sepAt == len) {
    d = outputPutKnown(out, d, name, len);
  } else if (inXmlNamespace(name, sepAt)) {
    d = outputPutBytes(out, d, "xml:", 4);
    d = outputPutKnown(out, d, name + sepAt + 1, len - sepAt - 1);
  } else {
    d = outputPutBytes(out, d, "n1:", 3);
    d = outputPutKnown(out, d, name + sepAt + 1, len - sepAt - 1);
    if (declare) d = putDeclaration(out, d, 1, name, sepAt);
    taken = 1;
  }
  *at = d;
  return taken;
}

inline unsigned putQualifiedName(Output *out, char **at, const char *name, bool declare) {
#if defined(__SSE2__)
  // Most names are short and in no namespace: one load and one store.
  char *d = *at;
  if (outputRoom(out, d) >= 16 && inOnePage16(name)) {
    __m128i v = loadInPage(name);
    unsigned nul = lanesEqual(v, '\0');
    if (nul != 0 && (lanesEqual(v, NAMESPACE_SEPARATOR) & lanesBefore(nul)) == 0) {
      _mm_storeu_si128((__m128i *)d, v);
      *at = d + __builtin_ctz(nul);
      return 0;
    }
  }
#endif
  return putQualifiedNameSlow(out, at, name, declare);
}

}  // namespace

int canonicalStartTagNS(Output *out, const char *name, const char *const *atts) {
  char *d = outputPutChar(out, outputBegin(out), '<');
  unsigned number = 1 + putQualifiedName(out, &d, name, true);
  char *end = putAttributesInBlock<true>(out, d, atts, &pass);
  if (end != NULL) {
    if (pass.laterCount != 0) end = putLaterAttributes(out, end, atts, &pass, &number);
  } else {
    end = putSortedAttributes(out, d, atts, NAMESPACE_SEPARATOR, &number);
    if (end == NULL) return 0;
  }
  outputEnd(out, outputPutChar(out, end, '>'));
  return 1;
}

void canonicalEndTagSlow(Output *out, const char *name) {
  size_t len;
  char *d = outputPutBytes(out, outputBegin(out), "</", 2);
  d = outputPutName(out, d, name, &len);
  outputEnd(out, outputPutChar(out, d, '>'));
}

void canonicalEndTagNS(Output *out, const char *name) {
  char *d = outputPutBytes(out, outputBegin(out), "</", 2);
  putQualifiedName(out, &d, name, false);
  outputEnd(out, outputPutChar(out, d, '>'));
}
