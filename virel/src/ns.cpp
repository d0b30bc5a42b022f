// Namespaces in XML 1.0 (Third Edition): the bindings of prefixes to
// namespace names, expanded element and attribute names, and the
// namespace constraints.
#include "ns.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "memory.h"
#include "text.h"

namespace virel {

namespace {

constexpr char kXmlPrefix[] = "xml";
constexpr char kXmlUri[] = "http://www.w3.org/XML/1998/namespace";
constexpr char kXmlnsUri[] = "http://www.w3.org/2000/xmlns/";
constexpr uint32_t kNone = NsContext::kNone;

bool prefixId(NsContext *ns, const char *p, size_t n, uint32_t *id) {
  uint32_t existing;
  uint32_t next = static_cast<uint32_t>(ns->current.size());
  if (!ns->prefixes.insert(p, n, next, &existing)) return false;
  if (existing != StrMap::kNone) {
    *id = existing;
    return true;
  }
  size_t off = ns->prefixChars.size();
  if (!ns->prefixChars.append(p, n) || !ns->prefixChars.push('\0') || !ns->current.push(kNone) ||
      !ns->prefixText.push(off) || !ns->prefixLength.push(n))
    return false;
  if (n == 0) ns->emptyId = next;
  *id = next;
  return true;
}

bool bind(NsContext *ns, const char *prefix, size_t plen, const char *uri, size_t ulen) {
  uint32_t id;
  if (!prefixId(ns, prefix, plen, &id)) return false;
  NsBinding b;
  b.prefixId = id;
  b.prevForPrefix = ns->current[id];
  b.uriOff = ns->text.size();
  b.uriLen = ulen;
  if (!ns->text.reserve(ns->text.size() + ulen + 1 + kPartRoom) || !ns->text.append(uri, ulen) ||
      !ns->text.push('\0') || !ns->bindings.push(b))
    return false;
  ns->current[id] = static_cast<uint32_t>(ns->bindings.size() - 1);
  if (id == ns->emptyId) ns->defaultBinding = ulen != 0 ? ns->current[id] : kNone;
  return true;
}

// The default namespace in scope once the binding on top of the stack
// ends: the one it hid, unless that undeclared it.
uint32_t defaultAfterPop(const NsContext *ns) {
  uint32_t hidden = ns->bindings[ns->bindings.size() - 1].prevForPrefix;
  return hidden != kNone && ns->bindings[hidden].uriLen != 0 ? hidden : kNone;
}

// Whether a[0, n) and b[0, n) are the same: a loop for the few bytes of
// most prefixes, where a call would cost more.
inline bool sameBytes(const char *a, const char *b, size_t n) {
  if (n > 16) return std::memcmp(a, b, n) == 0;
  for (size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The slot of NsContext::recent for a prefix.
inline size_t recentSlot(const char *prefix, size_t plen) {
  return (static_cast<unsigned char>(prefix[0]) + plen) & (NsContext::kRecent - 1);
}

// The id of a prefix (not the empty one) from the table, noted in its slot
// of the ones found recently; kNone for a prefix never bound.
[[gnu::noinline]] uint32_t findPrefix(NsContext *ns, const char *prefix, size_t plen) {
  uint32_t id = ns->prefixes.find(prefix, plen);
  if (id != StrMap::kNone) ns->recent[recentSlot(prefix, plen)] = id;
  return id;
}

// The binding in scope of a prefix (not the empty one), or nullptr. A
// document uses a few prefixes over and over: the one found last in the
// slot of its length and first byte is compared before the table is asked,
// which hashes it.
inline const NsBinding *lookup(NsContext *ns, const char *prefix, size_t plen) {
  uint32_t id = ns->recent[recentSlot(prefix, plen)];
  if (id == kNone || ns->prefixLength[id] != plen ||
      !sameBytes(ns->prefixChars.data() + ns->prefixText[id], prefix, plen)) {
    id = findPrefix(ns, prefix, plen);
    if (id == kNone) return nullptr;
  }
  uint32_t innermost = ns->current[id];
  return innermost != kNone ? &ns->bindings[innermost] : nullptr;
}

// The default namespace in scope, or nullptr where there is none or it was
// undeclared.
const NsBinding *defaultNamespace(const NsContext *ns) {
  return ns->defaultBinding != kNone ? &ns->bindings[ns->defaultBinding] : nullptr;
}

// The offset of the first colon in name[0, len), or len. Most names are a
// few bytes, for which a call of memchr costs more than the bytes.
inline size_t findColon(const char *name, size_t len) {
  if (len <= 16) {
    for (size_t i = 0; i < len; i++)
      if (name[i] == ':') return i;
    return len;
  }
  const void *c = std::memchr(name, ':', len);
  return c ? static_cast<size_t>(static_cast<const char *>(c) - name) : len;
}

// Whether an attribute name declares a namespace, xmlns or xmlns:prefix;
// *isDefault tells which.
inline bool isDeclaration(const char *name, size_t len, bool *isDefault) {
  if (len < 5 || std::memcmp(name, "xmlns", 5) != 0) return false;
  *isDefault = len == 5;
  return len == 5 || (len > 6 && name[5] == ':');
}

bool isNcName(const char *p, size_t n) {
  if (n == 0 || std::memchr(p, ':', n)) return false;
  const char *e;
  return scanName(p, p + n, &e) == NameScan::Ok && e == p + n;
}

// Splits a name into prefix and local part (Namespaces in XML §4 [7]).
// Returns false when it is not a QName.
bool splitQName(const char *name, size_t len, size_t *colon) {
  size_t i = findColon(name, len);
  if (i == len) {
    *colon = SIZE_MAX;
    return true;
  }
  if (i == 0 || i + 1 >= len) return false;
  if (!isNcName(name + i + 1, len - i - 1)) return false;
  *colon = i;
  return true;
}

bool equals(const char *p, size_t n, const char *lit) {
  size_t m = std::strlen(lit);
  return n == m && std::memcmp(p, lit, n) == 0;
}

// Sets the name that handlers get for the element of frame f, whose raw
// name is stored with its prefix ending at colon (SIZE_MAX: none), in the
// namespace of b (nullptr: none); false when out of memory.
inline bool setElementName(XML_ParserStruct *P, ElementFrame *f, const NsBinding *b, size_t colon) {
  // A name in no namespace is given as it was written, which elementNames
  // already holds with its NUL.
  f->nameOff = f->rawOff;
  if (!b) return true;
  Vec<char> &names = P->elementNames;
  size_t localOff = colon == SIZE_MAX ? f->rawOff : f->rawOff + colon + 1;
  size_t localLen = colon == SIZE_MAX ? f->rawLen : f->rawLen - colon - 1;
  bool triplet = P->nsTriplets && colon != SIZE_MAX;
  // The raw name moves when the buffer grows: it is found again through
  // its offset.
  size_t need = expandedSize(b->uriLen, localLen, triplet, colon);
  if (names.capacity() - names.size() < need + kPartRoom &&
      !names.reserve(names.size() + need + kPartRoom))
    return false;
  const char *prefix = triplet ? names.data() + f->rawOff : nullptr;
  size_t nameLen;
  f->nameOff = appendExpanded(names, P->ns, *b, P->nsSeparator, names.data() + localOff, localLen,
                              prefix, colon, names.data() + names.capacity(), &nameLen);
  return true;
}

}  // namespace

void reportNamespaceStart(XML_ParserStruct *P, const Region &r, const char *tagStart,
                          size_t binding) {
  if (!P->h.startNamespace) return;
  NsContext *ns = P->ns;
  const NsBinding &b = ns->bindings[binding];
  const char *prefix = ns->prefixChars.data() + ns->prefixText[b.prefixId];
  beginEvent(P, r, tagStart, tagStart);
  P->h.startNamespace(P->handlerArg(), *prefix ? prefix : nullptr,
                      b.uriLen ? ns->text.data() + b.uriOff : nullptr);
}

NsContext *createNsContext(const HashKey &key) {
  void *mem = allocate(sizeof(NsContext));
  if (!mem) return nullptr;
  NsContext *ns = new (mem) NsContext();
  ns->prefixes.setKey(key);
  // The xml prefix is bound by definition (Namespaces in XML §3).
  if (!bind(ns, kXmlPrefix, 3, kXmlUri, std::strlen(kXmlUri))) {
    destroyNsContext(ns);
    return nullptr;
  }
  return ns;
}

bool rekeyNsContext(NsContext *ns, const HashKey &key) {
  return ns->prefixes.rekey(key);
}

void destroyNsContext(NsContext *ns) {
  if (!ns) return;
  ns->~NsContext();
  deallocate(ns);
}

bool copyNsBindings(const NsContext *from, NsContext *to) {
  // Re-declare every binding in scope, outermost first, so that the entity
  // sees what the referencing element sees.
  for (size_t i = 0; i < from->bindings.size(); ++i) {
    const NsBinding &b = from->bindings[i];
    if (from->current[b.prefixId] != i) continue;
    const char *prefix = from->prefixChars.data() + from->prefixText[b.prefixId];
    size_t plen = std::strlen(prefix);
    if (plen == 3 && std::memcmp(prefix, kXmlPrefix, 3) == 0) continue;
    if (!bind(to, prefix, plen, from->text.data() + b.uriOff, b.uriLen)) return false;
  }
  return true;
}

namespace {

// What firstSameExpandedName() returns when no two names are the same, and
// when it ran out of memory.
constexpr size_t kNoneSame = SIZE_MAX;
constexpr size_t kSameNoMemory = SIZE_MAX - 1;

// Namespaces in XML §6.3: no two attributes with the same expanded name.
// Only names given a namespace can be alike after expansion (no two names as
// written are, and a name without a prefix has no namespace): of the n
// attributes, expanded of them, nameOf(i, &len) gives the i-th expanded
// name, or nullptr for one that has none. Returns the index of the first
// that is the same as one before it. A few are compared pairwise, more
// through a hash table, so that it stays linear.
template <class NameOf>
size_t firstSameExpandedName(NsContext *ns, const HashKey &key, size_t n, size_t expanded,
                             NameOf nameOf) {
  constexpr size_t kPairwiseMax = 8;
  if (expanded <= kPairwiseMax) {
    const char *names[kPairwiseMax];
    size_t lens[kPairwiseMax];
    size_t k = 0;
    for (size_t i = 0; i < n; ++i) {
      size_t len;
      const char *name = nameOf(i, &len);
      if (!name) continue;
      for (size_t j = 0; j < k; ++j)
        if (lens[j] == len && std::memcmp(names[j], name, len) == 0) return i;
      names[k] = name;
      lens[k++] = len;
    }
    return kNoneSame;
  }
  size_t slots = 16;
  while (slots < expanded * 2) slots *= 2;
  ns->seen.clear();
  if (!ns->seen.grow(slots)) return kSameNoMemory;
  for (size_t i = 0; i < slots; ++i) ns->seen[i] = kNone;
  for (size_t i = 0; i < n; ++i) {
    size_t len;
    const char *name = nameOf(i, &len);
    if (!name) continue;
    size_t k = hashBytes(key, name, len) & (slots - 1);
    while (ns->seen[k] != kNone) {
      size_t otherLen;
      const char *other = nameOf(ns->seen[k], &otherLen);
      if (otherLen == len && std::memcmp(other, name, len) == 0) return i;
      k = (k + 1) & (slots - 1);
    }
    ns->seen[k] = static_cast<uint32_t>(i);
  }
  return kNoneSame;
}

// The same for the records of a tag, whose expanded names were appended to
// attText from expandedFrom on; fails the parse at the second of two.
bool checkExpandedUnique(XML_ParserStruct *P, const Region &r, uint64_t tagAt, size_t expandedFrom,
                         size_t expandedCount) {
  const char *text = P->attText.data();
  size_t i = firstSameExpandedName(
      P->ns, P->hashKey, P->rawAtts.size(), expandedCount,
      [P, text, expandedFrom](size_t k, size_t *len) {
        const RawAttribute &a = P->rawAtts[k];
        *len = a.nameLen;
        return a.isNsDecl || a.nameOff < expandedFrom ? nullptr : text + a.nameOff;
      });
  if (i == kNoneSame) return true;
  if (i == kSameNoMemory) return failAt(P, XML_ERROR_NO_MEMORY, tagAt);
  const RawAttribute &a = P->rawAtts[i];
  return failAt(P, XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE,
                r.entity ? r.refOffset : (a.offset ? a.offset : tagAt));
}

}  // namespace

bool processNamespaces(XML_ParserStruct *P, const Region &r, const char *tagStart,
                       ElementFrame *f) {
  NsContext *ns = P->ns;
  char sep = P->nsSeparator;
  f->nsMark = ns->bindings.size();
  size_t n = P->rawAtts.size();
  uint64_t tagAt = errorOffset(r, tagStart);
  // Declarations first: they apply to the element's own name and attributes.
  // Most tags declare nothing and have no prefixed attribute, which this one
  // look at each name tells; the few prefixed ones are noted, so that only
  // they are looked at again.
  constexpr size_t kNotedMax = 32;
  uint32_t prefixed[kNotedMax];
  size_t prefixedCount = 0;
  for (size_t i = 0; i < n; ++i) {
    RawAttribute &a = P->rawAtts[i];
    const char *name = P->attText.data() + a.nameOff;
    bool isDefault;
    if (!isDeclaration(name, a.nameLen, &isDefault)) {
      if (findColon(name, a.nameLen) != a.nameLen) {
        if (prefixedCount < kNotedMax) prefixed[prefixedCount] = static_cast<uint32_t>(i);
        ++prefixedCount;
      }
      continue;
    }
    uint64_t at = r.entity ? r.refOffset : (a.offset ? a.offset : tagAt);
    a.isNsDecl = true;
    const char *prefix = isDefault ? "" : name + 6;
    size_t plen = isDefault ? 0 : a.nameLen - 6;
    const char *uri = P->attText.data() + a.valueOff;
    size_t ulen = a.valueLen;
    if (!isDefault && !isNcName(prefix, plen)) return failAt(P, XML_ERROR_NOT_QNAME, at);
    bool prefixIsXml = equals(prefix, plen, kXmlPrefix);
    if (equals(prefix, plen, "xmlns")) return failAt(P, XML_ERROR_RESERVED_PREFIX_XMLNS, at);
    if (prefixIsXml != equals(uri, ulen, kXmlUri))
      return failAt(P, XML_ERROR_RESERVED_PREFIX_XML, at);
    if (equals(uri, ulen, kXmlnsUri)) return failAt(P, XML_ERROR_RESERVED_NAMESPACE_URI, at);
    if (!isDefault && ulen == 0) return failAt(P, XML_ERROR_UNDECLARING_PREFIX, at);
    if (!bind(ns, prefix, plen, uri, ulen)) return failAt(P, XML_ERROR_NO_MEMORY, at);
  }
  // The element's name.
  const char *raw = P->elementNames.data() + f->rawOff;
  size_t colon;
  uint64_t nameAt = r.entity ? r.refOffset : tagAt + 1;
  if (!splitQName(raw, f->rawLen, &colon)) return failAt(P, XML_ERROR_NOT_QNAME, nameAt);
  const NsBinding *b;
  if (colon != SIZE_MAX) {
    if (equals(raw, colon, "xmlns")) return failAt(P, XML_ERROR_RESERVED_PREFIX_XMLNS, nameAt);
    b = lookup(ns, raw, colon);
    if (!b) return failAt(P, XML_ERROR_UNBOUND_PREFIX, nameAt);
  } else {
    b = defaultNamespace(ns);
  }
  if (!setElementName(P, f, b, colon)) return failAt(P, XML_ERROR_NO_MEMORY, nameAt);
  if (prefixedCount == 0) return true;
  // Attribute names; a prefix is required for a namespace (the default
  // namespace does not apply to attributes). Only names with a colon can be
  // prefixed or fail to be QNames; all are looked at where too many were to
  // note.
  bool noted = prefixedCount <= kNotedMax;
  size_t count = noted ? prefixedCount : n;
  size_t expandedCount = 0;
  size_t expandedFrom = P->attText.size();
  for (size_t k = 0; k < count; ++k) {
    size_t i = noted ? prefixed[k] : k;
    RawAttribute &a = P->rawAtts[i];
    if (a.isNsDecl) continue;
    uint64_t at = r.entity ? r.refOffset : (a.offset ? a.offset : tagAt);
    const char *name = P->attText.data() + a.nameOff;
    if (!splitQName(name, a.nameLen, &colon)) return failAt(P, XML_ERROR_NOT_QNAME, at);
    if (colon == SIZE_MAX) continue;
    if (equals(name, colon, "xmlns")) return failAt(P, XML_ERROR_RESERVED_PREFIX_XMLNS, at);
    const NsBinding *ab = lookup(ns, name, colon);
    if (!ab) return failAt(P, XML_ERROR_UNBOUND_PREFIX, at);
    size_t lOff = a.nameOff + colon + 1;
    size_t lLen = a.nameLen - colon - 1;
    bool attTriplet = P->nsTriplets;
    Vec<char> &text = P->attText;
    size_t need = expandedSize(ab->uriLen, lLen, attTriplet, colon);
    if (!text.reserve(text.size() + need + kPartRoom)) return failAt(P, XML_ERROR_NO_MEMORY, at);
    // The local name and prefix are copied from attText itself: reserve
    // first so that appending does not move them. The length covers the
    // expanded name that must be unique (a triplet's prefix follows it, up
    // to the NUL).
    const char *attPrefix = attTriplet ? text.data() + a.nameOff : nullptr;
    a.nameOff = appendExpanded(text, ns, *ab, sep, text.data() + lOff, lLen, attPrefix, colon,
                               text.data() + text.capacity(), &a.nameLen);
    ++expandedCount;
  }
  if (expandedCount > 1 && !checkExpandedUnique(P, r, tagAt, expandedFrom, expandedCount))
    return false;
  return true;
}

bool endNamespace(XML_ParserStruct *P, const Region &r, const char *tagStart,
                  const ElementFrame &f) {
  NsContext *ns = P->ns;
  if (ns->bindings.size() <= f.nsMark) return false;
  const NsBinding &b = ns->bindings.back();
  if (P->h.endNamespace) {
    const char *prefix = ns->prefixChars.data() + ns->prefixText[b.prefixId];
    beginEvent(P, r, tagStart, tagStart);
    P->eventRaw = nullptr;
    P->h.endNamespace(P->handlerArg(), *prefix ? prefix : nullptr);
  }
  // No reference is held across the handler call.
  const NsBinding &last = ns->bindings.back();
  if (last.prefixId == ns->emptyId) ns->defaultBinding = defaultAfterPop(ns);
  ns->current[last.prefixId] = last.prevForPrefix;
  ns->text.resizeDown(last.uriOff);
  ns->bindings.popBack();
  return true;
}

namespace {

// Whether c may begin the local part of a name that the fast path read,
// whose bytes are ASCII name characters: a NameStartChar other than ':'
// (Namespaces in XML §3 [4] NCName).
inline bool isAsciiNcNameStart(char c) {
  unsigned char lower = static_cast<unsigned char>(c) | 0x20;
  return (lower >= 'a' && lower <= 'z') || c == '_';
}

// Whether name, with its first colon at colon and of length len, is a
// QName (§4 [7]): a prefix and a local part with no other colon. The
// prefix xmlns is never bound, so a declaration (or that prefix on a name)
// finds no binding and goes to the general path with the other errors.
inline bool isPlainQName(const char *name, size_t colon, size_t len) {
  if (colon == 0 || colon + 1 >= len || !isAsciiNcNameStart(name[colon + 1])) return false;
  return findColon(name + colon + 2, len - colon - 2) == len - colon - 2;
}

// The offset of the first colon of the NUL-terminated name, or its
// length, which goes to *len. Most names are a few bytes: where 16 bytes
// from name lie before limit (in the buffer that holds it), one load finds
// the first colon or NUL, and most often that is the end.
inline size_t measureQName(const char *name, const char *limit, size_t *len) {
#if defined(__x86_64__)
  if (limit - name >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(name));
    __m128i nul = _mm_cmpeq_epi8(v, _mm_setzero_si128());
    __m128i colon = _mm_cmpeq_epi8(v, _mm_set1_epi8(':'));
    unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(nul, colon)));
    if (stops) {
      size_t first = static_cast<size_t>(__builtin_ctz(stops));
      if (name[first] == '\0') {
        *len = first;
        return first;
      }
      unsigned nuls = static_cast<unsigned>(_mm_movemask_epi8(nul));
      if (nuls) {
        *len = static_cast<size_t>(__builtin_ctz(nuls));
        return first;
      }
    }
  }
#else
  (void)limit;
#endif
  const char *s = name;
  while (*s != ':' && *s != '\0') ++s;
  size_t colon = static_cast<size_t>(s - name);
  while (*s != '\0') ++s;
  *len = static_cast<size_t>(s - name);
  return colon;
}

}  // namespace

