// The start of an entity (byte order mark, XML or text declaration), the
// prolog and epilog of a document, the head of the document type
// declaration, and the loop that drives the grammar over a region.
#include <cstring>

#include "dtd.h"
#include "scan.h"
#include "text.h"

namespace virel {

bool endInternalEntity(XML_ParserStruct *P);

namespace {

// ---- XML and text declarations (XML 1.0 §2.8 [23], §4.3.1 [77]) -----------

struct PseudoAttr {
  const char *name;
  size_t nameLen;
  const char *value;
  size_t valueLen;
  const char *at;
};

// Reads one name="value" pair of a declaration at p. Returns false with
// *err set on a syntax error at *errAt.
bool readPseudoAttr(const char *p, const char *end, PseudoAttr *a, const char **after,
                    enum XML_Error *err, const char **errAt, enum XML_Error syntax) {
  a->at = p;
  const char *q = p;
  while (q < end && ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) ++q;
  if (q == p) {
    *err = syntax;
    *errAt = p;
    return false;
  }
  a->name = p;
  a->nameLen = static_cast<size_t>(q - p);
  q = skipSpace(q, end);
  if (q >= end || *q != '=') {
    *err = syntax;
    *errAt = q;
    return false;
  }
  q = skipSpace(q + 1, end);
  if (q >= end || (*q != '"' && *q != '\'')) {
    *err = syntax;
    *errAt = q;
    return false;
  }
  char quote = *q++;
  const char *v = q;
  while (q < end && *q != quote) ++q;
  if (q >= end) {
    *err = syntax;
    *errAt = q;
    return false;
  }
  a->value = v;
  a->valueLen = static_cast<size_t>(q - v);
  *after = q + 1;
  return true;
}

bool validVersion(const char *v, size_t n) {
  // XML 1.0 §2.8 [26] VersionNum ::= '1.' [0-9]+
  if (n < 3 || v[0] != '1' || v[1] != '.') return false;
  for (size_t i = 2; i < n; ++i)
    if (v[i] < '0' || v[i] > '9') return false;
  return true;
}

bool validEncName(const char *v, size_t n) {
  // XML 1.0 §4.3.3 [81] EncName ::= [A-Za-z] ([A-Za-z0-9._] | '-')*
  if (n == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(v[0])) return false;
  for (size_t i = 1; i < n; ++i) {
    char c = v[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

}  // namespace

// Prepares the decoder for kind and asks the driver to decode the bytes
// from the current position on.
bool startEncoding(XML_ParserStruct *P, EncodingKind kind, uint64_t at) {
  if (!P->decoder.init(kind)) return failAt(P, XML_ERROR_UNKNOWN_ENCODING, at);
  if (kind != EncodingKind::Utf8) {
    P->switchKind = kind;
    P->switchPending = true;
  }
  return true;
}

// Asks the application's unknown-encoding handler for an encoding.
bool startUnknownEncoding(XML_ParserStruct *P, const char *name, size_t n, uint64_t at) {
  if (!P->h.unknownEncoding) return failAt(P, XML_ERROR_UNKNOWN_ENCODING, at);
  P->scratch.clear();
  if (!P->scratch.append(name, n) || !P->scratch.push('\0'))
    return failAt(P, XML_ERROR_NO_MEMORY, at);
  XML_Encoding info;
  for (int &m : info.map) m = -1;
  info.data = nullptr;
  info.convert = nullptr;
  info.release = nullptr;
  // The one handler of a parse call that is called for no event.
  bool inEvent = P->inEvent;
  P->inEvent = false;
  P->inEncodingHandler = true;
  int known = P->h.unknownEncoding(P->h.unknownEncodingData, P->scratch.data(), &info);
  P->inEncodingHandler = false;
  P->inEvent = inEvent;
  if (!known) return failAt(P, XML_ERROR_UNKNOWN_ENCODING, at);
  // The decoder owns the encoding from here and releases it exactly once,
  // also when it refuses the map.
  bool taken = P->decoder.init(EncodingKind::Custom, &info);
  // A call the handler made on the parser failed it.
  if (P->error != XML_ERROR_NONE) return false;
  if (!taken) return failAt(P, XML_ERROR_UNKNOWN_ENCODING, at);
  P->switchKind = EncodingKind::Custom;
  P->switchPending = true;
  return true;
}

namespace {

// Checks the declared encoding against what the first bytes showed, and
// starts decoding the rest of the document when it is not UTF-8 (XML 1.0
// §4.3.3, Appendix F).
bool acceptEncoding(XML_ParserStruct *P, const Region &r, const char *name, size_t n) {
  if (P->forcedEncoding) return true;
  uint64_t at = absOf(r, name);
  P->scratch.clear();
  if (!P->scratch.append(name, n) || !P->scratch.push('\0'))
    return failAt(P, XML_ERROR_NO_MEMORY, at);
  EncodingName en;
  bool known = lookupEncodingName(P->scratch.data(), &en);
  bool sixteen = known && (en.kind == EncodingKind::Utf16LE || en.kind == EncodingKind::Utf16BE);
  if (P->utf16) {
    if (!sixteen) return failAt(P, XML_ERROR_INCORRECT_ENCODING, at);
    if (!en.utf16Unspecified && en.kind != P->decoder.kind())
      return failAt(P, XML_ERROR_INCORRECT_ENCODING, at);
    return true;
  }
  if (sixteen) return failAt(P, XML_ERROR_INCORRECT_ENCODING, at);
  // A UTF-8 byte order mark settles the encoding.
  if (P->utf8Bom && !(known && en.kind == EncodingKind::Utf8))
    return failAt(P, XML_ERROR_INCORRECT_ENCODING, at);
  if (known) return startEncoding(P, en.kind, at);
  return startUnknownEncoding(P, name, n, at);
}

// The values of an XML or text declaration, in the region's text.
struct DeclValues {
  const char *version = nullptr;
  size_t versionLen = 0;
  const char *encoding = nullptr;
  size_t encodingLen = 0;
  int standalone = -1;
};

// Calls the XML-declaration handler with NUL-terminated copies of the
// values (the region's text has no NUL after them).
bool reportXmlDecl(XML_ParserStruct *P, const Region &r, const char *start, const char *end,
                   const DeclValues &v) {
  P->scratch.clear();
  // Both values lie inside the declaration, so their sum cannot overflow.
  if (!P->scratch.reserve(v.versionLen + v.encodingLen + 2))
    return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, start));
  char *o = P->scratch.data();
  const char *version = nullptr, *encoding = nullptr;
  if (v.version) {
    std::memcpy(o, v.version, v.versionLen);
    o[v.versionLen] = '\0';
    version = o;
    o += v.versionLen + 1;
  }
  if (v.encoding) {
    std::memcpy(o, v.encoding, v.encodingLen);
    o[v.encodingLen] = '\0';
    encoding = o;
  }
  beginEvent(P, r, start, end);
  P->h.xmlDecl(P->handlerArg(), version, encoding, v.standalone);
  return true;
}

// An XML declaration or, in an external entity, a text declaration, at r.p.
Step stepDeclaration(XML_ParserStruct *P, Region &r) {
  bool textDecl = P->role != EntityRole::Document;
  enum XML_Error syntax = textDecl ? XML_ERROR_TEXT_DECL : XML_ERROR_XML_DECL;
  const char *p = r.p;
  const char *end = r.end;
  // Find "?>", resuming the search where the last piece of input ended.
  int state;
  const char *scan = resumePoint(P, r, p + 5, &state);
  const char *close = findDelimiter(&scan, end, "?>", 2);
  if (!close && !r.final) return needMore(P, r, scan, 0);
  tokenDone(P);
  const char *limit = close ? close : end;
  const char *q = p + 5;
  enum XML_Error err = XML_ERROR_NONE;
  const char *errAt = nullptr;
  int index = 0;  // 0 version, 1 encoding, 2 standalone
  bool sawVersion = false, sawEncoding = false;
  DeclValues values;
  for (;;) {
    const char *afterSpace = skipSpace(q, limit);
    bool hadSpace = afterSpace != q;
    q = afterSpace;
    if (q >= limit) break;
    if (!hadSpace) {
      err = syntax;
      errAt = q;
      break;
    }
    PseudoAttr a;
    if (!readPseudoAttr(q, limit, &a, &q, &err, &errAt, syntax)) break;
    if (index <= 0 && a.nameLen == 7 && std::memcmp(a.name, "version", 7) == 0) {
      // An entity of an XML 1.0 document must itself be XML 1.0.
      if (!validVersion(a.value, a.valueLen) ||
          (textDecl && !(a.valueLen == 3 && std::memcmp(a.value, "1.0", 3) == 0))) {
        err = XML_ERROR_XML_DECL_VERSION;
        errAt = a.value;
        break;
      }
      sawVersion = true;
      values.version = a.value;
      values.versionLen = a.valueLen;
      index = 1;
    } else if (index <= 1 && a.nameLen == 8 && std::memcmp(a.name, "encoding", 8) == 0) {
      if (!textDecl && !sawVersion) {
        err = XML_ERROR_XML_DECL_VERSION;
        errAt = a.at;
        break;
      }
      if (!validEncName(a.value, a.valueLen)) {
        err = XML_ERROR_XML_DECL_ENCODING;
        errAt = a.value;
        break;
      }
      if (!acceptEncoding(P, r, a.value, a.valueLen)) return Step::Fail;
      sawEncoding = true;
      values.encoding = a.value;
      values.encodingLen = a.valueLen;
      index = 2;
    } else if (!textDecl && index <= 2 && a.nameLen == 10 &&
               std::memcmp(a.name, "standalone", 10) == 0) {
      if (!sawVersion) {
        err = XML_ERROR_XML_DECL_VERSION;
        errAt = a.at;
        break;
      }
      if (a.valueLen == 3 && std::memcmp(a.value, "yes", 3) == 0) {
        P->standalone = true;
        values.standalone = 1;
      } else if (a.valueLen == 2 && std::memcmp(a.value, "no", 2) == 0) {
        values.standalone = 0;
      } else {
        err = XML_ERROR_XML_DECL_STANDALONE;
        errAt = a.value;
        break;
      }
      index = 3;
    } else {
      err = (!textDecl && !sawVersion) ? XML_ERROR_XML_DECL_VERSION : syntax;
      errAt = a.at;
      break;
    }
  }
  if (err == XML_ERROR_NONE) {
    if (!close) {
      err = syntax;
      errAt = limit;
    } else if (!textDecl && !sawVersion) {
      err = XML_ERROR_XML_DECL_VERSION;
      errAt = close;
    } else if (textDecl && !sawEncoding) {
      err = XML_ERROR_TEXT_DECL;
      errAt = close;
    } else if (P->utf16 && !P->utf16Bom && !sawEncoding && !P->forcedEncoding) {
      // UTF-16 without a byte order mark must say so (XML 1.0 §4.3.3).
      err = XML_ERROR_INCORRECT_ENCODING;
      errAt = p;
    }
  }
  if (err != XML_ERROR_NONE) {
    if (errAt < end) {
      unsigned char c = static_cast<unsigned char>(*errAt);
      if (c >= 0x80 || (c < 0x20 && !isSpace(c))) {
        uint32_t cp;
        int len;
        Utf8Status st = decodeUtf8(errAt, end, &cp, &len);
        if (st == Utf8Status::Invalid)
          err = XML_ERROR_INVALID_UTF8;
        else if (st == Utf8Status::Ok && !isXmlChar(cp))
          err = XML_ERROR_INVALID_CHAR;
      }
    }
    return failAt(P, err, absOf(r, errAt)), Step::Fail;
  }
  if (P->h.xmlDecl) {
    if (!reportXmlDecl(P, r, p, close + 2, values)) return Step::Fail;
  } else {
    passToDefault(P, r, p, close + 2);
  }
  r.p = close + 2;
  return Step::Done;
}

// Starts the line count anew after a byte order mark, which is no character.
void skipByteOrderMark(XML_ParserStruct *P, Region &r, size_t n) {
  r.p += n;
  P->lines = LinePos{};
  P->lines.offset = absOf(r, r.p);
  P->regionLines = P->lines;
}

// Chooses how the entity's bytes are read: a forced encoding, a byte order
// mark, or UTF-16 recognized from "<?" (XML 1.0 Appendix F). 8-bit
// encodings other than UTF-8 are taken from the declaration.
Step chooseEncoding(XML_ParserStruct *P, Region &r) {
  const char *p = r.p;
  size_t avail = static_cast<size_t>(r.end - p);
  if (avail < 4 && !r.final) return Step::More;
  P->encodingChosen = true;
  const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
  bool bomBE = avail >= 2 && u[0] == 0xFE && u[1] == 0xFF;
  bool bomLE = avail >= 2 && u[0] == 0xFF && u[1] == 0xFE;
  bool bom8 = avail >= 3 && u[0] == 0xEF && u[1] == 0xBB && u[2] == 0xBF;
  bool bareBE = avail >= 4 && u[0] == 0 && u[1] == '<' && u[2] == 0 && u[3] == '?';
  bool bareLE = avail >= 4 && u[0] == '<' && u[1] == 0 && u[2] == '?' && u[3] == 0;
  uint64_t at = absOf(r, p);
  if (P->forcedEncoding) {
    EncodingName en;
    if (!lookupEncodingName(P->forcedEncoding, &en))
      return startUnknownEncoding(P, P->forcedEncoding, std::strlen(P->forcedEncoding), at)
                 ? Step::Done
                 : Step::Fail;
    EncodingKind kind = en.kind;
    if (kind == EncodingKind::Utf16LE || kind == EncodingKind::Utf16BE) {
      if (en.utf16Unspecified)
        kind = (bomLE || bareLE) ? EncodingKind::Utf16LE : EncodingKind::Utf16BE;
      P->utf16 = true;
      if ((kind == EncodingKind::Utf16BE && bomBE) || (kind == EncodingKind::Utf16LE && bomLE)) {
        P->utf16Bom = true;
        skipByteOrderMark(P, r, 2);
      }
    } else if (kind == EncodingKind::Utf8 && bom8) {
      reportDefault(P, r, p, p + 3);
      skipByteOrderMark(P, r, 3);
    }
    return startEncoding(P, kind, at) ? Step::Done : Step::Fail;
  }
  if (bom8) {
    reportDefault(P, r, p, p + 3);
    skipByteOrderMark(P, r, 3);
    P->utf8Bom = true;
    return Step::Done;
  }
  if (bomBE || bomLE || bareBE || bareLE) {
    P->utf16 = true;
    P->utf16Bom = bomBE || bomLE;
    if (P->utf16Bom) skipByteOrderMark(P, r, 2);
    return startEncoding(P, (bomBE || bareBE) ? EncodingKind::Utf16BE : EncodingKind::Utf16LE, at)
               ? Step::Done
               : Step::Fail;
  }
  // UCS-4 in any byte order is not read.
  if (avail >= 4 && ((u[0] == 0 && u[1] == 0) || (u[2] == 0 && u[3] == 0)))
    return failAt(P, XML_ERROR_UNKNOWN_ENCODING, at), Step::Fail;
  return Step::Done;
}

// The beginning of an entity: its encoding, then a declaration.
Step stepStart(XML_ParserStruct *P, Region &r) {
  if (!P->encodingChosen) return chooseEncoding(P, r);
  const char *p = r.p;
  size_t avail = static_cast<size_t>(r.end - p);
  // "<?xml" followed by white space begins the declaration.
  if (avail < 6 && !r.final && couldStartWith(p, r.end, "<?xml")) return Step::More;
  if (avail >= 6 && std::memcmp(p, "<?xml", 5) == 0 &&
      (isSpace(static_cast<unsigned char>(p[5])) || p[5] == '?')) {
    Step s = stepDeclaration(P, r);
    if (s != Step::Done) return s;
  } else if (P->utf16 && !P->utf16Bom && !P->forcedEncoding) {
    return failAt(P, XML_ERROR_INCORRECT_ENCODING, absOf(r, p)), Step::Fail;
  }
  switch (P->role) {
    case EntityRole::Document:
      P->phase = Phase::Prolog;
      break;
    case EntityRole::GeneralEntity:
      P->phase = Phase::Content;
      break;
    case EntityRole::ExternalSubset:
      P->phase = Phase::Subset;
      break;
    case EntityRole::Capture:
      P->phase = Phase::Capture;
      break;
  }
  return Step::Done;
}

// ---- Document type declaration head (XML 1.0 §2.8 [28], §4.2.2 [75]) ----

bool isPubidChar(unsigned char c) {
  // XML 1.0 §2.3 [13] PubidChar. The punctuation is searched by length: a
  // search for a NUL byte in a C string would find its terminator.
  static constexpr char kPunctuation[] = "-'()+,./:=?;!*#@$_%";
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c == 0x20 || c == 0xD || c == 0xA ||
         std::memchr(kPunctuation, c, sizeof kPunctuation - 1) != nullptr;
}

}  // namespace

// Parses an ExternalID at p (after "SYSTEM" or "PUBLIC" has been seen at
// p). On success stores the literals (without quotes) and *after.
bool parseExternalId(XML_ParserStruct *P, const Region &r, const char *p, const char *end,
                     bool allowPublicOnly, const char **sys, size_t *sysLen, const char **pub,
                     size_t *pubLen, const char **after, enum XML_Error syntax) {
  bool isPublic = startsWith(p, end, "PUBLIC");
  const char *q = p + 6;
  *sys = *pub = nullptr;
  *sysLen = *pubLen = 0;
  const char *s = skipSpace(q, end);
  if (s == q) return fail(P, r, s < end ? syntax : XML_ERROR_UNCLOSED_DECLARATION, s);
  q = s;
  if (isPublic) {
    if (q >= end || (*q != '"' && *q != '\'')) return fail(P, r, syntax, q);
    char quote = *q++;
    const char *v = q;
    while (q < end && *q != quote) {
      if (!isPubidChar(static_cast<unsigned char>(*q)))
        return fail(P, r, charErrorAt(q, end, XML_ERROR_BAD_PUBID_CHAR), q);
      ++q;
    }
    if (q >= end) return fail(P, r, XML_ERROR_UNCLOSED_DECLARATION, q);
    *pub = v;
    *pubLen = static_cast<size_t>(q - v);
    ++q;
    s = skipSpace(q, end);
    if (allowPublicOnly && (s >= end || (*s != '"' && *s != '\''))) {
      *after = q;
      return true;
    }
    if (s == q) return fail(P, r, syntax, s);
    q = s;
  }
  if (q >= end || (*q != '"' && *q != '\'')) return fail(P, r, syntax, q);
  char quote = *q++;
  const char *v = q;
  const void *c = std::memchr(q, quote, static_cast<size_t>(end - q));
  if (!c) return fail(P, r, XML_ERROR_UNCLOSED_DECLARATION, end);
  q = static_cast<const char *>(c);
  if (!checkLiteralChars(P, r, v, q)) return false;
  *sys = v;
  *sysLen = static_cast<size_t>(q - v);
  *after = q + 1;
  return true;
}

bool checkLiteralChars(XML_ParserStruct *P, const Region &r, const char *p, const char *end) {
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x80) {
      if (c < 0x20 && !isSpace(c)) return fail(P, r, XML_ERROR_INVALID_CHAR, p);
      ++p;
      continue;
    }
    uint32_t cp;
    int len;
    Utf8Status st = decodeUtf8(p, end, &cp, &len);
    if (st != Utf8Status::Ok) return fail(P, r, XML_ERROR_INVALID_UTF8, p);
    if (!isXmlChar(cp)) return fail(P, r, XML_ERROR_INVALID_CHAR, p);
    p += len;
  }
  return true;
}

