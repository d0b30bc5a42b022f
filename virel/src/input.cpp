// The bytes: the parse calls, the buffer that keeps an unfinished token
// across calls, decoding a document that is not in UTF-8, and the mapping
// from offsets in the parsed UTF-8 text back to the document's bytes.
#include <cstring>

#include "dtd.h"
#include "text.h"

using virel::Region;

namespace virel {

// ---- Offsets in the document's bytes ---------------------------------------

uint64_t inputOffsetOf(XML_ParserStruct *P, uint64_t offset) {
  if (!P->decoding || offset <= P->decodeStart) return offset;
  if (offset < P->mapUtf8) {
    if (offset >= P->backMapUtf8 && P->backMapUtf8 >= P->regionMapUtf8) {
      P->mapUtf8 = P->backMapUtf8;
      P->mapInput = P->backMapInput;
    } else {
      P->mapUtf8 = P->regionMapUtf8;
      P->mapInput = P->regionMapInput;
    }
  }
  if (offset > P->mapUtf8) {
    P->backMapUtf8 = P->mapUtf8;
    P->backMapInput = P->mapInput;
  }
  const char *from = docBytesAt(P, P->mapUtf8);
  const char *to = docBytesAt(P, offset);
  if (!from || !to || to < from) return P->mapInput;
  uint64_t n = P->mapInput;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(from);
  const unsigned char *e = reinterpret_cast<const unsigned char *>(to);
  if (P->keepRaw) {
    // Characters vary in length: step through the document's own bytes
    // beside the UTF-8 text.
    while (p < e) {
      unsigned char c = *p;
      p += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      uint64_t at = n - P->rawKeepBase;
      if (n < P->rawKeepBase || at >= P->rawKeep.size()) break;
      int len = P->decoder.inputLengthAt(P->rawKeep.data() + at,
                                         P->rawKeep.size() - static_cast<size_t>(at));
      n += static_cast<uint64_t>(len > 0 ? len : 1);
    }
  } else {
    // Each character took a fixed number of the document's bytes, told by
    // the length of its UTF-8 form.
    int w1 = P->decoder.inputWidth(1), w2 = P->decoder.inputWidth(2), w3 = P->decoder.inputWidth(3),
        w4 = P->decoder.inputWidth(4);
    while (p < e) {
      unsigned char c = *p;
      int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      n += static_cast<uint64_t>(len == 1 ? w1 : len == 2 ? w2 : len == 3 ? w3 : w4);
      p += len;
    }
  }
  P->mapUtf8 = offset;
  P->mapInput = n;
  return n;
}

}  // namespace virel

