// The grammar of a document and of the content of entities: the prolog,
// elements, attributes, character data, references, comments, processing
// instructions and CDATA sections. Each step reads one token at the
// region's position. A token cut off by the end of a non-final piece is
// left in place and its scan is resumed when more input arrives.
#include <cstring>

#include "dtd.h"
#include "lengths.h"
#include "ns.h"
#include "scan.h"
#include "tag_events.h"
#include "tag_fast.h"
#include "text.h"

namespace virel {
NameScan scanNameSlow(const char *p, const char *q, const char *end, const char **nameEnd) {
  while (q < end) {
    unsigned char c = static_cast<unsigned char>(*q);
    bool first = q == p;
    if (c < 0x80) {
      if (first ? !isNameStartChar(c) : !kAsciiNames.nameChar[c]) break;
      ++q;
      continue;
    }
    uint32_t cp;
    int len;
    Utf8Status s = decodeUtf8(q, end, &cp, &len);
    if (s != Utf8Status::Ok) {
      *nameEnd = q;
      return s == Utf8Status::Invalid ? NameScan::Invalid : NameScan::Partial;
    }
    if (first ? !isNameStartChar(cp) : !isNameChar(cp)) break;
    q += len;
  }
  *nameEnd = q;
  return q == p ? NameScan::NotName : NameScan::Ok;
}

// ---- Steps that a handler may interrupt ------------------------------------

namespace {

// The stages of the events of a tag (ResumeKind::Tag).
enum : uint8_t { kTagNamespaceStarts, kTagStart, kTagEnd, kTagNamespaceEnds, kTagDone };

const char *pointerAt(const Region &r, uint64_t offset) {
  return r.start + (offset - r.base);
}

Step runTagEvents(XML_ParserStruct *P, Region &r);
Step runCdataEvents(XML_ParserStruct *P, Region &r);
Step reportStartTag(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd,
                    bool empty);

}  // namespace

Step resumeContentStep(XML_ParserStruct *P, Region &r) {
  return P->resume.kind == ResumeKind::Tag ? runTagEvents(P, r) : runCdataEvents(P, r);
}

// ---- Resumable token scans ---------------------------------------------

// Remembers how far the end of the token at r.p has been looked for.
Step needMore(XML_ParserStruct *P, const Region &r, const char *scanned, int state) {
  P->pendingToken = absOf(r, r.p);
  P->pendingScan = absOf(r, scanned);
  P->pendingState = state;
  return Step::More;
}

// Where the search for the end of the token at r.p resumes.
const char *resumePoint(XML_ParserStruct *P, const Region &r, const char *fresh, int *state) {
  if (!r.entity && P->pendingToken == absOf(r, r.p)) {
    *state = P->pendingState;
    return r.start + (P->pendingScan - r.base);
  }
  *state = 0;
  return fresh;
}

void tokenDone(XML_ParserStruct *P) {
  P->pendingToken = UINT64_MAX;
}

const char *findDelimiter(const char **scan, const char *end, const char *delim, size_t n) {
  const char *s = *scan;
  while (s < end) {
    const void *q = std::memchr(s, delim[0], static_cast<size_t>(end - s));
    if (!q) {
      s = end;
      break;
    }
    const char *d = static_cast<const char *>(q);
    if (static_cast<size_t>(end - d) < n) {
      s = d;  // it may yet be the delimiter
      break;
    }
    if (std::memcmp(d, delim, n) == 0) {
      *scan = d;
      return d;
    }
    s = d + 1;
  }
  *scan = s;
  return nullptr;
}

// The first '>' at or after p that is outside quoted literals, or end.
// *quote carries the open quote across calls (0 when none).
const char *findTagEnd(const Scanners &s, const char *p, const char *end, int *quote) {
  while (p < end) {
    if (*quote) {
      const void *q = std::memchr(p, *quote, static_cast<size_t>(end - p));
      if (!q) return end;
      *quote = 0;
      p = static_cast<const char *>(q) + 1;
      continue;
    }
    const char *q = s.findAny3(p, end, '>', '"', '\'');
    if (q == end || *q == '>') return q;
    *quote = static_cast<unsigned char>(*q);
    p = q + 1;
  }
  return end;
}

// ---- Events -------------------------------------------------------------

// Passes the text of a token that no other handler takes to the default
// handler.
void reportDefault(XML_ParserStruct *P, const Region &r, const char *start, const char *end) {
  // Replacement text is not the document's own text: the default handler
  // saw the reference instead.
  if (r.entity) return;
  passToDefault(P, r, start, end);
}

void passToDefault(XML_ParserStruct *P, const Region &r, const char *start, const char *end) {
  // A token longer than an int can count goes in pieces, each an event of
  // its own. A stop the handler asks for takes effect after the token; an
  // error (a final stop, a free) ends it at once.
  while (start < end && P->h.defaultHandler) {
    const char *pieceEnd = intPieceEnd(start, end);
    beginEvent(P, r, start, pieceEnd);
    P->h.defaultHandler(P->handlerArg(), start, static_cast<int>(pieceEnd - start));
    if (P->error != XML_ERROR_NONE) break;
    start = pieceEnd;
  }
}

// Copies [p, end) to out with line ends normalized (XML 1.0 §2.11);
// returns the bytes written, never more than end - p.
static size_t copyNormalized(char *out, const char *p, const char *end) {
  size_t n = 0;
  while (p < end) {
    const void *cr = std::memchr(p, '\r', static_cast<size_t>(end - p));
    const char *stop = cr ? static_cast<const char *>(cr) : end;
    std::memcpy(out + n, p, static_cast<size_t>(stop - p));
    n += static_cast<size_t>(stop - p);
    if (!cr) break;
    out[n++] = '\n';
    p = stop + 1;
    if (p < end && *p == '\n') ++p;
  }
  return n;
}

// Copies [p, end) into P->scratch with line ends normalized (XML 1.0 §2.11)
// and a NUL after it. Returns the start of the copy or nullptr.
const char *normalizeLineEnds(XML_ParserStruct *P, const char *p, const char *end, size_t *outLen) {
  P->scratch.clear();
  if (!P->scratch.reserve(static_cast<size_t>(end - p) + 1)) return nullptr;
  char *o = P->scratch.data();
  size_t n = copyNormalized(o, p, end);
  o[n] = '\0';
  P->scratch.resizeDown(n + 1);
  *outLen = n;
  return o;
}

// Pieces of character data are cut far below what an int can count.
static_assert(VIREL_TEXT_PIECE_MAX <= INT32_MAX, "the handler's length is an int");

bool reportTextWithCR(XML_ParserStruct *P, const Region &r, const char *start, const char *end) {
  if (P->h.characterData) {
    size_t len;
    const char *text = normalizeLineEnds(P, start, end, &len);
    if (!text) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, start));
    beginEvent(P, r, start, end);
    P->h.characterData(P->handlerArg(), text, static_cast<int>(len));
  } else {
    reportDefault(P, r, start, end);
  }
  return true;
}

// ---- Character data in content: one call per stretch ---------------------

bool reportStretch(XML_ParserStruct *P, const Region &r) {
  TextStretch &s = P->stretch;
  const char *raw = s.raw;
  size_t len = stretchLength(s);
  closeStretch(s);
  if (P->h.characterData) {
    beginEvent(P, r, raw, s.rawEnd);
    P->h.characterData(P->handlerArg(), s.text, static_cast<int>(len));
  } else {
    // The handler was taken away while the stretch was held between calls.
    reportDefault(P, r, raw, s.rawEnd);
  }
  return P->stopPending;
}

namespace {

// Sizes joined for the longest stretch, once: it never grows again, so
// the stretch may point into it.
bool reserveJoined(XML_ParserStruct *P) {
  if (joinedReady(P)) return true;
  if (!P->joined.reserve(kStretchMax + kJoinedSlack)) return false;
  P->joined.setSize(kStretchMax + kJoinedSlack);
  return true;
}

// moveStretchToJoined() once joined has its size. False when out of
// memory.
bool reserveAndMoveStretch(XML_ParserStruct *P, const Region &r, const char *raw) {
  if (!reserveJoined(P)) return false;
  moveStretchToJoined(P, r, raw);
  return true;
}

}  // namespace