namespace {

// "<!DOCTYPE" at r.p: the name and the external identifier, up to '[' or
// '>' (XML 1.0 §2.8 [28]).
Step stepDoctype(XML_ParserStruct *P, Region &r) {
  if (P->sawDoctype || P->sawRoot) return fail(P, r, XML_ERROR_MISPLACED_DOCTYPE, r.p), Step::Fail;
  int quote;
  const char *scan = resumePoint(P, r, r.p + 9, &quote);
  const char *stop = r.end;
  for (const char *q = scan; q < r.end; ++q) {
    char c = *q;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[' || c == '>') {
      stop = q;
      break;
    }
  }
  if (stop == r.end && !r.final) return needMore(P, r, r.end, quote);
  tokenDone(P);
  const char *end = stop == r.end ? r.end : stop + 1;
  const char *p = r.p + 9;
  const char *q = skipSpace(p, end);
  if (q == p) {
    if (q >= r.end) return fail(P, r, XML_ERROR_UNCLOSED_DOCTYPE, r.end), Step::Fail;
    return fail(P, r, charErrorAt(q, end, XML_ERROR_BAD_DOCTYPE), q), Step::Fail;
  }
  const char *nameEnd;
  NameScan ns = scanName(q, end, &nameEnd);
  if (ns != NameScan::Ok) {
    if (nameEnd >= r.end) return fail(P, r, XML_ERROR_UNCLOSED_DOCTYPE, r.end), Step::Fail;
    return nameError(P, r, ns, nameEnd, charErrorAt(nameEnd, end, XML_ERROR_NAME_EXPECTED)),
           Step::Fail;
  }
  const char *name = q;
  size_t nameLen = static_cast<size_t>(nameEnd - q);
  const char *sys = nullptr, *pub = nullptr;
  size_t sysLen = 0, pubLen = 0;
  q = skipSpace(nameEnd, end);
  if (q > nameEnd && (startsWith(q, end, "SYSTEM") || startsWith(q, end, "PUBLIC"))) {
    if (!parseExternalId(P, r, q, end, false, &sys, &sysLen, &pub, &pubLen, &q,
                         XML_ERROR_BAD_DOCTYPE))
      return Step::Fail;
    q = skipSpace(q, end);
  }
  if (q >= r.end) return fail(P, r, XML_ERROR_UNCLOSED_DOCTYPE, r.end), Step::Fail;
  if (*q != '[' && *q != '>')
    return fail(P, r, charErrorAt(q, end, XML_ERROR_BAD_DOCTYPE), q), Step::Fail;
  bool internal = *q == '[';
  P->sawDoctype = true;
  if (!P->dtd) {
    P->dtd = createDtd(P->hashKey);
    if (!P->dtd) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, r.p)), Step::Fail;
    P->ownsDtd = true;
  }
  if (!recordDoctype(P, name, nameLen, sys, sysLen, pub, pubLen))
    return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, r.p)), Step::Fail;
  const char *tokEnd = q + 1;
  // Without an internal subset the '>' is the end event's text.
  const char *startEnd = internal ? tokEnd : q;
  if (P->h.startDoctype) {
    Dtd *d = P->dtd;
    beginEvent(P, r, r.p, startEnd);
    P->h.startDoctype(P->handlerArg(), d->str(d->doctypeNameOff), d->str(d->doctypeSysOff),
                      d->str(d->doctypePubOff), internal ? 1 : 0);
  } else {
    reportDefault(P, r, r.p, startEnd);
  }
  r.p = tokEnd;
  if (internal) {
    P->phase = Phase::Subset;
    return Step::Done;
  }
  return endDoctypeDecl(P, r, q, tokEnd, q);
}

}  // namespace

