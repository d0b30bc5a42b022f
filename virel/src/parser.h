// The parser handle and the state that the units of the library share.
#ifndef VIREL_PARSER_H
#define VIREL_PARSER_H

#include <cstdint>

#include "decode.h"
#include "hash.h"
#include "memory.h"
#include "position.h"
#include "scan.h"
#include "strmap.h"
#include "vec.h"
#include "virel.h"

namespace virel {

struct Dtd;
struct Entity;
struct NsContext;

struct Handlers {
  XML_StartElementHandler startElement = nullptr;
  XML_EndElementHandler endElement = nullptr;
  XML_CharacterDataHandler characterData = nullptr;
  XML_ProcessingInstructionHandler processingInstruction = nullptr;
  XML_CommentHandler comment = nullptr;
  XML_StartCdataSectionHandler startCdata = nullptr;
  XML_EndCdataSectionHandler endCdata = nullptr;
  XML_DefaultHandler defaultHandler = nullptr;
  XML_StartDoctypeDeclHandler startDoctype = nullptr;
  XML_EndDoctypeDeclHandler endDoctype = nullptr;
  XML_EntityDeclHandler entityDecl = nullptr;
  XML_NotationDeclHandler notationDecl = nullptr;
  XML_StartNamespaceDeclHandler startNamespace = nullptr;
  XML_EndNamespaceDeclHandler endNamespace = nullptr;
  XML_NotStandaloneHandler notStandalone = nullptr;
  XML_ExternalEntityRefHandler externalEntityRef = nullptr;
  XML_UnknownEncodingHandler unknownEncoding = nullptr;
  void *unknownEncodingData = nullptr;
  XML_XmlDeclHandler xmlDecl = nullptr;
  XML_ElementDeclHandler elementDecl = nullptr;
  XML_AttlistDeclHandler attlistDecl = nullptr;
  XML_UnparsedEntityDeclHandler unparsedEntityDecl = nullptr;
  XML_SkippedEntityHandler skippedEntity = nullptr;
  // The external-entity handler's first argument; nullptr: the calling parser.
  void *externalEntityRefArg = nullptr;
  // The default handler came with XML_SetDefaultHandlerExpand: internal
  // entities in content are expanded under it.
  bool defaultExpands = false;
};

// Where the parser is in the grammar of its entity.
enum class Phase : uint8_t {
  Start,    // before the first byte: byte order mark, XML or text declaration
  Prolog,   // before the root element
  Subset,   // inside the internal subset, or an external subset
  Content,  // inside the root element, or the content of an external entity
  Epilog,   // after the root element
  Capture,  // collecting the text of an external parameter entity
  Done,
};

// What the parser reads: a document, an external parsed entity, or the
// external DTD subset (or an external parameter entity read as part of it).
enum class EntityRole : uint8_t {
  Document,
  GeneralEntity,
  ExternalSubset,
  // An external parameter entity referenced inside a declaration: its text
  // is collected, not parsed, and spliced into the declaration.
  Capture,
};

// The result of one grammar step.
enum class Step : uint8_t { Done, More, Fail };

// What is left of a step that makes more than one handler call, when a
// handler stopped the parser after one of them: the next call to make and
// the offsets (in the region the step ran on) that the rest needs.
enum class ResumeKind : uint8_t {
  None,
  Tag,         // namespace starts, start, end, namespace ends of a tag
  Cdata,       // start, text pieces and end of a CDATA section
  DoctypeEnd,  // end of the document type declaration, external subset, not-standalone check
  ParamRef,    // what follows the default event of a parameter-entity reference
  Attlist,     // the attribute-list declaration handler's calls, one per definition
};

struct Resumption {
  ResumeKind kind = ResumeKind::None;
  uint8_t stage = 0;
  bool flag = false;  // Tag: an empty-element tag; Cdata: the text holds a CR
  uint64_t from = 0;  // start of the token
  uint64_t to = 0;    // end of the token
  uint64_t mid = 0;   // Cdata: the next piece; DoctypeEnd: where errors point;
                      // Attlist: the event's raw text, UINT64_MAX for none
  size_t index = 0;   // Tag: the next namespace binding to report; Attlist: the next call
  size_t limit = 0;   // Tag: the end of the tag's bindings
};

// The bytes being parsed now: the document's text (the caller's bytes or
// the parser's buffer) or the replacement text of an internal entity.
struct Region {
  const char *start;
  const char *p;
  const char *end;
  uint64_t base;       // absolute offset of start in the parsed text
  bool final;          // no bytes follow end
  bool entity;         // replacement text of an internal entity
  Entity *owner;       // ... of this entity, whose record never moves (dtd.h)
  size_t depth;        // open elements when the entity began
  uint64_t refOffset;  // where the reference stands in the document
  uint64_t refLength;
};

// Character data not yet reported: the pieces of text and the characters
// of references that follow one another in one region, reported as one
// call of the character-data handler before anything else happens (see
// joinCharacters in text.h). One piece stays where it lies; from the
// second on, the characters are copied into XML_ParserStruct::joined.
struct TextStretch {
  const char *raw = nullptr;     // its first byte in the region; nullptr: none open
  const char *rawEnd = nullptr;  // past its last byte, where the next token begins
  const char *text = nullptr;    // its characters
  size_t len = 0;                // ... while they are the one piece where it lies
  char *out = nullptr;           // where the next characters go in joined; nullptr: none do
  // While the characters go to joined, the address the stretch's bytes may
  // reach (raw + kStretchMax, text.h); otherwise 0. One compare tells
  // whether a piece goes to the end of joined.
  uintptr_t joinLimit = 0;
};

// A stretch that reached the end of a non-final piece of the document: its
// bytes stay in the parser's buffer from start on, and the next piece goes
// on at end (offsets in the parsed text).
struct HeldStretch {
  uint64_t start = UINT64_MAX;  // UINT64_MAX: none held
  uint64_t end = 0;
  size_t len = 0;
  bool copied = false;  // its characters are joined's; else they are its bytes
};

struct ElementFrame {
  size_t rawOff;  // qualified name as written, in elementNames
  size_t rawLen;
  size_t nameOff;  // NUL-terminated name given to handlers, in elementNames
  size_t nsMark;   // namespace bindings in scope before this element
};

// Where an attribute value continues after the replacement text of an
// entity referenced in it.
struct AttValueFrame {
  const char *p;
  const char *end;
  Entity *entity;  // the entity whose text holds p, or nullptr for the literal
};

// One attribute while a start tag is parsed; offsets into attText.
struct RawAttribute {
  size_t nameOff;
  size_t nameLen;
  size_t valueOff;
  size_t valueLen;
  uint64_t offset;  // absolute offset of the name, for errors
  bool isNsDecl;
};

// A node of a content model while its declaration is parsed. Nodes are kept
// in the order written, each group's children linked as a list; the tree is
// laid out for the application once the declaration is complete.
struct ContentNode {
  uint8_t type;         // enum XML_Content_Type
  uint8_t quant;        // enum XML_Content_Quant
  uint32_t firstChild;  // kNoContentNode when there is none
  uint32_t lastChild;
  uint32_t nextSibling;
  uint32_t numChildren;
  const char *name;  // NAME nodes: in the declaration's text, which outlives the parse
  size_t nameLen;
};
constexpr uint32_t kNoContentNode = 0xFFFFFFFFu;

// One attribute definition of an attribute-list declaration, kept for the
// handler until the declaration is complete: offsets of NUL-terminated
// strings in XML_ParserStruct::declStrings.
struct AttlistCall {
  size_t nameOff;
  size_t typeOff;
  size_t defaultOff;  // SIZE_MAX: no default
  bool required;
};

}  // namespace virel

