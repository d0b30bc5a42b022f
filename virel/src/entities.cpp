// References to general entities: expanding internal entities in content
// and in attribute values, handing external ones to the application's
// external-entity handler, the parsers for external entities, and the
// limit on how much text expansion may produce.
#include <cstdlib>
#include <cstring>
#include <new>

#include "dtd.h"
#include "ns.h"
#include "scan.h"
#include "text.h"

namespace virel {

// Counts the output of expanding an entity against the amplification limit:
// after a free allowance, expansion may produce at most ampFactor times the
// bytes of the document read so far.
bool chargeExpansion(XML_ParserStruct *P, const Region &r, const char *at, size_t bytes) {
  XML_ParserStruct *root = P->root;
  Dtd *d = P->dtd;
  d->expandedBytes += bytes;
  uint64_t out = d->expandedBytes;
  if (out <= root->ampAllowance) return true;
  uint64_t docBytes = P->doc.base + static_cast<uint64_t>(P->doc.p - P->doc.start);
  for (XML_ParserStruct *q = P->parent; q; q = q->parent)
    docBytes += q->doc.base + static_cast<uint64_t>(q->doc.p - q->doc.start);
  if (static_cast<double>(out) <= root->ampFactor * static_cast<double>(docBytes)) return true;
  return fail(P, r, XML_ERROR_ENTITY_AMPLIFICATION, at);
}

bool undeclaredEntityIsError(const XML_ParserStruct *P, bool inExternalMarkup) {
  const Dtd *d = P->dtd;
  if (!d) return true;
  // Markup from the external subset or a parameter entity means that the
  // document has one or the other: only standalone="yes" could make the
  // constraint apply, and it does not reach references that stand there.
  if (P->root->standalone) return !inExternalMarkup;
  return !d->hasExternalSubset && !d->hasParamRefs;
}

bool regionInExternalMarkup(const XML_ParserStruct * /*P*/, const Region &r) {
  return r.entity && r.owner && r.owner->inExternalSubset;
}

namespace {

// XML 1.0 §4.1 WFC Entity Declared, standalone="yes": a reference that does
// not stand in the external subset or a parameter entity must name an
// entity declared in neither. Returns e, or nullptr when it does not count
// as declared.
Entity *visibleEntity(const XML_ParserStruct *P, Entity *e, bool inExternalMarkup) {
  if (e && e->inExternalSubset && P->root->standalone && !inExternalMarkup) return nullptr;
  return e;
}

}  // namespace

// Calls the external-entity handler for an external entity; false after an
// error (the handler refused it).
bool readExternalEntity(XML_ParserStruct *P, const Region &r, const char *at, Entity *e,
                        bool isSubset) {
  if (!P->h.externalEntityRef) return true;
  Dtd *d = P->dtd;
  e->open = true;
  P->inExternalEntityHandler = true;
  P->externalRefOffset = errorOffset(r, at);
  const char *context = isSubset ? nullptr : d->str(e->nameOff);
  // An argument set by the application stands where the parser would; the
  // handler casts it back (see XML_SetExternalEntityRefHandlerArg).
  XML_Parser arg =
      P->h.externalEntityRefArg ? static_cast<XML_Parser>(P->h.externalEntityRefArg) : P;
  int ok = P->h.externalEntityRef(arg, context, d->str(e->baseOff), d->str(e->systemOff),
                                  d->str(e->publicOff));
  P->inExternalEntityHandler = false;
  e->open = false;
  if (P->error != XML_ERROR_NONE) return false;
  if (!ok) return fail(P, r, XML_ERROR_EXTERNAL_ENTITY_HANDLING, at);
  return true;
}

bool reportSkipped(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                   const char *name, size_t nameLen, bool isParam) {
  if (!P->h.skippedEntity) {
    reportDefault(P, r, start, end);
    return true;
  }
  P->scratch.clear();
  if (!P->scratch.append(name, nameLen) || !P->scratch.push('\0'))
    return failAt(P, XML_ERROR_NO_MEMORY, errorOffset(r, start));
  beginEvent(P, r, start, end);
  P->h.skippedEntity(P->handlerArg(), P->scratch.data(), isParam ? 1 : 0);
  return true;
}

namespace {

// The text of an entity that is one plain character, in content: what its
// region would make, without the region. Pushed, the region's text would be
// one run of character data, joined where it lies into a stretch of its
// own, reported at the region's end (at the reference, as every event in
// replacement text is), and then the region would be popped. Here the same
// two calls are made on sub, the region that is not pushed, with the entity
// open for as long, and the reference's step ends after them. A handler
// that stops the parser in the call finds the parse after the reference,
// where the popped region would have left it.
Step reportOneCharacter(XML_ParserStruct *P, const Region &sub) {
  Entity *e = sub.owner;
  e->open = true;
  Take t = joinCharacters(P, sub, sub.start, sub.end, sub.start, e->valueLen, true);
  // No stretch was open (the reference's step reported it), so the text
  // opened one in place or went nowhere: nothing could fail.
  (void)t;
  stretchStops(P, sub);
  e->open = false;
  return Step::Done;
}

}  // namespace

// A reference to a general entity other than the predefined ones in
// content (XML 1.0 §4.4.2 Included). r.p is at '&'; after follows the ';'.
Step expandEntityInContent(XML_ParserStruct *P, Region &r, const char *amp, const char *after,
                           const char *name, size_t nameLen) {
  // A reference in the replacement text of an entity stands where that
  // entity's value was declared.
  bool inExternal = regionInExternalMarkup(P, r);
  Entity *e =
      visibleEntity(P, P->dtd ? findGeneralEntity(P->dtd, name, nameLen) : nullptr, inExternal);
  if (!e) {
    if (undeclaredEntityIsError(P, inExternal))
      return fail(P, r, XML_ERROR_UNDEFINED_ENTITY, amp), Step::Fail;
    // Not declared, but declarations went unread: the reference is skipped.
    r.p = after;
    return reportSkipped(P, r, amp, after, name, nameLen, false) ? Step::Done : Step::Fail;
  }
  if (e->isUnparsed) return fail(P, r, XML_ERROR_UNPARSED_ENTITY_REF, amp), Step::Fail;
  if (e->open) return fail(P, r, XML_ERROR_RECURSIVE_ENTITY, amp), Step::Fail;
  if (e->isExternal) {
    r.p = after;
    if (!P->h.externalEntityRef)
      return reportSkipped(P, r, amp, after, name, nameLen, false) ? Step::Done : Step::Fail;
    // The text that follows goes on after the entity has been read; its
    // events are reported by the entity's own parser.
    beginEvent(P, r, amp, after);
    bool ok = readExternalEntity(P, r, amp, e, false);
    return ok ? Step::Done : Step::Fail;
  }
  if (P->h.defaultHandler && !P->h.defaultExpands) {
    // With a default handler the reference is passed on as written, so that
    // the text the handler sees is the document's own.
    r.p = after;
    return reportSkipped(P, r, amp, after, name, nameLen, false) ? Step::Done : Step::Fail;
  }
  if (!chargeExpansion(P, r, amp, e->valueLen)) return Step::Fail;
  Region sub{};
  sub.start = e->valueOff;
  sub.p = sub.start;
  sub.end = sub.start + e->valueLen;
  sub.base = 0;
  sub.final = true;
  sub.entity = true;
  sub.owner = e;
  sub.depth = P->elements.size();
  sub.refOffset = r.entity ? r.refOffset : absOf(r, amp);
  sub.refLength = r.entity ? r.refLength : static_cast<uint64_t>(after - amp);
  r.p = after;  // before the push: r may move with the stack
  if (e->oneCharacter && useFastPaths(*P->scan)) return reportOneCharacter(P, sub);
  e->open = true;
  if (!P->entityStack.push(sub)) {
    e->open = false;
    return failAt(P, XML_ERROR_NO_MEMORY, sub.refOffset), Step::Fail;
  }
  return Step::Done;
}

// The end of an internal entity's replacement text in content: its
// elements must all have ended in it (XML 1.0 §4.3.2).
bool endInternalEntity(XML_ParserStruct *P) {
  Region r = P->entityStack.back();
  if (P->elements.size() != r.depth) return failAt(P, XML_ERROR_ENTITY_NOT_BALANCED, r.refOffset);
  if (r.owner) r.owner->open = false;
  P->entityStack.popBack();
  if (P->entityStack.empty() && P->elements.empty() && P->role == EntityRole::Document &&
      P->phase == Phase::Content)
    P->phase = Phase::Epilog;
  return true;
}

// ---- Attribute values (XML 1.0 §3.3.3) ------------------------------------

// Normalizes the attribute literal at quote into P->attText: references
// replaced, white space characters turned into spaces, entities expanded
// through an explicit stack. Sets *after past the closing quote.
namespace {

bool normalizeAttValue(XML_ParserStruct *P, const Region &r, const char *quote, const char *end,
                       bool inExternalMarkup, const char **after, Entity *&cur);

}  // namespace

bool parseAttValue(XML_ParserStruct *P, const Region &r, const char *quote, const char *end,
                   bool inExternalMarkup, const char **after) {
  Entity *cur = nullptr;
  if (normalizeAttValue(P, r, quote, end, inExternalMarkup, after, cur)) return true;
  // A failure may be dropped (the piece of input ended inside the tag) and
  // the value parsed again: no entity may stay marked as being expanded.
  if (cur) cur->open = false;
  for (size_t i = 0; i < P->attFrames.size(); ++i)
    if (P->attFrames[i].entity) P->attFrames[i].entity->open = false;
  return false;
}

namespace {

bool normalizeAttValue(XML_ParserStruct *P, const Region &r, const char *quote, const char *end,
                       bool inExternalMarkup, const char **after, Entity *&cur) {
  char q = *quote;
  const Scanners &s = *P->scan;
  Vec<AttValueFrame> &frames = P->attFrames;
  frames.clear();
  const char *p = quote + 1;
  const char *lit = p;
  const char *curEnd = end;
  const char *outerRef = nullptr;  // the '&' in the literal of the entity being expanded
  for (;;) {
    const char *stop = cur ? s.findAttrStop(p, curEnd, '\0') : s.findAttrStop(p, curEnd, q);
    if (stop > p && !P->attText.append(p, static_cast<size_t>(stop - p)))
      return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, lit));
    p = stop;
    if (p >= curEnd) {
      if (!cur) return fail(P, r, XML_ERROR_UNCLOSED_TAG, r.end);
      // End of an entity's replacement text: back to where it was referenced.
      cur->open = false;
      AttValueFrame f = frames.back();
      frames.popBack();
      p = f.p;
      curEnd = f.end;
      cur = f.entity;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(*p);
    if (!cur && c == static_cast<unsigned char>(q)) {
      *after = p + 1;
      return true;
    }
    // Errors inside replacement text point at the reference in the literal.
    const char *errAt = cur ? outerRef : p;
    if (c == '<') {
      return fail(P, r, cur ? XML_ERROR_LT_IN_ENTITY_ATTRIBUTE : XML_ERROR_LT_IN_ATTRIBUTE, errAt);
    }
    if (c == '\t' || c == '\n' || c == '\r') {
      if (!P->attText.push(' ')) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, lit));
      // A CR LF pair is one line end, so one space (XML 1.0 §2.11).
      if (c == '\r' && !cur && p + 1 < curEnd && p[1] == '\n') ++p;
      ++p;
      continue;
    }
    if (c == '&') {
      const char *refStart = p;
      if (p + 1 < curEnd && p[1] == '#') {
        uint32_t v;
        const char *a;
        Region where = r;
        if (cur) where.entity = true, where.refOffset = errorOffset(r, outerRef);
        if (!parseCharRef(P, where, p, curEnd, &v, &a)) return false;
        char utf8[4];
        int n = encodeUtf8(v, utf8);
        if (!P->attText.append(utf8, static_cast<size_t>(n)))
          return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, lit));
        p = a;
        continue;
      }
      const char *nameEnd;
      NameScan ns = scanName(p + 1, curEnd, &nameEnd);
      if (ns != NameScan::Ok)
        return nameError(P, r, ns, cur ? outerRef : nameEnd,
                         nameEnd < curEnd ? charErrorAt(nameEnd, curEnd, XML_ERROR_BAD_ENTITY_REF)
                                          : XML_ERROR_BAD_ENTITY_REF);
      if (nameEnd >= curEnd || *nameEnd != ';')
        return fail(P, r,
                    nameEnd < curEnd ? charErrorAt(nameEnd, curEnd, XML_ERROR_BAD_ENTITY_REF)
                                     : XML_ERROR_BAD_ENTITY_REF,
                    cur ? outerRef : nameEnd);
      size_t nameLen = static_cast<size_t>(nameEnd - (p + 1));
      char pre = predefinedEntity(p + 1, nameLen);
      p = nameEnd + 1;
      if (pre) {
        if (!P->attText.push(pre)) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, lit));
        continue;
      }
      // A reference in an entity's replacement text stands where that
      // entity's value was declared.
      bool refInExternal = cur ? cur->inExternalSubset : inExternalMarkup;
      Entity *e = visibleEntity(
          P, P->dtd ? findGeneralEntity(P->dtd, refStart + 1, nameLen) : nullptr, refInExternal);
      if (!e) {
        if (undeclaredEntityIsError(P, refInExternal))
          return fail(P, r, XML_ERROR_UNDEFINED_ENTITY, cur ? outerRef : refStart);
        continue;  // skipped: its declaration was not read
      }
      if (e->isExternal || e->isUnparsed)
        return fail(
            P, r,
            e->isUnparsed ? XML_ERROR_UNPARSED_ENTITY_REF : XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE,
            cur ? outerRef : refStart);
      if (e->open) return fail(P, r, XML_ERROR_RECURSIVE_ENTITY, cur ? outerRef : refStart);
      if (!chargeExpansion(P, r, cur ? outerRef : refStart, e->valueLen)) return false;
      if (!frames.push(AttValueFrame{p, curEnd, cur}))
        return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, lit));
      e->open = true;
      if (!cur) outerRef = refStart;
      cur = e;
      p = e->valueOff;
      curEnd = p + e->valueLen;
      continue;
    }
    if (c < 0x20) return fail(P, r, XML_ERROR_INVALID_CHAR, errAt);
    // c >= 0x80
    uint32_t cp;
    int len;
    Utf8Status st = decodeUtf8(p, curEnd, &cp, &len);
    if (st == Utf8Status::Incomplete) return fail(P, r, XML_ERROR_PARTIAL_CHAR, errAt);
    if (st == Utf8Status::Invalid) return fail(P, r, XML_ERROR_INVALID_UTF8, errAt);
    if (!isXmlChar(cp)) return fail(P, r, XML_ERROR_INVALID_CHAR, errAt);
    if (!P->attText.append(p, static_cast<size_t>(len)))
      return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, lit));
    p += len;
  }
}

}  // namespace

