// Opening an element for a start tag and reporting its events, shared by
// the general step (document.cpp) and the fast path of plain tags
// (tag_fast.cpp), which opens the element where it read the tag.
#ifndef VIREL_TAG_EVENTS_H
#define VIREL_TAG_EVENTS_H

#include <cstring>

#include "lengths.h"
#include "parser.h"
#include "text.h"

namespace virel {

// Copies n bytes from src to dst. Names and values are mostly short: one
// 16-byte move copies them when the bytes after src up to srcEnd and the 16
// bytes at dst may be touched, instead of a call per piece.
inline void copyShort(char *dst, const char *src, size_t n, const char *srcEnd) {
  if (n <= 16 && srcEnd - src >= 16)
    std::memcpy(dst, src, 16);
  else
    std::memcpy(dst, src, n);
}

// Ends the name of nameLen bytes copied to stored, at offset at of
// elementNames, and points the frame f at it.
[[gnu::always_inline]] inline void finishStoredName(Vec<char> &names, char *stored, size_t at,
                                                    size_t nameLen, ElementFrame *f) {
  stored[nameLen] = '\0';
  names.setSize(at + nameLen + 1);
  f->rawOff = at;
  f->rawLen = nameLen;
  f->nameOff = at;
  f->nsMark = 0;
}

// Stores the element's name in elementNames for its frame f, with 16 bytes
// of room past it, which let the end tag be compared with it in one step
// (isEndTagOf). False when out of memory.
inline bool storeElementName(XML_ParserStruct *P, const Region &r, const char *name, size_t nameLen,
                             ElementFrame *f) {
  Vec<char> &names = P->elementNames;
  size_t at = names.size();
  // The sizes are of bytes in memory: no overflow.
  if (names.capacity() - at < nameLen + 1 + 16 && !names.reserve(at + nameLen + 1 + 16))
    return false;
  char *stored = names.data() + at;
  copyShort(stored, name, nameLen, r.end);
  finishStoredName(names, stored, at, nameLen, f);
  return true;
}

// The growth of the element stack by one frame, and storeShortElementName()
// where elementNames must grow first: out of line, so that the paths that
// rarely grow keep nothing in registers across a call for it
// (document.cpp). False when out of memory.
bool growElementFrames(XML_ParserStruct *P);
bool storeShortElementNameGrowing(XML_ParserStruct *P, const char *name, size_t nameLen,
                                  ElementFrame *f);

// storeElementName() for a name of fewer than 32 bytes of which 32 may be
// read: one 32-byte move copies it, with no test of its length.
inline bool storeShortElementName(XML_ParserStruct *P, const char *name, size_t nameLen,
                                  ElementFrame *f) {
  Vec<char> &names = P->elementNames;
  size_t at = names.size();
  // 32 bytes for the move, and nameLen + 1 + 16 < 48 as storeElementName()
  // leaves them. The sizes are of bytes in memory: no overflow.
  if (names.capacity() - at < 48) [[unlikely]]
    return storeShortElementNameGrowing(P, name, nameLen, f);
  char *stored = names.data() + at;
  std::memcpy(stored, name, 32);
  finishStoredName(names, stored, at, nameLen, f);
  return true;
}

// The most attributes the handler's array can hold: its indexes and counts
// reach the handler as int.
inline size_t maxAttributes() {
  return (intLengthMax() - 1) / 2;
}

// After the start event of an empty-element tag, a handler stopped the
// parser: the end event is left in P->resume (document.cpp).
Step emptyTagStopped(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd);

// The events of a start tag that declares no namespaces, made directly:
// the resumption record is written only when a handler stops the parser
// (emptyTagStopped()), and then holds what the general step would have
// left in it. nameOff: where the element's name for handlers is stored in
// elementNames, for its frame on top of the stack. In the document's own
// region (inDocument), which is never replacement text, the event's
// position is the tag's offset.
template <bool inDocument = false>
[[gnu::always_inline]] inline Step reportStartTagInline(XML_ParserStruct *P, Region &r,
                                                        const char *tagStart, const char *tagEnd,
                                                        bool empty, size_t nameOff) {
  if (P->h.startElement) {
    if constexpr (inDocument)
      beginEventAt(P, absOf(r, tagStart), tagStart, tagEnd);
    else
      beginEvent(P, r, tagStart, tagEnd);
    P->h.startElement(P->handlerArg(), P->elementNames.data() + nameOff, P->attPtrs.data());
    if (empty && !P->stopPending) {
      // The end event of an empty-element tag is of the same bytes as its
      // start event, which is still described: no call that a handler may
      // make parses (they are refused while a parse call runs), and only
      // parsing sets an event. The tag's text went with the start event.
      if (P->h.endElement) {
        P->eventRaw = nullptr;
        P->h.endElement(P->handlerArg(), P->elementNames.data() + P->elements.back().nameOff);
      }
      return finishEndTag(P, r, tagStart, tagEnd, true);
    }
  } else {
    reportDefault(P, r, tagStart, tagEnd);
  }
  if (!empty) return Step::Done;
  if (P->stopPending) return emptyTagStopped(P, r, tagStart, tagEnd);
  return reportEndTag(P, r, tagStart, tagEnd, true);
}

[[gnu::always_inline]] inline Step reportStartTagInline(XML_ParserStruct *P, Region &r,
                                                        const char *tagStart, const char *tagEnd,
                                                        bool empty) {
  return reportStartTagInline(P, r, tagStart, tagEnd, empty, P->elements.back().nameOff);
}

// Without namespaces and declarations the tag's array is complete: the
// name goes on the stack and the events follow. shortName: the name has
// fewer than 32 bytes, of which 32 may be read (storeShortElementName()).
// With namespaces, for a tag they leave as it is (plainTagKeepsNames()),
// nsMark is the count of bindings in scope.
template <bool inDocument = false, bool shortName = false>
[[gnu::always_inline]] inline Step openListedElement(XML_ParserStruct *P, Region &r,
                                                     const char *name, size_t nameLen,
                                                     const char *tagEnd, size_t attCount,
                                                     bool empty, size_t nsMark = 0) {
  const char *tagStart = r.p;
  // attCount > maxAttributes(), as the array's size, which is at hand: the
  // array of 2 * attCount + 1 pointers is in memory, so no overflow.
  if (2 * attCount + 1 > intLengthMax())
    return failAt(P, XML_ERROR_TOO_LARGE, errorOffset(r, tagStart)), Step::Fail;
  // The frame is filled in its place on the stack, made room for first:
  // nothing of it is held across a call that grows a vector.
  Vec<ElementFrame> &frames = P->elements;
  if (frames.size() == frames.capacity() && !growElementFrames(P)) [[unlikely]]
    return failAt(P, XML_ERROR_NO_MEMORY, errorOffset(r, tagStart)), Step::Fail;
  ElementFrame *f = frames.data() + frames.size();
  bool stored = shortName ? storeShortElementName(P, name, nameLen, f)
                          : storeElementName(P, r, name, nameLen, f);
  if (!stored) [[unlikely]]
    return failAt(P, XML_ERROR_NO_MEMORY, errorOffset(r, tagStart)), Step::Fail;
  f->nsMark = nsMark;
  size_t nameOff = f->nameOff;
  frames.setSize(frames.size() + 1);
  P->idAttIndex = -1;
  P->specifiedAttCount = static_cast<int>(2 * attCount);
  r.p = tagEnd;
  return reportStartTagInline<inDocument>(P, r, tagStart, tagEnd, empty, nameOff);
}

// The ways of a start tag in content that the plain reading does not take
// (document.cpp): the general step, and the fast path without the plain
// reading, for a tag found not plain: stepNotPlainStartTagFrom() reads it
// from the masks of its first 32 bytes as the plain reading found them.
struct TagFirstHalf;
Step stepStartTagGenerally(XML_ParserStruct *P, Region &r);
Step stepNotPlainStartTag(XML_ParserStruct *P, Region &r);
Step stepNotPlainStartTagFrom(XML_ParserStruct *P, Region &r, TagFirstHalf first);
// With namespace processing, the element of a plain start tag (tagEnd,
// nameLen, attCount, empty: what the plain reading found) that namespace
// processing may change, opened and reported as the fast path opens one
// from the handler's array, or read again with records where namespace
// processing needs them.
Step openPlainNsElement(XML_ParserStruct *P, Region &r, const char *tagEnd, size_t nameLen,
                        size_t attCount, bool empty);

}  // namespace virel

#endif