namespace virel {
constexpr double kDefaultAmplificationFactor = 100.0;
constexpr unsigned long long kDefaultAmplificationAllowance = 4u << 20;
// Each level of external entity is a call of the application's handler on
// the C stack; real DTDs nest a few levels, a hostile document thousands.
constexpr unsigned int kDefaultExternalEntityDepth = 1024;
}  // namespace virel

struct XML_ParserStruct {
  // The user data comes first so that it can be read straight from the handle.
  void *userData = nullptr;
  bool handlerArgIsParser = false;
  // What handlers are given, userData or the parser, kept with the two
  // above: one load for every handler call.
  void *arg = nullptr;
  virel::Handlers h;

  // Every allocation for this parser goes through its suite (an entity
  // parser has its root's); see memory.h.
  virel::MemorySuite memory = virel::kSystemMemory;
  // The key of every hash table keyed by names the document chooses (an
  // entity parser has its root's); see hash.h.
  virel::HashKey hashKey = virel::hashKeyFromSalt(0);

  // The scanning implementation, fixed for the length of a parse call.
  const virel::Scanners *scan = &virel::kScalarScanners;

  // Configuration.
  bool nsMode = false;
  char nsSeparator = '\0';
  int paramEntityParsing = XML_PARAM_ENTITY_PARSING_NEVER;
  char *base = nullptr;
  char *forcedEncoding = nullptr;
  bool nsTriplets = false;  // prefixed names also carry their prefix
  // Entity expansion may produce ampFactor times the document's bytes, after
  // a free allowance: real documents stay far below both, "billion laughs"
  // stops after a few MB.
  double ampFactor = virel::kDefaultAmplificationFactor;
  unsigned long long ampAllowance = virel::kDefaultAmplificationAllowance;

