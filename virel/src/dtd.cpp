// The document type declaration's subsets (XML 1.0 §2.8, §3.2, §3.3, §4.2,
// §4.7): markup declarations, parameter-entity references between and
// inside them, conditional sections of the external subset, and the
// tables of entities, attribute defaults and notations they build.
#include "dtd.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "lengths.h"
#include "memory.h"
#include "scan.h"
#include "text.h"

namespace virel {

Dtd *createDtd(const HashKey &key) {
  void *mem = allocate(sizeof(Dtd));
  if (!mem) return nullptr;
  Dtd *d = new (mem) Dtd();
  d->generalEntities.setKey(key);
  d->paramEntities.setKey(key);
  d->elementTypeNames.setKey(key);
  d->attributeNames.setKey(key);
  d->notations.setKey(key);
  return d;
}

void destroyDtd(Dtd *dtd) {
  if (!dtd) return;
  dtd->~Dtd();
  deallocate(dtd);
}

namespace {

// The default handler's event of a token of a subset: most parsers have no
// default handler, and then nothing is called.
inline void reportDeclDefault(XML_ParserStruct *P, const Region &r, const char *start,
                              const char *end) {
  if (P->h.defaultHandler) reportDefault(P, r, start, end);
}

// Copies n bytes: most texts stored are names of a few bytes, copied in two
// overlapping moves of a fixed size rather than by a call.
inline void copyBytes(char *dst, const char *src, size_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else {
    for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
}

// Appends a NUL-terminated copy of s to the DTD's text; kNoText when s is
// null; sets *ok to false when out of memory.
const char *storeText(Dtd *d, const char *s, size_t n, bool *ok) {
  if (!s) return kNoText;
  char *c = n < SIZE_MAX ? d->text.alloc(n + 1) : nullptr;
  if (!c) {
    *ok = false;
    return kNoText;
  }
  copyBytes(c, s, n);
  c[n] = '\0';
  return c;
}

// Stores a text that is present, possibly empty: the data() of an empty Vec
// is null, which storeText would take for an absent text.
const char *storeValue(Dtd *d, const Vec<char> &v, size_t n, bool *ok) {
  return storeText(d, n ? v.data() : "", n, ok);
}

// A copy of a parser's base: most declarations share one, so the last copy
// is reused while the base stays the same.
const char *storeBase(Dtd *d, const char *base, bool *ok) {
  if (!base) return kNoText;
  if (d->lastBase && std::strcmp(d->lastBase, base) == 0) return d->lastBase;
  const char *copy = storeText(d, base, std::strlen(base), ok);
  if (copy) d->lastBase = copy;
  return copy;
}

}  // namespace

bool recordDoctype(XML_ParserStruct *P, const char *name, size_t nameLen, const char *sys,
                   size_t sysLen, const char *pub, size_t pubLen) {
  Dtd *d = P->dtd;
  bool ok = true;
  d->doctypeNameOff = storeText(d, name, nameLen, &ok);
  d->doctypeSysOff = storeText(d, sys, sysLen, &ok);
  d->doctypePubOff = storeText(d, pub, pubLen, &ok);
  if (sys) d->hasExternalSubset = true;
  return ok;
}

bool subsetComplete(const XML_ParserStruct *P) {
  return P->includeDepth == 0;
}

bool storeCapturedText(XML_ParserStruct *P) {
  Dtd *d = P->dtd;
  if (!P->captureEntity) return true;
  Entity &e = *P->captureEntity;
  bool ok = true;
  const char *text = storeValue(d, P->captured, P->captured.size(), &ok);
  if (!ok) return false;
  e.valueOff = text;
  e.valueLen = P->captured.size();
  return true;
}

bool isOnePlainCharacter(const char *text, size_t len) {
  if (len == 0 || len > 4) return false;
  unsigned char c = static_cast<unsigned char>(text[0]);
  if (c < 0x80)
    return len == 1 && (c >= 0x20 ? c != '<' && c != '&' && c != '>' : c == '\t' || c == '\n');
  uint32_t cp;
  int n;
  return decodeUtf8(text, text + len, &cp, &n) == Utf8Status::Ok && static_cast<size_t>(n) == len;
}

Entity *findGeneralEntity(Dtd *dtd, const char *name, size_t len) {
  uint32_t i = dtd->generalEntities.find(name, len);
  return i == StrMap::kNone ? nullptr : &dtd->entities[i];
}

namespace {

Entity *findParamEntity(Dtd *dtd, const char *name, size_t len) {
  uint32_t i = dtd->paramEntities.find(name, len);
  return i == StrMap::kNone ? nullptr : &dtd->entities[i];
}

bool readsParamEntities(const XML_ParserStruct *P) {
  if (!P->h.externalEntityRef) return false;
  if (P->paramEntityParsing == XML_PARAM_ENTITY_PARSING_ALWAYS) return true;
  return P->paramEntityParsing == XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE &&
         !P->root->standalone;
}

// Reads the text of an external parameter entity that a declaration refers
// to, through the external-entity handler, into the entity's record.
// *loaded tells whether its text is now available.
bool loadParamText(XML_ParserStruct *P, const Region &r, const char *at, Entity *e, bool *loaded) {
  *loaded = e->valueOff != kNoText;
  if (*loaded || !readsParamEntities(P)) return true;
  P->externalRole = EntityRole::Capture;
  P->captureEntity = e;
  // Reported at the declaration, whose text is not this event's own.
  beginEvent(P, r, at, at);
  P->eventRaw = nullptr;
  bool ok = readExternalEntity(P, r, at, e, false);
  P->externalRole = EntityRole::GeneralEntity;
  P->captureEntity = nullptr;
  *loaded = e->valueOff != kNoText;
  return ok;
}

// Reports a parameter entity that is not read to the skipped-entity
// handler, if one is set; [start, end) is the reference or the declaration
// it stands in.
bool reportSkippedParam(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                        const char *name, size_t nameLen) {
  if (!P->h.skippedEntity) return true;
  return reportSkipped(P, r, start, end, name, nameLen, true);
}

// ---- The text of one declaration ------------------------------------------

// A declaration being parsed: its text, either in the region itself or a
// copy with parameter entities expanded (errors inside such a copy are
// reported at the declaration's start).
struct Decl {
  XML_ParserStruct *P;
  const Region *r;
  const char *start;
  const char *end;  // after '>', or the region's end when the input ended
  bool copied;
  bool closed;  // the text ends with '>'
  const char *origin;
  bool external;     // external subset or external parameter entity
  Entity *needLoad;  // set when an external parameter entity's text is needed first
  // The first parameter entity left out because it is not declared, for
  // the skipped-entity handler once the declaration is complete.
  const char *skippedName;
  size_t skippedLen;
  // Only the part of a declaration before a reference it cannot expand:
  // checked for errors, never processed.
  bool checkOnly = false;
  // External parameter entities that were asked for and not read count as
  // undeclared ones.
  bool unreadSkipped = false;
};

// Handlers of a declaration see it as one event: its text, or for a copy
// with parameter entities expanded, an empty event where it begins.
void beginDeclEvent(Decl &d) {
  const char *at = d.copied ? d.origin : d.start;
  beginEvent(d.P, *d.r, at, d.copied ? d.origin : d.end);
}

bool declFail(Decl &d, enum XML_Error code, const char *at) {
  if (d.copied) {
    bool first = d.P->error == XML_ERROR_NONE;
    fail(d.P, *d.r, code, d.origin);
    if (first) d.P->errorPointer = at;
    return false;
  }
  if (at >= d.r->end && !d.closed) code = XML_ERROR_UNCLOSED_DECLARATION;
  return fail(d.P, *d.r, code, at);
}

// Requires white space at *p; moves past it.
bool needSpace(Decl &d, const char **p, enum XML_Error code) {
  const char *q = skipSpace(*p, d.end);
  if (q == *p) return declFail(d, *p < d.end ? charErrorAt(*p, d.end, code) : code, *p);
  *p = q;
  return true;
}

// Space that may hold parameter-entity references already expanded.
const char *optSpace(Decl &d, const char *p) {
  return skipSpace(p, d.end);
}

[[gnu::always_inline]] inline bool needName(Decl &d, const char **p, const char **name, size_t *len,
                                            enum XML_Error code) {
  *name = *p;
  *len = 0;
  const char *e;
  NameScan ns = useFastPaths(*d.P->scan) ? scanNameWide(*p, d.end, &e) : scanName(*p, d.end, &e);
  if (ns != NameScan::Ok) {
    if (d.copied) return declFail(d, code, *p);
    return nameError(d.P, *d.r, ns, e, e < d.end ? charErrorAt(e, d.end, code) : code);
  }
  *name = *p;
  *len = static_cast<size_t>(e - *p);
  *p = e;
  return true;
}

bool needNmtoken(Decl &d, const char **p, enum XML_Error code) {
  const char *q = *p;
  while (q < d.end) {
    unsigned char c = static_cast<unsigned char>(*q);
    if (c < 0x80) {
      if (!kAsciiNames.nameChar[c]) break;
      ++q;
      continue;
    }
    uint32_t cp;
    int len;
    if (decodeUtf8(q, d.end, &cp, &len) != Utf8Status::Ok)
      return declFail(d, XML_ERROR_INVALID_UTF8, q);
    if (!isNameChar(cp)) break;
    q += len;
  }
  if (q == *p) return declFail(d, *p < d.end ? charErrorAt(*p, d.end, code) : code, *p);
  *p = q;
  return true;
}

// The end of the declaration: optional space, then '>'.
bool needClose(Decl &d, const char *p, enum XML_Error code) {
  p = optSpace(d, p);
  if (p >= d.end || *p != '>')
    return declFail(d, p < d.end ? charErrorAt(p, d.end, code) : code, p);
  return true;
}

bool colonCheck(Decl &d, const char *name, size_t len) {
  if (d.P->nsMode && std::memchr(name, ':', len)) return declFail(d, XML_ERROR_COLON_IN_NAME, name);
  return true;
}

// ---- Entity declarations (XML 1.0 §4.2 [70]-[76]) --------------------------

// Marks the entities being expanded as closed again, when an expansion is
// abandoned part way.
void closeExpansions(Entity *cur, Vec<TextFrame> &frames) {
  if (cur) cur->open = false;
  for (size_t i = 0; i < frames.size(); ++i)
    if (frames[i].e) frames[i].e->open = false;
}

// Builds the replacement text of an entity value literal at quote into
// P->valueText (XML 1.0 §4.5): character references replaced, parameter
// entities expanded (outside the internal subset), general entity
// references kept as written.
bool parseEntityValue(Decl &d, const char *quote, const char **after, bool *hasLt) {
  XML_ParserStruct *P = d.P;
  Vec<char> &out = P->valueText;
  out.clear();
  *hasLt = false;
  Vec<TextFrame> &frames = P->dtd->expansionFrames;
  frames.clear();
  char q = *quote;
  const char *p = quote + 1;
  const char *end = d.end;
  Entity *cur = nullptr;
  for (;;) {
    if (p >= end) {
      if (!cur) return declFail(d, XML_ERROR_UNCLOSED_ENTITY_VALUE, end);
      cur->open = false;
      TextFrame f = frames.back();
      frames.popBack();
      p = f.p;
      end = f.end;
      cur = f.e;
      continue;
    }
    // Most of a value goes to the text as it is: taken in runs.
    const char *run = p;
    p = useFastPaths(*P->scan) ? plainValueRunEndWide(p, end) : plainValueRunEnd(p, end);
    if (p > run) {
      size_t room = out.capacity() - out.size();
      if (!out.append(run, static_cast<size_t>(p - run)))
        return declFail(d, XML_ERROR_NO_MEMORY, cur ? quote : run + room);
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    const char *at = cur ? quote : p;
    if (!cur && c == static_cast<unsigned char>(q)) {
      *after = p + 1;
      return true;
    }
    if (c == '%') {
      if (!d.external) return declFail(d, XML_ERROR_PE_IN_INTERNAL_DECL, at);
      const char *name;
      size_t len;
      const char *np = p + 1;
      if (!needName(d, &np, &name, &len, XML_ERROR_BAD_PE_REF)) return false;
      if (np >= end || *np != ';') return declFail(d, XML_ERROR_BAD_PE_REF, cur ? quote : np);
      p = np + 1;
      Entity *e = findParamEntity(P->dtd, name, len);
      if (!e) {
        if (P->root->standalone) return declFail(d, XML_ERROR_UNDEFINED_ENTITY, at);
        P->dtd->skippedDeclarations = true;
        if (!d.skippedName) {
          d.skippedName = name;
          d.skippedLen = len;
        }
        continue;
      }
      if (e->open) return declFail(d, XML_ERROR_RECURSIVE_ENTITY, at);
      if (e->isExternal && e->valueOff == kNoText && d.unreadSkipped) {
        P->dtd->skippedDeclarations = true;
        if (!d.skippedName) {
          d.skippedName = name;
          d.skippedLen = len;
        }
        continue;
      }
      if (e->isExternal && e->valueOff == kNoText) {
        // Its text must be read first; the declaration is parsed again then.
        d.needLoad = e;
        closeExpansions(cur, frames);
        return false;
      }
      if (!chargeExpansion(P, *d.r, at, e->valueLen)) return false;
      if (!frames.push(TextFrame{p, end, cur})) return declFail(d, XML_ERROR_NO_MEMORY, at);
      e->open = true;
      cur = e;
      p = e->valueOff;
      end = p + e->valueLen;
      continue;
    }
    if (c == '&') {
      if (p + 1 < end && p[1] == '#') {
        uint32_t v;
        const char *a;
        Region where = *d.r;
        if (cur || d.copied) where.entity = true, where.refOffset = absOf(*d.r, d.origin);
        if (!parseCharRef(P, where, p, end, &v, &a)) return false;
        char utf8[4];
        int n = encodeUtf8(v, utf8);
        if (!out.append(utf8, static_cast<size_t>(n))) return declFail(d, XML_ERROR_NO_MEMORY, at);
        if (v == '<') *hasLt = true;
        p = a;
        continue;
      }
      const char *name;
      size_t len;
      const char *np = p + 1;
      if (!needName(d, &np, &name, &len, XML_ERROR_BAD_ENTITY_REF)) return false;
      if (np >= end || *np != ';') return declFail(d, XML_ERROR_BAD_ENTITY_REF, cur ? quote : np);
      if (!out.append(p, static_cast<size_t>(np + 1 - p)))
        return declFail(d, XML_ERROR_NO_MEMORY, at);
      p = np + 1;
      continue;
    }
    if (c == '\r') {
      // Line ends were normalized on input (XML 1.0 §2.11).
      if (!out.push('\n')) return declFail(d, XML_ERROR_NO_MEMORY, at);
      ++p;
      if (p < end && *p == '\n') ++p;
      continue;
    }
    if (c < 0x80) {
      if (c < 0x20 && !isSpace(c)) return declFail(d, XML_ERROR_INVALID_CHAR, at);
      if (c == '<') *hasLt = true;
      if (!out.push(static_cast<char>(c))) return declFail(d, XML_ERROR_NO_MEMORY, at);
      ++p;
      continue;
    }
    uint32_t cp;
    int len;
    Utf8Status st = decodeUtf8(p, end, &cp, &len);
    if (st == Utf8Status::Invalid) return declFail(d, XML_ERROR_INVALID_UTF8, at);
    if (st == Utf8Status::Incomplete) return declFail(d, XML_ERROR_PARTIAL_CHAR, at);
    if (!isXmlChar(cp)) return declFail(d, XML_ERROR_INVALID_CHAR, at);
    if (!out.append(p, static_cast<size_t>(len))) return declFail(d, XML_ERROR_NO_MEMORY, at);
    p += len;
  }
}

bool parseEntityDecl(Decl &d) {
  XML_ParserStruct *P = d.P;
  Dtd *dtd = P->dtd;
  const char *p = d.start + 8;
  if (!needSpace(d, &p, XML_ERROR_BAD_ENTITY_DECL)) return false;
  bool isParam = false;
  if (p < d.end && *p == '%') {
    isParam = true;
    ++p;
    if (!needSpace(d, &p, XML_ERROR_BAD_ENTITY_DECL)) return false;
  }
  const char *name;
  size_t nameLen;
  if (!needName(d, &p, &name, &nameLen, XML_ERROR_BAD_ENTITY_DECL)) return false;
  if (!colonCheck(d, name, nameLen)) return false;
  if (!needSpace(d, &p, XML_ERROR_BAD_ENTITY_DECL)) return false;
  const char *sys = nullptr, *pub = nullptr, *notation = nullptr;
  size_t sysLen = 0, pubLen = 0, notationLen = 0;
  bool internal = false, hasLt = false;
  if (p < d.end && (*p == '"' || *p == '\'')) {
    internal = true;
    if (!parseEntityValue(d, p, &p, &hasLt)) return false;
  } else if (startsWith(p, d.end, "SYSTEM") || startsWith(p, d.end, "PUBLIC")) {
    Region where = *d.r;
    if (d.copied) where.entity = true, where.refOffset = absOf(*d.r, d.origin);
    if (!parseExternalId(P, where, p, d.end, false, &sys, &sysLen, &pub, &pubLen, &p,
                         XML_ERROR_BAD_ENTITY_DECL))
      return false;
    const char *q = skipSpace(p, d.end);
    if (q > p && startsWith(q, d.end, "NDATA")) {
      if (isParam) return declFail(d, XML_ERROR_BAD_ENTITY_DECL, q);
      q += 5;
      if (!needSpace(d, &q, XML_ERROR_BAD_ENTITY_DECL)) return false;
      if (!needName(d, &q, &notation, &notationLen, XML_ERROR_BAD_ENTITY_DECL)) return false;
      if (!colonCheck(d, notation, notationLen)) return false;
      p = q;
    }
  } else {
    return declFail(
        d, p < d.end ? charErrorAt(p, d.end, XML_ERROR_BAD_ENTITY_DECL) : XML_ERROR_BAD_ENTITY_DECL,
        p);
  }
  if (!needClose(d, p, XML_ERROR_BAD_ENTITY_DECL)) return false;
  // XML 1.0 §5.1: after an unread parameter entity, later entity
  // declarations are not processed.
  StrMap &map = isParam ? dtd->paramEntities : dtd->generalEntities;
  uint64_t nameHash = map.hashOf(name, nameLen);
  if (dtd->skippedDeclarations || map.find(name, nameLen, nameHash) != StrMap::kNone) {
    // The first declaration binds; a later one is only text.
    if (!d.copied) reportDeclDefault(P, *d.r, d.start, d.end);
    return true;
  }
  bool ok = true;
  Entity e{};
  e.nameOff = storeText(dtd, name, nameLen, &ok);
  e.nameLen = nameLen;
  e.valueOff = kNoText;
  e.valueLen = 0;
  if (internal) {
    e.valueOff = storeValue(dtd, P->valueText, P->valueText.size(), &ok);
    e.valueLen = P->valueText.size();
  }
  e.systemOff = storeText(dtd, sys, sysLen, &ok);
  e.publicOff = storeText(dtd, pub, pubLen, &ok);
  e.notationOff = storeText(dtd, notation, notationLen, &ok);
  e.baseOff = storeBase(dtd, P->base, &ok);
  e.isParam = isParam;
  e.isExternal = !internal;
  e.isUnparsed = notation != nullptr;
  e.inExternalSubset = d.external || d.r->entity;
  e.valueHasLt = hasLt;
  e.oneCharacter = internal && !isParam && isOnePlainCharacter(e.valueOff, e.valueLen);
  uint32_t existing;
  size_t index = dtd->entities.size();  // the maps hold 32-bit indexes
  const Entity *stored = ok && index < StrMap::kNone ? dtd->entities.push(e) : nullptr;
  if (!stored || !map.insert(name, nameLen, nameHash, static_cast<uint32_t>(index), &existing))
    return declFail(d, XML_ERROR_NO_MEMORY, d.start);
  if (P->h.entityDecl) {
    const Entity &s = *stored;
    // The handler gets the value's length as an int.
    if (s.valueLen > intLengthMax()) return declFail(d, XML_ERROR_TOO_LARGE, d.start);
    beginDeclEvent(d);
    P->h.entityDecl(P->handlerArg(), dtd->str(s.nameOff), isParam ? 1 : 0,
                    internal ? dtd->str(s.valueOff) : nullptr, static_cast<int>(s.valueLen),
                    dtd->str(s.baseOff), dtd->str(s.systemOff), dtd->str(s.publicOff),
                    dtd->str(s.notationOff));
  } else if (e.isUnparsed && P->h.unparsedEntityDecl) {
    // The strings are the declarations' own copies, which stay put whatever
    // the handler does (XML_SetBase frees only the parser's copy).
    const Entity &s = *stored;
    const char *entityName = dtd->str(s.nameOff), *base = dtd->str(s.baseOff);
    const char *systemId = dtd->str(s.systemOff), *publicId = dtd->str(s.publicOff);
    const char *notationName = dtd->str(s.notationOff);
    beginDeclEvent(d);
    P->h.unparsedEntityDecl(P->handlerArg(), entityName, base, systemId, publicId, notationName);
  } else if (!d.copied) {
    reportDeclDefault(P, *d.r, d.start, d.end);
  }
  return true;
}

// ---- Notation declarations (XML 1.0 §4.7 [82]) ------------------------------

bool parseNotationDecl(Decl &d) {
  XML_ParserStruct *P = d.P;
  const char *p = d.start + 10;
  if (!needSpace(d, &p, XML_ERROR_BAD_NOTATION_DECL)) return false;
  const char *name;
  size_t nameLen;
  if (!needName(d, &p, &name, &nameLen, XML_ERROR_BAD_NOTATION_DECL)) return false;
  if (!colonCheck(d, name, nameLen)) return false;
  if (!needSpace(d, &p, XML_ERROR_BAD_NOTATION_DECL)) return false;
  if (!startsWith(p, d.end, "SYSTEM") && !startsWith(p, d.end, "PUBLIC"))
    return declFail(d, XML_ERROR_BAD_NOTATION_DECL, p);
  const char *sys, *pub;
  size_t sysLen, pubLen;
  Region where = *d.r;
  if (d.copied) where.entity = true, where.refOffset = absOf(*d.r, d.origin);
  if (!parseExternalId(P, where, p, d.end, true, &sys, &sysLen, &pub, &pubLen, &p,
                       XML_ERROR_BAD_NOTATION_DECL))
    return false;
  if (!needClose(d, p, XML_ERROR_BAD_NOTATION_DECL)) return false;
  Dtd *dtd = P->dtd;
  uint32_t existing;
  if (!dtd->notations.insert(name, nameLen, 0, &existing))
    return declFail(d, XML_ERROR_NO_MEMORY, d.start);
  if (P->h.notationDecl) {
    // Copies in the declaration storage, which nothing the handler may do
    // frees or moves (XML_SetBase frees the parser's own base).
    bool ok = true;
    const char *storedName = storeText(dtd, name, nameLen, &ok);
    const char *storedSys = storeText(dtd, sys, sysLen, &ok);
    const char *storedPub = storeText(dtd, pub, pubLen, &ok);
    const char *storedBase = storeBase(dtd, P->base, &ok);
    if (!ok) return declFail(d, XML_ERROR_NO_MEMORY, d.start);
    beginDeclEvent(d);
    P->h.notationDecl(P->handlerArg(), storedName, storedBase, storedSys, storedPub);
  } else if (!d.copied) {
    reportDeclDefault(P, *d.r, d.start, d.end);
  }
  return true;
}

// ---- Element type declarations (XML 1.0 §3.2 [45]-[51]) --------------------

// The tree of a content model, built while the declaration is parsed when
// the element-declaration handler is set. Nodes go into P->contentNodes in
// the order written; P->contentGroups holds the open groups, innermost
// last, so that nesting costs no recursion.
struct ContentBuilder {
  XML_ParserStruct *P;
  bool on;
  bool ok = true;  // false once a node could not be stored

  explicit ContentBuilder(XML_ParserStruct *p) : P(p), on(p->h.elementDecl != nullptr) {
    P->contentNodes.clear();
    P->contentGroups.clear();
  }

  // Adds a node as the last child of the innermost open group (or as the
  // root when none is open); returns its index.
  uint32_t add(enum XML_Content_Type type, const char *name, size_t nameLen) {
    Vec<ContentNode> &nodes = P->contentNodes;
    // Indexes are 32 bits, and kNoContentNode is none of them.
    if (!ok || nodes.size() >= kNoContentNode - 1) return fail();
    uint32_t i = static_cast<uint32_t>(nodes.size());
    ContentNode n{static_cast<uint8_t>(type),
                  XML_CQUANT_NONE,
                  kNoContentNode,
                  kNoContentNode,
                  kNoContentNode,
                  0,
                  name,
                  nameLen};
    if (!nodes.push(n)) return fail();
    if (!P->contentGroups.empty()) {
      ContentNode &g = nodes[P->contentGroups.back()];
      if (g.lastChild == kNoContentNode)
        g.firstChild = i;
      else
        nodes[g.lastChild].nextSibling = i;
      g.lastChild = i;
      ++g.numChildren;
    }
    return i;
  }
  uint32_t fail() {
    ok = false;
    return kNoContentNode;
  }

  void name(const char *n, size_t len, char quantChar) {
    if (!on) return;
    uint32_t i = add(XML_CTYPE_NAME, n, len);
    if (i != kNoContentNode) P->contentNodes[i].quant = quantOf(quantChar);
  }
  void root(enum XML_Content_Type type) {
    if (on) add(type, nullptr, 0);
  }
  void openGroup(enum XML_Content_Type type = XML_CTYPE_SEQ) {
    if (!on) return;
    uint32_t i = add(type, nullptr, 0);
    if (i != kNoContentNode && !P->contentGroups.push(i)) fail();
  }
  // A group with '|' between its particles is a choice; one with ',' or a
  // single particle is a sequence.
  void separator(char c) {
    if (on && ok && c == '|') P->contentNodes[P->contentGroups.back()].type = XML_CTYPE_CHOICE;
  }
  void closeGroup(char quantChar) {
    if (!on || !ok) return;
    P->contentNodes[P->contentGroups.back()].quant = quantOf(quantChar);
    P->contentGroups.popBack();
  }
  void setRootQuant(enum XML_Content_Quant q) {
    if (on && ok) P->contentNodes[0].quant = static_cast<uint8_t>(q);
  }
  static uint8_t quantOf(char c) {
    switch (c) {
      case '?':
        return XML_CQUANT_OPT;
      case '*':
        return XML_CQUANT_REP;
      case '+':
        return XML_CQUANT_PLUS;
      default:
        return XML_CQUANT_NONE;
    }
  }
};

// Lays the tree of P->contentNodes out as one block for the application:
// the nodes breadth first, so that every node's children are consecutive,
// then the names. nullptr when out of memory.
XML_Content *layOutContentModel(XML_ParserStruct *P) {
  Vec<ContentNode> &nodes = P->contentNodes;
  size_t n = nodes.size();
  size_t nameBytes = 0;
  for (size_t i = 0; i < n; ++i) {
    if (nodes[i].type != XML_CTYPE_NAME) continue;
    if (nodes[i].nameLen >= SIZE_MAX - nameBytes) return nullptr;
    nameBytes += nodes[i].nameLen + 1;
  }
  if (n > (SIZE_MAX - nameBytes) / sizeof(XML_Content)) return nullptr;
  // The order of the nodes in the block: the root, then each node's
  // children after those of the nodes before it.
  Vec<uint32_t> &order = P->contentGroups;
  order.clear();
  if (!order.grow(n)) return nullptr;
  // From the parser's own suite: the application frees it through the
  // parser (XML_FreeContentModel).
  auto *out = static_cast<XML_Content *>(allocateFor(P, n * sizeof(XML_Content) + nameBytes));
  if (!out) return nullptr;
  char *names = reinterpret_cast<char *>(out + n);
  order[0] = 0;
  size_t next = 1;
  for (size_t i = 0; i < n; ++i) {
    const ContentNode &c = nodes[order[i]];
    XML_Content &o = out[i];
    o.type = static_cast<enum XML_Content_Type>(c.type);
    o.quant = static_cast<enum XML_Content_Quant>(c.quant);
    o.name = nullptr;
    if (c.type == XML_CTYPE_NAME) {
      std::memcpy(names, c.name, c.nameLen);
      names[c.nameLen] = '\0';
      o.name = names;
      names += c.nameLen + 1;
    }
    o.numchildren = c.numChildren;
    o.children = c.numChildren ? out + next : nullptr;
    for (uint32_t k = c.firstChild; k != kNoContentNode; k = nodes[k].nextSibling)
      order[next++] = k;
  }
  return out;
}

// Passes the declaration of the element type name and the content model
// built to the handler, which owns the model from then on.
bool reportElementDecl(Decl &d, ContentBuilder &b, const char *name, size_t nameLen) {
  XML_ParserStruct *P = d.P;
  if (!b.ok) return declFail(d, XML_ERROR_NO_MEMORY, d.start);
  XML_Content *model = layOutContentModel(P);
  if (!model) return declFail(d, XML_ERROR_NO_MEMORY, d.start);
  P->scratch.clear();
  if (!P->scratch.append(name, nameLen) || !P->scratch.push('\0')) {
    deallocateFor(P, model);
    return declFail(d, XML_ERROR_NO_MEMORY, d.start);
  }
  beginDeclEvent(d);
  P->h.elementDecl(P->handlerArg(), P->scratch.data(), model);
  return true;
}

bool parseElementDecl(Decl &d) {
  const char *p = d.start + 9;
  if (!needSpace(d, &p, XML_ERROR_BAD_ELEMENT_DECL)) return false;
  const char *name;
  size_t nameLen;
  if (!needName(d, &p, &name, &nameLen, XML_ERROR_BAD_ELEMENT_DECL)) return false;
  if (!needSpace(d, &p, XML_ERROR_BAD_ELEMENT_DECL)) return false;
  ContentBuilder b(d.P);
  if (startsWith(p, d.end, "EMPTY")) {
    p += 5;
    b.root(XML_CTYPE_EMPTY);
  } else if (startsWith(p, d.end, "ANY")) {
    p += 3;
    b.root(XML_CTYPE_ANY);
  } else if (p < d.end && *p == '(') {
    const char *q = optSpace(d, p + 1);
    if (startsWith(q, d.end, "#PCDATA")) {
      // Mixed ::= '(' S? '#PCDATA' (S? '|' S? Name)* S? ')*' | '(' S? '#PCDATA' S? ')'
      q += 7;
      b.openGroup(XML_CTYPE_MIXED);
      bool names = false;
      for (;;) {
        q = optSpace(d, q);
        if (q < d.end && *q == ')') {
          ++q;
          if (q < d.end && *q == '*') {
            ++q;
            b.setRootQuant(XML_CQUANT_REP);
          } else if (names || (q < d.end && (*q == '?' || *q == '+'))) {
            // Mixed content with names needs ")*"; without names only ")"
            // or ")*" (XML 1.0 §3.2.2 [51]).
            return declFail(d, XML_ERROR_BAD_CONTENT_MODEL, q);
          }
          break;
        }
        if (q >= d.end || *q != '|') return declFail(d, XML_ERROR_BAD_CONTENT_MODEL, q);
        q = optSpace(d, q + 1);
        const char *n;
        size_t nl;
        if (!needName(d, &q, &n, &nl, XML_ERROR_BAD_CONTENT_MODEL)) return false;
        b.name(n, nl, '\0');
        names = true;
      }
      p = q;
    } else {
      // children: nested groups, parsed with an explicit stack of the
      // separator each open group uses.
      Vec<char> groups;
      if (!groups.push('\0')) return declFail(d, XML_ERROR_NO_MEMORY, p);
      b.openGroup();
      q = p + 1;
      for (;;) {
        // Expect a content particle.
        q = optSpace(d, q);
        if (q < d.end && *q == '(') {
          if (!groups.push('\0')) return declFail(d, XML_ERROR_NO_MEMORY, q);
          b.openGroup();
          ++q;
          continue;
        }
        const char *n;
        size_t nl;
        if (!needName(d, &q, &n, &nl, XML_ERROR_BAD_CONTENT_MODEL)) return false;
        char quant = '\0';
        if (q < d.end && (*q == '?' || *q == '*' || *q == '+')) quant = *q++;
        b.name(n, nl, quant);
        // After a particle: a separator or the end of groups.
        bool done = false;
        for (;;) {
          q = optSpace(d, q);
          if (q >= d.end) return declFail(d, XML_ERROR_BAD_CONTENT_MODEL, q);
          char c = *q;
          if (c == ')') {
            groups.popBack();
            ++q;
            quant = '\0';
            if (q < d.end && (*q == '?' || *q == '*' || *q == '+')) quant = *q++;
            b.closeGroup(quant);
            if (groups.empty()) {
              done = true;
              break;
            }
            continue;
          }
          if (c == '|' || c == ',') {
            char &sep = groups.back();
            if (sep && sep != c) return declFail(d, XML_ERROR_BAD_CONTENT_MODEL, q);
            sep = c;
            b.separator(c);
            ++q;
            break;
          }
          return declFail(d, charErrorAt(q, d.end, XML_ERROR_BAD_CONTENT_MODEL), q);
        }
        if (done) break;
      }
      p = q;
    }
  } else {
    return declFail(
        d,
        p < d.end ? charErrorAt(p, d.end, XML_ERROR_BAD_ELEMENT_DECL) : XML_ERROR_BAD_ELEMENT_DECL,
        p);
  }
  if (!needClose(d, p, XML_ERROR_BAD_ELEMENT_DECL)) return false;
  if (b.on) return reportElementDecl(d, b, name, nameLen);
  if (!d.copied) reportDeclDefault(d.P, *d.r, d.start, d.end);
  return true;
}

// ---- Attribute-list declarations (XML 1.0 §3.3 [52]-[60]) -------------------

enum AttType : uint8_t {
  kCdata,
  kId,
  kIdref,
  kIdrefs,
  kEntity,
  kEntities,
  kNmtoken,
  kNmtokens,
  kNotation,
  kEnumeration
};

struct TypeName {
  const char *word;
  AttType type;
};
constexpr TypeName kTypeNames[] = {
    {"CDATA", kCdata},       {"IDREFS", kIdrefs}, {"IDREF", kIdref},       {"ID", kId},
    {"ENTITIES", kEntities}, {"ENTITY", kEntity}, {"NMTOKENS", kNmtokens}, {"NMTOKEN", kNmtoken},
    {"NOTATION", kNotation},
};

// Normalizes a value of a type other than CDATA in place (XML 1.0 §3.3.3):
// no leading or trailing spaces, single spaces between tokens.
size_t collapseSpaces(char *s, size_t n) {
  size_t o = 0;
  bool space = false;
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == ' ') {
      space = o > 0;
      continue;
    }
    if (space) s[o++] = ' ';
    space = false;
    s[o++] = s[i];
  }
  return o;
}

// Puts "element NUL attribute" into dtd->attributeKey, the key of
// dtd->attributeNames.
bool attributeKey(Dtd *dtd, const char *el, size_t elLen, const char *att, size_t attLen) {
  dtd->attributeKey.clear();
  return dtd->attributeKey.append(el, elLen) && dtd->attributeKey.push('\0') &&
         dtd->attributeKey.append(att, attLen);
}

// Appends attribute definition defIndex to the chain from *first to *last.
bool appendAttLink(Dtd *dtd, uint32_t *first, uint32_t *last, size_t defIndex) {
  size_t li = dtd->attChain.size();
  if (li >= kNoIndex || !dtd->attChain.push(AttChain{static_cast<uint32_t>(defIndex), kNoIndex}))
    return false;
  uint32_t link = static_cast<uint32_t>(li);
  if (*last == kNoIndex)
    *first = link;
  else
    dtd->attChain[*last].next = link;
  *last = link;
  return true;
}

ElementType *elementTypeFor(Dtd *dtd, const char *name, size_t len, bool create, bool *ok) {
  uint64_t hash = dtd->elementTypeNames.hashOf(name, len);
  uint32_t i = dtd->elementTypeNames.find(name, len, hash);
  if (i != StrMap::kNone) return &dtd->elementTypes[i];
  if (!create) return nullptr;
  ElementType t{};
  t.nameOff = storeText(dtd, name, len, ok);
  t.nameLen = len;
  t.firstAtt = t.lastAtt = kNoIndex;
  t.firstDefault = t.lastDefault = kNoIndex;
  uint32_t existing;
  size_t index = dtd->elementTypes.size();
  ElementType *stored = *ok && index < StrMap::kNone ? dtd->elementTypes.push(t) : nullptr;
  if (!stored ||
      !dtd->elementTypeNames.insert(name, len, hash, static_cast<uint32_t>(index), &existing)) {
    *ok = false;
    return nullptr;
  }
  return stored;
}

// The calls of the attribute-list handler for one declaration, gathered
// while it is parsed and made once it is known to be well-formed: the
// strings go into P->declStrings, one record per definition into
// P->attlistCalls.
struct AttlistReport {
  XML_ParserStruct *P;
  bool on;
  bool ok = true;  // false once a string or record could not be stored

