// Small helpers shared by the grammar units: name scanning, white space,
// and the error and event plumbing of a region.
#ifndef VIREL_TEXT_H
#define VIREL_TEXT_H

#include <cstring>

#include "chars.h"
#include "ns.h"
#include "parser.h"

namespace virel {

inline uint64_t absOf(const Region &r, const char *p) {
  return r.base + static_cast<uint64_t>(p - r.start);
}

inline const char *skipSpace(const char *p, const char *end) {
  while (p < end && isSpace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Where an error inside a region is reported: in the document's own text
// the offending byte itself; inside an internal entity's replacement text
// the reference that brought it in.
inline uint64_t errorOffset(const Region &r, const char *p) {
  return r.entity ? r.refOffset : absOf(r, p);
}

inline bool fail(XML_ParserStruct *P, const Region &r, enum XML_Error code, const char *p) {
  if (P->error == XML_ERROR_NONE) P->errorPointer = p;
  return failAt(P, code, errorOffset(r, p));
}

enum class NameScan { Ok, NotName, Invalid, Partial };

// Scans a Name (XML 1.0 §2.3 [5]) at p. On Ok, *nameEnd is its end. NotName:
// the character at p cannot begin a name. Invalid: bad UTF-8 at *nameEnd.
// Partial: the input ends inside a multi-byte character at *nameEnd.
// The non-ASCII part of scanName: from q, which may hold any byte.
NameScan scanNameSlow(const char *p, const char *q, const char *end, const char **nameEnd);

inline NameScan scanName(const char *p, const char *end, const char **nameEnd) {
  // Most names are ASCII: a first character from the start class, then a
  // run of table lookups; anything else goes the long way.
  if (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (!isNameStartChar(c)) {
        *nameEnd = p;
        return NameScan::NotName;
      }
      const char *q = p + 1;
      while (q < end) {
        unsigned char d = static_cast<unsigned char>(*q);
        if (d >= 0x80) return scanNameSlow(p, q, end, nameEnd);
        if (!kAsciiNames.nameChar[d]) break;
        ++q;
      }
      *nameEnd = q;
      return NameScan::Ok;
    }
  }
  return scanNameSlow(p, p, end, nameEnd);
}

inline bool startsWith(const char *p, const char *end, const char *lit) {
  size_t n = std::strlen(lit);
  return static_cast<size_t>(end - p) >= n && std::memcmp(p, lit, n) == 0;
}

// Whether the bytes at p are the start of a character that the rest of a
// non-final piece will complete: the caller must wait before judging it.
inline bool waitsForChar(const Region &r, const char *p) {
  if (r.final || static_cast<unsigned char>(*p) < 0x80) return false;
  uint32_t cp;
  int len;
  return decodeUtf8(p, r.end, &cp, &len) == Utf8Status::Incomplete;
}

// How many bytes of lit match at p, up to end: lets a caller tell "cannot be
// lit" from "could still become lit once more input arrives".
inline bool couldStartWith(const char *p, const char *end, const char *lit) {
  size_t n = std::strlen(lit);
  size_t avail = static_cast<size_t>(end - p);
  size_t k = avail < n ? avail : n;
  return std::memcmp(p, lit, k) == 0;
}

// ---- Shared by the grammar units (defined in document.cpp) ----------------

// Remembers how far the end of the token at r.p has been looked for, so that
// the next piece of input resumes the search.
Step needMore(XML_ParserStruct *P, const Region &r, const char *scanned, int state);
// Where the search for the end of the token at r.p resumes (fresh when the
// token is new), and the state saved with it.
const char *resumePoint(XML_ParserStruct *P, const Region &r, const char *fresh, int *state);
void tokenDone(XML_ParserStruct *P);
// Finds the tags near the end of a non-final document region that cannot
// end in it, so that they wait for the next piece without being parsed
// (P->cutTagsFrom). Called whenever the document region is set up.
void markCutTags(XML_ParserStruct *P);
// Looks for the n-byte delimiter at or after *scan. Returns its first byte,
// or nullptr when it is not (yet) there; *scan is then where a search with
// more input resumes, so no byte is examined twice.
const char *findDelimiter(const char **scan, const char *end, const char *delim, size_t n);
// The first '>' at or after p outside quoted literals, or end; *quote
// carries an open quote across calls.
const char *findTagEnd(const Scanners &s, const char *p, const char *end, int *quote);

// An event's position and raw text, for the queries a handler may make
// while it runs (XML_GetCurrent*, XML_DefaultCurrent), set before each
// handler call of a parse call (XML_ParserStruct::inEvent). Inside
// replacement text the event stands at the reference, and has no raw text
// of the document's own: the default handler got the reference instead.
inline void beginEvent(XML_ParserStruct *P, const Region &r, const char *start, const char *end) {
  if (r.entity) {
    P->eventStart = r.refOffset;
    P->eventLen = r.refLength;
    P->eventRaw = nullptr;
  } else {
    P->eventStart = absOf(r, start);
    P->eventLen = static_cast<uint64_t>(end - start);
    P->eventRaw = start;
  }
}

// beginEvent() for bytes of the document itself (not replacement text)
// whose offset at the caller knows already.
[[gnu::always_inline]] inline void beginEventAt(XML_ParserStruct *P, uint64_t at, const char *start,
                                                const char *end) {
  P->eventStart = at;
  P->eventLen = static_cast<uint64_t>(end - start);
  P->eventRaw = start;
}

// Passes a token's text to the default handler, if one is set.
void reportDefault(XML_ParserStruct *P, const Region &r, const char *start, const char *end);
// Reports a reference to an entity that is not read (its text [start, end),
// its name without delimiters) to the skipped-entity handler, or else its
// text to the default handler. False when out of memory.
bool reportSkipped(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                   const char *name, size_t nameLen, bool isParam);
// Passes [start, end) to the default handler, if one is set, in pieces
// whose lengths fit an int.
void passToDefault(XML_ParserStruct *P, const Region &r, const char *start, const char *end);
// Copies [p, end) into P->scratch with line ends normalized, NUL-terminated.
const char *normalizeLineEnds(XML_ParserStruct *P, const char *p, const char *end, size_t *outLen);
// Reports character data [start, end), which holds a CR, with its line ends
// normalized, as a call of its own. False when out of memory.
bool reportTextWithCR(XML_ParserStruct *P, const Region &r, const char *start, const char *end);
// Reports character data as a call of its own (normalizing line ends when
// hasCR): the pieces of a CDATA section. Text without CR goes to the
// handler where it lies.
inline bool reportText(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                       bool hasCR) {
  if (end <= start) return true;
  if (hasCR) return reportTextWithCR(P, r, start, end);
  if (P->h.characterData) {
    beginEvent(P, r, start, end);
    P->h.characterData(P->handlerArg(), start, static_cast<int>(end - start));
  } else {
    reportDefault(P, r, start, end);
  }
  return true;
}

// ---- Character data in content: one call per stretch ------------------------
// The pieces of text and the characters of references that follow one
// another in a region are reported as one call (P->stretch). A stretch ends
// before any other token begins, before an error is recorded, at the end of
// its region and where its next piece would take it past kStretchMax bytes
// of the region's text; the pieces themselves are cut by the document alone
// (stepText), so the stretches are too. A stretch that reaches the end of a
// non-final piece of input is held for the next piece (holdStretch), not
// cut there. Every caller below is reached by the general steps and by the
// content loop's short paths alike, so every scan level joins the same way.

// The most bytes of the region's text that a stretch spans. Its characters
// are never more: a reference is longer than its character, and line-end
// normalization only drops bytes.
constexpr size_t kStretchMax = VIREL_TEXT_PIECE_MAX;
// Room past kStretchMax in joined for stores wider than what they copy
// (copyCharacters).
constexpr size_t kJoinedSlack = 64;

// The number of characters of the open stretch.
inline size_t stretchLength(const TextStretch &s) {
  return s.out ? static_cast<size_t>(s.out - s.text) : s.len;
}
// Closes the stretch: no piece goes to joined until one opens again.
inline void closeStretch(TextStretch &s) {
  s.raw = nullptr;
  s.out = nullptr;
  s.joinLimit = 0;
}
// Reports the open stretch and closes it. True when a handler stopped the
// parser in its call: the caller returns at once, the next token unread.
// Once per stretch, out of line: the loops that test for a stretch stay
// small.
bool reportStretch(XML_ParserStruct *P, const Region &r);
// The open stretch reported before what comes next; true when a handler
// stopped the parser in it.
inline bool stretchStops(XML_ParserStruct *P, const Region &r) {
  return P->stretch.raw && reportStretch(P, r);
}

// Copies a piece's characters to dst, which has room for 64 bytes past its start. A
// reference's character (not inPlace) is at most 4 bytes in a buffer of at
// least 4. Text in the region is mostly a few dozen bytes: up to 64 it is
// moved as 64 bytes where the region has them to load, not by a call, and
// not by steps chosen by its length, whose branches the lengths of words
// make hard to predict.
inline void copyCharacters(char *dst, const char *text, size_t len, bool inPlace,
                           const char *regionEnd) {
  if (!inPlace) {
    std::memcpy(dst, text, 4);
  } else if (len <= 64 && regionEnd - text >= 64) {
    std::memcpy(dst, text, 64);
  } else {
    std::memcpy(dst, text, len);
  }
}

// Opens a stretch of one piece, text[0, len) where it lies in [start, end).
inline void openStretchInPlace(TextStretch &s, const char *start, const char *end, const char *text,
                               size_t len) {
  s.raw = start;
  s.rawEnd = end;
  s.text = text;
  s.len = len;
}

// Whether joined has its size (kStretchMax + kJoinedSlack), which it is
// given once, by the first stretch of more than one piece, and keeps.
inline bool joinedReady(const XML_ParserStruct *P) {
  return P->joined.size() == kStretchMax + kJoinedSlack;
}

// Makes joined, which has its size, the home of the stretch that opens or
// is open at raw, its characters so far (the one piece where it lies)
// copied there from the region r.
inline void moveStretchToJoined(XML_ParserStruct *P, const Region &r, const char *raw) {
  TextStretch &s = P->stretch;
  char *out = P->joined.data();
  if (s.raw) {
    copyCharacters(out, s.text, s.len, true, r.end);
    out += s.len;
  }
  s.raw = raw;
  s.text = P->joined.data();
  s.out = out;
  s.joinLimit = reinterpret_cast<uintptr_t>(raw) + kStretchMax;
}

// What became of a piece given to the stretch.
enum class Take : uint8_t {
  Taken,
  // The stretch had to be reported first and a handler stopped the parser
  // in it: nothing was taken, and the caller leaves the token unread.
  Stopped,
  // Out of memory, recorded (after the stretch was reported).
  Failed,
};
// joinCharacters() where the piece does not simply go to the end of a
// stretch already in joined.
Take joinCharactersSlow(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                        const char *text, size_t len, bool inPlace);

// Takes the characters text[0, len) of [start, end), which begins where the
// open stretch (if any) ends, into the stretch. inPlace: text lies in the
// region, where it stays while the stretch is open; otherwise (a
// reference's character) it is copied. Without a character-data handler
// [start, end) goes to the default handler, unjoined.
inline Take joinCharacters(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                           const char *text, size_t len, bool inPlace) {
  if (!P->h.characterData) {
    reportDefault(P, r, start, end);
    return Take::Taken;
  }
  TextStretch &s = P->stretch;
  if (reinterpret_cast<uintptr_t>(end) <= s.joinLimit) [[likely]] {
    copyCharacters(s.out, text, len, inPlace, r.end);
    s.out += len;
    s.rawEnd = end;
    return Take::Taken;
  }
  if (!s.raw && inPlace) {
    openStretchInPlace(s, start, end, text, len);
    return Take::Taken;
  }
  return joinCharactersSlow(P, r, start, end, text, len, inPlace);
}

// joinCharacters() for text [start, end) that holds a CR: its characters are
// its line ends normalized (XML 1.0 §2.11), always in joined.
Take joinTextWithCR(XML_ParserStruct *P, const Region &r, const char *start, const char *end);

// The step that gave a piece to the stretch goes on when it was taken;
// otherwise it ends (Failed: in failure), the token unread.
inline Step stepAfterTake(Take t) {
  return t == Take::Failed ? Step::Fail : Step::Done;
}

// At the end of a non-final piece of the document region, whose position
// is where the open stretch ends: the stretch waits for the next piece.
// The position goes back to its first byte, so the bytes from there on stay
// in the parser's buffer, with them a stretch of one piece, which is its
// bytes; joined keeps the characters of any other. The next call's content
// step takes it up again where it ended (restoreStretch).
inline void holdStretch(XML_ParserStruct *P, Region &r) {
  TextStretch &s = P->stretch;
  if (!s.raw) return;
  P->held.start = absOf(r, s.raw);
  P->held.end = absOf(r, s.rawEnd);
  P->held.len = stretchLength(s);
  P->held.copied = s.out != nullptr;
  r.p = s.raw;
  closeStretch(s);
}
// Takes up the held stretch at the start of a call: r.p is its first byte.
inline void restoreStretch(XML_ParserStruct *P, Region &r) {
  HeldStretch &h = P->held;
  TextStretch &s = P->stretch;
  s.raw = r.start + (h.start - r.base);
  s.rawEnd = r.start + (h.end - r.base);
  if (h.copied) {
    s.text = P->joined.data();
    s.out = P->joined.data() + h.len;
    s.joinLimit = reinterpret_cast<uintptr_t>(s.raw) + kStretchMax;
  } else {
    s.text = s.raw;
    s.len = h.len;
  }
  r.p = s.rawEnd;
  h.start = UINT64_MAX;
}

// An error in the token at r.p, recorded after the stretch before it has
// been reported: a handler that stops the parser in that call finds the
// token unread, as it would have been had the stretch been reported before
// the token began, and meets the error when the parse goes on.
inline Step failAfterStretch(XML_ParserStruct *P, const Region &r, enum XML_Error code,
                             const char *at) {
  if (stretchStops(P, r)) return Step::Done;
  fail(P, r, code, at);
  return Step::Fail;
}
// Closes the element whose events are all made.
inline void popElement(XML_ParserStruct *P) {
  P->elementNames.resizeDown(P->elements.back().rawOff);
  P->elements.popBack();
  if (P->elements.empty() && P->role == EntityRole::Document && P->entityStack.empty())
    P->phase = Phase::Epilog;
}
// What is left of an end tag's events when its end event was reported and
// a handler stopped the parser or bindings go out of scope: the rest goes
// through P->resume (document.cpp).
Step endTagStopped(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd,
                   bool afterStart);
// What follows the end event, if any, of an end tag or an empty-element
// tag (afterStart): the namespace scope's end and the element's frame.
[[gnu::always_inline]] inline Step finishEndTag(XML_ParserStruct *P, Region &r,
                                                const char *tagStart, const char *tagEnd,
                                                bool afterStart) {
  if (P->stopPending || (P->nsMode && namespaceBindingCount(P) > P->elements.back().nsMark))
    return endTagStopped(P, r, tagStart, tagEnd, afterStart);
  popElement(P);
  return Step::Done;
}
// The end event of an end tag [tagStart, tagEnd), or of an empty-element
// tag (afterStart), then the namespace scope's end and the element's frame.
// The end tags of the content loop and of the general step both come here;
// the loop knows when r is the document's region (inDocument), which is
// never replacement text, and the offset of tagStart (at).
template <bool inDocument = false>
[[gnu::always_inline]] inline Step reportEndTag(XML_ParserStruct *P, Region &r,
                                                const char *tagStart, const char *tagEnd,
                                                bool afterStart, uint64_t at = 0) {
  if (P->h.endElement) {
    if (inDocument)
      beginEventAt(P, at, tagStart, tagEnd);
    else
      beginEvent(P, r, tagStart, tagEnd);
    // The tag's text went with the start event.
    if (afterStart) P->eventRaw = nullptr;
    P->h.endElement(P->handlerArg(), P->elementNames.data() + P->elements.back().nameOff);
  } else if (!afterStart) {
    reportDefault(P, r, tagStart, tagEnd);
  }
  return finishEndTag(P, r, tagStart, tagEnd, afterStart);
}
// A run of text [start, end) found by a short path (content.cpp, and the
// text after a start tag, document.cpp), start being r.p and at
// its offset, that ends at markup with no stretch open: the stretch it
// would open ends at once, so it is reported as joinCharacters() and
// reportStretch() would, with what the loop knows already. The document's
// region (inDocument) is never replacement text.
template <bool inDocument>
[[gnu::always_inline]] inline void reportRunAlone(XML_ParserStruct *P, const Region &r,
                                                  const char *start, uint64_t at, const char *end) {
  if (!P->h.characterData) {
    reportDefault(P, r, start, end);
    return;
  }
  if (!inDocument && r.entity)
    beginEvent(P, r, start, end);
  else
    beginEventAt(P, at, start, end);
  P->h.characterData(P->handlerArg(), start, static_cast<int>(end - start));
}
// Validates [p, end) as Char*; *hasCR tells whether a CR occurs.
bool checkChars(XML_ParserStruct *P, const Region &r, const char *p, const char *end, bool *hasCR);
bool nameError(XML_ParserStruct *P, const Region &r, NameScan st, const char *q,
               enum XML_Error notName);
// The error for a character at p that the grammar does not allow there: a
// byte that is no character at all is reported as such.
enum XML_Error charErrorAt(const char *p, const char *end, enum XML_Error fallback);

Step stepComment(XML_ParserStruct *P, Region &r);
Step stepSpace(XML_ParserStruct *P, Region &r);
Step stepPI(XML_ParserStruct *P, Region &r);
// One token of content at r.p: markup, a reference or character data.
Step stepContent(XML_ParserStruct *P, Region &r);
// The tokens of content from r.p on, one after another, until the region
// ends, a handler stops the parser, an entity's text is pushed or the root
// element ends (content.cpp).
Step runContent(XML_ParserStruct *P, Region &r);
// Markup at r.p ('<') in content.
Step stepContentMarkup(XML_ParserStruct *P, Region &r);
// A start tag at r.p ('<' and a byte that is not '/', '?' or '!') that is
// not the token an earlier piece ended in: stepContentMarkup() without the
// dispatch and the resumed search, at a level with fast paths, from the
// content loop's instance (wide: for the AVX2 scanners; inDocument: r is
// the document's region). It may go on with the text after the tag and
// the element's end tag (document.cpp).
template <bool wide, bool inDocument>
Step stepNewStartTag(XML_ParserStruct *P, Region &r);
// A reference at r.p ('&') in content.
Step stepReference(XML_ParserStruct *P, Region &r);
// A piece of character data at r.p, which is neither '<' nor '&'; the bytes
// [r.p, from) are known to be characters that end no piece (from is r.p
// when nothing is known).
Step stepText(XML_ParserStruct *P, Region &r, const char *from);
// The rest of a content step (P->resume: Tag or Cdata) that a handler
// stopped, on the region it ran on.
Step resumeContentStep(XML_ParserStruct *P, Region &r);
// The rest of a subset step (P->resume: DoctypeEnd, ParamRef or Attlist).
Step resumeSubsetStep(XML_ParserStruct *P, Region &r);
Step runAttlistCalls(XML_ParserStruct *P, const Region &r);
// Reports the end of the document type declaration, the token [start,
// end), then reads the external subset and asks the not-standalone
// handler; errors of the latter point at at.
Step endDoctypeDecl(XML_ParserStruct *P, Region &r, const char *start, const char *end,
                    const char *at);
char predefinedEntity(const char *name, size_t len);
// A character reference at p ("&#"), whose ';' lies before end.
bool parseCharRef(XML_ParserStruct *P, const Region &r, const char *p, const char *end,
                  uint32_t *value, const char **after);
// Appends the normalized value of the attribute literal at quote to
// P->attText (XML 1.0 §3.3.3); *after is past the closing quote.
// inExternalMarkup: the literal stands in the external subset or in a
// parameter entity (for XML 1.0 §4.1 WFC Entity Declared).
bool parseAttValue(XML_ParserStruct *P, const Region &r, const char *quote, const char *end,
                   bool inExternalMarkup, const char **after);
Step expandEntityInContent(XML_ParserStruct *P, Region &r, const char *amp, const char *after,
                           const char *name, size_t nameLen);
bool readExternalEntity(XML_ParserStruct *P, const Region &r, const char *at, Entity *e,
                        bool isSubset);
bool chargeExpansion(XML_ParserStruct *P, const Region &r, const char *at, size_t bytes);
bool checkLiteralChars(XML_ParserStruct *P, const Region &r, const char *p, const char *end);
bool parseExternalId(XML_ParserStruct *P, const Region &r, const char *p, const char *end,
                     bool allowPublicOnly, const char **sys, size_t *sysLen, const char **pub,
                     size_t *pubLen, const char **after, enum XML_Error syntax);

}  // namespace virel

#endif