Take joinCharactersSlow(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                        const char *text, size_t len, bool inPlace) {
  TextStretch &s = P->stretch;
  // Past the most bytes a stretch spans, the next begins.
  if (s.raw && static_cast<size_t>(end - s.raw) > kStretchMax && reportStretch(P, r))
    return Take::Stopped;
  if (!s.raw && inPlace) {
    openStretchInPlace(s, start, end, text, len);
    return Take::Taken;
  }
  // A reference's character opens a stretch, or a second piece joins the
  // first.
  if (!reserveAndMoveStretch(P, r, s.raw ? s.raw : start)) {
    if (stretchStops(P, r)) return Take::Stopped;
    return failAt(P, XML_ERROR_NO_MEMORY, errorOffset(r, start)), Take::Failed;
  }
  copyCharacters(s.out, text, len, inPlace, r.end);
  s.out += len;
  s.rawEnd = end;
  return Take::Taken;
}

Take joinTextWithCR(XML_ParserStruct *P, const Region &r, const char *start, const char *end) {
  if (!P->h.characterData) {
    reportDefault(P, r, start, end);
    return Take::Taken;
  }
  TextStretch &s = P->stretch;
  if (s.raw && static_cast<size_t>(end - s.raw) > kStretchMax && reportStretch(P, r))
    return Take::Stopped;
  if (!s.out && !reserveAndMoveStretch(P, r, s.raw ? s.raw : start)) {
    if (stretchStops(P, r)) return Take::Stopped;
    return failAt(P, XML_ERROR_NO_MEMORY, errorOffset(r, start)), Take::Failed;
  }
  s.out += copyNormalized(s.out, start, end);
  s.rawEnd = end;
  return Take::Taken;
}

// ---- Checks of character runs ------------------------------------------

// Validates the characters of [p, end) as Char (XML 1.0 §2.2) in UTF-8, for
// text whose delimiters are already known. *hasCR tells whether a CR occurs.
bool checkChars(XML_ParserStruct *P, const Region &r, const char *p, const char *end, bool *hasCR) {
  const Scanners &s = *P->scan;
  while (p < end) {
    // Passes over every character that is a Char but CR.
    p = s.findCharStop(p, end);
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c == '\r') {
        // Replacement text had its line ends normalized when it was built; a
        // CR left in it came from a character reference and stays.
        if (!r.entity) *hasCR = true;
        ++p;
        continue;
      }
      return fail(P, r, XML_ERROR_INVALID_CHAR, p);
    }
    uint32_t cp;
    int len;
    Utf8Status st = decodeUtf8(p, end, &cp, &len);
    if (st == Utf8Status::Incomplete) return fail(P, r, XML_ERROR_PARTIAL_CHAR, p);
    if (st == Utf8Status::Invalid) return fail(P, r, XML_ERROR_INVALID_UTF8, p);
    if (!isXmlChar(cp)) return fail(P, r, XML_ERROR_INVALID_CHAR, p);
    p += len;
  }
  return true;
}

// Reports a name error at q found by scanName.
bool nameError(XML_ParserStruct *P, const Region &r, NameScan st, const char *q,
               enum XML_Error notName) {
  switch (st) {
    case NameScan::Invalid:
      return fail(P, r, XML_ERROR_INVALID_UTF8, q);
    case NameScan::Partial:
      return fail(P, r, XML_ERROR_PARTIAL_CHAR, q);
    default:
      return fail(P, r, notName, q);
  }
}

// The error for a character at p that the grammar does not allow: a byte
// that is no character at all is reported as such.
enum XML_Error charErrorAt(const char *p, const char *end, enum XML_Error fallback) {
  if (p >= end) return fallback;
  unsigned char c = static_cast<unsigned char>(*p);
  if (c < 0x20 && !isSpace(c)) return XML_ERROR_INVALID_CHAR;
  if (c >= 0x80) {
    uint32_t cp;
    int len;
    Utf8Status st = decodeUtf8(p, end, &cp, &len);
    if (st == Utf8Status::Invalid) return XML_ERROR_INVALID_UTF8;
    if (st == Utf8Status::Incomplete) return XML_ERROR_PARTIAL_CHAR;
    if (!isXmlChar(cp)) return XML_ERROR_INVALID_CHAR;
  }
  return fallback;
}

namespace {

// ---- Comments and processing instructions --------------------------------

}  // namespace

// A comment at r.p, which starts with "<!--" (XML 1.0 §2.5 [15]).
Step stepComment(XML_ParserStruct *P, Region &r) {
  int state;
  const char *scan = resumePoint(P, r, r.p + 4, &state);
  const char *end = r.end;
  // The first "--" ends the comment: it must be followed by '>', so one
  // more byte is needed to judge it.
  const char *dash = findDelimiter(&scan, end, "--", 2);
  if (dash && dash + 2 >= end) {
    scan = dash;
    dash = nullptr;
  }
  if (!dash && !r.final) return needMore(P, r, scan, 0);
  tokenDone(P);
  const char *body = r.p + 4;
  const char *bodyEnd = dash ? dash : end;
  bool hasCR = false;
  if (!checkChars(P, r, body, bodyEnd, &hasCR)) return Step::Fail;
  if (!dash) return fail(P, r, XML_ERROR_UNCLOSED_COMMENT, end), Step::Fail;
  if (dash[2] != '>') return fail(P, r, XML_ERROR_COMMENT_DOUBLE_HYPHEN, dash), Step::Fail;
  const char *tokEnd = dash + 3;
  if (P->h.comment) {
    const char *data = body;
    size_t len = static_cast<size_t>(bodyEnd - body);
    // The handler wants a NUL-terminated string: always copy.
    if (hasCR) {
      data = normalizeLineEnds(P, body, bodyEnd, &len);
    } else {
      P->scratch.clear();
      if (P->scratch.append(body, len) && P->scratch.push('\0'))
        data = P->scratch.data();
      else
        data = nullptr;
    }
    if (!data) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, r.p)), Step::Fail;
    beginEvent(P, r, r.p, tokEnd);
    P->h.comment(P->handlerArg(), data);
  } else {
    reportDefault(P, r, r.p, tokEnd);
  }
  r.p = tokEnd;
  return Step::Done;
}

namespace {

bool isXmlTarget(const char *p, size_t n) {
  return n == 3 && (p[0] | 0x20) == 'x' && (p[1] | 0x20) == 'm' && (p[2] | 0x20) == 'l';
}

}  // namespace