  // External entities: the parser that created this one, and what it reads.
  XML_ParserStruct *parent = nullptr;
  XML_ParserStruct *root = this;
  virel::EntityRole role = virel::EntityRole::Document;
  bool inExternalEntityHandler = false;
  uint64_t externalRefOffset = 0;  // where the reference being read stands, for errors
  // Parsers above this one, and how many may be above an entity parser.
  unsigned int entityDepth = 0;
  unsigned int entityDepthLimit = virel::kDefaultExternalEntityDepth;
  virel::EntityRole externalRole = virel::EntityRole::GeneralEntity;  // of the entity being read
  bool inParamEntity = false;  // an external parameter entity, not the subset itself
  int includeDepth = 0;        // open INCLUDE sections of an external subset
  // Capture: the entity whose text is collected.
  virel::Entity *captureEntity = nullptr;
  bool captureCR = false;  // Capture: the last byte collected was a CR
  virel::Vec<char> captured;

  // Calls on the parser. While a parse call runs, its handlers may not feed
  // the parser again (inCall). A handler's XML_StopParser, a refused call
  // or a free asked for inside a handler sets stopPending, which the grammar
  // tests after each handler call of a multi-event step and after each step:
  // with an error set the call fails, without one the parser is suspended
  // and the rest of the interrupted step waits in resume.
  bool inCall = false;
  bool stopPending = false;
  bool suspended = false;
  bool freePending = false;
  bool inEncodingHandler = false;
  bool finalBuffer = false;  // the last parse call said its bytes were the last
  virel::Resumption resume;
  uint64_t stepStart = 0;  // offset of the document-region step being run
  uint64_t resumeAt = 0;   // where parsing goes on after a suspension

  // Progress.
  virel::Phase phase = virel::Phase::Start;
  bool started = false;
  bool finished = false;
  bool sawRoot = false;
  bool sawDoctype = false;
  bool standalone = false;
  enum XML_Error error = XML_ERROR_NONE;
  // Where in the text being parsed the error was found (before it is mapped
  // to a reported offset), when it was found there: lets a check of part of
  // a declaration tell "the part ran out" from an error inside it. Compared,
  // never read through.
  const char *errorPointer = nullptr;
  uint64_t errorOffset = 0;  // the absolute offset the error is reported at