namespace {

// Points the document region at the unparsed bytes in the buffer.
void regionFromBuffer(XML_Parser P, bool isFinal) {
  Region &d = P->doc;
  d = Region{};
  d.start = P->buf.data() + P->bufStart;
  d.p = d.start;
  d.end = P->buf.data() + P->buf.size();
  d.base = P->bufBase + P->bufStart;
  d.final = isFinal;
}

// Moves unparsed bytes to the front of the buffer when the parsed prefix is
// at least as large as what remains, so each byte moves O(1) times.
void compactBuffer(XML_Parser P) {
  size_t left = P->buf.size() - P->bufStart;
  if (P->bufStart == 0 || P->bufStart < left) return;
  std::memmove(P->buf.data(), P->buf.data() + P->bufStart, left);
  P->bufBase += P->bufStart;
  P->buf.resizeDown(left);
  P->bufStart = 0;
}

// Brings the line count and the offset mapping up to offset at of the
// document region, while its bytes are still in memory.
void settlePositionsAt(XML_Parser P, uint64_t at) {
  Region &d = P->doc;
  const char *atPtr = d.start + (at - d.base);
  // A position asked for past this point (an error dropped because the
  // piece ended inside its token) leaves the checkpoint ahead: start over
  // from the region's start.
  if (at < P->lines.offset) P->lines = P->regionLines;
  if (at > P->lines.offset) {
    const char *from = virel::docBytesAt(P, P->lines.offset);
    if (from) P->lines.advance(from, atPtr);
  }
  P->regionLines = P->lines;
  if (P->decoding) {
    if (at < P->mapUtf8) {
      P->mapUtf8 = P->regionMapUtf8;
      P->mapInput = P->regionMapInput;
    }
    virel::inputOffsetOf(P, at);
    P->regionMapUtf8 = P->mapUtf8;
    P->regionMapInput = P->mapInput;
    if (P->keepRaw && P->regionMapInput > P->rawKeepBase) {
      // Bytes before the region's start are not looked at again.
      size_t drop = static_cast<size_t>(P->regionMapInput - P->rawKeepBase);
      if (drop > P->rawKeep.size()) drop = P->rawKeep.size();
      size_t left = P->rawKeep.size() - drop;
      if (left) std::memmove(P->rawKeep.data(), P->rawKeep.data() + drop, left);
      P->rawKeep.resizeDown(left);
      P->rawKeepBase += drop;
    }
  }
}

void settlePositions(XML_Parser P) {
  settlePositionsAt(P, virel::absOf(P->doc, P->doc.p));
}

// Ends a parse call: keeps the bytes of an unfinished token and fixes the
// position that queries outside handlers report.
void finishCall(XML_Parser P, bool ok, bool inPlace) {
  Region &d = P->doc;
  P->consumed = virel::absOf(d, d.p);
  if (!ok) return;
  settlePositions(P);
  size_t left = static_cast<size_t>(d.end - d.p);
  if (inPlace) {
    P->buf.clear();
    P->bufStart = 0;
    P->bufBase = P->consumed;
    if (left && !P->buf.append(d.p, left)) {
      virel::failAt(P, XML_ERROR_NO_MEMORY, P->consumed);
      return;
    }
  } else {
    P->bufStart = static_cast<size_t>(d.p - P->buf.data());
    if (P->bufStart == P->buf.size()) {
      P->buf.clear();
      P->bufStart = 0;
      P->bufBase = P->consumed;
    }
  }
  P->savedLine = static_cast<XML_Size>(P->lines.line);
  P->savedColumn = static_cast<XML_Size>(P->lines.column + 1);
  P->savedIndex = static_cast<XML_Index>(virel::inputOffsetOf(P, P->consumed));
  P->savedCount = 0;
  d = Region{};
  d.base = P->consumed;
}

// Ends a parse call in which a handler suspended the parser: the bytes from
// the start of the interrupted step on stay in the parser's buffer (the
// events still to come point into them), and parsing goes on at the
// region's position when the application resumes. The position for queries
// was fixed when the handler stopped the parser.
void keepForResume(XML_Parser P, bool inPlace) {
  Region &d = P->doc;
  uint64_t resumeAt = virel::absOf(d, d.p);
  uint64_t keep = P->stepStart;
  if (keep < d.base) keep = d.base;
  if (keep > resumeAt) keep = resumeAt;
  const char *from = d.start + (keep - d.base);
  size_t left = static_cast<size_t>(d.end - from);
  settlePositionsAt(P, keep);
  P->consumed = resumeAt;
  P->resumeAt = resumeAt;
  if (inPlace) {
    // No pointer into the caller's bytes may outlive the call.
    P->buf.clear();
    P->bufStart = 0;
    P->bufBase = keep;
    if (left && !P->buf.append(from, left)) {
      P->suspended = false;
      virel::failAt(P, XML_ERROR_NO_MEMORY, resumeAt);
    }
  } else {
    P->bufStart = static_cast<size_t>(from - P->buf.data());
  }
  d = Region{};
  d.base = keep;
  P->heldPosition = {P->savedLine, P->savedColumn, P->savedIndex, P->savedCount};
  P->savedLine = P->stopPosition.line;
  P->savedColumn = P->stopPosition.column;
  P->savedIndex = P->stopPosition.index;
  P->savedCount = P->stopPosition.count;
}

// Records that decoding stopped at the document offset at: an invalid
// sequence, or (partial) input that ends inside a character.
void stopDecoding(XML_Parser P, uint64_t at, bool partial) {
  P->decodeInvalid = true;
  P->decodePartial = partial;
  P->decodeInvalidAt = at;
}

// Decodes bytes of the document into UTF-8 at the end of the buffer. Bytes
// of a character cut off by the end of a piece wait in rawTail.
bool decodeInto(XML_Parser P, const char *s, size_t n, bool isFinal) {
  const unsigned char *in = reinterpret_cast<const unsigned char *>(s);
  // Finish a character left over from the previous piece, byte by byte.
  while (P->rawTailLen && n) {
    P->rawTail[P->rawTailLen++] = *in++;
    --n;
    char out[8];
    virel::DecodeResult r = P->decoder.decode(P->rawTail, P->rawTailLen, out, sizeof out, false);
    if (r.invalid) {
      stopDecoding(P, P->rawNext, false);
      return true;
    }
    if (r.inUsed) {
      if (r.outUsed > sizeof out || !P->buf.append(out, r.outUsed)) return false;
      if (P->keepRaw && !P->rawKeep.append(P->rawTail, r.inUsed)) return false;
      P->rawNext += r.inUsed;
      size_t rest = P->rawTailLen - r.inUsed;
      std::memmove(P->rawTail, P->rawTail + r.inUsed, rest);
      P->rawTailLen = rest;
    } else if (P->rawTailLen >= 4) {
      stopDecoding(P, P->rawNext, false);
      return true;
    }
  }
  if (P->rawTailLen) {
    // All of this piece went into the unfinished character.
    if (isFinal) stopDecoding(P, P->rawNext, true);
    return true;
  }
  // UTF-8 takes at most four bytes per input byte (a custom single-byte
  // encoding may map a byte to a four-byte character).
  if (n > (SIZE_MAX - P->buf.size()) / 4 - 8) return false;
  size_t cap = n * 4 + 8;
  size_t used = P->buf.size();
  if (!P->buf.reserve(used + cap)) return false;
  virel::DecodeResult r = P->decoder.decode(in, n, P->buf.data() + used, cap, false);
  P->buf.grow(r.outUsed);
  if (P->keepRaw && !P->rawKeep.append(in, r.inUsed)) return false;
  P->rawNext += r.inUsed;
  if (r.invalid) {
    stopDecoding(P, P->rawNext, false);
    return true;
  }
  size_t rest = n - r.inUsed;
  if (rest > sizeof P->rawTail) {
    stopDecoding(P, P->rawNext, false);
    return true;
  }
  if (rest) std::memcpy(P->rawTail, in + r.inUsed, rest);
  P->rawTailLen = rest;
  if (rest && isFinal) stopDecoding(P, P->rawNext, true);
  return true;
}

// Starts decoding at the document region's position, as the grammar asked:
// the bytes after that point are moved aside, decoded into the buffer, and
// parsing goes on there.
bool startDecoding(XML_Parser P) {
  P->switchPending = false;
  Region &d = P->doc;
  settlePositions(P);
  uint64_t at = virel::absOf(d, d.p);
  size_t n = static_cast<size_t>(d.end - d.p);
  bool isFinal = d.final;
  P->rawMove.clear();
  if (!P->rawMove.append(d.p, n)) return virel::failAt(P, XML_ERROR_NO_MEMORY, at);
  P->buf.clear();
  P->bufStart = 0;
  P->bufBase = at;
  P->consumed = at;
  P->decoding = true;
  P->decodeStart = at;
  P->rawNext = at;
  P->keepRaw = P->decoder.inputWidth(1) == 0;
  P->rawKeep.clear();
  P->rawKeepBase = at;
  P->mapUtf8 = P->regionMapUtf8 = P->backMapUtf8 = at;
  P->mapInput = P->regionMapInput = P->backMapInput = at;
  if (!decodeInto(P, P->rawMove.data(), n, isFinal))
    return virel::failAt(P, XML_ERROR_NO_MEMORY, at);
  regionFromBuffer(P, isFinal && !P->decodeInvalid);
  virel::markCutTags(P);
  return true;
}

// A call that the parser's state does not allow: the code becomes the
// parser's error, so that no later call can report success for a document
// that was not handed over as the application meant. Inside a handler the
// running parse call fails with it once the handler returns.
bool refuse(XML_Parser P, enum XML_Error code) {
  if (P->inCall) {
    P->stopPending = true;
    return virel::failAt(P, code, P->eventStart);
  }
  P->suspended = false;
  if (P->error == XML_ERROR_NONE) P->error = code;
  return false;
}

// Refuses a call that gives the parser input while a parse call of its own
// is running or while it is suspended.
bool refusedInput(XML_Parser P) {
  if (!P->inCall && !P->suspended) return false;
  refuse(P, P->inCall ? XML_ERROR_REENTRANT_CALL : XML_ERROR_SUSPENDED);
  return true;
}

// Begins a parse call. No event is described yet: until one is, there is
// no raw text to point at.
void enterCall(XML_Parser P) {
  P->inCall = true;
  P->inEvent = true;
  P->eventRaw = nullptr;
  P->eventLen = 0;
}

// Ends a parse call; a free asked for by one of its handlers happens now.
enum XML_Status leaveCall(XML_Parser P, enum XML_Status status) {
  P->inCall = false;
  P->inEvent = false;
  if (P->freePending) {
    P->freePending = false;
    XML_ParserFree(P);
    return XML_STATUS_ERROR;
  }
  return status;
}

bool checkCallable(XML_Parser P) {
  if (P->error != XML_ERROR_NONE) return false;
  if (P->finished) {
    P->error = XML_ERROR_FINISHED;
    return false;
  }
  return true;
}

// Whether [p, end) is the beginning, cut short, of a keyword or of markup
// that the grammar recognizes whole: an error found there may be no more
// than the text running out.
bool cutShortKeyword(const char *p, const char *end) {
  static constexpr const char *kWords[] = {
      "<!--",     "<![CDATA[", "<!DOCTYPE", "<?xml-", "ENTITY", "ATTLIST",  "ELEMENT",  "NOTATION",
      "SYSTEM",   "PUBLIC",    "NDATA",     "CDATA",  "IDREFS", "ENTITIES", "NMTOKENS", "#REQUIRED",
      "#IMPLIED", "#FIXED",    "#PCDATA",   "EMPTY",  "ANY",    "INCLUDE",  "IGNORE",
  };
  size_t n = static_cast<size_t>(end - p);
  for (const char *w : kWords)
    if (n < std::strlen(w) && std::memcmp(p, w, n) == 0) return true;
  return false;
}

// Decoding stopped at bytes that are no character (or the input ended inside
// one): the text before them is all the text there will be. It is parsed to
// its end as final, so that an error in it, which comes first in the
// document, is the one reported; an error that only says the text ran out
// is the bad bytes' own. Returns false when the parse has failed; true only
// when a handler suspended it (on resuming, it comes back here).
bool finishBeforeBadBytes(XML_Parser P) {
  Region &d = P->doc;
  uint64_t at = virel::absOf(d, d.end);
  d.final = true;
  if (virel::runParser(P)) {
    if (P->suspended) return true;
  } else {
    switch (P->error) {
      // Errors that are not the text's: they stand.
      case XML_ERROR_NO_MEMORY:
      case XML_ERROR_ABORTED:
      case XML_ERROR_EXTERNAL_ENTITY_HANDLING:
      case XML_ERROR_NOT_STANDALONE:
      case XML_ERROR_ENTITY_AMPLIFICATION:
        return false;
      default:
        break;
    }
    const char *e = virel::docBytesAt(P, P->errorOffset);
    if (P->errorOffset < at && e && !cutShortKeyword(e, d.end)) return false;
  }
  P->error = XML_ERROR_NONE;
  virel::failAt(P, P->decodePartial ? XML_ERROR_PARTIAL_CHAR : XML_ERROR_INVALID_CHAR, at);
  P->savedIndex = static_cast<XML_Index>(P->decodeInvalidAt);
  return false;
}

// What every parse call does first.
void beginCall(XML_Parser P, bool isFinal) {
  P->started = true;
  P->scan = &virel::scanners();
  P->regionLines = P->lines;
  P->regionMapUtf8 = P->mapUtf8;
  P->regionMapInput = P->mapInput;
  P->finalBuffer = isFinal;
}

// Runs the grammar over the document region, and over the decoded rest of
// the input when the grammar asks to start decoding (the bytes are then no
// longer parsed in place). False when the parse failed.
bool runRegion(XML_Parser P, bool *inPlace) {
  virel::markCutTags(P);
  bool ok;
  for (;;) {
    ok = virel::runParser(P);
    if (ok && P->switchPending) {
      ok = startDecoding(P);
      *inPlace = false;
      if (ok && !P->suspended) continue;
    }
    break;
  }
  if (ok && !P->suspended && P->decodeInvalid) ok = finishBeforeBadBytes(P);
  return ok;
}

// Ends a parse call after runRegion().
enum XML_Status endCall(XML_Parser P, bool ok, bool inPlace, bool isFinal) {
  if (ok && P->suspended) {
    keepForResume(P, inPlace);
    return P->suspended ? XML_STATUS_SUSPENDED : XML_STATUS_ERROR;
  }
  P->suspended = false;
  finishCall(P, ok, inPlace);
  if (!ok || P->error != XML_ERROR_NONE) return XML_STATUS_ERROR;
  if (isFinal) P->finished = true;
  return XML_STATUS_OK;
}

enum XML_Status runAndFinish(XML_Parser P, bool inPlace, bool isFinal) {
  beginCall(P, isFinal);
  bool ok = runRegion(P, &inPlace);
  return endCall(P, ok, inPlace, isFinal);
}

// The bytes of a new piece that the token left unfinished by the last call
// takes at first, doubled each time they are not enough.
constexpr size_t kFirstCarry = 512;

// Pieces shorter than this join the unfinished token whole: copying them
// costs less than the grammar loop's second start that parseAfterTail
// makes (some 500 instructions a call, against 8 KiB copied).
constexpr size_t kCarryPieceMin = 16384;

// Whether the unfinished token in the buffer can be finished on its own,
// before the rest of a new piece is parsed where it lies: not at the start
// of the document, where the encoding may yet change, and in content only a
// markup token, after which no character data is open (a stretch of it,
// held or not, points into the buffer's bytes; see holdStretch, text.h).
bool carriesAlone(XML_Parser P) {
  if (P->phase == virel::Phase::Start || P->held.start != UINT64_MAX) return false;
  return P->phase != virel::Phase::Content || P->buf.data()[P->bufStart] == '<';
}

// An XML_Parse call while an unfinished token waits in the buffer: the token
// is finished with as few bytes of the new piece as it needs, copied after
// it, and the parse goes on in the caller's bytes from the first token that
// begins there. Each round reads that token alone, resuming the search for
// its end where the last one stopped, so the rounds cost what one search
// does.
enum XML_Status parseAfterTail(XML_Parser P, const char *s, size_t n, bool isFinal) {
  const uint64_t pieceAt = P->bufBase + P->buf.size();
  size_t taken = 0;
  size_t want = kFirstCarry;
  beginCall(P, isFinal);
  for (;;) {
    size_t more = n - taken < want ? n - taken : want;
    if (!P->buf.append(s + taken, more)) {
      virel::failAt(P, XML_ERROR_NO_MEMORY, virel::absOf(P->doc, P->doc.p));
      return XML_STATUS_ERROR;
    }
    taken += more;
    want *= 2;
    bool all = taken == n;
    regionFromBuffer(P, isFinal && all);
    bool inPlace = false;
    if (all) return endCall(P, runRegion(P, &inPlace), inPlace, isFinal);
    // Only the token begun before this piece is read here (no other
    // begins before pieceAt, and the region's end is no piece's).
    P->cutTagsFrom = UINT64_MAX;
    bool ok = virel::runParser(P, true);
    if (!ok) return endCall(P, ok, inPlace, isFinal);
    if (P->suspended) {
      // The rest of the piece waits in the buffer with what is kept.
      enum XML_Status st = endCall(P, ok, false, isFinal);
      if (st == XML_STATUS_SUSPENDED && !P->buf.append(s + taken, n - taken)) {
        P->suspended = false;
        virel::failAt(P, XML_ERROR_NO_MEMORY, P->resumeAt);
        return XML_STATUS_ERROR;
      }
      return st;
    }
    Region &d = P->doc;
    uint64_t at = virel::absOf(d, d.p);
    settlePositions(P);
    if (at < pieceAt || !P->entityStack.empty()) {
      // The token begun before this piece needs more of it.
      P->bufStart = static_cast<size_t>(d.p - P->buf.data());
      continue;
    }
    // The rest of the piece is parsed where it lies; what this call leaves
    // unfinished replaces the buffer's bytes.
    d = Region{};
    d.start = s + (at - pieceAt);
    d.p = d.start;
    d.end = s + n;
    d.base = at;
    d.final = isFinal;
    inPlace = true;
    ok = runRegion(P, &inPlace);
    return endCall(P, ok, inPlace, isFinal);
  }
}

// Parses bytes of a document that is being decoded.
enum XML_Status parseDecoded(XML_Parser P, const char *s, size_t n, bool isFinal) {
  compactBuffer(P);
  if (!decodeInto(P, s, n, isFinal)) {
    virel::failAt(P, XML_ERROR_NO_MEMORY, P->consumed);
    return XML_STATUS_ERROR;
  }
  regionFromBuffer(P, isFinal && !P->decodeInvalid);
  return runAndFinish(P, false, isFinal);
}

}  // namespace