// A processing instruction at r.p, which starts with "<?" (XML 1.0 §2.6).
Step stepPI(XML_ParserStruct *P, Region &r) {
  int state;
  const char *scan = resumePoint(P, r, r.p + 2, &state);
  const char *end = r.end;
  const char *qm = findDelimiter(&scan, end, "?>", 2);
  if (!qm && !r.final) return needMore(P, r, scan, 0);
  tokenDone(P);
  const char *limit = qm ? qm : end;
  const char *nameEnd;
  NameScan ns = scanName(r.p + 2, limit, &nameEnd);
  if (ns != NameScan::Ok) {
    if (ns == NameScan::NotName && nameEnd == limit && !qm)
      return fail(P, r, XML_ERROR_UNCLOSED_PI, end), Step::Fail;
    return nameError(P, r, ns, nameEnd, charErrorAt(nameEnd, end, XML_ERROR_BAD_PI)), Step::Fail;
  }
  const char *target = r.p + 2;
  size_t targetLen = static_cast<size_t>(nameEnd - target);
  // XML 1.0 §2.6: names beginning with "xml" in any case are reserved; the
  // exact target "xml" is the XML declaration's, which is only allowed at
  // the start.
  if (isXmlTarget(target, targetLen)) {
    if (target[0] == 'x' && target[1] == 'm' && target[2] == 'l' &&
        (nameEnd < limit ? isSpace(static_cast<unsigned char>(*nameEnd)) : true))
      return fail(P, r, XML_ERROR_MISPLACED_XML_DECL, r.p), Step::Fail;
    return fail(P, r, XML_ERROR_RESERVED_PI_TARGET, target), Step::Fail;
  }
  if (P->nsMode && std::memchr(target, ':', targetLen))
    return fail(P, r, XML_ERROR_COLON_IN_NAME, target), Step::Fail;
  const char *data = nameEnd;
  if (data < limit) {
    if (!isSpace(static_cast<unsigned char>(*data)))
      return fail(P, r, charErrorAt(data, end, XML_ERROR_BAD_PI), data), Step::Fail;
    data = skipSpace(data, limit);
  }
  bool hasCR = false;
  if (!checkChars(P, r, data, limit, &hasCR)) return Step::Fail;
  if (!qm) return fail(P, r, XML_ERROR_UNCLOSED_PI, end), Step::Fail;
  const char *tokEnd = qm + 2;
  if (P->h.processingInstruction) {
    // Target and data as two NUL-terminated strings in scratch.
    size_t dataLen = static_cast<size_t>(limit - data);
    P->scratch.clear();
    bool ok = P->scratch.reserve(targetLen + dataLen + 2);
    if (ok) {
      char *o = P->scratch.data();
      std::memcpy(o, target, targetLen);
      o[targetLen] = '\0';
      char *d = o + targetLen + 1;
      size_t n = 0;
      for (const char *q = data; q < limit; ++q) {
        if (*q == '\r' && !r.entity) {
          d[n++] = '\n';
          if (q + 1 < limit && q[1] == '\n') ++q;
        } else {
          d[n++] = *q;
        }
      }
      d[n] = '\0';
      beginEvent(P, r, r.p, tokEnd);
      P->h.processingInstruction(P->handlerArg(), o, d);
    } else {
      return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, r.p)), Step::Fail;
    }
  } else {
    reportDefault(P, r, r.p, tokEnd);
  }
  r.p = tokEnd;
  return Step::Done;
}

// ---- Character data ------------------------------------------------------

Step stepText(XML_ParserStruct *P, Region &r, const char *from) {
  int state;
  const char *scan = resumePoint(P, r, from, &state);
  bool hasCR = state & 1;
  const char *start = r.p;
  const char *end = r.end;
  size_t room = static_cast<size_t>(end - start);
  bool limited = room > VIREL_TEXT_PIECE_MAX;
  const char *limit = limited ? start + VIREL_TEXT_PIECE_MAX : end;
  const Scanners &s = *P->scan;
  const char *cut = nullptr;
  while (!cut) {
    // Passes over every character that is a Char, whatever its length; what
    // is left to judge here is markup, CR and the characters that are not.
    const char *q = s.findCharDataStop(scan, limit);
    if (q == limit) {
      if (!limited && !r.final) return needMore(P, r, q, hasCR);
      cut = q;
      break;
    }
    unsigned char c = static_cast<unsigned char>(*q);
    switch (c) {
      case '<':
      case '&':
        cut = q;
        break;
      case '>':
        // XML 1.0 §2.4: "]]>" may not appear in character data. Pieces never
        // end with ']' at their size limit, so the brackets are in this one.
        if (q - start >= 2 && q[-1] == ']' && q[-2] == ']')
          return failAfterStretch(P, r, XML_ERROR_CDATA_END_IN_TEXT, q - 2);
        scan = q + 1;
        break;
      case '\r':
        if (q + 1 == end && !r.final) return needMore(P, r, q, 1);
        if (!r.entity) hasCR = true;  // see checkChars
        scan = q + 1;
        break;
      default:
        if (c < 0x80) return failAfterStretch(P, r, XML_ERROR_INVALID_CHAR, q);
        {
          uint32_t cp;
          int len;
          Utf8Status st = decodeUtf8(q, end, &cp, &len);
          if (st == Utf8Status::Incomplete) {
            if (!r.final) return needMore(P, r, q, hasCR);
            return failAfterStretch(P, r, XML_ERROR_PARTIAL_CHAR, q);
          }
          if (st == Utf8Status::Invalid) return failAfterStretch(P, r, XML_ERROR_INVALID_UTF8, q);
          if (!isXmlChar(cp)) return failAfterStretch(P, r, XML_ERROR_INVALID_CHAR, q);
          if (q + len > limit) {
            cut = q;
            break;
          }
          scan = q + len;
        }
        break;
    }
  }
  if (cut == limit && limited) {
    // Cut at the size limit: keep a CR LF pair and a "]]" together with
    // what follows them.
    if (cut[-1] == '\r') --cut;
    int brackets = 0;
    while (brackets < 2 && cut - start > 1 && cut[-1] == ']') {
      --cut;
      ++brackets;
    }
  }
  tokenDone(P);
  if (!P->stretch.raw && cut < end && *cut == '<') {
    // Before markup, with no stretch open: the stretch it would begin ends
    // at once.
    if (!reportText(P, r, start, cut, hasCR)) return Step::Fail;
    r.p = cut;
    return Step::Done;
  }
  Take t = hasCR ? joinTextWithCR(P, r, start, cut)
                 : joinCharacters(P, r, start, cut, start, static_cast<size_t>(cut - start), true);
  if (t != Take::Taken) return stepAfterTake(t);
  r.p = cut;
  return Step::Done;
}

// ---- References -----------------------------------------------------------

namespace {

// Reads a character reference "&#...;" at p (XML 1.0 §4.1 [66]) whose end
// lies before end: its character and the byte after it, or the error and
// where it is reported.
bool scanCharRef(const char *p, const char *end, uint32_t *value, const char **after,
                 enum XML_Error *error, const char **errorAt) {
  const char *q = p + 2;
  bool hex = q < end && *q == 'x';
  if (hex) ++q;
  uint32_t v = 0;
  const char *digits = q;
  bool tooBig = false;
  for (; q < end; ++q) {
    unsigned char c = static_cast<unsigned char>(*q);
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      break;
    if (!tooBig) {
      v = v * (hex ? 16 : 10) + d;
      if (v > 0x10FFFF) tooBig = true;
    }
  }
  if (q == digits || q >= end || *q != ';') {
    *error = q < end ? charErrorAt(q, end, XML_ERROR_BAD_CHAR_REF) : XML_ERROR_BAD_CHAR_REF;
    *errorAt = q;
    return false;
  }
  if (tooBig || !isXmlChar(v)) {
    *error = XML_ERROR_INVALID_CHAR_REF;
    *errorAt = p;
    return false;
  }
  *value = v;
  *after = q + 1;
  return true;
}

}  // namespace

bool parseCharRef(XML_ParserStruct *P, const Region &r, const char *p, const char *end,
                  uint32_t *value, const char **after) {
  enum XML_Error error;
  const char *errorAt;
  if (scanCharRef(p, end, value, after, &error, &errorAt)) return true;
  return fail(P, r, error, errorAt);
}

namespace {

// The end of the extent of a reference at p: the first byte after it that
// cannot be part of a name, '#' or a hex digit.
const char *referenceExtent(const char *p, const char *end) {
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x80) continue;
    if (!kAsciiNames.nameChar[c] && c != '#') break;
  }
  return p;
}

}  // namespace

// The character of a predefined entity (XML 1.0 §4.6), or 0.
char predefinedEntity(const char *n, size_t len) {
  switch (len) {
    case 2:
      if (n[1] == 't') {
        if (n[0] == 'l') return '<';
        if (n[0] == 'g') return '>';
      }
      return 0;
    case 3:
      return (n[0] == 'a' && n[1] == 'm' && n[2] == 'p') ? '&' : 0;
    case 4:
      if (n[0] == 'a' && n[1] == 'p' && n[2] == 'o' && n[3] == 's') return '\'';
      if (n[0] == 'q' && n[1] == 'u' && n[2] == 'o' && n[3] == 't') return '"';
      return 0;
    default:
      return 0;
  }
}

Step expandEntityInContent(XML_ParserStruct *P, Region &r, const char *amp, const char *after,
                           const char *name, size_t nameLen);