  // Input. The buffer holds bytes not yet parsed when a call ends inside a
  // token; bufBase is the absolute offset of buf[0].
  virel::Vec<char> buf;
  size_t bufStart = 0;
  uint64_t bufBase = 0;
  uint64_t consumed = 0;  // absolute offset of the first byte not yet parsed
  virel::Region doc{};
  virel::Vec<virel::Region> entityStack;

  // A token that was cut off by the end of a non-final piece: where it
  // begins and how far its end has been searched for, so that more input
  // resumes the search instead of repeating it.
  uint64_t pendingToken = UINT64_MAX;
  uint64_t pendingScan = 0;
  int pendingState = 0;
  // No tag that begins at or after this offset ends in the document's
  // region, which is not the last piece (UINT64_MAX: none known); set at
  // the start of a call by markCutTags().
  uint64_t cutTagsFrom = UINT64_MAX;

  // Positions.
  virel::LinePos lines;        // moving checkpoint
  virel::LinePos regionLines;  // at the start of the region in memory
  // The event a handler is called for, while inEvent is set: its offset
  // and length in the parsed text, and its raw text, which is the eventLen
  // bytes at eventRaw, or none (nullptr). Every handler a parse call makes
  // but the unknown-encoding handler is called for an event, whose fields
  // are set before it (beginEvent): inEvent is set for the whole of a
  // parse call (enterCall(), input.cpp) but that handler's call, and not
  // cleared between events, which costs no store per event.
  uint64_t eventStart = 0;
  uint64_t eventLen = 0;
  const char *eventRaw = nullptr;
  bool inEvent = false;
  // Position fixed at the end of a call (after an error: the error's).
  XML_Size savedLine = 1;
  XML_Size savedColumn = 1;
  XML_Index savedIndex = 0;
  int savedCount = 0;
  // While suspended the saved position is that of the event in whose
  // handler the parser was stopped; the one it replaced comes back on
  // resuming, so that handlers outside events see what they would have.
  struct SavedPosition {
    XML_Size line = 1;
    XML_Size column = 1;
    XML_Index index = 0;
    int count = 0;
  } stopPosition, heldPosition;

  // Decoding. The grammar works on UTF-8; a document in another encoding
  // is decoded into the buffer, and offsets in that UTF-8 text are mapped
  // back to the document's bytes when reported.
  virel::Decoder decoder;
  bool encodingChosen = false;  // the first bytes have been looked at
  bool decoding = false;
  bool utf16 = false;  // detected from a byte order mark or the first bytes
  bool utf16Bom = false;
  bool utf8Bom = false;
  bool switchPending = false;  // the grammar asked to start decoding here
  virel::EncodingKind switchKind = virel::EncodingKind::Utf8;
  uint64_t decodeStart = 0;  // UTF-8 offset where decoding began
  uint64_t rawNext = 0;      // document offset of the next byte to decode
  unsigned char rawTail[8];  // bytes of a character not yet complete
  size_t rawTailLen = 0;
  bool decodeInvalid = false;    // the decoder stopped at a bad sequence
  bool decodePartial = false;    // ... because the input ended inside a character
  uint64_t decodeInvalidAt = 0;  // its document offset
  uint64_t mapUtf8 = 0;          // a UTF-8 offset and the document offset it maps to
  uint64_t mapInput = 0;
  uint64_t regionMapUtf8 = 0;
  uint64_t regionMapInput = 0;
  // The mapped pair the last forward mapping started from: a query just
  // behind the last one (an empty element's end event asks again for its
  // tag's start, after its end) starts there instead of at the region's
  // start, so such pairs do not make the work quadratic. Used only while it
  // lies at or after the region's pair.
  uint64_t backMapUtf8 = 0;
  uint64_t backMapInput = 0;
  virel::Vec<char> rawStage;  // XML_GetBuffer's bytes while decoding
  // For an encoding whose characters vary in length: the document's bytes
  // from regionMapInput on, so that offsets can be mapped back exactly.
  bool keepRaw = false;
  virel::Vec<unsigned char> rawKeep;
  uint64_t rawKeepBase = 0;  // document offset of rawKeep[0]
  virel::Vec<char> rawMove;  // undecoded bytes moved aside when decoding starts

