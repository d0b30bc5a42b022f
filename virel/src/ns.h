// Namespaces in XML 1.0: bindings in scope, expanded names, and the
// constraints on prefixes and qualified names.
#ifndef VIREL_NS_H
#define VIREL_NS_H

#include <cstring>

#include "parser.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace virel {

// One prefix bound to a namespace name.
struct NsBinding {
  uint32_t prefixId;
  uint32_t prevForPrefix;  // the binding it hides, or NsContext::kNone
  size_t uriOff;           // in NsContext::text, NUL-terminated
  size_t uriLen;
};

// The bindings in scope, innermost last, and every prefix seen.
struct NsContext {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  StrMap prefixes;           // prefix -> id
  Vec<size_t> prefixText;    // id -> offset of the NUL-terminated prefix in prefixChars
  Vec<size_t> prefixLength;  // id -> its length
  uint32_t emptyId = kNone;  // the id of the empty prefix (the default namespace), once seen
  // The prefixes found last, by their length and first byte, tried before
  // the table.
  static constexpr size_t kRecent = 8;
  uint32_t recent[kRecent] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
  // The binding of the default namespace in scope; kNone where there is
  // none or it was undeclared (xmlns="").
  uint32_t defaultBinding = kNone;
  Vec<uint32_t> current;  // id -> innermost binding, or kNone
  Vec<NsBinding> bindings;
  Vec<char> text;         // URIs of the bindings, a stack
  Vec<char> prefixChars;  // every prefix seen, NUL-terminated
  Vec<uint32_t> seen;     // hash table for expanded attribute names
  // The expanded attribute names of a tag whose array the fast path wrote
  // (expandListedNames), which the array points to until the next tag.
  Vec<char> listedNames;
};

// For the start tag in P->rawAtts with the frame f (whose raw name is set):
// declares the tag's namespace bindings, replaces the names given to
// handlers by expanded names, marks declarations so that they stay out of
// the attribute array, and sets f->nameOff and f->nsMark. The bindings
// from f->nsMark on are reported by the caller once the whole tag has
// passed its checks.
bool processNamespaces(XML_ParserStruct *P, const Region &r, const char *tagStart, ElementFrame *f);
inline size_t namespaceBindingCount(const XML_ParserStruct *P) {
  return P->ns->bindings.size();
}
// Whether a default namespace is in scope, which names without a prefix
// are in (Namespaces in XML §6.2).
inline bool defaultNamespaceInScope(const NsContext *ns) {
  return ns->defaultBinding != NsContext::kNone;
}

// The first colon in [p, to), whose bytes may be read up to end, or
// nullptr, with the last one in *last: 64 bytes per step, the last one cut
// to size; where fewer than 64 bytes are left before end, a loop over the
// rest. A start tag without one has no prefix in any name (Namespaces in
// XML §4).
inline const char *colonsIn(const char *p, const char *to, const char *end, const char **last) {
  const char *first = nullptr;
  *last = nullptr;
#if defined(__x86_64__)
  const __m128i colon = _mm_set1_epi8(':');
  auto lanes = [colon](const char *at) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
    return static_cast<uint64_t>(
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, colon))));
  };
  if (to - p <= 16 && end - p >= 16) {
    // Most tags without attributes, and many with one.
    uint64_t colons = lanes(p) & ((uint64_t{1} << (to - p)) - 1);
    if (!colons) return nullptr;
    *last = p + 63 - __builtin_clzll(colons);
    return p + __builtin_ctzll(colons);
  }
  for (; p < to && end - p >= 64; p += 64) {
    uint64_t colons = lanes(p) | lanes(p + 16) << 16 | lanes(p + 32) << 32 | lanes(p + 48) << 48;
    if (to - p < 64) colons &= (uint64_t{1} << (to - p)) - 1;
    if (!colons) continue;
    if (!first) first = p + __builtin_ctzll(colons);
    *last = p + 63 - __builtin_clzll(colons);
  }
#endif
  for (; p < to; ++p) {
    if (*p != ':') continue;
    if (!first) first = p;
    *last = p;
  }
  return first;
}

// The room putPart() takes past its end, and reads past its source: the
// URIs keep as much room after them.
constexpr size_t kPartRoom = 32;

// Copies n bytes from src to o, which has room for kPartRoom bytes more,
// and returns their end; the bytes before srcEnd may be read. The parts of
// expanded names are mostly short: two 16-byte moves copy them.
inline char *putPart(char *o, const char *src, size_t n, const char *srcEnd) {
#if defined(__x86_64__)
  if (n <= 32 && srcEnd - src >= 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(src)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 16),
                     _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16)));
    return o + n;
  }
#else
  (void)srcEnd;
#endif
  std::memcpy(o, src, n);
  return o + n;
}

// The bytes appendExpanded() writes for a URI of uriLen bytes, a local
// name of localLen and, with triplets, a prefix of prefixLen: each is
// shorter than the buffer or the tag it lies in, so the sum cannot
// overflow.
inline size_t expandedSize(size_t uriLen, size_t localLen, bool triplet, size_t prefixLen) {
  return uriLen + 1 + localLen + (triplet ? prefixLen + 1 : 0) + 1;
}