// ---- Parsers for external entities ------------------------------------------

}  // namespace virel

extern "C" XML_Parser XML_ExternalEntityParserCreate(XML_Parser parent, const XML_Char *context,
                                                     const XML_Char *encoding) {
  // Only a parser that is calling its external-entity handler has an
  // entity to give the new parser.
  if (!parent || !parent->inExternalEntityHandler) return nullptr;
  // The entity would nest deeper than allowed: the document fails at the
  // reference, whatever the handler returns.
  if (parent->entityDepth >= parent->entityDepthLimit) {
    virel::failAt(parent, XML_ERROR_ENTITY_DEPTH, parent->externalRefOffset);
    return nullptr;
  }
  // The entity parser allocates through its root's suite, as do the
  // declarations it shares.
  virel::MemoryScope scope(parent);
  XML_Parser P = virel::createParser(encoding, parent->nsMode, parent->nsSeparator, parent->memory,
                                     &parent->hashKey);
  if (!P) {
    virel::failAt(parent, XML_ERROR_NO_MEMORY, parent->externalRefOffset);
    return nullptr;
  }
  P->entityDepth = parent->entityDepth + 1;
  P->entityDepthLimit = parent->entityDepthLimit;
  P->userData = parent->userData;
  P->handlerArgIsParser = parent->handlerArgIsParser;
  P->setHandlerArg();
  P->h = parent->h;
  P->nsTriplets = parent->nsTriplets;
  P->paramEntityParsing = parent->paramEntityParsing;
  P->parent = parent;
  P->root = parent->root;
  P->standalone = parent->root->standalone;
  P->role = context ? parent->externalRole : virel::EntityRole::ExternalSubset;
  P->captureEntity = parent->captureEntity;
  if (!parent->dtd) {
    parent->dtd = virel::createDtd(parent->hashKey);
    if (!parent->dtd) {
      XML_ParserFree(P);
      virel::failAt(parent, XML_ERROR_NO_MEMORY, parent->externalRefOffset);
      return nullptr;
    }
    parent->ownsDtd = true;
  }
  P->dtd = parent->dtd;
  P->ownsDtd = false;
  if (P->nsMode && parent->ns && !virel::copyNsBindings(parent->ns, P->ns)) {
    XML_ParserFree(P);
    virel::failAt(parent, XML_ERROR_NO_MEMORY, parent->externalRefOffset);
    return nullptr;
  }
  return P;
}
