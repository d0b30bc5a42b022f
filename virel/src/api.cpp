// The C entry points: argument checks, the input buffer across calls, and
// the position queries. Nothing here throws, prints or aborts.
#include <cstdlib>
#include <cstring>
#include <new>

#include "dtd.h"
#include "lengths.h"
#include "memory.h"
#include "ns.h"
#include "scan.h"
#include "text.h"

using virel::allocate;
using virel::deallocate;
using virel::Region;

namespace virel {

// ---- Positions --------------------------------------------------------------

// The bytes of the document text at an absolute offset, when in memory.
const char *docBytesAt(XML_ParserStruct *P, uint64_t offset) {
  const Region &d = P->doc;
  if (!d.start) return nullptr;
  uint64_t endAbs = d.base + static_cast<uint64_t>(d.end - d.start);
  if (offset < d.base || offset > endAbs) return nullptr;
  return d.start + (offset - d.base);
}

void lineColumnAt(XML_ParserStruct *P, uint64_t offset, XML_Size *line, XML_Size *column) {
  if (offset < P->lines.offset) P->lines = P->regionLines;
  if (offset > P->lines.offset) {
    const char *from = docBytesAt(P, P->lines.offset);
    const char *to = docBytesAt(P, offset);
    if (from && to) P->lines.advance(from, to);
  }
  // When the offset's bytes are not in memory (never for offsets the
  // grammar reports), this is the nearest position known before it.
  *line = static_cast<XML_Size>(P->lines.line);
  *column = static_cast<XML_Size>(P->lines.column + 1);
}

void savePosition(XML_ParserStruct *P, uint64_t offset, int count) {
  XML_Size line, column;
  lineColumnAt(P, offset, &line, &column);
  P->savedLine = line;
  P->savedColumn = column;
  P->savedIndex = static_cast<XML_Index>(inputOffsetOf(P, offset));
  P->savedCount = count;
}

bool failAt(XML_ParserStruct *P, enum XML_Error code, uint64_t offset) {
  if (P->error == XML_ERROR_NONE) {
    P->error = code;
    P->errorOffset = offset;
    savePosition(P, offset, 0);
  }
  return false;
}

// Errors that belong to the parse as a whole rather than to the text of the
// entity in which they arose: the document fails with them too.
bool isResourceError(enum XML_Error code) {
  return code == XML_ERROR_NO_MEMORY || code == XML_ERROR_ENTITY_DEPTH ||
         code == XML_ERROR_ENTITY_AMPLIFICATION || code == XML_ERROR_TOO_LARGE;
}

void passErrorToParent(XML_ParserStruct *P) {
  // The parser of an external entity is freed inside its creator's handler;
  // its error is final by then. The creator fails at the reference, so the
  // error goes on up when the creator's own parser is freed in turn.
  XML_ParserStruct *parent = P->parent;
  if (!parent || !parent->inExternalEntityHandler || !isResourceError(P->error)) return;
  failAt(parent, P->error, parent->externalRefOffset);
}

void destroyParserState(XML_ParserStruct *P) {
  if (P->ownsDtd) destroyDtd(P->dtd);
  P->dtd = nullptr;
  destroyNsContext(P->ns);
  P->ns = nullptr;
  deallocate(P->base);
  deallocate(P->forcedEncoding);
  P->base = nullptr;
  P->forcedEncoding = nullptr;
}

}  // namespace virel

namespace {

char *copyString(const char *s) {
  if (!s) return nullptr;
  size_t n = std::strlen(s) + 1;
  char *c = static_cast<char *>(allocate(n));
  if (c) std::memcpy(c, s, n);
  return c;
}

// Replaces the string a parser owns in *slot with a copy of s (NULL clears
// it). On allocation failure the old string stays and false is returned.
bool replaceOwnedString(char **slot, const char *s) {
  char *copy = nullptr;
  if (s && !(copy = copyString(s))) return false;
  deallocate(*slot);
  *slot = copy;
  return true;
}

// Frees a parser's own block; its state is destroyed already.
void releaseParser(XML_Parser P) {
  // The block goes back through the suite it came from, which lives in it.
  virel::MemorySuite memory = P->memory;
  virel::MemoryScope scope(&memory);
  P->~XML_ParserStruct();
  deallocate(P);
}

// The buffers that a reset parser keeps, emptied, so that the next document
// does not grow them again.
struct KeptBuffers {
  virel::Vec<char> buf, elementNames, attText, scratch, joined;
  virel::Vec<virel::ElementFrame> elements;
  virel::Vec<virel::RawAttribute> rawAtts;
  virel::Vec<const XML_Char *> attPtrs;
  virel::Vec<uint32_t> attHash;