Step stepReference(XML_ParserStruct *P, Region &r) {
  int state;
  // Only a non-final piece needs to know whether the reference is whole;
  // in the last one the parse below finds its end or its fault.
  if (!r.final) {
    const char *scan = resumePoint(P, r, r.p + 1, &state);
    const char *ext = referenceExtent(scan, r.end);
    if (ext == r.end) return needMore(P, r, ext, 0);
  }
  tokenDone(P);
  const char *p = r.p;
  const char *end = r.end;
  // A character reference or a predefined entity joins the character data
  // before it; anything else comes after it.
  if (p + 1 < end && p[1] == '#') {
    uint32_t v;
    const char *after;
    enum XML_Error error;
    const char *errorAt;
    if (!scanCharRef(p, end, &v, &after, &error, &errorAt))
      return failAfterStretch(P, r, error, errorAt);
    char utf8[4];
    int n = encodeUtf8(v, utf8);
    Take t = joinCharacters(P, r, p, after, utf8, static_cast<size_t>(n), false);
    if (t != Take::Taken) return stepAfterTake(t);
    r.p = after;
    return Step::Done;
  }
  const char *nameEnd;
  NameScan ns = scanName(p + 1, end, &nameEnd);
  if (ns != NameScan::Ok) {
    if (stretchStops(P, r)) return Step::Done;
    return nameError(P, r, ns, nameEnd,
                     nameEnd < end ? charErrorAt(nameEnd, end, XML_ERROR_BAD_ENTITY_REF)
                                   : XML_ERROR_BAD_ENTITY_REF),
           Step::Fail;
  }
  if (nameEnd >= end || *nameEnd != ';')
    return failAfterStretch(P, r,
                            nameEnd < end ? charErrorAt(nameEnd, end, XML_ERROR_BAD_ENTITY_REF)
                                          : XML_ERROR_BAD_ENTITY_REF,
                            nameEnd);
  const char *after = nameEnd + 1;
  size_t nameLen = static_cast<size_t>(nameEnd - (p + 1));
  char c = predefinedEntity(p + 1, nameLen);
  if (c) {
    const char one[4] = {c};
    Take t = joinCharacters(P, r, p, after, one, 1, false);
    if (t != Take::Taken) return stepAfterTake(t);
    r.p = after;
    return Step::Done;
  }
  if (stretchStops(P, r)) return Step::Done;
  return expandEntityInContent(P, r, p, after, p + 1, nameLen);
}

namespace {

// ---- CDATA sections --------------------------------------------------------

// A CDATA section at r.p, which starts with "<![CDATA[" (XML 1.0 §2.7).
// Its text is reported in pieces like other character data.
Step stepCdata(XML_ParserStruct *P, Region &r) {
  int state;
  const char *scan = resumePoint(P, r, r.p + 9, &state);
  const char *end = r.end;
  const char *close = findDelimiter(&scan, end, "]]>", 3);
  if (!close && !r.final) return needMore(P, r, scan, 0);
  tokenDone(P);
  const char *body = r.p + 9;
  const char *bodyEnd = close ? close : end;
  bool hasCR = false;
  if (!checkChars(P, r, body, bodyEnd, &hasCR)) return Step::Fail;
  if (!close) return fail(P, r, XML_ERROR_UNCLOSED_CDATA, end), Step::Fail;
  r.p = close + 3;
  Resumption &c = P->resume;
  c = Resumption{};
  c.kind = ResumeKind::Cdata;
  c.flag = hasCR;
  c.from = absOf(r, body) - 9;
  c.mid = absOf(r, body);
  c.to = absOf(r, close);
  return runCdataEvents(P, r);
}

// The events of a CDATA section whose checks have passed, as P->resume
// describes them: the start, the text in pieces of at most the piece size
// (cut at character boundaries and never inside CR LF), the end. Returns
// after the handler call that stops the parser, the rest left in P->resume.
Step runCdataEvents(XML_ParserStruct *P, Region &r) {
  Resumption &c = P->resume;
  const char *start = pointerAt(r, c.from);
  const char *body = start + 9;
  const char *close = pointerAt(r, c.to);
  if (c.stage == 0) {
    c.stage = 1;
    if (P->h.startCdata) {
      beginEvent(P, r, start, body);
      P->h.startCdata(P->handlerArg());
    } else {
      reportDefault(P, r, start, body);
    }
    if (P->stopPending) return Step::Done;
  }
  if (c.stage == 1) {
    const char *q = pointerAt(r, c.mid);
    while (q < close) {
      const char *pieceEnd = close;
      if (static_cast<size_t>(close - q) > VIREL_TEXT_PIECE_MAX) {
        pieceEnd = q + VIREL_TEXT_PIECE_MAX;
        while ((static_cast<unsigned char>(*pieceEnd) & 0xC0) == 0x80) --pieceEnd;
        if (pieceEnd[-1] == '\r') --pieceEnd;
      }
      bool cr = c.flag && std::memchr(q, '\r', static_cast<size_t>(pieceEnd - q));
      if (!reportText(P, r, q, pieceEnd, cr)) return Step::Fail;
      q = pieceEnd;
      c.mid = absOf(r, q);
      if (P->stopPending) return Step::Done;
    }
    c.stage = 2;
  }
  c.kind = ResumeKind::None;
  if (P->h.endCdata) {
    beginEvent(P, r, close, close + 3);
    P->h.endCdata(P->handlerArg());
  } else {
    reportDefault(P, r, close, close + 3);
  }
  return Step::Done;
}

// ---- Tags -----------------------------------------------------------------

// Appends "name NUL value NUL" to t with one check of its room, and records
// the offsets in a. src end is the end of the bytes that may be read.
bool appendNameAndValue(Vec<char> &t, const char *name, size_t nameLen, const char *value,
                        size_t valueLen, const char *srcEnd, RawAttribute *a) {
  size_t need = nameLen + valueLen + 2;
  // 16 bytes of room past the end for copyShort(); the sizes are of bytes in
  // memory, so the sums cannot overflow.
  if (!t.reserve(t.size() + need + 16)) return false;
  size_t at = t.size();
  char *o = t.grow(need);
  if (!o) return false;
  copyShort(o, name, nameLen, srcEnd);
  o[nameLen] = '\0';
  copyShort(o + nameLen + 1, value, valueLen, srcEnd);
  o[nameLen + 1 + valueLen] = '\0';
  a->nameOff = at;
  a->valueOff = at + nameLen + 1;
  a->valueLen = valueLen;
  return true;
}

// What firstRepeatedName() returns when no name repeats, and when it ran
// out of memory.
constexpr size_t kNoRepeat = SIZE_MAX;
constexpr size_t kRepeatNoMemory = SIZE_MAX - 1;

// XML 1.0 §3.1 WFC Unique Att Spec: the index of the first of n attributes
// whose name is that of one before it, where nameOf(i, &len) gives the
// i-th name. Few names are compared pairwise; many go through a hash
// table, so a tag with a huge number of attributes costs linear time.
template <class NameOf>
size_t firstRepeatedName(XML_ParserStruct *P, size_t n, NameOf nameOf) {
  if (n < 2) return kNoRepeat;
  if (n <= 16) {
    // Equal names have equal length, first and last byte: comparing these
    // keys first leaves the byte comparison to the rare near-misses.
    const char *names[16];
    size_t lens[16];
    uint32_t keys[16];
    for (size_t i = 0; i < n; ++i) {
      names[i] = nameOf(i, &lens[i]);
      keys[i] = static_cast<uint32_t>(lens[i] & 0xFFFF) |
                static_cast<uint32_t>(static_cast<unsigned char>(names[i][0])) << 16 |
                static_cast<uint32_t>(static_cast<unsigned char>(names[i][lens[i] - 1])) << 24;
    }
    for (size_t i = 1; i < n; ++i)
      for (size_t j = 0; j < i; ++j)
        if (keys[i] == keys[j] && std::memcmp(names[i], names[j], lens[i]) == 0) return i;
    return kNoRepeat;
  }
  size_t slots = 32;
  while (slots < n * 2) slots *= 2;
  P->attHash.clear();
  if (!P->attHash.grow(slots)) return kRepeatNoMemory;
  for (size_t i = 0; i < slots; ++i) P->attHash[i] = UINT32_MAX;
  for (size_t i = 0; i < n; ++i) {
    size_t len;
    const char *name = nameOf(i, &len);
    size_t k = hashBytes(P->hashKey, name, len) & (slots - 1);
    while (P->attHash[k] != UINT32_MAX) {
      size_t otherLen;
      const char *other = nameOf(P->attHash[k], &otherLen);
      if (otherLen == len && std::memcmp(other, name, len) == 0) return i;
      k = (k + 1) & (slots - 1);
    }
    P->attHash[k] = static_cast<uint32_t>(i);
  }
  return kNoRepeat;
}

// The uniqueness check of the attributes in rawAtts.
bool checkUniqueAttributes(XML_ParserStruct *P, const Region &r) {
  size_t i = firstRepeatedName(P, P->rawAtts.size(), [P](size_t k, size_t *len) {
    const RawAttribute &a = P->rawAtts[k];
    *len = a.nameLen;
    return P->attText.data() + a.nameOff;
  });
  if (i == kNoRepeat) return true;
  if (i == kRepeatNoMemory) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, r.p));
  return failAt(P, XML_ERROR_DUPLICATE_ATTRIBUTE, r.entity ? r.refOffset : P->rawAtts[i].offset);
}

