// Declarations of the document type: entities, attribute-list
// declarations and notations, and the grammar of the DTD's subsets.
#ifndef VIREL_DTD_H
#define VIREL_DTD_H

#include <cstdint>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "arena.h"
#include "parser.h"
#include "stable.h"
#include "text.h"

namespace virel {

// An absent text.
constexpr const char *kNoText = nullptr;

struct Entity {
  const char *nameOff;  // NUL-terminated, in Dtd::text
  size_t nameLen;
  const char *valueOff;  // replacement text of an internal entity, in Dtd::text
  size_t valueLen;
  const char *systemOff;    // NUL-terminated system identifier, or kNoText
  const char *publicOff;    // NUL-terminated public identifier, or kNoText
  const char *notationOff;  // NUL-terminated notation name, or kNoText
  const char *baseOff;      // NUL-terminated base in force at the declaration, or kNoText
  bool isParam;
  bool isExternal;
  bool isUnparsed;
  bool inExternalSubset;  // declared in the external subset or a parameter entity
  bool open;              // being expanded now (recursion check)
  bool valueHasLt;        // replacement text holds '<' (attribute values)
  // An internal general entity whose replacement text is one character
  // that character data takes as it is (not '<', '&', '>', CR or another
  // control): in content it is reported without a region of its own.
  bool oneCharacter;
};

// Whether [text, text + len) is one character that a run of character data
// passes over (XML 1.0 §2.4): every Char but '<', '&', '>' and CR. The text
// is a replacement text, whose characters are already known to be Chars.
bool isOnePlainCharacter(const char *text, size_t len);

// Where a text goes on after the replacement text of a parameter entity
// expanded inside it.
struct TextFrame {
  const char *p;
  const char *end;
  Entity *e;  // the entity whose text holds p, or nullptr for the original text
};

// One attribute of an attribute-list declaration.
struct AttDef {
  const char *nameOff;  // NUL-terminated, in Dtd::text
  size_t nameLen;
  const char *defaultOff;  // normalized default value, NUL-terminated, or kNoText
  size_t defaultLen;
  uint8_t type;  // AttType
  bool isId;
  bool isCdata;
  bool inExternal;
  // The start tag that last specified this attribute (Dtd::tagStamp) and
  // where in its attributes, so that defaults are applied without comparing
  // every definition with every specified attribute.
  uint64_t specifiedStamp;
  size_t specifiedAt;
};

struct AttChain {
  uint32_t defIndex;
  uint32_t next;  // kNoIndex ends the chain
};
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

struct ElementType {
  const char *nameOff;
  size_t nameLen;
  uint32_t firstAtt;  // index into Dtd::attChain, or kNoIndex
  uint32_t lastAtt;
  uint32_t firstDefault;  // the chain of the attributes with a default value
  uint32_t lastDefault;
  bool anyDefaults;  // some attribute has a default or a non-CDATA type
};

// The declarations, shared by a document's parser and the parsers of its
// external entities. Records live in tables whose blocks never move
// (stable.h), and texts in an arena that never moves either: a parser holds
// an Entity * across the external-entity handler, while the entity's own
// parser declares more entities in the same tables, and the replacement text
// of an entity is parsed in place while its declarations store more texts.
// The name maps give indexes into the tables.
struct Dtd {
  Arena text;  // names, identifiers and replacement texts, NUL-terminated
  StableVec<Entity> entities;
  StrMap generalEntities;
  StrMap paramEntities;
  StableVec<AttDef> attDefs;
  Vec<AttChain> attChain;  // indexes only: nothing holds a pointer into it
  // Element type name, NUL, attribute name: the index of its AttDef.
  StrMap attributeNames;
  Vec<char> attributeKey;  // where such a key is put together
  uint64_t tagStamp = 0;   // counts the start tags that had attributes applied
  StableVec<ElementType> elementTypes;
  StrMap elementTypeNames;
  StrMap notations;
  // XML 1.0 §4.1 WFC Entity Declared applies in full only when the document
  // has no external subset and no parameter-entity references, or says
  // standalone="yes".
  bool hasExternalSubset = false;
  bool hasParamRefs = false;
  // A parameter entity was not read: XML 1.0 §5.1 says a non-validating
  // processor must not process later entity or attribute-list declarations.
  bool skippedDeclarations = false;
  uint64_t expandedBytes = 0;  // output of entity expansion, for the amplification limit
  // The open expansions of the declaration being expanded, kept so that
  // their room is allocated once. Only a declaration's own expansion uses
  // it, which no handler call or nested parse interrupts.
  Vec<TextFrame> expansionFrames;
  const char *doctypeNameOff = kNoText;
  const char *doctypeSysOff = kNoText;
  const char *doctypePubOff = kNoText;
  const char *lastBase = kNoText;  // the base stored last, shared by declarations
  const char *str(const char *s) const { return s; }
};

#if defined(__x86_64__)
// The lanes of the 16 bytes at p that hold an ASCII name character (XML 1.0
// §2.3 [4a]), bit i for byte i. Bytes of 0x80 or more are not among them.
inline unsigned asciiNameLanes(const char *p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
  // Setting the bit of 0x20 makes the capitals small, and nothing else a
  // letter.
  __m128i folded = _mm_or_si128(v, _mm_set1_epi8(0x20));
  __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                 _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
  __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  __m128i marks = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('-'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), marks)));
}
#endif

