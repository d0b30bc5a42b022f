// The tags of the canonical forms; see canonical.h.
//
// A start tag's attributes are written in one pass, in the document's order,
// straight into the output block, each name measured and its word made
// (attorder.h) while it is copied; when the words do not rise, the pieces
// are put in order within the block afterwards. A tag with the same names
// as the last one that the pass wrote is written in the order found for
// that one, from pieces it kept. The pass needs the whole tag to fit the
// room left in the block; a tag that does not, a long name or too many
// attributes, takes the general way instead: every attribute measured and
// sorted first, then written with flushes as needed. With namespaces, names
// in a namespace come after all others in canonical order and are numbered
// in it, so the pass leaves them for last.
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

// measureName() with the namespace separator, for an expanded name: most
// are shorter than 32 bytes, which two loads in the page of name hold (see
// inOnePage16()).
size_t measureExpandedName(const char *name, size_t *sepAt) {
#if defined(__SSE2__)
  if (((uintptr_t)name & 4095) <= 4096 - 32) {
    __m128i a = loadInPage(name);
    __m128i b = loadInPage(name + 16);
    uint32_t nul = lanesEqual(a, '\0') | lanesEqual(b, '\0') << 16;
    if (nul != 0) {
      uint32_t seps = lanesEqual(a, NAMESPACE_SEPARATOR) | lanesEqual(b, NAMESPACE_SEPARATOR) << 16;
      size_t len = (size_t)__builtin_ctz(nul);
      seps &= nul - 1;  // the lanes before the NUL
      *sepAt = seps != 0 ? (size_t)__builtin_ctz(seps) : len;
      return len;
    }
  }
#endif
  return measureName(name, NAMESPACE_SEPARATOR, sepAt);
}

// Writes ="value" and its closing quote.
char *putValue(Output *out, char *d, const char *value) {
  d = outputPutBytes(out, d, "=\"", 2);
  d = outputPutEscapedUntil(out, d, value, '\0');
  return outputPutChar(out, d, '"');
}

// Writes the number of a generated prefix: most tags take a few, one digit
// each.
inline char *putPrefixNumber(Output *out, char *d, unsigned number) {
  if (number < 10) return outputPutChar(out, d, (char)('0' + number));
  return outputPutUnsigned(out, d, number);
}

// Writes a namespace name of n bytes as the value of a declaration of the
// prefix n<number>: ` xmlns:n<number>="uri"`.
char *putDeclaration(Output *out, char *d, unsigned number, const char *uri, size_t n) {
#if defined(__SSE2__)
  // Most take a number of one digit and a namespace name of up to 32
  // bytes with nothing to escape: one check of the room, two loads, which
  // lie in the page of uri (see inOnePage16()).
  if (number < 10 && n - 1 < 32 && outputRoom(out, d) >= 11 + 32 + 1 &&
      ((uintptr_t)uri & 4095) <= 4096 - 32) {
    __m128i a = loadInPage(uri);
    __m128i b = loadInPage(uri + 16);
    uint64_t candidates = escapeCandidates(a) | (uint64_t)escapeCandidates(b) << 16;
    if ((candidates & ((uint64_t{1} << n) - 1)) == 0) {
      memcpy(d, " xmlns:n", 8);
      d[8] = (char)('0' + number);
      memcpy(d + 9, "=\"", 2);
      _mm_storeu_si128((__m128i *)(d + 11), a);
      _mm_storeu_si128((__m128i *)(d + 27), b);
      d += 11 + n;
      *d++ = '"';
      return d;
    }
  }
#endif
  d = outputPutBytes(out, d, " xmlns:n", 8);
  d = putPrefixNumber(out, d, number);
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
#if defined(__SSE2__)
  // Most take a number of one digit and have a short local name: written
  // with one check of the room, the value as in a pass.
  if (*number < 10 && localLen - 1 < 16 && outputRoom(out, d) >= 3 + 16 + 2 + 24 &&
      inOnePage16(local)) {
    d[0] = 'n';
    d[1] = (char)('0' + *number);
    d[2] = ':';
    _mm_storeu_si128((__m128i *)(d + 3), loadInPage(local));
    d += 3 + localLen;
    memcpy(d, "=\"", 2);
    char *e = outputPutValueInBlock(out, d + 2, value);
    d = e != NULL ? e : outputPutEscapedUntil(out, d + 2, value, '\0');
    d = outputPutChar(out, d, '"');
    return putDeclaration(out, d, (*number)++, name, sepAt);
  }
#endif
  d = outputPutChar(out, d, 'n');
  d = putPrefixNumber(out, d, *number);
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
  // With namespaces, the indexes in atts of the names in a namespace, with
  // their lengths and the offsets of their separators.
  size_t later[kPassMax];
  size_t laterLen[kPassMax];
  size_t laterSepAt[kPassMax];
  size_t laterCount;
  // With namespaces, the index in atts of each piece.
  uint32_t position[kPassMax];
};