// firstRepeatedName() of the attributes of attPtrs.
size_t firstRepeatedListedName(XML_ParserStruct *P, size_t count) {
  return firstRepeatedName(P, count, [P](size_t k, size_t *len) {
    const char *name = P->attPtrs[2 * k];
    *len = std::strlen(name);
    return name;
  });
}

// Pushes the element's frame and reports the tag's events.
Step startElement(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd,
                  const char *name, size_t nameLen, bool empty);
// The same for a tag that readStartTagListed() read.
Step startListedElement(XML_ParserStruct *P, Region &r, const FastStartTag &t);
// The same with namespace processing, for a tag that declares no namespace
// and whose prefixes are bound, whose bytes may be read up to end: true
// with the step's result in *s; false when the general path must read the
// tag. plainInDocument: a plain tag (stepPlainStartTag()) in the
// document's own region, whose name has fewer than 32 bytes, 32 to read.
template <bool plainInDocument>
[[gnu::always_inline]] inline bool startListedNsElement(XML_ParserStruct *P, Region &r,
                                                        const char *end, const FastStartTag &t,
                                                        Step *s);

Step parseStartTag(XML_ParserStruct *P, Region &r, const char *end);
Step parseEndTag(XML_ParserStruct *P, Region &r, const char *end);

// The end of a tag: a start tag's first '>' outside quoted values, an end
// tag's first '>'.
const char *findEndOfTag(XML_ParserStruct *P, bool endTag, const char *p, const char *end,
                         int *quote) {
  if (endTag) {
    const void *g = std::memchr(p, '>', static_cast<size_t>(end - p));
    return g ? static_cast<const char *>(g) : end;
  }
  return findTagEnd(*P->scan, p, end, quote);
}

// Tags are parsed at once, up to the region's end: the parse stops at the
// first '>' outside a value, as the search for the tag's end does, and fails
// before it could read further. Only when a parse that may have been cut off
// by the end of a non-final piece fails is the tag's end searched for; if it
// is not here, the failure is dropped and the search resumes with the next
// piece. So the result does not depend on the split, and each byte of a tag
// is searched at most once.
// A tag at r.p whose parse failed: in a non-final piece that may have cut
// it off, the failure is dropped when its end is not here yet, with the
// count of bytes that entity expansion produced in attribute values
// (expanded before the parse) put back.
[[gnu::noinline]] Step tagFailed(XML_ParserStruct *P, Region &r, bool endTag, uint64_t expanded) {
  if (!r.final && P->error != XML_ERROR_NO_MEMORY) {
    int quote = 0;
    const char *gt = findEndOfTag(P, endTag, r.p + (endTag ? 2 : 1), r.end, &quote);
    if (gt == r.end) {
      P->error = XML_ERROR_NONE;
      if (P->dtd) P->dtd->expandedBytes = expanded;
      return needMore(P, r, gt, quote);
    }
  }
  return Step::Fail;
}

// Whether the tag at r.p has no '>' after it in a non-final region, so
// that it cannot end there (see markCutTags).
inline bool tagCutOff(const XML_ParserStruct *P, const Region &r) {
  return !r.final && absOf(r, r.p) >= P->cutTagsFrom;
}

// A tag that the end of a non-final region cuts off: its end is searched
// for up to there, and the search resumes with the next piece.
[[gnu::noinline]] Step waitForTagEnd(XML_ParserStruct *P, Region &r, bool endTag) {
  int quote = 0;
  const char *gt = findEndOfTag(P, endTag, r.p + (endTag ? 2 : 1), r.end, &quote);
  return needMore(P, r, gt, quote);
}

// A tag at r.p whose search for its end no earlier piece began.
inline Step stepNewTag(XML_ParserStruct *P, Region &r, bool endTag) {
  if (tagCutOff(P, r)) return waitForTagEnd(P, r, endTag);
  uint64_t expanded = P->dtd ? P->dtd->expandedBytes : 0;
  Step s = endTag ? parseEndTag(P, r, r.end) : parseStartTag(P, r, r.end);
  return s == Step::Fail ? tagFailed(P, r, endTag, expanded) : s;
}

Step stepTag(XML_ParserStruct *P, Region &r, bool endTag) {
  if (!r.entity && P->pendingToken == absOf(r, r.p)) {
    int quote;
    const char *scan = resumePoint(P, r, r.p + (endTag ? 2 : 1), &quote);
    const char *gt = findEndOfTag(P, endTag, scan, r.end, &quote);
    if (gt == r.end && !r.final) return needMore(P, r, gt, quote);
    tokenDone(P);
    // The parse stops at gt as the search did; the room after it lets the
    // fast path read the tag.
    return endTag ? parseEndTag(P, r, r.end) : parseStartTag(P, r, r.end);
  }
  return stepNewTag(P, r, endTag);
}

// How far back from the end of a non-final region markCutTags() looks. A
// longer tag that the end cuts off is parsed, and its failure dropped
// (tagFailed).
constexpr std::ptrdiff_t kCutTagWindow = 1024;

}  // namespace

void markCutTags(XML_ParserStruct *P) {
  const Region &d = P->doc;
  P->cutTagsFrom = UINT64_MAX;
  if (d.final || !d.start) return;
  const char *floor = d.end - d.p > kCutTagWindow ? d.end - kCutTagWindow : d.p;
  P->cutTagsFrom = absOf(d, P->scan->afterLast(floor, d.end, '>'));
}