  // Elements and attributes.
  virel::Vec<virel::ElementFrame> elements;
  virel::Vec<char> elementNames;
  virel::Vec<virel::RawAttribute> rawAtts;
  virel::Vec<char> attText;
  virel::Vec<const XML_Char *> attPtrs;
  virel::Vec<uint32_t> attHash;
  virel::Vec<virel::AttValueFrame> attFrames;
  int specifiedAttCount = 0;
  int idAttIndex = -1;
  // Start tags in a row that the plain reading of tag_fast.cpp gave up on:
  // past a few, it looks at one tag in 16 only, until one is plain again.
  uint32_t plainTagMisses = 0;
  virel::Vec<char> scratch;
  virel::Vec<char> declText;   // a declaration with its parameter entities expanded
  virel::Vec<char> valueText;  // an entity value being built
  int textBrackets = 0;        // ']' characters that end the text just reported
  // Character data waiting to be reported, its characters once it has more
  // than one piece (sized once for the longest stretch), and a stretch kept
  // from the last piece of input for the next.
  virel::TextStretch stretch;
  virel::Vec<char> joined;
  virel::HeldStretch held;
  // Declarations reported to their handlers: the content model being built,
  // the open groups, and the strings and calls of an attribute-list
  // declaration.
  virel::Vec<virel::ContentNode> contentNodes;
  virel::Vec<uint32_t> contentGroups;
  virel::Vec<char> declStrings;
  virel::Vec<virel::AttlistCall> attlistCalls;

  // Declarations (shared with entity parsers through root) and namespaces.
  virel::Dtd *dtd = nullptr;
  bool ownsDtd = false;
  virel::NsContext *ns = nullptr;

  void *handlerArg() const { return arg; }
  void setHandlerArg() { arg = handlerArgIsParser ? static_cast<void *>(this) : userData; }
};

namespace virel {

// Parses what is in the parser's current region; false after an error.
// With oneToken, returns after the first token of the document's region
// (and whatever entity text it brings) is parsed.
bool runParser(XML_ParserStruct *P, bool oneToken = false);
// Records an error at an absolute offset and fixes the reported position.
bool failAt(XML_ParserStruct *P, enum XML_Error code, uint64_t offset);
// Fixes the reported position for the current offset (between calls).
void savePosition(XML_ParserStruct *P, uint64_t offset, int count);
// The offset in the document's own bytes of an offset in the parsed text.
uint64_t inputOffsetOf(XML_ParserStruct *P, uint64_t offset);
const char *docBytesAt(XML_ParserStruct *P, uint64_t offset);
// Line and column of an absolute offset whose bytes are in memory.
void lineColumnAt(XML_ParserStruct *P, uint64_t offset, XML_Size *line, XML_Size *column);
// Releases everything a parser owns but its own block.
void destroyParserState(XML_ParserStruct *P);
// A new parser whose allocations all go through memory and whose tables
// are keyed with key (nullptr: a key from a random salt); nullptr when out of
// memory.
XML_ParserStruct *createParser(const XML_Char *encoding, bool ns, XML_Char sep,
                               const MemorySuite &memory, const HashKey *key);
// Whether an error of an entity's parser is the document's error too.
bool isResourceError(enum XML_Error code);
// Fails the parser that created P with P's error, when that error is one the
// document shares.
void passErrorToParent(XML_ParserStruct *P);

}  // namespace virel

#endif