// Notes the name in a namespace at index i of atts, of len bytes with its
// separator at sepAt.
inline void noteLater(Pass *pass, size_t i, size_t len, size_t sepAt) {
  size_t k = pass->laterCount++;
  pass->later[k] = i;
  pass->laterLen[k] = len;
  pass->laterSepAt[k] = sepAt;
}

// Notes the name at index i of atts when it is in a namespace; false when
// it is in none. Out of line, so that the ways of tags without such names
// keep their registers.
__attribute__((noinline)) bool noteNameInNamespace(Pass *pass, size_t i, const char *name) {
  size_t sepAt;
  size_t len = measureExpandedName(name, &sepAt);
  if (sepAt == len) return false;
  noteLater(pass, i, len, sepAt);
  return true;
}

#if defined(__SSE2__)
// The names of the last tag that the pass wrote whole, none longer than 15
// bytes but those in a namespace, and their canonical order: documents
// tend to give many tags the same attributes in the same order, and the
// next such tag is written in that order at once, once each of its names
// is found to be the one of the same place here, which is one compare of
// 16 bytes. With namespaces, a place may hold a name in a namespace
// instead (its bit in later): the next tag's name there must be in one
// too, any, since those are sorted among themselves and written after the
// others. The pass keeps each name in a spare set as it writes it, which
// takes the place of the tag's set when the pass finishes, unless its
// first name is in a namespace; then the set stays as it was. The first tag written
// from a set makes its pieces ` name="` in canonical order; a set that no
// tag uses costs no pieces.
//
// A piece is stored whole, with two 16-byte moves: the bytes past its text
// land in the block past the position and are written over.
struct Piece {
  char text[24];
  uint32_t len;
  uint32_t index;  // in the document's order
};

static_assert(sizeof(Piece) == 32, "a piece is two 16-byte moves");

struct LastNames {
  __m128i name[kPassMax];      // by place, zeros past its end
  uint32_t through[kPassMax];  // the lanes of the name and its NUL, as bits
  Piece piece[kPassMax];       // in canonical order, each at 16 bytes' alignment
  size_t count;                // places; 0 when there are none to try
  size_t pieces;               // names in no namespace
  uint32_t later;              // the places of names in a namespace, as bits
  bool piecesMade;
  bool ready;  // the pieces are made, and no place is of a name in a namespace
};

// Tags of a few kinds often take turns, an element and its children each
// with attributes of their own: each kind finds its own set, chosen by the
// first two bytes of its first name (a name's first byte and the next one
// or its NUL).
constexpr size_t kNameSets = 8;
LastNames nameSets[kNameSets + 1];
LastNames *nameSet[kNameSets] = {&nameSets[0], &nameSets[1], &nameSets[2], &nameSets[3],
                                 &nameSets[4], &nameSets[5], &nameSets[6], &nameSets[7]};
static_assert(kNameSets == 8, "nameSet lists every set but the spare");
LastNames *spareNames = &nameSets[kNameSets];

inline size_t nameSetOf(__m128i firstName) {
  uint32_t two = (uint32_t)_mm_cvtsi128_si32(firstName) & 0xFFFF;
  return (two * 0x9E37u >> 13) & (kNameSets - 1);
}

// The room asked for before each attribute written from the pieces: the
// piece stored as 32 bytes, then a value whose first 16 bytes are stored
// whole with 8 bytes left after it.
constexpr size_t kLastPieceRoom = 32 + 24;