  AttlistReport(XML_ParserStruct *p, bool wanted) : P(p), on(wanted) {
    P->declStrings.clear();
    P->attlistCalls.clear();
  }
  // Where the next string begins; keep() adds to it and end() closes it.
  size_t begin() const { return P->declStrings.size(); }
  void keep(const char *s, size_t n) {
    if (on && ok && !P->declStrings.append(s, n)) ok = false;
  }
  void end() {
    if (on && ok && !P->declStrings.push('\0')) ok = false;
  }
  void add(const AttlistCall &c) {
    if (on && ok && !P->attlistCalls.push(c)) ok = false;
  }
  // One call per definition, from P->resume so that a handler may stop
  // the parser between two of them.
  void call(Decl &d) {
    beginDeclEvent(d);
    Resumption &c = P->resume;
    c = Resumption{};
    c.kind = ResumeKind::Attlist;
    c.from = P->eventStart;
    c.to = P->eventStart + P->eventLen;
    c.mid = d.copied || !P->eventRaw ? UINT64_MAX : absOf(*d.r, P->eventRaw);
    runAttlistCalls(P, *d.r);
  }
};

}  // namespace

// The calls of the attribute-list declaration handler that P->resume
// describes: the element type's name is the first string of declStrings,
// and the calls are attlistCalls from index on.
Step runAttlistCalls(XML_ParserStruct *P, const Region &r) {
  Resumption &c = P->resume;
  while (c.index < P->attlistCalls.size()) {
    // The handler may remove itself.
    XML_AttlistDeclHandler h = P->h.attlistDecl;
    if (!h) break;
    const char *t = P->declStrings.data();
    const AttlistCall &a = P->attlistCalls[c.index++];
    P->eventStart = c.from;
    P->eventLen = c.to - c.from;
    P->eventRaw = c.mid == UINT64_MAX ? nullptr : r.start + (c.mid - r.base);
    h(P->handlerArg(), t, t + a.nameOff, t + a.typeOff,
      a.defaultOff == SIZE_MAX ? nullptr : t + a.defaultOff, a.required ? 1 : 0);
    if (P->stopPending) return Step::Done;
  }
  c.kind = ResumeKind::None;
  return Step::Done;
}

namespace {

bool parseAttlistDecl(Decl &d) {
  XML_ParserStruct *P = d.P;
  Dtd *dtd = P->dtd;
  const char *p = d.start + 9;
  if (!needSpace(d, &p, XML_ERROR_BAD_ATTLIST_DECL)) return false;
  const char *elName;
  size_t elLen;
  if (!needName(d, &p, &elName, &elLen, XML_ERROR_BAD_ATTLIST_DECL)) return false;
  bool process = !dtd->skippedDeclarations && !d.checkOnly;
  AttlistReport report(P, process && P->h.attlistDecl);
  ElementType *et = nullptr;
  report.keep(elName, elLen);
  report.end();
  for (;;) {
    const char *q = optSpace(d, p);
    if (q < d.end && *q == '>') break;
    if (q == p)
      return declFail(d,
                      q < d.end ? charErrorAt(q, d.end, XML_ERROR_BAD_ATTLIST_DECL)
                                : XML_ERROR_BAD_ATTLIST_DECL,
                      q);
    p = q;
    const char *attName;
    size_t attLen;
    if (!needName(d, &p, &attName, &attLen, XML_ERROR_BAD_ATTLIST_DECL)) return false;
    if (!needSpace(d, &p, XML_ERROR_BAD_ATTLIST_DECL)) return false;
    AttlistCall call{};
    call.nameOff = report.begin();
    report.keep(attName, attLen);
    report.end();
    call.typeOff = report.begin();
    AttType type = kEnumeration;
    if (p < d.end && *p == '(') {
      report.keep("(", 1);
      p = optSpace(d, p + 1);
      for (;;) {
        const char *token = p;
        if (!needNmtoken(d, &p, XML_ERROR_BAD_ATTLIST_DECL)) return false;
        report.keep(token, static_cast<size_t>(p - token));
        p = optSpace(d, p);
        if (p < d.end && *p == ')') {
          ++p;
          break;
        }
        if (p >= d.end || *p != '|') return declFail(d, XML_ERROR_BAD_ATTLIST_DECL, p);
        report.keep("|", 1);
        p = optSpace(d, p + 1);
      }
      report.keep(")", 1);
    } else {
      bool found = false;
      const char *keyword = nullptr;
      for (const TypeName &t : kTypeNames) {
        size_t n = std::strlen(t.word);
        // The keyword ends where a name could not go on.
        if (startsWith(p, d.end, t.word) &&
            (p + n >= d.end || static_cast<unsigned char>(p[n]) >= 0x80 ||
             !kAsciiNames.nameChar[static_cast<unsigned char>(p[n])])) {
          type = t.type;
          keyword = t.word;
          p += n;
          found = true;
          break;
        }
      }
      if (!found) return declFail(d, charErrorAt(p, d.end, XML_ERROR_BAD_ATTLIST_DECL), p);
      if (type != kNotation) report.keep(keyword, std::strlen(keyword));
      if (type == kNotation) {
        report.keep("NOTATION(", 9);
        if (!needSpace(d, &p, XML_ERROR_BAD_ATTLIST_DECL)) return false;
        if (p >= d.end || *p != '(') return declFail(d, XML_ERROR_BAD_ATTLIST_DECL, p);
        p = optSpace(d, p + 1);
        for (;;) {
          const char *n;
          size_t nl;
          if (!needName(d, &p, &n, &nl, XML_ERROR_BAD_ATTLIST_DECL)) return false;
          report.keep(n, nl);
          p = optSpace(d, p);
          if (p < d.end && *p == ')') {
            ++p;
            break;
          }
          if (p >= d.end || *p != '|') return declFail(d, XML_ERROR_BAD_ATTLIST_DECL, p);
          report.keep("|", 1);
          p = optSpace(d, p + 1);
        }
        report.keep(")", 1);
      }
    }
    report.end();
    if (!needSpace(d, &p, XML_ERROR_BAD_ATTLIST_DECL)) return false;
    bool hasDefault = false;
    size_t valueLen = 0;
    if (startsWith(p, d.end, "#REQUIRED")) {
      p += 9;
      call.required = true;
    } else if (startsWith(p, d.end, "#IMPLIED")) {
      p += 8;
    } else {
      if (startsWith(p, d.end, "#FIXED")) {
        p += 6;
        call.required = true;
        if (!needSpace(d, &p, XML_ERROR_BAD_ATTLIST_DECL)) return false;
      }
      if (p >= d.end || (*p != '"' && *p != '\''))
        return declFail(d,
                        p < d.end ? charErrorAt(p, d.end, XML_ERROR_BAD_ATTLIST_DECL)
                                  : XML_ERROR_BAD_ATTLIST_DECL,
                        p);
      P->attText.clear();
      Region where = *d.r;
      if (d.copied) where.entity = true, where.refOffset = absOf(*d.r, d.origin);
      if (!parseAttValue(P, where, p, d.end, d.external || d.r->entity, &p)) return false;
      hasDefault = true;
      valueLen = P->attText.size();
      if (type != kCdata) valueLen = collapseSpaces(P->attText.data(), valueLen);
    }
    call.defaultOff = SIZE_MAX;
    if (hasDefault) {
      call.defaultOff = report.begin();
      report.keep(P->attText.data(), valueLen);
      report.end();
    }
    report.add(call);
    // Attribute defaults may not be processed after an unread parameter
    // entity (XML 1.0 §5.1); the first declaration of an attribute binds.
    if (!process) continue;
    bool ok = true;
    // The element type is looked up (or made) once per declaration.
    if (!et) et = elementTypeFor(dtd, elName, elLen, true, &ok);
    if (!ok) return declFail(d, XML_ERROR_NO_MEMORY, d.start);
    size_t defIndex = dtd->attDefs.size();
    if (defIndex >= kNoIndex || !attributeKey(dtd, elName, elLen, attName, attLen))
      return declFail(d, XML_ERROR_NO_MEMORY, d.start);
    const char *key = dtd->attributeKey.data();
    size_t keyLen = dtd->attributeKey.size();
    uint64_t keyHash = dtd->attributeNames.hashOf(key, keyLen);
    if (dtd->attributeNames.find(key, keyLen, keyHash) != StrMap::kNone) continue;
    AttDef a{};
    a.nameOff = storeText(dtd, attName, attLen, &ok);
    a.nameLen = attLen;
    a.defaultOff = hasDefault ? storeValue(dtd, P->attText, valueLen, &ok) : kNoText;
    a.defaultLen = valueLen;
    a.type = type;
    a.isId = type == kId;
    a.isCdata = type == kCdata;
    a.inExternal = d.external || d.r->entity;
    // The name is mapped only once the definition exists.
    uint32_t existing;
    if (!ok || !dtd->attDefs.push(a) ||
        !dtd->attributeNames.insert(key, keyLen, keyHash, static_cast<uint32_t>(defIndex),
                                    &existing) ||
        !appendAttLink(dtd, &et->firstAtt, &et->lastAtt, defIndex) ||
        (hasDefault && !appendAttLink(dtd, &et->firstDefault, &et->lastDefault, defIndex)))
      return declFail(d, XML_ERROR_NO_MEMORY, d.start);
    if (hasDefault || !a.isCdata) et->anyDefaults = true;
  }
  if (!report.ok) return declFail(d, XML_ERROR_NO_MEMORY, d.start);
  if (report.on && !P->attlistCalls.empty()) {
    report.call(d);
    return true;
  }
  if (!d.copied) reportDeclDefault(P, *d.r, d.start, d.end);
  return true;
}

// ---- One token of a subset --------------------------------------------------

// What expanding the parameter-entity references of a declaration found.
struct DeclExpansion {
  bool expanded = false;   // P->declText holds the declaration, references replaced
  Entity *load = nullptr;  // an external parameter entity whose text is read first
  // Where the text that can be known ends: at a reference to an entity that
  // is undeclared or was not read, or at a reference that is an error. It
  // points into the region's text, or to the end of P->declText when
  // something was expanded before it.
  const char *hole = nullptr;
  // In the region's text: where the declaration goes on after the reference
  // that holds the hole (the outermost one, when the hole lies in the
  // replacement text of an expanded entity).
  const char *resume = nullptr;
  // The error of that reference (none for an entity that is only skipped),
  // and the place it is reported at.
  enum XML_Error error = XML_ERROR_NONE;
  const char *errorAt = nullptr;
  // Without an error: the name of the entity left out, for the
  // skipped-entity handler.
  const char *skipName = nullptr;
  size_t skipLen = 0;
};

// Expands the parameter-entity references of a declaration of the external
// subset into P->declText (XML 1.0 §4.4.8: each with a space before and
// after). Literals are copied as they stand; entity values expand their
// references themselves. Nothing is copied before the first reference that
// is expanded, and then the text between references goes in whole: the
// walk only stops at '%' and at quotes, which it finds with the scanners.
// Returns false after an error that ends the parse at once (memory, the
// expansion limit).
bool expandDeclParams(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                      bool unreadSkipped, DeclExpansion *x) {
  *x = DeclExpansion{};
  Vec<char> &out = P->declText;
  Vec<TextFrame> &frames = P->dtd->expansionFrames;
  frames.clear();
  const Scanners &scan = *P->scan;
  const char *p = start;
  const char *e = end;
  // Once something is expanded, the bytes from run to p are the ones not
  // yet copied; before that, everything from start is.
  const char *run = start;
  Entity *cur = nullptr;
  const char *outerResume = nullptr;  // after the outermost reference being expanded
  char quote = 0;
  // The known text ends at the reference at p; its error, if any, is
  // reported at errorAt.
  auto stopAt = [&](const char *resume, enum XML_Error error, const char *errorAt) {
    closeExpansions(cur, frames);
    x->resume = cur ? outerResume : resume;
    x->error = error;
    x->errorAt = errorAt;
    if (!x->expanded) {
      x->hole = cur ? start : p;  // (cur implies expanded)
      return true;
    }
    // One byte to spare past the text, so that the hole is inside the
    // buffer and no other object's address.
    if (!out.append(run, static_cast<size_t>(p - run)) || !out.push('\0'))
      return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, start));
    out.popBack();
    x->hole = out.data() + out.size();
    return true;
  };
  for (;;) {
    if (p >= e) {
      if (!cur) break;
      cur->open = false;
      if (!out.append(run, static_cast<size_t>(e - run)) || !out.push(' '))
        return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, start));
      TextFrame f = frames.back();
      frames.popBack();
      p = run = f.p;
      e = f.end;
      cur = f.e;
      continue;
    }
    if (quote) {
      // A quote opened in an entity's text may close after it.
      const char *q = static_cast<const char *>(std::memchr(p, quote, static_cast<size_t>(e - p)));
      if (!q) {
        p = e;
        continue;
      }
      quote = 0;
      p = q + 1;
      continue;
    }
    p = scan.findAny3(p, e, '%', '"', '\'');
    if (p == e) continue;
    if (*p != '%') {
      quote = *p++;
      continue;
    }
    if (p + 1 >= e || isSpace(static_cast<unsigned char>(p[1]))) {
      ++p;
      continue;
    }
    const char *nameEnd;
    NameScan ns = scanName(p + 1, e, &nameEnd);
    const char *errAt = cur ? start : p;
    if (ns != NameScan::Ok || nameEnd >= e || *nameEnd != ';')
      return stopAt(nullptr, XML_ERROR_BAD_PE_REF, errAt);
    const char *after = nameEnd + 1;
    Entity *pe = findParamEntity(P->dtd, p + 1, static_cast<size_t>(nameEnd - p - 1));
    if (!pe) {
      if (P->root->standalone) return stopAt(nullptr, XML_ERROR_UNDEFINED_ENTITY, errAt);
      x->skipName = p + 1;
      x->skipLen = static_cast<size_t>(nameEnd - p - 1);
      return stopAt(after, XML_ERROR_NONE, nullptr);
    }
    if (pe->open) return stopAt(nullptr, XML_ERROR_RECURSIVE_ENTITY, errAt);
    if (pe->isExternal && pe->valueOff == kNoText) {
      if (unreadSkipped) {
        x->skipName = p + 1;
        x->skipLen = static_cast<size_t>(nameEnd - p - 1);
        return stopAt(after, XML_ERROR_NONE, nullptr);
      }
      x->load = pe;
      closeExpansions(cur, frames);
      return true;
    }
    if (!chargeExpansion(P, r, start, pe->valueLen)) return false;
    if (!x->expanded) out.clear();
    if (!out.append(run, static_cast<size_t>(p - run)) || !out.push(' ') ||
        !frames.push(TextFrame{after, e, cur}))
      return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, start));
    if (!cur) outerResume = after;
    pe->open = true;
    cur = pe;
    p = run = pe->valueOff;
    e = p + pe->valueLen;
    x->expanded = true;
  }
  if (x->expanded && !out.append(run, static_cast<size_t>(e - run)))
    return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, start));
  return true;
}