  void swapWith(XML_Parser P) {
    buf.swap(P->buf);
    elementNames.swap(P->elementNames);
    attText.swap(P->attText);
    scratch.swap(P->scratch);
    joined.swap(P->joined);
    elements.swap(P->elements);
    rawAtts.swap(P->rawAtts);
    attPtrs.swap(P->attPtrs);
    attHash.swap(P->attHash);
  }
  void clear() {
    buf.clear();
    elementNames.clear();
    attText.clear();
    scratch.clear();
    joined.clear();
    elements.clear();
    rawAtts.clear();
    attPtrs.clear();
    attHash.clear();
  }
};

}  // namespace

namespace virel {

XML_ParserStruct *createParser(const XML_Char *encoding, bool ns, XML_Char sep,
                               const MemorySuite &memory, const HashKey *key) {
  MemoryScope scope(&memory);
  void *mem = allocate(sizeof(XML_ParserStruct));
  if (!mem) return nullptr;
  XML_Parser P = new (mem) XML_ParserStruct();
  P->memory = memory;
  P->hashKey = key ? *key : hashKeyFromSalt(randomSalt());
  P->nsMode = ns;
  P->nsSeparator = sep;
  if (encoding) {
    P->forcedEncoding = copyString(encoding);
    if (!P->forcedEncoding) {
      releaseParser(P);
      return nullptr;
    }
  }
  if (ns) {
    P->ns = createNsContext(P->hashKey);
    if (!P->ns) {
      destroyParserState(P);
      releaseParser(P);
      return nullptr;
    }
  }
  return P;
}

}  // namespace virel