// scanName() 16 bytes per step, for the names of declarations, which are
// mostly ASCII and longer than a few bytes: the result is scanName()'s,
// which takes over at the first byte of 0x80 or more and where fewer than
// 16 bytes are left. Only where useFastPaths() says so.
inline NameScan scanNameWide(const char *p, const char *end, const char **nameEnd) {
#if defined(__x86_64__)
  if (end - p >= 16 && static_cast<unsigned char>(*p) < 0x80 &&
      isNameStartChar(static_cast<unsigned char>(*p))) {
    const char *q = p;
    do {
      unsigned lanes = asciiNameLanes(q);
      if (lanes != 0xFFFF) {
        const char *stop = q + __builtin_ctz(~lanes);
        if (static_cast<unsigned char>(*stop) >= 0x80) return scanNameSlow(p, stop, end, nameEnd);
        *nameEnd = stop;
        return NameScan::Ok;
      }
      q += 16;
    } while (end - q >= 16);
    return scanNameSlow(p, q, end, nameEnd);
  }
#endif
  return scanName(p, end, nameEnd);
}

// The bytes of an entity value that go to its replacement text as they are
// and need no look: ASCII characters but the quotes, '%', '&', '<', CR and
// the controls that are no Char (XML 1.0 §2.3 [9], §2.2 [2]).
struct PlainValueBytes {
  bool plain[256] = {};
  constexpr PlainValueBytes() {
    for (int c = 0x20; c < 0x80; ++c)
      plain[c] = c != '"' && c != '\'' && c != '%' && c != '&' && c != '<';
    plain[static_cast<unsigned char>('\t')] = plain[static_cast<unsigned char>('\n')] = true;
  }
};
inline constexpr PlainValueBytes kPlainValueBytes{};

// The first byte in [p, end) that kPlainValueBytes does not take, or end.
inline const char *plainValueRunEnd(const char *p, const char *end) {
  while (p < end && kPlainValueBytes.plain[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

// plainValueRunEnd() 16 bytes per step, for the fast paths; the same
// result.
inline const char *plainValueRunEndWide(const char *p, const char *end) {
#if defined(__x86_64__)
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    // Below 0x20 as signed bytes: the controls and every byte of 0x80 or
    // more; TAB and LF are taken.
    __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    __m128i tabLf = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t')),
                                 _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
    __m128i marks = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\''))),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('%')),
                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('&'))),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('<'))));
    unsigned stops =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_andnot_si128(tabLf, low), marks)));
    if (stops) return p + __builtin_ctz(stops);
    p += 16;
  }
#endif
  return plainValueRunEnd(p, end);
}

// Empty declarations whose tables are keyed with key.
Dtd *createDtd(const HashKey &key);
void destroyDtd(Dtd *dtd);

// Whether the attributes of start tags need records: the attribute
// declarations read them. Without them, the fast path writes the handler's
// array directly, which namespace processing takes as it is when the tag
// declares nothing (startListedNsElement).
inline bool attributesNeedRecords(const XML_ParserStruct *P) {
  return P->dtd && !P->dtd->attDefs.empty();
}

// One step of the grammar of a DTD subset (internal or external) at r.p.
Step stepSubset(XML_ParserStruct *P, Region &r);

// The general entity of that name, or nullptr.
Entity *findGeneralEntity(Dtd *dtd, const char *name, size_t len);

// Applies the attribute-list declarations of the element named name to the
// specified attributes in P->rawAtts: normalizes non-CDATA values, appends
// defaults, and sets P->idAttIndex. False after an error (out of memory).
bool applyAttributeDecls(XML_ParserStruct *P, const char *name, size_t len);

// Stores the document type's name and external identifier.
bool recordDoctype(XML_ParserStruct *P, const char *name, size_t nameLen, const char *sys,
                   size_t sysLen, const char *pub, size_t pubLen);
// Whether an external subset ends with no conditional section open.
bool subsetComplete(const XML_ParserStruct *P);

// Ends the collection of an external parameter entity's text: stores it as
// the entity's text in the shared declarations.
bool storeCapturedText(XML_ParserStruct *P);

// Whether a reference to an undeclared entity is a well-formedness error
// (XML 1.0 §4.1 WFC Entity Declared) rather than a matter of validity.
// inExternalMarkup: the reference stands in the external subset or in a
// parameter entity, where standalone="yes" does not make it one.
bool undeclaredEntityIsError(const XML_ParserStruct *P, bool inExternalMarkup);

// Whether the text of region r, in content, comes from the replacement text
// of an entity declared in the external subset or in a parameter entity.
bool regionInExternalMarkup(const XML_ParserStruct *P, const Region &r);

}  // namespace virel

#endif