enum class DeclKind { Entity, Attlist, Element, Notation, Unknown };

DeclKind declKindAt(const char *p, const char *end) {
  if (startsWith(p, end, "<!ENTITY")) return DeclKind::Entity;
  if (startsWith(p, end, "<!ATTLIST")) return DeclKind::Attlist;
  if (startsWith(p, end, "<!ELEMENT")) return DeclKind::Element;
  if (startsWith(p, end, "<!NOTATION")) return DeclKind::Notation;
  return DeclKind::Unknown;
}

// Parses the declaration whose text d holds.
bool parseDeclText(Decl &d) {
  switch (declKindAt(d.start, d.end)) {
    case DeclKind::Entity:
      return parseEntityDecl(d);
    case DeclKind::Attlist:
      return parseAttlistDecl(d);
    case DeclKind::Element:
      return parseElementDecl(d);
    case DeclKind::Notation:
      return parseNotationDecl(d);
    case DeclKind::Unknown:
      break;
  }
  return declFail(d, XML_ERROR_BAD_DECLARATION, d.start + 2);
}

// Checks the part of a declaration that comes before a reference it cannot
// expand (known holds that part, checkOnly set): an error in it comes first
// in the document. Running out of text where the reference stands is no
// error. False after an error.
bool checkKnownPart(XML_ParserStruct *P, Decl &known) {
  P->errorPointer = nullptr;
  if (parseDeclText(known)) return true;
  // A text to read first inside a literal: nothing more can be known.
  if (P->error == XML_ERROR_NONE) return true;
  if (P->error == XML_ERROR_NO_MEMORY || P->errorPointer != known.end) return false;
  P->error = XML_ERROR_NONE;
  return true;
}