void makePieces(LastNames &last) {
  for (size_t k = 0; k < last.pieces; k++) {
    Piece &piece = last.piece[k];
    size_t len = (size_t)__builtin_ctz(~last.through[piece.index]) - 1;
    piece.text[0] = ' ';
    _mm_storeu_si128((__m128i *)(piece.text + 1), last.name[piece.index]);
    memcpy(piece.text + 1 + len, "=\"", 2);
    piece.len = (uint32_t)(len + 3);
  }
  last.piecesMade = true;
  last.ready = last.later == 0;
}
#endif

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
  static uint32_t order[kPassMax];
  if (attSortWords(pass->word, n)) {
    for (size_t k = 0; k < n; k++) order[k] = (uint32_t)(pass->word[k] & ATT_WORD_INDEX_BITS);
    return order;
  }
  for (size_t k = 0; k < n; k++) order[k] = (uint32_t)k;
  sortByName(order, n, pass->name);
  return order;
}

// Puts the n pieces from first to end in canonical order, and returns that
// order.
const uint32_t *orderPieces(char *first, char *end, Pass *pass, size_t n) {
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
  return order;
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

#if defined(__SSE2__)
// Writes the attributes from the last names when this tag's names are the
// same or the first of them, and returns the position after them; NULL
// when they are not, with nothing written that counts. Names left off the
// end are common (attributes that a tag may leave out, written last), and
// the others keep their order among themselves, so such a tag is written
// from the same pieces, each of a name it lacks passed over. The names are
// all compared first, in the document's order, which also finds how many
// the tag has; the first, whose 16 bytes chose the set, is not loaded
// again.
//
// The count of places of the n that this tag fills, its names but the
// first compared with the last ones, or 0 when one differs. A place of a
// name in a namespace has no lanes in through, so that any name passes
// there: notePlacesInNamespace() looks at those.
__attribute__((always_inline)) inline size_t placesMatched(const char *const *atts,
                                                           const LastNames &last, size_t n) {
  for (size_t i = 1; i < n; i++) {
    const char *name = atts[2 * i];
    if (name == NULL) return i;
    // A name near the end of a page is read byte by byte: the parser's
    // buffer keeps its place from tag to tag, so many tags would have one
    // there.
    __m128i v = loadString16(name);
    unsigned same = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, last.name[i]));
    if ((~same & last.through[i]) != 0) return 0;
  }
  return n;
}

// Notes in pass this tag's names at the places of names in a namespace,
// of the first has; false unless each is in a namespace.
__attribute__((noinline)) bool notePlacesInNamespace(const char *const *atts, const LastNames &last,
                                                     size_t has, Pass *pass) {
  for (uint32_t later = last.later; later != 0; later &= later - 1) {
    size_t i = (size_t)__builtin_ctz(later);
    if (i >= has) break;
    if (!noteNameInNamespace(pass, i, atts[2 * i])) return false;
  }
  return true;
}

template <bool kNamespaces>
__attribute__((always_inline)) inline char *putFromLastNames(Output *out, char *d,
                                                             const char *const *atts,
                                                             LastNames &last, __m128i firstName,
                                                             Pass *pass) {
  size_t n = last.count;
  if (n == 0) return NULL;
  unsigned firstSame = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(firstName, last.name[0]));
  if ((~firstSame & last.through[0]) != 0) return NULL;
  size_t has = placesMatched(atts, last, n);
  if (has == 0) return NULL;
  if (has == n && atts[2 * n] != NULL) return NULL;
  // Both rare: one check for them.
  if (!last.ready) {
    if (!last.piecesMade) makePieces(last);
    if (kNamespaces && last.later != 0 && !notePlacesInNamespace(atts, last, has, pass))
      return NULL;
  }
  for (const Piece *piece = last.piece, *past = piece + (kNamespaces ? last.pieces : n);
       piece != past; piece++) {
    size_t i = piece->index;
    if (i >= has) continue;
    if (outputRoom(out, d) < kLastPieceRoom) return NULL;
    _mm_storeu_si128((__m128i *)d, _mm_load_si128((const __m128i *)piece));
    _mm_storeu_si128((__m128i *)(d + 16), _mm_load_si128((const __m128i *)piece + 1));
    d += piece->len;
    const char *value = atts[2 * i + 1];
    // Most values end in their first 16 bytes with nothing to escape.
    if (inOnePage16(value)) {
      __m128i v = loadInPage(value);
      unsigned candidates = escapeCandidates(v);
      if (candidates != 0) {
        size_t end = (size_t)__builtin_ctz(candidates);
        if (value[end] == '\0') {
          _mm_storeu_si128((__m128i *)d, v);
          d[end] = '"';
          d += end + 1;
          continue;
        }
      }
    }
    d = outputPutEscapedUntilInBlock(out, d, value, '\0');
    if (d == NULL) return NULL;
    *d++ = '"';
  }
  return d;
}
#endif