namespace {

// The attributes of the start tag at r.p, from p (after its name or an
// attribute) to the '>' or "/>" that ends it, where *pp is left; their
// names go to keys too. After a failure, *pending is the name of the
// attribute being read (nullptr between attributes), so that it can still
// be compared with the ones before it.
bool parseAttributes(XML_ParserStruct *P, Region &r, const char *end, const char **pp, bool *empty,
                     AttNameKeys *keys, const char **pending, size_t *pendingLen) {
  const char *p = *pp;
  for (;;) {
    const char *afterSpace = skipSpace(p, end);
    bool hadSpace = afterSpace != p;
    p = afterSpace;
    if (p >= end || p == r.end) return fail(P, r, XML_ERROR_UNCLOSED_TAG, r.end);
    if (*p == '>') break;
    if (*p == '/') {
      if (p + 1 < end && p[1] == '>') {
        *empty = true;
        break;
      }
      if (p + 1 >= r.end) return fail(P, r, XML_ERROR_UNCLOSED_TAG, r.end);
      return fail(P, r, XML_ERROR_BAD_START_TAG, p + 1);
    }
    const char *attEnd;
    NameScan as = scanName(p, end, &attEnd);
    if (as != NameScan::Ok)
      return nameError(P, r, as, attEnd, charErrorAt(attEnd, end, XML_ERROR_BAD_START_TAG));
    if (!hadSpace) return fail(P, r, XML_ERROR_ATTRIBUTE_SPACE, p);
    RawAttribute a;
    const char *attName = p;
    *pending = attName;
    a.offset = absOf(r, p);
    a.nameLen = static_cast<size_t>(attEnd - p);
    *pendingLen = a.nameLen;
    a.isNsDecl = false;
    p = attEnd;
    if (p < end && *p == '=') {
      ++p;
    } else {
      p = skipSpace(p, end);
      if (p >= end || p == r.end) return fail(P, r, XML_ERROR_UNCLOSED_TAG, r.end);
      if (*p != '=') return fail(P, r, charErrorAt(p, end, XML_ERROR_ATTRIBUTE_EQUALS), p);
      ++p;
    }
    if (p < end && (*p == '"' || *p == '\'')) {
      // the usual name="value"
    } else {
      p = skipSpace(p, end);
      if (p >= end || p == r.end) return fail(P, r, XML_ERROR_UNCLOSED_TAG, r.end);
      if (*p != '"' && *p != '\'')
        return fail(P, r, charErrorAt(p, end, XML_ERROR_ATTRIBUTE_QUOTE), p);
    }
    // Most values hold nothing to replace: take them in one piece with the
    // name and leave the rest to the full normalization.
    const char *stop = P->scan->findAttrStop(p + 1, end, *p);
    if (stop < end && *stop == *p) {
      if (!appendNameAndValue(P->attText, attName, a.nameLen, p + 1,
                              static_cast<size_t>(stop - p - 1), end, &a))
        return failAt(P, XML_ERROR_NO_MEMORY, a.offset);
      p = stop + 1;
    } else {
      a.nameOff = P->attText.size();
      if (!P->attText.append(attName, a.nameLen) || !P->attText.push('\0'))
        return failAt(P, XML_ERROR_NO_MEMORY, a.offset);
      a.valueOff = P->attText.size();
      if (!parseAttValue(P, r, p, end, regionInExternalMarkup(P, r), &p)) return false;
      a.valueLen = P->attText.size() - a.valueOff;
      if (!P->attText.push('\0')) return failAt(P, XML_ERROR_NO_MEMORY, a.offset);
    }
    if (!P->rawAtts.push(a)) return failAt(P, XML_ERROR_NO_MEMORY, a.offset);
    keys->add(attName, a.nameLen);
    *pending = nullptr;
  }
  *pp = p;
  return true;
}

// After a failure inside a start tag: an attribute repeated before the
// failing place is the first error in the document (XML 1.0 §3.1 WFC
// Unique Att Spec), so it is reported instead.
void preferEarlierDuplicate(XML_ParserStruct *P, const Region &r, const char *pending,
                            size_t pendingLen) {
  if (P->error == XML_ERROR_NO_MEMORY || P->rawAtts.empty()) return;
  enum XML_Error first = P->error;
  P->error = XML_ERROR_NONE;
  // When no attribute repeats, nothing was recorded: the first error and
  // its position stand.
  if (!checkUniqueAttributes(P, r)) return;
  if (pending) {
    // The attribute being read comes after all the others.
    const char *t = P->attText.data();
    for (size_t i = 0; i < P->rawAtts.size(); ++i) {
      const RawAttribute &a = P->rawAtts[i];
      if (a.nameLen == pendingLen && std::memcmp(t + a.nameOff, pending, pendingLen) == 0) {
        fail(P, r, XML_ERROR_DUPLICATE_ATTRIBUTE, pending);
        return;
      }
    }
  }
  P->error = first;
}

// The rest of the start tag at r.p from p, after its name or after an
// attribute, with the attributes before p in rawAtts and keys.
Step finishStartTag(XML_ParserStruct *P, Region &r, const char *end, const char *name,
                    size_t nameLen, const char *p, AttNameKeys *keys) {
  bool empty = false;
  const char *pending = nullptr;
  size_t pendingLen = 0;
  if (!parseAttributes(P, r, end, &p, &empty, keys, &pending, &pendingLen)) {
    preferEarlierDuplicate(P, r, pending, pendingLen);
    return Step::Fail;
  }
  if (keys->needsCheck(P->rawAtts.size()) && !checkUniqueAttributes(P, r)) return Step::Fail;
  const char *tokEnd = empty ? p + 2 : p + 1;
  return startElement(P, r, r.p, tokEnd, name, nameLen, empty);
}

// The general path of a start tag from its name on; out of line, so that
// the fast path's callers keep a small frame.
[[gnu::noinline]] Step parseWholeStartTag(XML_ParserStruct *P, Region &r, const char *end) {
  AttNameKeys keys;
  const char *p = r.p + 1;
  const char *nameEnd;
  NameScan ns = scanName(p, end, &nameEnd);
  if (ns != NameScan::Ok) {
    if (p == r.end) return fail(P, r, XML_ERROR_UNCLOSED_TAG, p), Step::Fail;
    return nameError(P, r, ns, nameEnd, charErrorAt(nameEnd, end, XML_ERROR_NAME_EXPECTED)),
           Step::Fail;
  }
  return finishStartTag(P, r, end, p, static_cast<size_t>(nameEnd - p), nameEnd, &keys);
}

// The start tag at r.p read with records by the fast path, as far as it
// goes, and the general path from there.
Step parseStartTagWithRecords(XML_ParserStruct *P, Region &r, const char *end) {
  FastStartTag t;
  AttNameKeys keys;
  FastTag got = readStartTagFast(P, r, end, &keys, &t);
  if (got == FastTag::NoMemory)
    return failAt(P, XML_ERROR_NO_MEMORY, errorOffset(r, t.resumeAt)), Step::Fail;
  if (got == FastTag::Read) {
    if (t.checkNames && !checkUniqueAttributes(P, r)) return Step::Fail;
    return startElement(P, r, r.p, t.tagEnd, t.name, t.nameLen, t.empty);
  }
  if (got == FastTag::Partial)
    return finishStartTag(P, r, end, t.name, t.nameLen, t.resumeAt, &keys);
  return parseWholeStartTag(P, r, end);
}

// A start tag at r.p whose bytes end at or before end (XML 1.0 §3.1 [40],
// [44]): where the fast path reads it, up to where it stops, the general
// path from there.
// The same for a tag whose attributes need no records, at a level with
// fast paths (plainTried: readPlainStartTag() failed on it).
Step parseListedStartTag(XML_ParserStruct *P, Region &r, const char *end, bool plainTried,
                         const TagFirstHalf *first = nullptr) {
  FastStartTag t;
  FastTag got = readStartTagListed(P, r, end, &t, plainTried, first);
  if (got == FastTag::Read) {
    size_t repeat = t.checkNames ? firstRepeatedListedName(P, t.attCount) : kNoRepeat;
    if (repeat == kNoRepeat) {
      if (!P->nsMode) return startListedElement(P, r, t);
      Step s;
      if (startListedNsElement<false>(P, r, end, t, &s)) return s;
    }
    if (repeat == kRepeatNoMemory)
      return failAt(P, XML_ERROR_NO_MEMORY, errorOffset(r, r.p)), Step::Fail;
  }
  if (got == FastTag::NoMemory)
    return failAt(P, XML_ERROR_NO_MEMORY, errorOffset(r, t.resumeAt)), Step::Fail;
  // The general path reads the tag again, and tells what is wrong; with
  // namespaces, a tag that declares some goes to the records, which the
  // namespace code reads.
  P->attText.clear();
  if (P->nsMode) return parseStartTagWithRecords(P, r, end);
  return parseWholeStartTag(P, r, end);
}

Step parseStartTag(XML_ParserStruct *P, Region &r, const char *end) {
  P->rawAtts.clear();
  P->attText.clear();
  if (!useFastPaths(*P->scan)) return parseWholeStartTag(P, r, end);
  if (attributesNeedRecords(P)) return parseStartTagWithRecords(P, r, end);
  return parseListedStartTag(P, r, end, false);
}

// A start tag that stepNewStartTag() found not plain, which the rest of
// the fast path reads (from first, when not null).
inline Step readNotPlainStartTag(XML_ParserStruct *P, Region &r, const TagFirstHalf *first) {
  uint64_t expanded = P->dtd ? P->dtd->expandedBytes : 0;
  P->rawAtts.clear();
  P->attText.clear();
  Step s = parseListedStartTag(P, r, r.end, true, first);
  return s == Step::Fail ? tagFailed(P, r, false, expanded) : s;
}

// Reports the events of an end tag and pops the element's frame.
Step endElement(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd);

// An end tag at r.p, which starts with "</" (XML 1.0 §3.1 [42]).
Step parseEndTag(XML_ParserStruct *P, Region &r, const char *end) {
  const char *p = r.p + 2;
  if (useFastPaths(*P->scan) && P->elements.size() > (r.entity ? r.depth : 0)) {
    // Most end tags are the open element's name and '>'.
    const ElementFrame &open = P->elements.back();
    if (open.rawOff + 16 <= P->elementNames.capacity() &&
        isEndTagOf(p, end, P->elementNames.data() + open.rawOff, open.rawLen))
      return endElement(P, r, r.p, p + open.rawLen + 1);
  }
  const char *nameEnd;
  NameScan ns = scanName(p, end, &nameEnd);
  if (ns != NameScan::Ok) {
    if (p == r.end) return fail(P, r, XML_ERROR_UNCLOSED_TAG, p), Step::Fail;
    return nameError(P, r, ns, nameEnd, charErrorAt(nameEnd, end, XML_ERROR_BAD_END_TAG)),
           Step::Fail;
  }
  size_t depthFloor = r.entity ? r.depth : 0;
  if (P->elements.size() <= depthFloor)
    return fail(P, r, r.entity ? XML_ERROR_ENTITY_NOT_BALANCED : XML_ERROR_TAG_MISMATCH, r.p),
           Step::Fail;
  const ElementFrame &top = P->elements.back();
  size_t len = static_cast<size_t>(nameEnd - p);
  if (len != top.rawLen || std::memcmp(P->elementNames.data() + top.rawOff, p, len) != 0)
    return fail(P, r, XML_ERROR_TAG_MISMATCH, r.p), Step::Fail;
  const char *q = skipSpace(nameEnd, end);
  if (q >= r.end) return fail(P, r, XML_ERROR_UNCLOSED_TAG, r.end), Step::Fail;
  if (*q != '>') return fail(P, r, charErrorAt(q, end, XML_ERROR_BAD_END_TAG), q), Step::Fail;
  return endElement(P, r, r.p, q + 1);
}

}  // namespace