bool isNameStartAt(const char *p, const char *end) {
  unsigned char c = static_cast<unsigned char>(*p);
  if (c < 0x80) return isNameStartChar(c);
  uint32_t cp;
  int len;
  return decodeUtf8(p, end, &cp, &len) == Utf8Status::Ok && isNameStartChar(cp);
}

// The rest of a declaration after a reference to a parameter entity that is
// undeclared or unread. The entity could hold any part of the declaration,
// so the rest is not parsed; but some text is wrong wherever it stands
// (XML 1.0 §5.1 lets the declaration go unprocessed, not unchecked): a
// character that is no Char, '<' or a malformed reference in an attribute
// value, a name that no name may start like where only names go, an empty
// item of a group, and anything that no declaration holds outside literals.
bool checkAfterUnreadEntity(XML_ParserStruct *P, const Region &r, DeclKind kind, const char *p,
                            const char *end) {
  enum XML_Error code = kind == DeclKind::Entity     ? XML_ERROR_BAD_ENTITY_DECL
                        : kind == DeclKind::Attlist  ? XML_ERROR_BAD_ATTLIST_DECL
                        : kind == DeclKind::Element  ? XML_ERROR_BAD_ELEMENT_DECL
                        : kind == DeclKind::Notation ? XML_ERROR_BAD_NOTATION_DECL
                                                     : XML_ERROR_BAD_DECLARATION;
  bool groups = kind == DeclKind::Attlist || kind == DeclKind::Element;
  char prev = 0;  // the last token that matters for groups; 0 after a reference
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (isSpace(c)) {
      ++p;
      continue;
    }
    if (c == '>' && p + 1 == end) return true;
    if (c == '%') {
      if (p + 1 < end && isSpace(static_cast<unsigned char>(p[1]))) {
        prev = '%';
        ++p;
        continue;
      }
      const char *nameEnd;
      NameScan ns = scanName(p + 1, end, &nameEnd);
      if (ns != NameScan::Ok) return nameError(P, r, ns, nameEnd, XML_ERROR_BAD_PE_REF);
      if (nameEnd >= end || *nameEnd != ';') return fail(P, r, XML_ERROR_BAD_PE_REF, nameEnd);
      prev = 0;
      p = nameEnd + 1;
      continue;
    }
    if (c == '"' || c == '\'') {
      if (kind == DeclKind::Element) return fail(P, r, code, p);
      const char *close =
          static_cast<const char *>(std::memchr(p + 1, c, static_cast<size_t>(end - p - 1)));
      if (!close) return true;  // the end of the input decides
      const char *q = p + 1;
      if (!checkLiteralChars(P, r, q, close)) return false;
      if (kind == DeclKind::Attlist) {
        // An AttValue ([10]): no '<', and '&' only in references.
        for (; q < close; ++q) {
          if (*q == '<') return fail(P, r, XML_ERROR_LT_IN_ATTRIBUTE, q);
          if (*q != '&') continue;
          if (q + 1 < close && q[1] == '#') {
            uint32_t v;
            const char *after;
            if (!parseCharRef(P, r, q, close, &v, &after)) return false;
            q = after - 1;
            continue;
          }
          const char *nameEnd;
          NameScan ns = scanName(q + 1, close, &nameEnd);
          if (ns != NameScan::Ok) return nameError(P, r, ns, nameEnd, XML_ERROR_BAD_ENTITY_REF);
          if (nameEnd >= close || *nameEnd != ';')
            return fail(P, r, XML_ERROR_BAD_ENTITY_REF, nameEnd);
          q = nameEnd;
        }
      }
      prev = '"';
      p = close + 1;
      continue;
    }
    if (c == '(' || c == ')' || c == '|' || c == ',') {
      if (!groups) return fail(P, r, code, p);
      bool itemBefore = prev != '(' && prev != '|' && prev != ',';
      if (c != '(' && !itemBefore) return fail(P, r, XML_ERROR_BAD_CONTENT_MODEL, p);
      prev = static_cast<char>(c);
      ++p;
      continue;
    }
    if (c == '?' || c == '*' || c == '+') {
      if (kind != DeclKind::Element) return fail(P, r, code, p);
      prev = static_cast<char>(c);
      ++p;
      continue;
    }
    // '#' begins a keyword; everything else must be a name or a name token.
    const char *q = c == '#' ? p + 1 : p;
    if (c != '#' && kind != DeclKind::Attlist && !isNameStartAt(p, end))
      return fail(P, r, charErrorAt(p, end, code), p);
    const char *tokenEnd = q;
    while (tokenEnd < end) {
      unsigned char t = static_cast<unsigned char>(*tokenEnd);
      if (t < 0x80) {
        if (!kAsciiNames.nameChar[t]) break;
        ++tokenEnd;
        continue;
      }
      uint32_t cp;
      int len;
      if (decodeUtf8(tokenEnd, end, &cp, &len) != Utf8Status::Ok)
        return fail(P, r, XML_ERROR_INVALID_UTF8, tokenEnd);
      if (!isNameChar(cp)) break;
      tokenEnd += len;
    }
    if (tokenEnd == p || (c == '#' && tokenEnd == q))
      return fail(P, r, charErrorAt(p, end, code), p);
    prev = 'n';
    p = tokenEnd;
  }
  return true;
}