// Appends URI, separator, local name and NUL to out, or with a prefix
// (triplets) URI, separator, local name, separator, prefix and NUL, and
// returns the offset; *nameLen is the length of the expanded name that
// must be unique, which ends before a triplet's prefix. out must have room
// for expandedSize() bytes and kPartRoom more, so that local and prefix,
// which may point into out, stay where they are; they may be read up to
// srcEnd.
inline size_t appendExpanded(Vec<char> &out, const NsContext *ns, const NsBinding &b, char sep,
                             const char *local, size_t localLen, const char *prefix,
                             size_t prefixLen, const char *srcEnd, size_t *nameLen) {
  size_t off = out.size();
  char *start = out.data() + off;
  const char *uris = ns->text.data();
  char *o = putPart(start, uris + b.uriOff, b.uriLen, uris + ns->text.capacity());
  if (sep) *o++ = sep;
  o = putPart(o, local, localLen, srcEnd);
  *nameLen = static_cast<size_t>(o - start);
  if (prefix) {
    if (sep) *o++ = sep;
    o = putPart(o, prefix, prefixLen, srcEnd);
  }
  *o++ = '\0';
  out.setSize(static_cast<size_t>(o - out.data()));
  return off;
}

// The name handlers get for the element of frame f, whose raw name has no
// prefix, in the default namespace in scope (Namespaces in XML §6.2); sets
// f->nameOff and f->nsMark. False when out of memory.
inline bool setDefaultElementName(XML_ParserStruct *P, ElementFrame *f) {
  NsContext *ns = P->ns;
  f->nsMark = ns->bindings.size();
  const NsBinding &b = ns->bindings[ns->defaultBinding];
  Vec<char> &names = P->elementNames;
  size_t need = expandedSize(b.uriLen, f->rawLen, false, 0);
  // The raw name moves when the buffer grows: it is found again through
  // its offset.
  if (names.capacity() - names.size() < need + kPartRoom &&
      !names.reserve(names.size() + need + kPartRoom))
    return false;
  size_t nameLen;
  f->nameOff = appendExpanded(names, ns, b, P->nsSeparator, names.data() + f->rawOff, f->rawLen,
                              nullptr, 0, names.data() + names.capacity(), &nameLen);
  return true;
}

// What namespace processing changes of a start tag whose handler's array
// the fast path wrote.
enum class ListedTag {
  AsWritten,     // nothing
  DefaultName,   // the element's name, without a prefix, in the default namespace
  PrefixedName,  // the element's name, which has a prefix
  Names,         // an attribute's name may have a prefix or declare a namespace
};

// Whether any attribute of the handler's array P->attPtrs (attCount of
// them) is named xmlns (Namespaces in XML §3).
inline bool declaresDefaultNamespace(const XML_ParserStruct *P, size_t attCount) {
  const XML_Char *const *atts = P->attPtrs.data();
  // Names that begin with x are few: two are looked at per step, and only
  // those go on to be compared, byte by byte, so that the first that
  // differs ends it (the NUL of a shorter name is one).
  auto isXmlns = [](const char *name) {
    return name[1] == 'm' && name[2] == 'l' && name[3] == 'n' && name[4] == 's' && name[5] == '\0';
  };
  size_t i = 0;
  for (; i + 2 <= attCount; i += 2) {
    const char *a = atts[2 * i];
    const char *b = atts[2 * i + 2];
    if ((a[0] == 'x' || b[0] == 'x') &&
        ((a[0] == 'x' && isXmlns(a)) || (b[0] == 'x' && isXmlns(b))))
      return true;
  }
  return i < attCount && atts[2 * i][0] == 'x' && isXmlns(atts[2 * i]);
}

// A tag that the plain reading took is no longer than 64 bytes, and 64
// bytes from its '<' may be read. Namespace processing changes nothing of
// it where it holds no colon (no name of it has a prefix, §4), no "xm" (no
// attribute is named xmlns, §3) and no default namespace is in scope. The
// looks below tell the first two for the tag of len bytes at p: lane k of
// the block at a is set where a[k + 1] is a colon or a[k] an x and a[k + 1]
// an m, so that bit i of the tag's mask tells of p[i + 1] and the lanes to
// keep are those below len - 1 (p[0] is '<', p[len - 1] is '>'). True where
// the tag may hold either, which listedTagChanges() then tells apart.
#if defined(__x86_64__)
inline uint32_t namespaceLanes16(const char *a) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
  __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 1));
  __m128i hits = _mm_or_si128(
      _mm_cmpeq_epi8(w, _mm_set1_epi8(':')),
      _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('x')), _mm_cmpeq_epi8(w, _mm_set1_epi8('m'))));
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
}