extern "C" {

XML_Parser XML_ParserCreate(const XML_Char *encoding) {
  return virel::createParser(encoding, false, '\0', virel::kSystemMemory, nullptr);
}

XML_Parser XML_ParserCreateNS(const XML_Char *encoding, XML_Char namespaceSeparator) {
  return virel::createParser(encoding, true, namespaceSeparator, virel::kSystemMemory, nullptr);
}

XML_Parser XML_ParserCreate_MM(const XML_Char *encoding, const XML_Memory_Handling_Suite *memsuite,
                               const XML_Char *namespaceSeparator) {
  virel::MemorySuite memory = virel::kSystemMemory;
  if (memsuite) {
    if (!memsuite->malloc_fcn || !memsuite->realloc_fcn || !memsuite->free_fcn) return nullptr;
    memory = {memsuite->malloc_fcn, memsuite->realloc_fcn, memsuite->free_fcn};
  }
  bool ns = namespaceSeparator != nullptr;
  return virel::createParser(encoding, ns, ns ? *namespaceSeparator : '\0', memory, nullptr);
}

void XML_ParserFree(XML_Parser P) {
  if (!P) return;
  if (P->inCall) {
    // Freed from one of its own handlers: the running call still uses the
    // parser. It reports no further event and frees it on its way out.
    P->freePending = true;
    P->stopPending = true;
    virel::failAt(P, XML_ERROR_ABORTED, P->eventStart);
    return;
  }
  virel::passErrorToParent(P);
  {
    virel::MemoryScope scope(P);
    virel::destroyParserState(P);
  }
  releaseParser(P);
}

enum XML_Status XML_ParserReset(XML_Parser P, const XML_Char *encoding) {
  if (!P || P->parent) return XML_STATUS_ERROR;
  if (P->inCall) {
    // From one of its own handlers: the document being reported cannot be
    // dropped under the running call, which fails once the handler returns.
    P->stopPending = true;
    virel::failAt(P, XML_ERROR_REENTRANT_CALL, P->eventStart);
    return XML_STATUS_ERROR;
  }
  // The suite lives in the parser, which is rebuilt below: use a copy.
  virel::MemorySuite memory = P->memory;
  virel::MemoryScope scope(&memory);
  // What the fresh state needs is allocated first, so that running out of
  // memory leaves the parser as it was.
  char *forced = nullptr;
  if (encoding && !(forced = copyString(encoding))) return XML_STATUS_ERROR;
  virel::HashKey key = virel::hashKeyFromSalt(virel::randomSalt());
  virel::NsContext *ns = nullptr;
  if (P->nsMode && !(ns = virel::createNsContext(key))) {
    deallocate(forced);
    return XML_STATUS_ERROR;
  }
  bool nsMode = P->nsMode;
  XML_Char nsSeparator = P->nsSeparator;
  KeptBuffers kept;
  kept.swapWith(P);
  virel::destroyParserState(P);
  P->~XML_ParserStruct();
  new (P) XML_ParserStruct();
  P->memory = memory;
  P->hashKey = key;
  P->nsMode = nsMode;
  P->nsSeparator = nsSeparator;
  P->forcedEncoding = forced;
  P->ns = ns;
  kept.clear();
  kept.swapWith(P);
  return XML_STATUS_OK;
}

void *XML_MemMalloc(XML_Parser P, size_t size) {
  return P ? P->memory.malloc_fcn(size) : nullptr;
}

void *XML_MemRealloc(XML_Parser P, void *ptr, size_t size) {
  if (!P) return nullptr;
  return ptr ? P->memory.realloc_fcn(ptr, size) : P->memory.malloc_fcn(size);
}

void XML_MemFree(XML_Parser P, void *ptr) {
  if (P && ptr) P->memory.free_fcn(ptr);
}

void XML_SetUserData(XML_Parser P, void *userData) {
  if (!P) return;
  P->userData = userData;
  P->setHandlerArg();
}
void *XML_GetUserData(XML_Parser P) {
  return P ? P->userData : nullptr;
}
void XML_UseParserAsHandlerArg(XML_Parser P) {
  if (!P) return;
  P->handlerArgIsParser = true;
  P->setHandlerArg();
}

enum XML_Status XML_SetBase(XML_Parser P, const XML_Char *base) {
  if (!P) return XML_STATUS_ERROR;
  virel::MemoryScope scope(P);
  return replaceOwnedString(&P->base, base) ? XML_STATUS_OK : XML_STATUS_ERROR;
}

const XML_Char *XML_GetBase(XML_Parser P) {
  return P ? P->base : nullptr;
}

int XML_SetParamEntityParsing(XML_Parser P, enum XML_ParamEntityParsing mode) {
  if (!P || P->started) return 0;
  if (mode != XML_PARAM_ENTITY_PARSING_NEVER &&
      mode != XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE && mode != XML_PARAM_ENTITY_PARSING_ALWAYS)
    return 0;
  P->paramEntityParsing = mode;
  return 1;
}

int XML_SetHashSalt(XML_Parser P, unsigned long salt) {
  // An entity parser's tables are its root's; the declarations exist only
  // once parsing has begun.
  if (!P || P->started || P->parent) return 0;
  virel::MemoryScope scope(P);
  virel::HashKey key = virel::hashKeyFromSalt(salt);
  if (P->ns && !virel::rekeyNsContext(P->ns, key)) return 0;
  P->hashKey = key;
  return 1;
}

enum XML_Status XML_SetEncoding(XML_Parser P, const XML_Char *encoding) {
  if (!P || P->started) return XML_STATUS_ERROR;
  virel::MemoryScope scope(P);
  return replaceOwnedString(&P->forcedEncoding, encoding) ? XML_STATUS_OK : XML_STATUS_ERROR;
}

void XML_SetReturnNSTriplet(XML_Parser P, int do_nst) {
  if (P && !P->started) P->nsTriplets = do_nst != 0;
}

int XML_SetExternalEntityDepthLimit(XML_Parser P, unsigned int limit) {
  if (!P) return 0;
  P->entityDepthLimit = limit;
  return 1;
}

int XML_SetAmplificationLimits(XML_Parser P, double factor, XML_ByteCount allowance) {
  if (!P || !(factor >= 1.0)) return 0;
  P->ampFactor = factor;
  P->ampAllowance = allowance;
  return 1;
}

void XML_SetElementHandler(XML_Parser P, XML_StartElementHandler start, XML_EndElementHandler end) {
  if (!P) return;
  P->h.startElement = start;
  P->h.endElement = end;
}
void XML_SetStartElementHandler(XML_Parser P, XML_StartElementHandler start) {
  if (P) P->h.startElement = start;
}
void XML_SetEndElementHandler(XML_Parser P, XML_EndElementHandler end) {
  if (P) P->h.endElement = end;
}
void XML_SetCharacterDataHandler(XML_Parser P, XML_CharacterDataHandler handler) {
  if (P) P->h.characterData = handler;
}
void XML_SetProcessingInstructionHandler(XML_Parser P, XML_ProcessingInstructionHandler handler) {
  if (P) P->h.processingInstruction = handler;
}
void XML_SetCommentHandler(XML_Parser P, XML_CommentHandler handler) {
  if (P) P->h.comment = handler;
}
void XML_SetCdataSectionHandler(XML_Parser P, XML_StartCdataSectionHandler start,
                                XML_EndCdataSectionHandler end) {
  if (!P) return;
  P->h.startCdata = start;
  P->h.endCdata = end;
}
void XML_SetStartCdataSectionHandler(XML_Parser P, XML_StartCdataSectionHandler start) {
  if (P) P->h.startCdata = start;
}
void XML_SetEndCdataSectionHandler(XML_Parser P, XML_EndCdataSectionHandler end) {
  if (P) P->h.endCdata = end;
}
void XML_SetDefaultHandler(XML_Parser P, XML_DefaultHandler handler) {
  if (!P) return;
  P->h.defaultHandler = handler;
  P->h.defaultExpands = false;
}
void XML_SetDefaultHandlerExpand(XML_Parser P, XML_DefaultHandler handler) {
  if (!P) return;
  P->h.defaultHandler = handler;
  P->h.defaultExpands = true;
}
void XML_SetDoctypeDeclHandler(XML_Parser P, XML_StartDoctypeDeclHandler start,
                               XML_EndDoctypeDeclHandler end) {
  if (!P) return;
  P->h.startDoctype = start;
  P->h.endDoctype = end;
}
void XML_SetStartDoctypeDeclHandler(XML_Parser P, XML_StartDoctypeDeclHandler start) {
  if (P) P->h.startDoctype = start;
}
void XML_SetEndDoctypeDeclHandler(XML_Parser P, XML_EndDoctypeDeclHandler end) {
  if (P) P->h.endDoctype = end;
}
void XML_SetXmlDeclHandler(XML_Parser P, XML_XmlDeclHandler handler) {
  if (P) P->h.xmlDecl = handler;
}
void XML_SetElementDeclHandler(XML_Parser P, XML_ElementDeclHandler handler) {
  if (P) P->h.elementDecl = handler;
}
void XML_FreeContentModel(XML_Parser P, XML_Content *model) {
  // The tree is one block from the parser's suite (see layOutContentModel),
  // which the parsers of a document share.
  virel::deallocateFor(P, model);
}
void XML_SetAttlistDeclHandler(XML_Parser P, XML_AttlistDeclHandler handler) {
  if (P) P->h.attlistDecl = handler;
}
void XML_SetEntityDeclHandler(XML_Parser P, XML_EntityDeclHandler handler) {
  if (P) P->h.entityDecl = handler;
}
void XML_SetUnparsedEntityDeclHandler(XML_Parser P, XML_UnparsedEntityDeclHandler handler) {
  if (P) P->h.unparsedEntityDecl = handler;
}
void XML_SetSkippedEntityHandler(XML_Parser P, XML_SkippedEntityHandler handler) {
  if (P) P->h.skippedEntity = handler;
}
void XML_SetNotationDeclHandler(XML_Parser P, XML_NotationDeclHandler handler) {
  if (P) P->h.notationDecl = handler;
}
void XML_SetNamespaceDeclHandler(XML_Parser P, XML_StartNamespaceDeclHandler start,
                                 XML_EndNamespaceDeclHandler end) {
  if (!P) return;
  P->h.startNamespace = start;
  P->h.endNamespace = end;
}
void XML_SetNotStandaloneHandler(XML_Parser P, XML_NotStandaloneHandler handler) {
  if (P) P->h.notStandalone = handler;
}
void XML_SetExternalEntityRefHandler(XML_Parser P, XML_ExternalEntityRefHandler handler) {
  if (P) P->h.externalEntityRef = handler;
}
void XML_SetExternalEntityRefHandlerArg(XML_Parser P, void *arg) {
  if (P) P->h.externalEntityRefArg = arg;
}
void XML_SetUnknownEncodingHandler(XML_Parser P, XML_UnknownEncodingHandler handler,
                                   void *encodingHandlerData) {
  if (!P) return;
  P->h.unknownEncoding = handler;
  P->h.unknownEncodingData = encodingHandlerData;
}

enum XML_Error XML_GetErrorCode(XML_Parser P) {
  return P ? P->error : XML_ERROR_BAD_ARGUMENT;
}

XML_Size XML_GetCurrentLineNumber(XML_Parser P) {
  if (!P) return 0;
  if (P->inEvent) {
    XML_Size line, column;
    virel::lineColumnAt(P, P->eventStart, &line, &column);
    return line;
  }
  return P->savedLine;
}

XML_Size XML_GetCurrentColumnNumber(XML_Parser P) {
  if (!P) return 0;
  if (P->inEvent) {
    XML_Size line, column;
    virel::lineColumnAt(P, P->eventStart, &line, &column);
    return column;
  }
  return P->savedColumn;
}

XML_Index XML_GetCurrentByteIndex(XML_Parser P) {
  if (!P) return -1;
  if (P->inEvent) return static_cast<XML_Index>(virel::inputOffsetOf(P, P->eventStart));
  return P->savedIndex;
}

int XML_GetCurrentByteCount(XML_Parser P) {
  if (!P) return 0;
  if (P->inEvent) {
    uint64_t start = virel::inputOffsetOf(P, P->eventStart);
    uint64_t n = virel::inputOffsetOf(P, P->eventStart + P->eventLen) - start;
    // An event longer than an int can count says so with the largest count.
    return n > INT32_MAX ? INT32_MAX : static_cast<int>(n);
  }
  return P->savedCount;
}

int XML_GetSpecifiedAttributeCount(XML_Parser P) {
  return P ? P->specifiedAttCount : 0;
}
int XML_GetIdAttributeIndex(XML_Parser P) {
  return P ? P->idAttIndex : -1;
}

const char *XML_GetInputContext(XML_Parser P, int *offset, int *size) {
  if (!P || !P->inEvent) return nullptr;
  const virel::Region &d = P->doc;
  const char *at = virel::docBytesAt(P, P->eventStart);
  if (!at) return nullptr;
  // The held bytes are the region's; a region too large for an int is cut
  // to a window around the event.
  const size_t kMax = static_cast<size_t>(INT32_MAX);
  const char *from = d.start;
  if (static_cast<size_t>(at - from) > kMax / 2 && static_cast<size_t>(d.end - from) > kMax)
    from = at - kMax / 2;
  size_t n = static_cast<size_t>(d.end - from);
  if (n > kMax) n = kMax;
  if (offset) *offset = static_cast<int>(at - from);
  if (size) *size = static_cast<int>(n);
  return from;
}

void XML_DefaultCurrent(XML_Parser P) {
  if (!P || !P->inEvent || !P->h.defaultHandler || !P->eventRaw || P->eventLen == 0) return;
  // The raw text is the whole event: its bytes are in memory.
  size_t rawLen = static_cast<size_t>(P->eventLen);
  // An event longer than an int can count (a huge comment) goes in pieces
  // cut between characters.
  const char *s = P->eventRaw;
  const char *end = s + rawLen;
  // Nearly every event fits one piece.
  if (rawLen <= virel::intLengthMax() && P->error == XML_ERROR_NONE) {
    P->h.defaultHandler(P->handlerArg(), s, static_cast<int>(rawLen));
    return;
  }
  while (s < end && P->h.defaultHandler && P->error == XML_ERROR_NONE) {
    const char *pieceEnd = virel::intPieceEnd(s, end);
    P->h.defaultHandler(P->handlerArg(), s, static_cast<int>(pieceEnd - s));
    s = pieceEnd;
  }
}

const XML_Feature *XML_GetFeatureList(void) {
  static XML_Feature features[] = {
      {XML_FEATURE_SIZEOF_XML_CHAR, "sizeof(XML_Char)", static_cast<long>(sizeof(XML_Char))},
      {XML_FEATURE_NS, "namespaces", 0},
      {XML_FEATURE_DTD, "DTD", 0},
      {XML_FEATURE_TEXT_PIECE_MAX, "text piece bytes", VIREL_TEXT_PIECE_MAX},
      {XML_FEATURE_SIMD, "SIMD level", 0},
      {XML_FEATURE_AMPLIFICATION_FACTOR, "entity amplification factor",
       static_cast<long>(virel::kDefaultAmplificationFactor)},
      {XML_FEATURE_AMPLIFICATION_ALLOWANCE, "entity amplification allowance",
       static_cast<long>(virel::kDefaultAmplificationAllowance)},
      {XML_FEATURE_EXTERNAL_ENTITY_DEPTH, "external entity depth",
       static_cast<long>(virel::kDefaultExternalEntityDepth)},
      {XML_FEATURE_END, nullptr, 0},
  };
  features[4].value = virel::activeScanLevel();
  return features;
}

const XML_LChar *XML_VirelVersion(void) {
  return VIREL_VERSION_TEXT;
}

}  // extern "C"