// Writes the attributes at d in canonical order without flushing, and
// returns the position after them; NULL when the tag does not take the
// pass, with nothing written that counts. With namespaces, the names in a
// namespace are left in pass->later.
template <bool kNamespaces>
char *putAttributesInBlock(Output *out, char *d, const char *const *atts, Pass *pass) {
#if defined(__SSE2__)
  pass->laterCount = 0;
  if (atts[0] == NULL) return d;
  __m128i firstName = loadString16(atts[0]);
  // A lone attribute is in order as it is.
  if (atts[2] == NULL && outputRoom(out, d) >= kPieceRoom) {
    unsigned nul = lanesEqual(firstName, '\0');
    if (nul != 0 &&
        (!kNamespaces || (lanesEqual(firstName, NAMESPACE_SEPARATOR) & lanesBefore(nul)) == 0))
      return putAttributeInBlock(out, d, firstName, (size_t)__builtin_ctz(nul), atts[1]);
  }
  size_t set = nameSetOf(firstName);
  char *fromLast = putFromLastNames<kNamespaces>(out, d, atts, *nameSet[set], firstName, pass);
  if (fromLast != NULL) return fromLast;
  if (kNamespaces) pass->laterCount = 0;
  LastNames &next = *spareNames;
  char *first = d;
  size_t n = 0;
  bool inOrder = true;
  uint64_t previous = 0;
  uint32_t later = 0;
  for (size_t i = 0; atts[2 * i] != NULL; i++) {
    if (i == kPassMax) return NULL;
    const char *name = atts[2 * i];
    // A name near the end of a page is read byte by byte: the parser's
    // buffer keeps its place from tag to tag, so many tags would have one
    // there and would all take the general way.
    if (outputRoom(out, d) < kPieceRoom) return NULL;
    __m128i v = loadString16(name);
    unsigned nul = lanesEqual(v, '\0');
    if (kNamespaces && (nul == 0 || (lanesEqual(v, NAMESPACE_SEPARATOR) & lanesBefore(nul)) != 0)) {
      // In a namespace; a long name in none takes the general way.
      if (!noteNameInNamespace(pass, i, name)) return NULL;
      later |= 1u << i;
      next.through[i] = 0;
      continue;
    }
    if (nul == 0) return NULL;
    size_t len = (size_t)__builtin_ctz(nul);
    __m128i bytes = keepFirstLanes(v, len);
    uint64_t word = attNameWord(bytes);
    // Equal words tie, and the names decide.
    if (word <= previous) inOrder = false;
    previous = word;
    pass->word[n] = word | n;
    pass->name[n] = name;
    if (kNamespaces) pass->position[n] = (uint32_t)i;
    next.name[kNamespaces ? i : n] = bytes;
    next.through[kNamespaces ? i : n] = (2u << len) - 1;
    pass->start[n] = (uint32_t)(d - first);
    n++;
    d = putAttributeInBlock(out, d, v, len, atts[2 * i + 1]);
    if (d == NULL) return NULL;
  }
  const uint32_t *order = NULL;
  if (!inOrder) {
    if (outputRoom(out, d) < kMoveRoom) return NULL;
    order = orderPieces(first, d, pass, n);
  }
  // Every name among the pieces ends in its first 16 bytes; one in a
  // namespace is not among them. The set is chosen by the first name,
  // which must be a piece.
  if ((later & 1) == 0) {
    for (size_t k = 0; k < n; k++) {
      uint32_t j = order != NULL ? order[k] : (uint32_t)k;
      next.piece[k].index = kNamespaces ? pass->position[j] : j;
    }
    next.count = kNamespaces ? n + pass->laterCount : n;
    next.pieces = n;
    next.later = later;
    next.piecesMade = false;
    next.ready = false;
    spareNames = nameSet[set];
    nameSet[set] = &next;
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
    size_t j = order[k];
    size_t i = pass->later[j];
    d = putNamespacedAttribute(out, d, atts[2 * i], pass->laterLen[j], pass->laterSepAt[j],
                               atts[2 * i + 1], number);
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
  size_t len = measureExpandedName(name, &sepAt);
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

void canonicalEndTagNSSlow(Output *out, const char *name) {
  char *d = outputPutBytes(out, outputBegin(out), "</", 2);
  putQualifiedName(out, &d, name, false);
  outputEnd(out, outputPutChar(out, d, '>'));
}