inline bool plainTagMayUseNamespaces(const char *p, size_t len) {
  // Blocks at 0, 16, 32 and, so that no load passes the 64 bytes, 47.
  uint64_t lanes = namespaceLanes16(p);
  if (len > 17) lanes |= uint64_t{namespaceLanes16(p + 16)} << 16;
  if (len > 33) lanes |= uint64_t{namespaceLanes16(p + 32)} << 32;
  if (len > 49) lanes |= uint64_t{namespaceLanes16(p + 47)} << 47;
  return (lanes & ((uint64_t{1} << (len - 1)) - 1)) != 0;
}

// The bytes the 32-byte look compares with, read from memory: an operand
// there costs nothing, where the compiler would build each from a byte.
// The address is hidden from it (namespaceBytes()), so that it must.
struct alignas(32) NamespaceBytes {
  uint8_t colon[32];
  uint8_t x[32];
  uint8_t m[32];
};

constexpr NamespaceBytes makeNamespaceBytes() {
  NamespaceBytes b{};
  for (int i = 0; i < 32; ++i) {
    b.colon[i] = ':';
    b.x[i] = 'x';
    b.m[i] = 'm';
  }
  return b;
}

inline constexpr NamespaceBytes kNamespaceBytes = makeNamespaceBytes();

// The target of the 32-byte look, that of the AVX2 paths it is inlined in.
#define VIREL_NS_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

inline const NamespaceBytes *namespaceBytes() {
  const NamespaceBytes *b = &kNamespaceBytes;
  asm("" : "+r"(b));
  return b;
}

VIREL_NS_AVX2 inline __m256i namespaceBytes32(const uint8_t *lane) {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(lane));
}

VIREL_NS_AVX2 inline uint32_t namespaceLanes32(const char *a, const NamespaceBytes &b) {
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a));
  __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + 1));
  __m256i hits = _mm256_or_si256(_mm256_cmpeq_epi8(w, namespaceBytes32(b.colon)),
                                 _mm256_and_si256(_mm256_cmpeq_epi8(v, namespaceBytes32(b.x)),
                                                  _mm256_cmpeq_epi8(w, namespaceBytes32(b.m))));
  return static_cast<uint32_t>(_mm256_movemask_epi8(hits));
}

VIREL_NS_AVX2 inline bool plainTagMayUseNamespacesWide(const char *p, size_t len) {
  const NamespaceBytes &b = *namespaceBytes();
  uint32_t lanes = namespaceLanes32(p, b);
  unsigned keep = static_cast<unsigned>(len - 1);
  // Past 33 bytes, the block at 31 tells of the rest: its lane k is bit
  // 31 + k of the tag's mask, which the first block's lanes cover up to
  // 32, so that only the second's need to be cut.
  if (keep <= 32) return _bzhi_u32(lanes, keep) != 0;
  return (lanes | _bzhi_u32(namespaceLanes32(p + 31, b), keep - 31)) != 0;
}
#endif

// Whether namespace processing leaves the plain tag [tagStart, tagEnd) as
// it was read: it holds no colon and no "xm", and no default namespace is
// in scope (see above). wide: the AVX2 look, in code compiled for it.
template <bool wide>
[[gnu::always_inline]] inline bool plainTagKeepsNames(const XML_ParserStruct *P,
                                                      const char *tagStart, const char *tagEnd) {
#if defined(__x86_64__)
  size_t len = static_cast<size_t>(tagEnd - tagStart);
  bool may;
  if constexpr (wide)
    may = plainTagMayUseNamespacesWide(tagStart, len);
  else
    may = plainTagMayUseNamespaces(tagStart, len);
  return !may && !defaultNamespaceInScope(P->ns);
#else
  (void)P, (void)tagStart, (void)tagEnd;
  return false;
#endif
}

// For the start tag [tagStart, tagEnd) whose element's name ends at
// nameEnd and whose bytes may be read up to end: a name has a prefix only
// where the tag holds a colon (§4), which most tags do not; one in a value
// sends the tag to the full look. Where the values are long, that look at
// each name costs less than the search of the tag: it goes there at once.
inline ListedTag listedTagChanges(const XML_ParserStruct *P, const char *tagStart,
                                  const char *nameEnd, const char *tagEnd, const char *end,
                                  size_t attCount) {
  constexpr size_t kLongValues = 20;  // bytes of the tag per attribute
  if (attCount != 0 && static_cast<size_t>(tagEnd - tagStart) >= kLongValues * (attCount + 1))
    return ListedTag::Names;
  const char *last;
  const char *colon = colonsIn(tagStart, tagEnd, end, &last);
  if (colon && last >= nameEnd) return ListedTag::Names;
  if (declaresDefaultNamespace(P, attCount)) return ListedTag::Names;
  if (colon) return ListedTag::PrefixedName;
  if (defaultNamespaceInScope(P->ns)) return ListedTag::DefaultName;
  return ListedTag::AsWritten;
}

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
// The same for a tag whose attribute names stay as they are
// (ListedTag::PrefixedName): only the element's name is looked at.
ListedNames expandListedElementName(XML_ParserStruct *P, ElementFrame *f);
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