extern "C" {

namespace {

enum XML_Status parseBytes(XML_Parser P, const char *s, int len, int isFinal) {
  if (len < 0 || (len > 0 && !s)) {
    P->error = XML_ERROR_BAD_ARGUMENT;
    return XML_STATUS_ERROR;
  }
  size_t n = static_cast<size_t>(len);
  if (P->decoding) return parseDecoded(P, s, n, isFinal != 0);
  if (P->buf.size() > P->bufStart) {
    // An unfinished token waits in the buffer: the new bytes join it, all
    // of them or, in a long piece, as many as it takes to finish it where
    // it can be finished alone.
    compactBuffer(P);
    if (n >= kCarryPieceMin && carriesAlone(P)) return parseAfterTail(P, s, n, isFinal);
    if (!P->buf.append(s, n)) {
      virel::failAt(P, XML_ERROR_NO_MEMORY, P->consumed);
      return XML_STATUS_ERROR;
    }
    regionFromBuffer(P, isFinal != 0);
    return runAndFinish(P, false, isFinal != 0);
  }
  // Parse the caller's bytes where they are.
  Region &d = P->doc;
  d = Region{};
  static const char kEmpty[1] = {0};
  d.start = n ? s : kEmpty;
  d.p = d.start;
  d.end = d.start + n;
  d.base = P->consumed;
  d.final = isFinal != 0;
  return runAndFinish(P, true, isFinal != 0);
}

enum XML_Status parseOwnBuffer(XML_Parser P, int len, int isFinal) {
  size_t n = static_cast<size_t>(len);
  if (P->decoding) {
    if (len < 0 || n > P->rawStage.capacity()) {
      P->error = XML_ERROR_BAD_ARGUMENT;
      return XML_STATUS_ERROR;
    }
    return parseDecoded(P, P->rawStage.data(), n, isFinal != 0);
  }
  if (len < 0 || P->buf.size() + n > P->buf.capacity()) {
    P->error = XML_ERROR_BAD_ARGUMENT;
    return XML_STATUS_ERROR;
  }
  P->buf.grow(n);
  regionFromBuffer(P, isFinal != 0);
  return runAndFinish(P, false, isFinal != 0);
}

}  // namespace

enum XML_Status XML_Parse(XML_Parser P, const char *s, int len, int isFinal) {
  if (!P) return XML_STATUS_ERROR;
  virel::MemoryScope scope(P);
  if (refusedInput(P) || !checkCallable(P)) return XML_STATUS_ERROR;
  enterCall(P);
  return leaveCall(P, parseBytes(P, s, len, isFinal));
}

void *XML_GetBuffer(XML_Parser P, int len) {
  if (!P || len < 0) return nullptr;
  virel::MemoryScope scope(P);
  if (refusedInput(P)) return nullptr;
  if (P->error != XML_ERROR_NONE || P->finished) return nullptr;
  size_t n = static_cast<size_t>(len);
  if (P->decoding) {
    P->rawStage.clear();
    if (!P->rawStage.reserve(n ? n : 1)) {
      P->error = XML_ERROR_NO_MEMORY;
      return nullptr;
    }
    return P->rawStage.data();
  }
  compactBuffer(P);
  size_t used = P->buf.size();
  // Room for at least one byte, so that even a request for none gets a
  // buffer to point at.
  if (n >= SIZE_MAX - used || !P->buf.reserve(used + n + 1)) {
    P->error = XML_ERROR_NO_MEMORY;
    return nullptr;
  }
  return P->buf.data() + used;
}

enum XML_Status XML_ParseBuffer(XML_Parser P, int len, int isFinal) {
  if (!P) return XML_STATUS_ERROR;
  virel::MemoryScope scope(P);
  if (refusedInput(P) || !checkCallable(P)) return XML_STATUS_ERROR;
  enterCall(P);
  return leaveCall(P, parseOwnBuffer(P, len, isFinal));
}

enum XML_Status XML_StopParser(XML_Parser P, XML_Bool resumable) {
  if (!P) return XML_STATUS_ERROR;
  virel::MemoryScope scope(P);
  if (P->error != XML_ERROR_NONE) return XML_STATUS_ERROR;
  if (P->inCall) {
    // The unknown-encoding handler runs in the middle of a declaration,
    // which cannot be left half read.
    if (P->inEncodingHandler) return XML_STATUS_ERROR;
    P->stopPending = true;
    XML_ParserStruct::SavedPosition &at = P->stopPosition;
    if (!P->inEvent) {
      // A call describes an event from its start (enterCall) and every
      // handler it makes but the unknown-encoding one, refused above, runs
      // for one; should a stop come between events, the position stays what
      // the queries answer there.
      at = {P->savedLine, P->savedColumn, P->savedIndex, P->savedCount};
      if (!resumable) P->error = XML_ERROR_ABORTED;
      return XML_STATUS_OK;
    }
    if (!resumable) {
      virel::failAt(P, XML_ERROR_ABORTED, P->eventStart);
      return XML_STATUS_OK;
    }
    // The event being reported is where the parse call says it stopped.
    virel::lineColumnAt(P, P->eventStart, &at.line, &at.column);
    uint64_t start = virel::inputOffsetOf(P, P->eventStart);
    uint64_t count = virel::inputOffsetOf(P, P->eventStart + P->eventLen) - start;
    at.index = static_cast<XML_Index>(start);
    at.count = count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
    return XML_STATUS_OK;
  }
  if (P->suspended) {
    // Already stopped so that it can go on; stopping it for good ends it.
    if (!resumable) {
      P->suspended = false;
      P->error = XML_ERROR_ABORTED;
    }
    return XML_STATUS_OK;
  }
  refuse(P, P->finished ? XML_ERROR_FINISHED : XML_ERROR_NOT_STARTED);
  return XML_STATUS_ERROR;
}

enum XML_Status XML_ResumeParser(XML_Parser P) {
  if (!P) return XML_STATUS_ERROR;
  virel::MemoryScope scope(P);
  if (P->error != XML_ERROR_NONE) return XML_STATUS_ERROR;
  if (P->inCall || !P->suspended) {
    refuse(P, XML_ERROR_NOT_SUSPENDED);
    return XML_STATUS_ERROR;
  }
  P->suspended = false;
  enterCall(P);
  P->savedLine = P->heldPosition.line;
  P->savedColumn = P->heldPosition.column;
  P->savedIndex = P->heldPosition.index;
  P->savedCount = P->heldPosition.count;
  regionFromBuffer(P, P->finalBuffer && !P->decodeInvalid);
  P->doc.p = P->doc.start + (P->resumeAt - P->doc.base);
  return leaveCall(P, runAndFinish(P, false, P->finalBuffer));
}

void XML_GetParsingStatus(XML_Parser P, XML_ParsingStatus *status) {
  if (!P || !status) return;
  status->finalBuffer = P->finalBuffer ? XML_TRUE : XML_FALSE;
  if (P->suspended)
    status->parsing = XML_SUSPENDED;
  else if (P->inCall)
    status->parsing = XML_PARSING;
  else if (P->finished || P->error != XML_ERROR_NONE)
    status->parsing = XML_FINISHED;
  else
    status->parsing = P->started ? XML_PARSING : XML_INITIALIZED;
}

}  // extern "C"