Step stepContentMarkup(XML_ParserStruct *P, Region &r) {
  const char *p = r.p;
  size_t avail = static_cast<size_t>(r.end - p);
  if (avail < 2) {
    if (!r.final) return Step::More;
    return fail(P, r, XML_ERROR_UNCLOSED_TAG, r.end), Step::Fail;
  }
  switch (p[1]) {
    case '/':
      return stepTag(P, r, true);
    case '?':
      return stepPI(P, r);
    case '!':
      if (couldStartWith(p, r.end, "<!--")) {
        if (avail < 4)
          return r.final ? (fail(P, r, XML_ERROR_BAD_MARKUP, p), Step::Fail) : Step::More;
        return stepComment(P, r);
      }
      if (couldStartWith(p, r.end, "<![CDATA[")) {
        if (avail < 9)
          return r.final ? (fail(P, r, XML_ERROR_BAD_MARKUP, p), Step::Fail) : Step::More;
        return stepCdata(P, r);
      }
      return fail(P, r, XML_ERROR_BAD_MARKUP, p), Step::Fail;
    default:
      return stepTag(P, r, false);
  }
}

Step stepContent(XML_ParserStruct *P, Region &r) {
  char c = *r.p;
  if (c == '<') {
    // Markup ends the character data before it.
    if (stretchStops(P, r)) return Step::Done;
    return stepContentMarkup(P, r);
  }
  if (c == '&') return stepReference(P, r);
  return stepText(P, r, r.p);
}

// ---- Start tags: frames and handlers ------------------------------------

namespace {

Step startElement(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd,
                  const char *name, size_t nameLen, bool empty) {
  uint64_t at = errorOffset(r, tagStart);
  size_t specified = P->rawAtts.size();
  size_t maxAtts = maxAttributes();
  if (specified > maxAtts) return failAt(P, XML_ERROR_TOO_LARGE, at), Step::Fail;
  P->idAttIndex = -1;
  if (P->dtd && !applyAttributeDecls(P, name, nameLen)) return Step::Fail;
  if (P->rawAtts.size() > maxAtts) return failAt(P, XML_ERROR_TOO_LARGE, at), Step::Fail;
  ElementFrame f;
  if (!storeElementName(P, r, name, nameLen, &f))
    return failAt(P, XML_ERROR_NO_MEMORY, at), Step::Fail;
  if (P->nsMode) {
    if (!processNamespaces(P, r, tagStart, &f)) return Step::Fail;
  }
  // The attribute array: name, value, ..., NULL.
  size_t n = P->rawAtts.size();
  P->attPtrs.clear();
  const XML_Char **out = P->attPtrs.grow(2 * n + 1);
  if (!out) return failAt(P, XML_ERROR_NO_MEMORY, at), Step::Fail;
  const char *text = P->attText.data();
  size_t idRaw = P->idAttIndex >= 0 ? static_cast<size_t>(P->idAttIndex) / 2 : SIZE_MAX;
  P->idAttIndex = -1;
  size_t outSpecified = 0;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i) {
    const RawAttribute &a = P->rawAtts[i];
    if (a.isNsDecl) continue;  // namespace declarations are reported on their own
    if (i == idRaw) P->idAttIndex = static_cast<int>(k);
    if (i < specified) ++outSpecified;
    out[k++] = text + a.nameOff;
    out[k++] = text + a.valueOff;
  }
  out[k++] = nullptr;
  P->attPtrs.resizeDown(k);
  if (!P->elements.push(f)) return failAt(P, XML_ERROR_NO_MEMORY, at), Step::Fail;
  P->specifiedAttCount = static_cast<int>(2 * outSpecified);
  r.p = tagEnd;
  size_t limit = P->nsMode ? namespaceBindingCount(P) : f.nsMark;
  if (limit == f.nsMark) return reportStartTag(P, r, tagStart, tagEnd, empty);
  Resumption &c = P->resume;
  c = Resumption{};
  c.kind = ResumeKind::Tag;
  c.stage = kTagNamespaceStarts;
  c.flag = empty;
  c.from = absOf(r, tagStart);
  c.to = absOf(r, tagEnd);
  c.index = f.nsMark;
  c.limit = limit;
  return runTagEvents(P, r);
}

Step startListedElement(XML_ParserStruct *P, Region &r, const FastStartTag &t) {
  return openListedElement(P, r, t.name, t.nameLen, t.tagEnd, t.attCount, t.empty);
}

template <bool plainInDocument>
[[gnu::always_inline]] inline bool startListedNsElement(XML_ParserStruct *P, Region &r,
                                                        const char *end, const FastStartTag &t,
                                                        Step *s) {
  const char *tagStart = r.p;
  uint64_t at = errorOffset(r, tagStart);
  *s = Step::Fail;
  if (t.attCount > maxAttributes()) return failAt(P, XML_ERROR_TOO_LARGE, at), true;
  ElementFrame f;
  bool stored = plainInDocument ? storeShortElementName(P, t.name, t.nameLen, &f)
                                : storeElementName(P, r, t.name, t.nameLen, &f);
  if (!stored) return failAt(P, XML_ERROR_NO_MEMORY, at), true;
  ListedNames names = ListedNames::Done;
  switch (listedTagChanges(P, tagStart, t.name + t.nameLen, t.tagEnd, end, t.attCount)) {
    case ListedTag::AsWritten:
      f.nsMark = namespaceBindingCount(P);
      break;
    case ListedTag::DefaultName:
      if (!setDefaultElementName(P, &f)) names = ListedNames::NoMemory;
      break;
    case ListedTag::PrefixedName:
      names = expandListedElementName(P, &f);
      break;
    case ListedTag::Names:
      names = expandListedNames(P, &f, t.attCount);
      break;
  }
  if (names == ListedNames::General) {
    P->elementNames.resizeDown(f.rawOff);
    return false;
  }
  if (names == ListedNames::NoMemory) return failAt(P, XML_ERROR_NO_MEMORY, at), true;
  if (!P->elements.push(f)) return failAt(P, XML_ERROR_NO_MEMORY, at), true;
  P->idAttIndex = -1;
  P->specifiedAttCount = static_cast<int>(2 * t.attCount);
  r.p = t.tagEnd;
  *s = reportStartTagInline<plainInDocument>(P, r, tagStart, t.tagEnd, t.empty, f.nameOff);
  return true;
}