// A declaration that holds a reference it cannot expand (XML 1.0 §5.1): the
// part before the reference is checked like any declaration, then the
// reference's own error, if any, is reported; otherwise the declaration is
// not processed, nor are later entity and attribute-list declarations, and
// what follows the reference is checked as far as it can be.
Step parseAroundHole(XML_ParserStruct *P, Region &r, const char *tokEnd, const Decl &d,
                     const DeclExpansion &x) {
  Decl known = d;
  known.start = x.expanded ? P->declText.data() : r.p;
  known.end = x.hole;
  known.copied = x.expanded;
  known.closed = false;
  known.checkOnly = true;
  if (!checkKnownPart(P, known)) return Step::Fail;
  if (x.error != XML_ERROR_NONE) return fail(P, r, x.error, x.errorAt), Step::Fail;
  P->dtd->skippedDeclarations = true;
  if (!checkAfterUnreadEntity(P, r, declKindAt(r.p, tokEnd), x.resume, tokEnd)) return Step::Fail;
  bool ok = reportSkippedParam(P, r, r.p, tokEnd, x.skipName, x.skipLen);
  r.p = tokEnd;
  return ok ? Step::Done : Step::Fail;
}

Step parseDeclarationOnce(XML_ParserStruct *P, Region &r, const char *tokEnd, Decl &d,
                          Entity **needLoad);