ListedNames expandListedElementName(XML_ParserStruct *P, ElementFrame *f) {
  NsContext *ns = P->ns;
  f->nsMark = ns->bindings.size();
  const char *raw = P->elementNames.data() + f->rawOff;
  size_t colon = findColon(raw, f->rawLen);
  const NsBinding *b;
  if (colon == f->rawLen) {
    colon = SIZE_MAX;
    b = defaultNamespace(ns);
  } else {
    if (!isPlainQName(raw, colon, f->rawLen)) return ListedNames::General;
    b = lookup(ns, raw, colon);
    if (!b) return ListedNames::General;
  }
  return setElementName(P, f, b, colon) ? ListedNames::Done : ListedNames::NoMemory;
}

ListedNames expandListedNames(XML_ParserStruct *P, ElementFrame *f, size_t attCount) {
  NsContext *ns = P->ns;
  const XML_Char **atts = P->attPtrs.data();
  // The attribute names with a colon, noted with their lengths and
  // colons; one named xmlns declares the default namespace.
  constexpr size_t kNotedMax = 32;
  uint32_t qualified[kNotedMax];
  size_t colons[kNotedMax];
  size_t lengths[kNotedMax];
  size_t count = 0;
  const char *textEnd = P->attText.data() + P->attText.capacity();
  // Notes the name at index i, or tells that the tag goes to the general
  // path: false for xmlns, or for too many names with a colon.
  auto note = [&](size_t i, const char *name) {
    size_t len;
    size_t colon = measureQName(name, textEnd, &len);
    if (colon == len) return !(len == 5 && std::memcmp(name, "xmlns", 5) == 0);
    if (count == kNotedMax) return false;
    qualified[count] = static_cast<uint32_t>(i);
    colons[count] = colon;
    lengths[count++] = len;
    return true;
  };
  size_t i = 0;
#if defined(__x86_64__)
  // The names lie before the end of the text, each in its own bytes: where
  // 16 bytes more may be read past that end, one load looks at any name
  // that ends in them, and most do. A name without a colon that does not
  // begin with x is passed at once; the others go to note().
  if (P->attText.capacity() - P->attText.size() >= 16) {
    const __m128i colon = _mm_set1_epi8(':');
    for (; i < attCount; ++i) {
      const char *name = atts[2 * i];
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(name));
      unsigned nul =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
      unsigned colons16 = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, colon)));
      // The lanes up to the NUL and it, all 16 without one.
      if ((colons16 & (nul ^ (nul - 1))) == 0 && nul != 0 && name[0] != 'x') continue;
      if (!note(i, name)) return ListedNames::General;
    }
  }