Step endElement(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd) {
  r.p = tagEnd;
  return reportEndTag(P, r, tagStart, tagEnd, false);
}

// What is left of the events of a tag once the handler call before stage
// stopped the parser.
void leaveForResume(XML_ParserStruct *P, const Region &r, const char *tagStart, const char *tagEnd,
                    uint8_t stage, bool empty) {
  Resumption &c = P->resume;
  c = Resumption{};
  c.kind = ResumeKind::Tag;
  c.stage = stage;
  c.flag = empty;
  c.from = absOf(r, tagStart);
  c.to = absOf(r, tagEnd);
}

// The events of a tag that declares no namespaces, made directly: the
// resumption record is written only when a handler stops the parser, and
// then holds what runTagEvents() would have left in it.
Step reportStartTag(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd,
                    bool empty) {
  return reportStartTagInline(P, r, tagStart, tagEnd, empty);
}

}  // namespace

// Out of line, so that the start-tag step goes on with each in tail
// position.
[[gnu::noinline]] Step stepStartTagGenerally(XML_ParserStruct *P, Region &r) {
  return stepNewTag(P, r, false);
}

[[gnu::noinline]] Step stepNotPlainStartTag(XML_ParserStruct *P, Region &r) {
  return readNotPlainStartTag(P, r, nullptr);
}

[[gnu::noinline]] Step stepNotPlainStartTagFrom(XML_ParserStruct *P, Region &r,
                                                TagFirstHalf first) {
  return readNotPlainStartTag(P, r, &first);
}

[[gnu::noinline]] Step openPlainNsElement(XML_ParserStruct *P, Region &r, const char *tagEnd,
                                          size_t nameLen, size_t attCount, bool empty) {
  FastStartTag t{r.p + 1, nameLen, tagEnd, attCount, empty, false, nullptr};
  Step s;
  if (startListedNsElement<true>(P, r, r.end, t, &s)) return s;
  // As parseListedStartTag() hands such a tag on.
  uint64_t expanded = P->dtd ? P->dtd->expandedBytes : 0;
  P->rawAtts.clear();
  P->attText.clear();
  s = parseStartTagWithRecords(P, r, r.end);
  return s == Step::Fail ? tagFailed(P, r, false, expanded) : s;
}

[[gnu::noinline]] bool storeShortElementNameGrowing(XML_ParserStruct *P, const char *name,
                                                    size_t nameLen, ElementFrame *f) {
  // As storeShortElementName() makes room. The sizes are of bytes in
  // memory: no overflow.
  Vec<char> &names = P->elementNames;
  size_t at = names.size();
  if (!names.reserve(at + 48)) return false;
  char *stored = names.data() + at;
  std::memcpy(stored, name, 32);
  finishStoredName(names, stored, at, nameLen, f);
  return true;
}

[[gnu::noinline]] bool growElementFrames(XML_ParserStruct *P) {
  Vec<ElementFrame> &frames = P->elements;
  // The stack's size is of frames in memory: no overflow.
  return frames.reserve(frames.size() + 1);
}

[[gnu::noinline]] Step emptyTagStopped(XML_ParserStruct *P, Region &r, const char *tagStart,
                                       const char *tagEnd) {
  leaveForResume(P, r, tagStart, tagEnd, kTagEnd, true);
  return Step::Done;
}

// A start tag in content, from the loop of content.cpp: the commonest kind,
// a plain one, is read by stepPlainStartTag() (tag_fast.cpp); any other
// goes to the general step or to the rest of the fast path, which does not
// look again. Each way goes on with a call in tail position, so that none
// pays for the frame of another; whatever the way, every event and
// position is the same.
template <bool wide, bool inDocument>
Step stepNewStartTag(XML_ParserStruct *P, Region &r) {
  // In an entity's text, where tags are few, the general step reads them.
  if (!inDocument || attributesNeedRecords(P)) return stepStartTagGenerally(P, r);
  if (tagCutOff(P, r)) return waitForTagEnd(P, r, false);
  if (r.end - r.p < kPlainTagBytes || !plainTurn(P)) {
    ++P->plainTagMisses;
    return stepNotPlainStartTag(P, r);
  }
#if defined(__x86_64__)
  if constexpr (wide) return stepPlainStartTagWide(P, r);
#endif
  return stepPlainStartTag(P, r);
}

template Step stepNewStartTag<false, false>(XML_ParserStruct *P, Region &r);
template Step stepNewStartTag<false, true>(XML_ParserStruct *P, Region &r);
#if defined(__x86_64__)
template Step stepNewStartTag<true, false>(XML_ParserStruct *P, Region &r);
template Step stepNewStartTag<true, true>(XML_ParserStruct *P, Region &r);
#endif

Step endTagStopped(XML_ParserStruct *P, Region &r, const char *tagStart, const char *tagEnd,
                   bool afterStart) {
  leaveForResume(P, r, tagStart, tagEnd, kTagNamespaceEnds, afterStart);
  return P->stopPending ? Step::Done : runTagEvents(P, r);
}

namespace {

// The events of a tag whose checks have passed, as P->resume describes
// them, one handler call at a time: the namespace declarations that come
// into scope, the start; for an empty-element tag or an end tag the end and
// the declarations that go out of scope, after which the element's frame is
// popped. Returns after the handler call that stops the parser, the rest
// left in P->resume.
Step runTagEvents(XML_ParserStruct *P, Region &r) {
  Resumption &c = P->resume;
  const char *tagStart = pointerAt(r, c.from);
  const char *tagEnd = pointerAt(r, c.to);
  if (c.stage == kTagNamespaceStarts) {
    while (c.index < c.limit) {
      reportNamespaceStart(P, r, tagStart, c.index++);
      if (P->stopPending) return Step::Done;
    }
    c.stage = kTagStart;
  }
  if (c.stage == kTagStart) {
    c.stage = c.flag ? kTagEnd : kTagDone;
    const ElementFrame &f = P->elements.back();
    if (P->h.startElement) {
      beginEvent(P, r, tagStart, tagEnd);
      P->h.startElement(P->handlerArg(), P->elementNames.data() + f.nameOff, P->attPtrs.data());
    } else {
      reportDefault(P, r, tagStart, tagEnd);
    }
    if (c.stage == kTagDone) {
      c.kind = ResumeKind::None;
      return Step::Done;
    }
    if (P->stopPending) return Step::Done;
  }
  if (c.stage == kTagEnd) {
    c.stage = kTagNamespaceEnds;
    const ElementFrame &f = P->elements.back();
    if (P->h.endElement) {
      beginEvent(P, r, tagStart, tagEnd);
      if (c.flag) {
        // The tag's text went with the start event.
        P->eventRaw = nullptr;
      }
      P->h.endElement(P->handlerArg(), P->elementNames.data() + f.nameOff);
    } else if (!c.flag) {
      reportDefault(P, r, tagStart, tagEnd);
    }
    if (P->stopPending) return Step::Done;
  }
  // The scope of the element's declarations ends with its end tag.
  if (P->nsMode) {
    while (endNamespace(P, r, tagStart, P->elements.back()))
      if (P->stopPending) return Step::Done;
  }
  c.kind = ResumeKind::None;
  popElement(P);
  return Step::Done;
}

}  // namespace

}  // namespace virel