Step parseDeclaration(XML_ParserStruct *P, Region &r, const char *tokEnd, bool closed) {
  // External parameter entities are read on demand; each one read restarts
  // the declaration, which then finds its text. One that is not read is
  // taken as undeclared.
  bool unreadSkipped = false;
  for (;;) {
    Decl d{P,       &r,      r.p, tokEnd, false, closed, r.p, P->role != EntityRole::Document,
           nullptr, nullptr, 0};
    d.unreadSkipped = unreadSkipped;
    Entity *load = nullptr;
    Step s = parseDeclarationOnce(P, r, tokEnd, d, &load);
    if (s != Step::Fail || !load) return s;
    if (P->error != XML_ERROR_NONE) return Step::Fail;
    bool loaded;
    if (!loadParamText(P, r, r.p, load, &loaded)) return Step::Fail;
    // Stopped in the handler: the declaration is parsed again on resuming,
    // and then finds the entity's text read.
    if (P->stopPending) return Step::Done;
    if (!loaded) unreadSkipped = true;
  }
}

Step parseDeclarationOnce(XML_ParserStruct *P, Region &r, const char *tokEnd, Decl &d,
                          Entity **needLoad) {
  if (d.external) {
    DeclExpansion x;
    if (!expandDeclParams(P, r, r.p, tokEnd, d.unreadSkipped, &x)) return Step::Fail;
    if (x.load) {
      *needLoad = x.load;
      return Step::Fail;
    }
    if (x.hole) return parseAroundHole(P, r, tokEnd, d, x);
    if (x.expanded) {
      d.start = P->declText.data();
      d.end = d.start + P->declText.size();
      d.copied = true;
    }
  }
  if (!parseDeclText(d)) {
    *needLoad = d.needLoad;
    return Step::Fail;
  }
  // A parameter entity left out of an entity value, reported once the
  // declaration is complete (it is not parsed again after that).
  if (d.skippedName && !reportSkippedParam(P, r, r.p, tokEnd, d.skippedName, d.skippedLen))
    return Step::Fail;
  r.p = tokEnd;
  return Step::Done;
}