#endif
  for (; i < attCount; ++i)
    if (!note(i, atts[2 * i])) return ListedNames::General;
  ListedNames element = expandListedElementName(P, f);
  if (element != ListedNames::Done || count == 0) return element;
  // The prefixed attribute names, expanded into listedNames. Its room is
  // made first, so that no name written moves.
  const NsBinding *bindings[kNotedMax];
  size_t need = 0;
  char sep = P->nsSeparator;
  bool triplets = P->nsTriplets;
  for (size_t k = 0; k < count; ++k) {
    const char *name = atts[2 * qualified[k]];
    if (!isPlainQName(name, colons[k], lengths[k])) return ListedNames::General;
    const NsBinding *ab = lookup(ns, name, colons[k]);
    if (!ab) return ListedNames::General;
    bindings[k] = ab;
    // URI, separator, local name, separator, prefix and NUL: each part is
    // shorter than the URI text or the tag, which lie in memory, and there
    // are at most kNotedMax of them, so the sum cannot overflow.
    need += expandedSize(ab->uriLen, lengths[k] - colons[k] - 1, triplets, colons[k]);
  }
  Vec<char> &out = ns->listedNames;
  out.clear();
  if (!out.reserve(need + kPartRoom)) return ListedNames::NoMemory;
  size_t expandedLen[kNotedMax];
  for (size_t k = 0; k < count; ++k) {
    const char *name = atts[2 * qualified[k]];
    size_t c = colons[k];
    size_t off = appendExpanded(out, ns, *bindings[k], sep, name + c + 1, lengths[k] - c - 1,
                                triplets ? name : nullptr, c, textEnd, &expandedLen[k]);
    atts[2 * qualified[k]] = out.data() + off;
  }
  if (count > 1) {
    size_t same = firstSameExpandedName(ns, P->hashKey, count, count, [&](size_t k, size_t *len) {
      *len = expandedLen[k];
      return atts[2 * qualified[k]];
    });
    // The general path reports the error at its place.
    if (same == kSameNoMemory) return ListedNames::NoMemory;
    if (same != kNoneSame) return ListedNames::General;
  }
  return ListedNames::Done;
}

}  // namespace virel