// A run of white space between markup outside the root element or in a
// subset. It is reported whole, so it waits for its end like any token.
Step stepSpace(XML_ParserStruct *P, Region &r) {
  int state;
  const char *scan = resumePoint(P, r, r.p, &state);
  const char *q = skipSpace(scan, r.end);
  if (q == r.end && !r.final) return needMore(P, r, q, 0);
  tokenDone(P);
  if (P->h.defaultHandler) reportDefault(P, r, r.p, q);
  r.p = q;
  return Step::Done;
}

namespace {

// One token of the prolog (before the root) or the epilog (after it).
Step stepMisc(XML_ParserStruct *P, Region &r) {
  const char *p = r.p;
  unsigned char c = static_cast<unsigned char>(*p);
  bool epilog = P->phase == Phase::Epilog;
  if (isSpace(c)) return stepSpace(P, r);
  if (c == '<') {
    size_t avail = static_cast<size_t>(r.end - p);
    if (avail < 2) {
      if (!r.final) return Step::More;
      return fail(P, r, epilog ? XML_ERROR_JUNK_AFTER_ROOT : XML_ERROR_UNCLOSED_TAG, r.end),
             Step::Fail;
    }
    if (p[1] == '?') return stepPI(P, r);
    if (p[1] == '!') {
      // Decide what the markup is only once enough of it is here.
      if (!r.final && ((avail < 4 && couldStartWith(p, r.end, "<!--")) ||
                       (avail < 10 && couldStartWith(p, r.end, "<!DOCTYPE")) ||
                       (avail < 9 && couldStartWith(p, r.end, "<![CDATA["))))
        return Step::More;
      if (couldStartWith(p, r.end, "<!--")) {
        if (avail < 4)
          return r.final ? (fail(P, r, XML_ERROR_BAD_MARKUP, p), Step::Fail) : Step::More;
        return stepComment(P, r);
      }
      if (!epilog && couldStartWith(p, r.end, "<!DOCTYPE")) {
        if (avail < 10 && !r.final) return Step::More;
        if (avail >= 10 && isSpace(static_cast<unsigned char>(p[9]))) return stepDoctype(P, r);
        if (avail < 10) return fail(P, r, XML_ERROR_UNCLOSED_DOCTYPE, r.end), Step::Fail;
        return fail(P, r, XML_ERROR_BAD_DOCTYPE, p + 9), Step::Fail;
      }
      if (epilog) return fail(P, r, XML_ERROR_JUNK_AFTER_ROOT, p), Step::Fail;
      if (couldStartWith(p, r.end, "<![CDATA["))
        return fail(P, r, XML_ERROR_TEXT_BEFORE_ROOT, p), Step::Fail;
      return fail(P, r, XML_ERROR_BAD_MARKUP, p), Step::Fail;
    }
    if (epilog) return fail(P, r, XML_ERROR_JUNK_AFTER_ROOT, p), Step::Fail;
    if (p[1] == '/') return fail(P, r, XML_ERROR_UNEXPECTED_MARKUP, p), Step::Fail;
    // The root element.
    P->phase = Phase::Content;
    P->sawRoot = true;
    return stepContent(P, r);
  }
  if (waitsForChar(r, p)) return Step::More;
  if (epilog) return fail(P, r, charErrorAt(p, r.end, XML_ERROR_JUNK_AFTER_ROOT), p), Step::Fail;
  return fail(P, r, charErrorAt(p, r.end, XML_ERROR_TEXT_BEFORE_ROOT), p), Step::Fail;
}

// The end of the input of the document region.
bool endOfInput(XML_ParserStruct *P, Region &r) {
  const char *end = r.end;
  if (P->role == EntityRole::Capture) {
    // Also for an empty entity, which never got past its start.
    if (!storeCapturedText(P)) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, end));
    P->phase = Phase::Done;
    return true;
  }
  switch (P->phase) {
    case Phase::Start:
      if (P->role == EntityRole::Document) return fail(P, r, XML_ERROR_EMPTY_DOCUMENT, end);
      break;
    case Phase::Prolog:
      return fail(P, r, XML_ERROR_NO_ROOT_ELEMENT, end);
    case Phase::Subset:
      if (P->role == EntityRole::Document) return fail(P, r, XML_ERROR_UNCLOSED_DOCTYPE, end);
      if (!subsetComplete(P)) return fail(P, r, XML_ERROR_UNCLOSED_CONDITIONAL, end);
      break;
    case Phase::Content:
      if (!P->elements.empty()) return fail(P, r, XML_ERROR_UNCLOSED_ELEMENT, end);
      break;
    case Phase::Capture:
    case Phase::Epilog:
    case Phase::Done:
      break;
  }
  P->phase = Phase::Done;
  return true;
}