// Skips an IGNORE section whose content follows bracket: to the matching
// "]]>", counting nested "<![" (XML 1.0 §3.4 [63]-[65]); the depth is kept
// across pieces of input.
Step skipIgnoreSection(XML_ParserStruct *P, Region &r, const char *bracket, int state,
                       const char *scan) {
  int depth = state ? state : 1;
  const char *s = state ? scan : bracket + 1;
  while (s < r.end) {
    if (*s == '<' || *s == ']') {
      if (s + 2 >= r.end) break;
      if (s[0] == '<' && s[1] == '!' && s[2] == '[') {
        ++depth;
        s += 3;
        continue;
      }
      if (s[0] == ']' && s[1] == ']' && s[2] == '>') {
        if (--depth == 0) {
          tokenDone(P);
          bool hasCR = false;
          if (!checkChars(P, r, bracket + 1, s, &hasCR)) return Step::Fail;
          reportDeclDefault(P, r, r.p, s + 3);
          r.p = s + 3;
          return Step::Done;
        }
        s += 3;
        continue;
      }
    }
    ++s;
  }
  if (!r.final) return needMore(P, r, s, depth);
  tokenDone(P);
  return fail(P, r, XML_ERROR_UNCLOSED_CONDITIONAL, r.end), Step::Fail;
}

// "<![" in an external subset: a conditional section (XML 1.0 §3.4).
Step stepConditional(XML_ParserStruct *P, Region &r) {
  int state;
  const char *scan = resumePoint(P, r, r.p + 3, &state);
  // The keyword and '[' are short; take them at once.
  const char *q = skipSpace(r.p + 3, r.end);
  const char *kwEnd;
  bool include;
  if (q < r.end && *q == '%') {
    const char *nameEnd;
    if (scanName(q + 1, r.end, &nameEnd) != NameScan::Ok || nameEnd >= r.end || *nameEnd != ';') {
      if (nameEnd >= r.end && !r.final) return Step::More;
      return fail(P, r, XML_ERROR_BAD_CONDITIONAL, q), Step::Fail;
    }
    Entity *pe = findParamEntity(P->dtd, q + 1, static_cast<size_t>(nameEnd - q - 1));
    if (!pe || pe->isExternal) return fail(P, r, XML_ERROR_BAD_CONDITIONAL, q), Step::Fail;
    const char *t = skipSpace(pe->valueOff, pe->valueOff + pe->valueLen);
    const char *te = pe->valueOff + pe->valueLen;
    if (startsWith(t, te, "INCLUDE"))
      include = true, t += 7;
    else if (startsWith(t, te, "IGNORE"))
      include = false, t += 6;
    else
      return fail(P, r, XML_ERROR_BAD_CONDITIONAL, q), Step::Fail;
    // The entity may bring the '[' too.
    t = skipSpace(t, te);
    bool bracket = t < te && *t == '[';
    if (bracket) t = skipSpace(t + 1, te);
    if (t != te) return fail(P, r, XML_ERROR_BAD_CONDITIONAL, q), Step::Fail;
    if (bracket) {
      // The section's text starts right after the reference.
      if (include) {
        tokenDone(P);
        ++P->includeDepth;
        reportDeclDefault(P, r, r.p, nameEnd + 1);
        r.p = nameEnd + 1;
        return Step::Done;
      }
      return skipIgnoreSection(P, r, nameEnd, state, scan);
    }
    kwEnd = nameEnd + 1;
  } else {
    if (static_cast<size_t>(r.end - q) < 8 && !r.final && state == 0) return Step::More;
    if (startsWith(q, r.end, "INCLUDE"))
      include = true, kwEnd = q + 7;
    else if (startsWith(q, r.end, "IGNORE"))
      include = false, kwEnd = q + 6;
    else
      return fail(P, r, XML_ERROR_BAD_CONDITIONAL, q), Step::Fail;
  }
  const char *b = skipSpace(kwEnd, r.end);
  if (b >= r.end) {
    if (!r.final) return Step::More;
    return fail(P, r, XML_ERROR_UNCLOSED_CONDITIONAL, r.end), Step::Fail;
  }
  if (*b != '[') return fail(P, r, XML_ERROR_BAD_CONDITIONAL, b), Step::Fail;
  if (include) {
    tokenDone(P);
    ++P->includeDepth;
    reportDeclDefault(P, r, r.p, b + 1);
    r.p = b + 1;
    return Step::Done;
  }
  return skipIgnoreSection(P, r, b, state, scan);
}

Step paramRefTail(XML_ParserStruct *P, Region &r);

// A parameter-entity reference between declarations (XML 1.0 §2.8 [28a]).
Step stepParamRef(XML_ParserStruct *P, Region &r) {
  const char *p = r.p;
  const char *nameEnd;
  NameScan ns = scanName(p + 1, r.end, &nameEnd);
  if (!r.final && (ns == NameScan::Partial || (ns == NameScan::Ok && nameEnd >= r.end)))
    return Step::More;
  if (ns == NameScan::NotName && p + 1 >= r.end && !r.final) return Step::More;
  if (ns != NameScan::Ok)
    return nameError(P, r, ns, nameEnd,
                     nameEnd < r.end ? charErrorAt(nameEnd, r.end, XML_ERROR_BAD_PE_REF)
                                     : XML_ERROR_BAD_PE_REF),
           Step::Fail;
  if (nameEnd >= r.end || *nameEnd != ';')
    return fail(P, r, XML_ERROR_BAD_PE_REF, nameEnd), Step::Fail;
  const char *after = nameEnd + 1;
  if (P->role == EntityRole::Document && !r.entity) P->dtd->hasParamRefs = true;
  r.p = after;
  size_t nameLen = static_cast<size_t>(nameEnd - p - 1);
  Entity *skipped = findParamEntity(P->dtd, p + 1, nameLen);
  // Not declared (where that is no error), or external and not read: the
  // reference is skipped (see paramRefTail); the skipped-entity handler
  // takes it in place of the default handler.
  if (P->h.skippedEntity &&
      ((!skipped && !P->root->standalone) ||
       (skipped && skipped->isExternal && !skipped->open && !readsParamEntities(P)))) {
    P->dtd->skippedDeclarations = true;
    return reportSkipped(P, r, p, after, p + 1, nameLen, true) ? Step::Done : Step::Fail;
  }
  Resumption &c = P->resume;
  c = Resumption{};
  c.kind = ResumeKind::ParamRef;
  c.from = absOf(r, p);
  c.to = absOf(r, after);
  reportDeclDefault(P, r, p, after);
  if (P->stopPending) return Step::Done;
  return paramRefTail(P, r);
}

// What follows the default event of a parameter-entity reference between
// declarations (P->resume): the entity is skipped, read through the
// external-entity handler, or its text becomes a region of its own.
Step paramRefTail(XML_ParserStruct *P, Region &r) {
  Resumption &c = P->resume;
  c.kind = ResumeKind::None;
  const char *p = r.start + (c.from - r.base);
  const char *after = r.start + (c.to - r.base);
  Dtd *dtd = P->dtd;
  Entity *pe = findParamEntity(dtd, p + 1, static_cast<size_t>(after - p - 2));
  if (!pe) {
    if (P->root->standalone) return fail(P, r, XML_ERROR_UNDEFINED_ENTITY, p), Step::Fail;
    dtd->skippedDeclarations = true;
    return Step::Done;
  }
  if (pe->open) return fail(P, r, XML_ERROR_RECURSIVE_ENTITY, p), Step::Fail;
  if (pe->isExternal) {
    if (!readsParamEntities(P)) {
      dtd->skippedDeclarations = true;
      return Step::Done;
    }
    P->externalRole = EntityRole::ExternalSubset;
    beginEvent(P, r, p, after);
    bool ok = readExternalEntity(P, r, p, pe, false);
    P->externalRole = EntityRole::GeneralEntity;
    return ok ? Step::Done : Step::Fail;
  }
  if (!chargeExpansion(P, r, p, pe->valueLen)) return Step::Fail;
  Region sub{};
  sub.start = pe->valueOff;
  sub.p = sub.start;
  sub.end = sub.start + pe->valueLen;
  sub.final = true;
  sub.entity = true;
  sub.owner = pe;
  sub.depth = P->elements.size();
  sub.refOffset = r.entity ? r.refOffset : absOf(r, p);
  sub.refLength = r.entity ? r.refLength : static_cast<uint64_t>(after - p);
  pe->open = true;
  if (!P->entityStack.push(sub)) {
    pe->open = false;
    return failAt(P, XML_ERROR_NO_MEMORY, sub.refOffset), Step::Fail;
  }
  return Step::Done;
}