// Collects the text of an external parameter entity, line ends normalized
// (XML 1.0 §2.11), for splicing into a declaration.
Step stepCapture(XML_ParserStruct *P, Region &r) {
  const char *p = r.p;
  if (P->captureCR && *p == '\n') ++p;
  P->captureCR = false;
  while (p < r.end) {
    const void *cr = std::memchr(p, '\r', static_cast<size_t>(r.end - p));
    const char *stop = cr ? static_cast<const char *>(cr) : r.end;
    if (!P->captured.append(p, static_cast<size_t>(stop - p)))
      return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, p)), Step::Fail;
    if (!cr) break;
    if (!P->captured.push('\n')) return failAt(P, XML_ERROR_NO_MEMORY, absOf(r, p)), Step::Fail;
    p = stop + 1;
    if (p == r.end)
      P->captureCR = true;
    else if (*p == '\n')
      ++p;
  }
  r.p = r.end;
  return Step::Done;
}

}  // namespace

// A handler asked to stop: with an error (a final stop, a refused call) the
// call fails, otherwise the parser is suspended here.
bool stopHere(XML_ParserStruct *P) {
  P->stopPending = false;
  if (P->error != XML_ERROR_NONE) return false;
  P->suspended = true;
  return true;
}

bool runParser(XML_ParserStruct *P, bool oneToken) {
  bool tokenRead = false;
  for (;;) {
    bool inEntity = !P->entityStack.empty();
    Region &r = inEntity ? P->entityStack.back() : P->doc;
    if (tokenRead && !inEntity) return true;
    Step s;
    if (P->resume.kind != ResumeKind::None) {
      // The rest of a step that a handler stopped.
      s = P->resume.kind == ResumeKind::Tag || P->resume.kind == ResumeKind::Cdata
              ? resumeContentStep(P, r)
              : resumeSubsetStep(P, r);
      if (s == Step::Fail) return false;
      if (P->stopPending) return stopHere(P);
      continue;
    }
    if (r.p >= r.end) {
      // The character data at the end of a region is reported before the
      // region ends; at the end of a non-final piece it waits for the next.
      if (!inEntity && !r.final) {
        holdStretch(P, r);
        return true;
      }
      if (stretchStops(P, r)) return stopHere(P);
      if (inEntity) {
        if (!endInternalEntity(P)) return false;
        continue;
      }
      return endOfInput(P, r);
    }
    // The bytes a step's later events point into start here.
    if (!inEntity) P->stepStart = absOf(r, r.p);
    switch (P->phase) {
      case Phase::Start:
        s = stepStart(P, r);
        break;
      case Phase::Prolog:
      case Phase::Epilog:
        s = stepMisc(P, r);
        break;
      case Phase::Subset:
        s = stepSubset(P, r);
        break;
      case Phase::Content:
        s = oneToken ? stepContent(P, r) : runContent(P, r);
        break;
      case Phase::Capture:
        s = stepCapture(P, r);
        break;
      case Phase::Done:
      default:
        return failAt(P, XML_ERROR_FINISHED, absOf(r, r.p));
    }
    if (s == Step::Fail) return false;
    if (P->stopPending) return stopHere(P);
    if (s == Step::More) {
      holdStretch(P, r);
      return true;
    }
    if (P->switchPending) return true;  // the driver starts decoding here
    if (oneToken && !inEntity) tokenRead = true;
  }
}

}  // namespace virel