// "]" then optional space and ">": the end of the internal subset.
Step stepSubsetEnd(XML_ParserStruct *P, Region &r) {
  const char *q = skipSpace(r.p + 1, r.end);
  if (q >= r.end) {
    if (!r.final) return Step::More;
    return fail(P, r, XML_ERROR_UNCLOSED_DOCTYPE, r.end), Step::Fail;
  }
  if (*q != '>') {
    if (waitsForChar(r, q)) return Step::More;
    return fail(P, r, charErrorAt(q, r.end, XML_ERROR_BAD_DOCTYPE), q), Step::Fail;
  }
  const char *tokEnd = q + 1;
  const char *start = r.p;
  r.p = tokEnd;
  P->phase = Phase::Prolog;
  return endDoctypeDecl(P, r, start, tokEnd, tokEnd);
}

// The stages of the end of a document type declaration
// (ResumeKind::DoctypeEnd).
enum : uint8_t { kDoctypeEndEvent, kDoctypeExternalSubset, kDoctypeStandalone };

// Runs the end of a document type declaration from the stage P->resume
// holds; returns after the handler call that stops the parser.
Step runDoctypeEnd(XML_ParserStruct *P, Region &r) {
  Resumption &c = P->resume;
  const char *start = r.start + (c.from - r.base);
  const char *end = r.start + (c.to - r.base);
  const char *at = r.start + (c.mid - r.base);
  Dtd *d = P->dtd;
  if (c.stage == kDoctypeEndEvent) {
    c.stage = kDoctypeExternalSubset;
    if (P->h.endDoctype) {
      beginEvent(P, r, start, end);
      P->h.endDoctype(P->handlerArg());
    } else {
      reportDeclDefault(P, r, start, end);
    }
    if (P->stopPending) return Step::Done;
  }
  if (c.stage == kDoctypeExternalSubset) {
    c.stage = kDoctypeStandalone;
    if (d->hasExternalSubset && readsParamEntities(P)) {
      // The external subset, read like an external parameter entity.
      Entity e{};
      e.nameOff = kNoText;
      bool ok = true;
      e.systemOff = d->doctypeSysOff;
      e.publicOff = d->doctypePubOff;
      e.baseOff = storeBase(d, P->base, &ok);
      e.notationOff = kNoText;
      if (!ok) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, at)), Step::Fail;
      P->externalRole = EntityRole::ExternalSubset;
      // Reported at the end of the declaration, as its end event was.
      beginEvent(P, r, start, end);
      P->eventRaw = nullptr;
      bool read = readExternalEntity(P, r, at, &e, true);
      P->externalRole = EntityRole::GeneralEntity;
      if (!read) return Step::Fail;
      if (P->stopPending) return Step::Done;
    } else if (d->hasExternalSubset) {
      d->skippedDeclarations = true;
    }
  }
  c.kind = ResumeKind::None;
  if ((d->hasExternalSubset || d->hasParamRefs) && !P->standalone && P->h.notStandalone) {
    beginEvent(P, r, start, end);
    P->eventRaw = nullptr;
    int ok = P->h.notStandalone(P->handlerArg());
    if (!ok) return fail(P, r, XML_ERROR_NOT_STANDALONE, at), Step::Fail;
  }
  return Step::Done;
}

}  // namespace

Step endDoctypeDecl(XML_ParserStruct *P, Region &r, const char *start, const char *end,
                    const char *at) {
  Resumption &c = P->resume;
  c = Resumption{};
  c.kind = ResumeKind::DoctypeEnd;
  c.stage = kDoctypeEndEvent;
  c.from = absOf(r, start);
  c.to = absOf(r, end);
  c.mid = absOf(r, at);
  // A start event in the same step may have stopped the parser already.
  if (P->stopPending) return Step::Done;
  return runDoctypeEnd(P, r);
}

Step resumeSubsetStep(XML_ParserStruct *P, Region &r) {
  switch (P->resume.kind) {
    case ResumeKind::DoctypeEnd:
      return runDoctypeEnd(P, r);
    case ResumeKind::Attlist:
      return runAttlistCalls(P, r);
    default:
      return paramRefTail(P, r);
  }
}

Step stepSubset(XML_ParserStruct *P, Region &r) {
  const char *p = r.p;
  unsigned char c = static_cast<unsigned char>(*p);
  if (isSpace(c)) return stepSpace(P, r);
  if (c == '%') return stepParamRef(P, r);
  if (c == ']') {
    if (P->role == EntityRole::ExternalSubset) {
      if (static_cast<size_t>(r.end - p) < 3 && !r.final) return Step::More;
      if (P->includeDepth > 0 && startsWith(p, r.end, "]]>")) {
        --P->includeDepth;
        reportDeclDefault(P, r, p, p + 3);
        r.p = p + 3;
        return Step::Done;
      }
      return fail(P, r, XML_ERROR_BAD_DECLARATION, p), Step::Fail;
    }
    if (r.entity) return fail(P, r, XML_ERROR_PE_NOT_BALANCED, p), Step::Fail;
    return stepSubsetEnd(P, r);
  }
  if (c != '<') {
    if (waitsForChar(r, p)) return Step::More;
    return fail(P, r, charErrorAt(p, r.end, XML_ERROR_BAD_DECLARATION), p), Step::Fail;
  }
  size_t avail = static_cast<size_t>(r.end - p);
  if (avail < 4 && !r.final) return Step::More;
  if (avail >= 2 && p[1] == '?') return stepPI(P, r);
  if (startsWith(p, r.end, "<!--")) return stepComment(P, r);
  if (startsWith(p, r.end, "<![")) {
    if (P->role != EntityRole::ExternalSubset)
      return fail(P, r, XML_ERROR_MISPLACED_CONDITIONAL, p), Step::Fail;
    return stepConditional(P, r);
  }
  if (avail < 2 || p[1] != '!') return fail(P, r, XML_ERROR_BAD_DECLARATION, p + 1), Step::Fail;
  // A markup declaration: find its '>' outside literals, then parse it.
  int quote;
  const char *scan = resumePoint(P, r, p + 2, &quote);
  const char *gt = findTagEnd(*P->scan, scan, r.end, &quote);
  if (gt == r.end && !r.final) return needMore(P, r, gt, quote);
  tokenDone(P);
  bool closed = gt < r.end;
  if (P->role == EntityRole::Document && !r.entity) {
    // XML 1.0 §2.8 WFC PEs in Internal Subset.
    int inQuote = 0;
    for (const char *q = p + 2; q < gt; ++q) {
      if (inQuote) {
        if (*q == inQuote) inQuote = 0;
      } else if (*q == '"' || *q == '\'') {
        inQuote = *q;
      } else if (*q == '%' && q + 1 < gt && !isSpace(static_cast<unsigned char>(q[1]))) {
        // "<!ENTITY % name" has a '%' followed by space, which is no
        // reference. An error before the reference comes first.
        Decl known{P, &r, p, q, false, false, p, false, nullptr, nullptr, 0};
        known.checkOnly = true;
        if (!checkKnownPart(P, known)) return Step::Fail;
        return fail(P, r, XML_ERROR_PE_IN_INTERNAL_DECL, q), Step::Fail;
      }
    }
  }
  return parseDeclaration(P, r, closed ? gt + 1 : r.end, closed);
}

// ---- Attribute defaults in start tags ---------------------------------------

bool applyAttributeDecls(XML_ParserStruct *P, const char *name, size_t len) {
  P->idAttIndex = -1;
  Dtd *dtd = P->dtd;
  uint32_t ti = dtd->elementTypeNames.find(name, len);
  if (ti == StrMap::kNone) return true;
  const ElementType &et = dtd->elementTypes[ti];
  if (et.firstAtt == kNoIndex) return true;
  // Each specified attribute finds its definition by name; the definitions
  // with a default then see whether this tag specified them. The work is
  // that of the specified attributes and the defaults, not their product.
  const uint64_t stamp = ++dtd->tagStamp;
  size_t specified = P->rawAtts.size();
  for (size_t i = 0; i < specified; ++i) {
    RawAttribute &a = P->rawAtts[i];
    if (!attributeKey(dtd, name, len, P->attText.data() + a.nameOff, a.nameLen))
      return failAt(P, XML_ERROR_NO_MEMORY, 0);
    uint32_t di = dtd->attributeNames.find(dtd->attributeKey.data(), dtd->attributeKey.size());
    if (di == StrMap::kNone) continue;
    AttDef &def = dtd->attDefs[di];
    if (def.specifiedStamp == stamp) continue;  // a duplicate, reported elsewhere
    def.specifiedStamp = stamp;
    def.specifiedAt = i;
    if (!def.isCdata) {
      // XML 1.0 §3.3.3: values of other types lose leading and trailing
      // spaces and keep single spaces between tokens.
      size_t n = collapseSpaces(P->attText.data() + a.valueOff, a.valueLen);
      P->attText[a.valueOff + n] = '\0';
      a.valueLen = n;
    }
    if (def.isId) P->idAttIndex = static_cast<int>(2 * i);
  }
  for (uint32_t c = et.firstDefault; c != kNoIndex; c = dtd->attChain[c].next) {
    const AttDef &def = dtd->attDefs[dtd->attChain[c].defIndex];
    if (def.specifiedStamp == stamp) continue;
    RawAttribute a{};
    a.nameOff = P->attText.size();
    a.nameLen = def.nameLen;
    if (!P->attText.append(def.nameOff, def.nameLen + 1)) return failAt(P, XML_ERROR_NO_MEMORY, 0);
    a.valueOff = P->attText.size();
    a.valueLen = def.defaultLen;
    if (!P->attText.append(def.defaultOff, def.defaultLen + 1))
      return failAt(P, XML_ERROR_NO_MEMORY, 0);
    a.offset = 0;
    a.isNsDecl = false;
    if (def.isId) P->idAttIndex = static_cast<int>(2 * P->rawAtts.size());
    if (!P->rawAtts.push(a)) return failAt(P, XML_ERROR_NO_MEMORY, 0);
  }
  return true;
}

}  // namespace virel
