/*
 * virel.h: the public interface of the virel XML parser library.
 *
 * virel is a non-validating, streaming XML 1.0 (Fifth Edition) parser with
 * optional Namespaces in XML 1.0 processing. Input is pushed in pieces with
 * XML_Parse or XML_GetBuffer/XML_ParseBuffer; the parser calls the handlers
 * the application registered from inside those calls.
 *
 * General contract
 * - All strings handed to handlers are UTF-8, NUL-terminated unless a length
 *   is passed with them, and valid only for the duration of the handler call.
 * - The parser never keeps a pointer into bytes passed to XML_Parse once the
 *   call returns; the caller may release them at once.
 * - No function prints, aborts, exits or throws. Every failure, allocation
 *   failure included, becomes an error code (XML_GetErrorCode) or a NULL /
 *   0 result.
 * - Events and errors do not depend on how the input is split into pieces:
 *   feeding a document one byte per call gives exactly what one call with the
 *   whole document gives.
 *
 * Positions (XML_GetCurrentLineNumber and friends)
 * - Inside a handler they describe the event being reported; after a failed
 *   parse call they describe the error.
 * - Lines count from 1. A line ends at LF, at CR LF (one line end) or at a
 *   lone CR.
 * - Columns count from 1, in characters (not bytes) since the start of the
 *   line, so the first character of a line is column 1.
 * - The byte index is the offset of the event's first byte in the input, from
 *   0; the byte count is the number of input bytes of the event.
 * - An error points at the character that makes the document not
 *   well-formed: for a mismatched end tag its "<", for an undeclared entity
 *   its "&", for a bad character the character itself, for input that ends
 *   too early the end of the input.
 * - For events produced by the replacement text of an internal entity, the
 *   position is that of the entity reference in the document.
 * - In the external-entity handler called for the external DTD subset and
 *   in the not-standalone handler, the position is that of the end of the
 *   document type declaration ("]>" or ">"); for a parameter entity read
 *   inside a declaration, that of the start of the declaration.
 *
 * Character data
 * - A run of character data reaches the character-data handler in pieces.
 *   Text and the references that stand for characters (the predefined
 *   entities and character references) go in one piece as long as they
 *   follow one another: a piece ends at markup, at any other reference, at
 *   the start and end of an internal entity's replacement text, and before
 *   it would span more than VIREL_TEXT_PIECE_MAX bytes, counted in the text
 *   as parsed (UTF-8, which is the document's own bytes for a UTF-8
 *   document); a run of text that long by itself is cut at the last
 *   character boundary within the limit, never between CR and LF or inside
 *   "]]". The pieces thus depend on the document alone, never on how input
 *   was split into calls: text at the end of a call waits for the next.
 *   The position and raw text of a piece (XML_GetCurrentByteIndex,
 *   XML_DefaultCurrent...) cover it from its first byte to its last.
 * - Line ends in data are normalized: CR LF and a lone CR become LF.
 */
#ifndef VIREL_H
#define VIREL_H

#include <stddef.h>
/* Applications that include only this header rely on it for malloc, free
 * and the other declarations of the C library's general utilities. */
#include <stdlib.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VIREL_API __attribute__((visibility("default")))
#else
#define VIREL_API
#endif

/* The version of the library these declarations belong to; XML_VirelVersion
 * reports the same numbers as "virel MAJOR.MINOR.MICRO". */
#define VIREL_MAJOR_VERSION 1
#define VIREL_MINOR_VERSION 1
#define VIREL_MICRO_VERSION 0

/* The largest number of bytes of parsed (UTF-8) text that one character-data
 * piece spans. */
#define VIREL_TEXT_PIECE_MAX 16384

typedef char XML_Char;
typedef char XML_LChar;
typedef long XML_Index;
typedef unsigned long XML_Size;
typedef unsigned char XML_Bool;
/* A count of bytes that may exceed what a long holds on some systems: an
 * unsigned 64-bit integer. Compilers for C89 or C++98, which have no long
 * long, get the compiler's own name of that type where there is one (the
 * same integer as far as calls are concerned), else unsigned long. */
#if (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L) || \
    (defined(__cplusplus) && __cplusplus >= 201103L)
typedef unsigned long long XML_ByteCount;
#elif defined(__UINT64_TYPE__)
typedef __UINT64_TYPE__ XML_ByteCount;
#else
typedef unsigned long XML_ByteCount;
#endif
#define XML_TRUE ((XML_Bool)1)
#define XML_FALSE ((XML_Bool)0)

typedef struct XML_ParserStruct *XML_Parser;

enum XML_Status {
  XML_STATUS_ERROR = 0,
  XML_STATUS_OK = 1,
  /* The parse call stopped at a resumable XML_StopParser; see there. */
  XML_STATUS_SUSPENDED = 2
};

/* Error codes. Every code but XML_ERROR_NONE has a message from
 * XML_ErrorString. The numeric values are stable. */
enum XML_Error {
  XML_ERROR_NONE = 0,
  XML_ERROR_NO_MEMORY = 1,
  /* Document structure */
  XML_ERROR_EMPTY_DOCUMENT = 2,
  XML_ERROR_NO_ROOT_ELEMENT = 3,
  XML_ERROR_TEXT_BEFORE_ROOT = 4,
  XML_ERROR_JUNK_AFTER_ROOT = 5,
  XML_ERROR_UNCLOSED_ELEMENT = 6,
  XML_ERROR_TAG_MISMATCH = 7,
  XML_ERROR_MISPLACED_XML_DECL = 8,
  XML_ERROR_MISPLACED_DOCTYPE = 9,
  XML_ERROR_UNEXPECTED_MARKUP = 10,
  /* Characters and encoding */
  XML_ERROR_INVALID_UTF8 = 11,
  XML_ERROR_INVALID_CHAR = 12,
  XML_ERROR_PARTIAL_CHAR = 13,
  XML_ERROR_UNKNOWN_ENCODING = 14,
  XML_ERROR_INCORRECT_ENCODING = 15,
  /* XML and text declarations */
  XML_ERROR_XML_DECL = 16,
  XML_ERROR_XML_DECL_VERSION = 17,
  XML_ERROR_XML_DECL_ENCODING = 18,
  XML_ERROR_XML_DECL_STANDALONE = 19,
  XML_ERROR_TEXT_DECL = 20,
  /* Tags and attributes */
  XML_ERROR_NAME_EXPECTED = 21,
  XML_ERROR_BAD_START_TAG = 22,
  XML_ERROR_BAD_END_TAG = 23,
  XML_ERROR_ATTRIBUTE_EQUALS = 24,
  XML_ERROR_ATTRIBUTE_QUOTE = 25,
  XML_ERROR_ATTRIBUTE_SPACE = 26,
  XML_ERROR_LT_IN_ATTRIBUTE = 27,
  XML_ERROR_DUPLICATE_ATTRIBUTE = 28,
  XML_ERROR_UNCLOSED_TAG = 29,
  /* Comments, processing instructions, CDATA, text */
  XML_ERROR_COMMENT_DOUBLE_HYPHEN = 30,
  XML_ERROR_UNCLOSED_COMMENT = 31,
  XML_ERROR_BAD_PI = 32,
  XML_ERROR_RESERVED_PI_TARGET = 33,
  XML_ERROR_UNCLOSED_PI = 34,
  XML_ERROR_UNCLOSED_CDATA = 35,
  XML_ERROR_CDATA_END_IN_TEXT = 36,
  XML_ERROR_BAD_MARKUP = 37,
  /* References */
  XML_ERROR_BAD_CHAR_REF = 38,
  XML_ERROR_INVALID_CHAR_REF = 39,
  XML_ERROR_BAD_ENTITY_REF = 40,
  XML_ERROR_UNDEFINED_ENTITY = 41,
  XML_ERROR_RECURSIVE_ENTITY = 42,
  XML_ERROR_UNPARSED_ENTITY_REF = 43,
  XML_ERROR_EXTERNAL_ENTITY_IN_ATTRIBUTE = 44,
  XML_ERROR_ENTITY_NOT_BALANCED = 45,
  XML_ERROR_LT_IN_ENTITY_ATTRIBUTE = 46,
  XML_ERROR_ENTITY_AMPLIFICATION = 47,
  XML_ERROR_EXTERNAL_ENTITY_HANDLING = 48,
  XML_ERROR_NOT_STANDALONE = 49,
  /* Document type declaration */
  XML_ERROR_BAD_DOCTYPE = 50,
  XML_ERROR_UNCLOSED_DOCTYPE = 51,
  XML_ERROR_BAD_DECLARATION = 52,
  XML_ERROR_UNCLOSED_DECLARATION = 53,
  XML_ERROR_BAD_ELEMENT_DECL = 54,
  XML_ERROR_BAD_CONTENT_MODEL = 55,
  XML_ERROR_BAD_ATTLIST_DECL = 56,
  XML_ERROR_BAD_ENTITY_DECL = 57,
  XML_ERROR_BAD_NOTATION_DECL = 58,
  XML_ERROR_BAD_PUBID_CHAR = 59,
  XML_ERROR_BAD_SYSTEM_LITERAL = 60,
  XML_ERROR_PE_IN_INTERNAL_DECL = 61,
  XML_ERROR_BAD_PE_REF = 62,
  XML_ERROR_MISPLACED_CONDITIONAL = 63,
  XML_ERROR_BAD_CONDITIONAL = 64,
  XML_ERROR_UNCLOSED_CONDITIONAL = 65,
  XML_ERROR_PE_NOT_BALANCED = 66,
  XML_ERROR_BAD_DEFAULT_VALUE = 67,
  XML_ERROR_UNCLOSED_ENTITY_VALUE = 68,
  /* Namespaces */
  XML_ERROR_UNBOUND_PREFIX = 69,
  XML_ERROR_UNDECLARING_PREFIX = 70,
  XML_ERROR_RESERVED_PREFIX_XML = 71,
  XML_ERROR_RESERVED_PREFIX_XMLNS = 72,
  XML_ERROR_RESERVED_NAMESPACE_URI = 73,
  XML_ERROR_DUPLICATE_EXPANDED_ATTRIBUTE = 74,
  XML_ERROR_NOT_QNAME = 75,
  XML_ERROR_COLON_IN_NAME = 76,
  /* Use of the interface */
  XML_ERROR_FINISHED = 77,
  XML_ERROR_BAD_ARGUMENT = 78,
  XML_ERROR_TOO_LARGE = 79,
  XML_ERROR_PARSING_ENTITY = 80,
  XML_ERROR_INTERNAL = 81,
  XML_ERROR_ENTITY_DEPTH = 82,
  XML_ERROR_REENTRANT_CALL = 83,
  XML_ERROR_ABORTED = 84,
  XML_ERROR_SUSPENDED = 85,
  XML_ERROR_NOT_SUSPENDED = 86,
  XML_ERROR_NOT_STARTED = 87
};

/* The highest error code; every code from XML_ERROR_NONE to it has a
 * message. */
#define VIREL_ERROR_CODE_MAX XML_ERROR_NOT_STARTED

enum XML_ParamEntityParsing {
  XML_PARAM_ENTITY_PARSING_NEVER = 0,
  XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE = 1,
  XML_PARAM_ENTITY_PARSING_ALWAYS = 2
};

enum XML_FeatureEnum {
  XML_FEATURE_END = 0,
  XML_FEATURE_SIZEOF_XML_CHAR = 1,
  XML_FEATURE_NS = 2,
  XML_FEATURE_DTD = 3,
  XML_FEATURE_TEXT_PIECE_MAX = 4,
  XML_FEATURE_SIMD = 5,
  XML_FEATURE_AMPLIFICATION_FACTOR = 6,
  XML_FEATURE_AMPLIFICATION_ALLOWANCE = 7,
  XML_FEATURE_EXTERNAL_ENTITY_DEPTH = 8
};

typedef struct {
  enum XML_FeatureEnum feature;
  const XML_LChar *name;
  long value;
} XML_Feature;

/*
 * An encoding supplied by the unknown-encoding handler.
 * map[b] for each first byte b:
 *   >= 0      the byte is a whole character with this Unicode scalar value;
 *   -1        the byte is not valid as the first byte of a character;
 *   -2,-3,-4  the byte begins a sequence of 2, 3 or 4 bytes whose value
 *             convert(data, bytes) returns (a negative result marks the
 *             sequence invalid).
 * release(data), when not NULL, is called exactly once when the parser no
 * longer needs the encoding.
 */
typedef struct {
  int map[256];
  void *data;
  int (*convert)(void *data, const char *s);
  void (*release)(void *data);
} XML_Encoding;

/* Handler types. userData is the parser's user data, or the parser handle
 * itself after XML_UseParserAsHandlerArg. */
typedef void (*XML_StartElementHandler)(void *userData, const XML_Char *name,
                                        const XML_Char **atts);
typedef void (*XML_EndElementHandler)(void *userData, const XML_Char *name);
typedef void (*XML_CharacterDataHandler)(void *userData, const XML_Char *s,
                                         int len);
typedef void (*XML_ProcessingInstructionHandler)(void *userData,
                                                 const XML_Char *target,
                                                 const XML_Char *data);
typedef void (*XML_CommentHandler)(void *userData, const XML_Char *data);
typedef void (*XML_StartCdataSectionHandler)(void *userData);
typedef void (*XML_EndCdataSectionHandler)(void *userData);
typedef void (*XML_DefaultHandler)(void *userData, const XML_Char *s, int len);
typedef void (*XML_StartDoctypeDeclHandler)(void *userData,
                                            const XML_Char *doctypeName,
                                            const XML_Char *sysid,
                                            const XML_Char *pubid,
                                            int has_internal_subset);
typedef void (*XML_EndDoctypeDeclHandler)(void *userData);
typedef void (*XML_EntityDeclHandler)(
    void *userData, const XML_Char *entityName, int is_parameter_entity,
    const XML_Char *value, int value_length, const XML_Char *base,
    const XML_Char *systemId, const XML_Char *publicId,
    const XML_Char *notationName);
typedef void (*XML_NotationDeclHandler)(void *userData,
                                        const XML_Char *notationName,
                                        const XML_Char *base,
                                        const XML_Char *systemId,
                                        const XML_Char *publicId);
typedef void (*XML_StartNamespaceDeclHandler)(void *userData,
                                              const XML_Char *prefix,
                                              const XML_Char *uri);
typedef void (*XML_EndNamespaceDeclHandler)(void *userData,
                                            const XML_Char *prefix);
typedef int (*XML_NotStandaloneHandler)(void *userData);
typedef int (*XML_ExternalEntityRefHandler)(XML_Parser parser,
                                            const XML_Char *context,
                                            const XML_Char *base,
                                            const XML_Char *systemId,
                                            const XML_Char *publicId);
typedef int (*XML_UnknownEncodingHandler)(void *encodingHandlerData,
                                          const XML_Char *name,
                                          XML_Encoding *info);

/* The content model of an element type declaration (XML 1.0 §3.2), as a
 * tree; see XML_SetElementDeclHandler. */
enum XML_Content_Type {
  XML_CTYPE_EMPTY = 1,
  XML_CTYPE_ANY,
  XML_CTYPE_MIXED,
  XML_CTYPE_NAME,
  XML_CTYPE_CHOICE,
  XML_CTYPE_SEQ
};

/* The occurrence indicator after a name or a group (XML 1.0 §3.2.1). */
enum XML_Content_Quant {
  XML_CQUANT_NONE, /* none: exactly once */
  XML_CQUANT_OPT,  /* '?' */
  XML_CQUANT_REP,  /* '*' */
  XML_CQUANT_PLUS  /* '+' */
};

typedef struct XML_cp XML_Content;

struct XML_cp {
  enum XML_Content_Type type;
  enum XML_Content_Quant quant;
  XML_Char *name;           /* XML_CTYPE_NAME only; NULL on other nodes */
  unsigned int numchildren; /* nodes in children */
  XML_Content *children;    /* NULL when numchildren is 0 */
};

typedef void (*XML_XmlDeclHandler)(void *userData, const XML_Char *version,
                                   const XML_Char *encoding, int standalone);
typedef void (*XML_ElementDeclHandler)(void *userData, const XML_Char *name,
                                       XML_Content *model);
typedef void (*XML_AttlistDeclHandler)(void *userData, const XML_Char *elname,
                                       const XML_Char *attname,
                                       const XML_Char *att_type,
                                       const XML_Char *dflt, int isrequired);
typedef void (*XML_UnparsedEntityDeclHandler)(void *userData,
                                              const XML_Char *entityName,
                                              const XML_Char *base,
                                              const XML_Char *systemId,
                                              const XML_Char *publicId,
                                              const XML_Char *notationName);
typedef void (*XML_SkippedEntityHandler)(void *userData,
                                         const XML_Char *entityName,
                                         int is_parameter_entity);

/* ---- Creation and release ------------------------------------------- */

/* A new parser without namespace processing. encoding, when not NULL,
 * overrides what the document says of its encoding. NULL when out of
 * memory. */
VIREL_API XML_Parser XML_ParserCreate(const XML_Char *encoding);

/* A new parser with namespace processing: names in a namespace reach the
 * handlers as URI, separator, local name. NULL when out of memory. */
VIREL_API XML_Parser XML_ParserCreateNS(const XML_Char *encoding,
                                        XML_Char namespaceSeparator);

/* From inside an external-entity handler: a parser for the entity, sharing
 * the handlers, user data, declarations, namespace bindings and memory suite
 * of parser.
 * context is the value the handler received (NULL: the external DTD subset).
 * encoding forces the entity's encoding when not NULL. The caller frees it
 * with XML_ParserFree before the handler returns. NULL when called outside
 * an external-entity handler, when out of memory, or when the entity would
 * nest deeper than XML_SetExternalEntityDepthLimit allows; in the last two
 * cases parser has failed already (XML_ERROR_NO_MEMORY,
 * XML_ERROR_ENTITY_DEPTH, at the reference), whatever the handler returns. */
VIREL_API XML_Parser XML_ExternalEntityParserCreate(XML_Parser parser,
                                                    const XML_Char *context,
                                                    const XML_Char *encoding);

/* Makes a parser that is done with a document (finished, failed, suspended
 * or stopped halfway) ready for the next one, as if it were newly created
 * with the same memory suite and namespace mode and separator, and with
 * encoding (copied; NULL: none) as the creation's encoding argument.
 * Everything else returns to its state at creation: handlers, user data and
 * XML_UseParserAsHandlerArg, the base, the parameter-entity parsing mode,
 * the amplification limits, the error, positions and declarations; the
 * hash salt is drawn afresh (call XML_SetHashSalt again to fix it). Buffers
 * the parser has grown are kept for the next document.
 * Returns XML_STATUS_OK when done. XML_STATUS_ERROR, with the parser left as
 * it was, for a NULL parser, for an entity parser (made with
 * XML_ExternalEntityParserCreate), and when out of memory. From inside one
 * of the parser's own handlers it also returns XML_STATUS_ERROR and changes
 * nothing but the running parse call, which fails with
 * XML_ERROR_REENTRANT_CALL once the handler returns, like a parse call made
 * from there. */
VIREL_API enum XML_Status XML_ParserReset(XML_Parser parser, const XML_Char *encoding);

/*
 * The allocator of a parser, given at creation with XML_ParserCreate_MM.
 * malloc_fcn, realloc_fcn and free_fcn must behave as the C library's
 * malloc, realloc and free do, except that:
 * - realloc_fcn is never called with a NULL pointer (the first allocation of
 *   a block goes to malloc_fcn) nor with a size of 0;
 * - free_fcn is never called with NULL;
 * - a NULL result from malloc_fcn or realloc_fcn means "out of memory": the
 *   parse then fails with XML_ERROR_NO_MEMORY (or creation returns NULL), and
 *   the parser stays safe to free.
 * The functions are called only from inside calls on the parser (or on its
 * entity parsers), on the thread making the call.
 */
typedef struct {
  void *(*malloc_fcn)(size_t size);
  void *(*realloc_fcn)(void *ptr, size_t size);
  void (*free_fcn)(void *ptr);
} XML_Memory_Handling_Suite;

/* A new parser whose every allocation, and every allocation of the entity
 * parsers made from it with XML_ExternalEntityParserCreate, goes through
 * memsuite; the suite is copied, so the caller's record need not outlive
 * the call. A NULL memsuite means the C library's malloc, realloc and free;
 * a suite with a NULL member is refused (NULL is returned).
 * namespaceSeparator NULL: no namespace processing, as XML_ParserCreate;
 * otherwise namespace processing with its first character as the separator,
 * as XML_ParserCreateNS (an empty string gives the separator '\0', which
 * joins URI and local name with nothing between them). NULL when out of
 * memory. */
VIREL_API XML_Parser XML_ParserCreate_MM(const XML_Char *encoding,
                                         const XML_Memory_Handling_Suite *memsuite,
                                         const XML_Char *namespaceSeparator);

/* Releases everything the parser holds, through its memory suite. NULL is
 * accepted. From one of the parser's own handlers (or a handler of one of
 * its external entity parsers), the release waits for the running parse
 * call: no further event is reported, and the call frees the parser and
 * returns XML_STATUS_ERROR; the handle must not be used after that. */
VIREL_API void XML_ParserFree(XML_Parser parser);

/* The parser's memory suite, for memory that is shared with the parser:
 * blocks that the parser hands to the application to free this way, or
 * memory of the application's own that should come from the same place.
 * These call the suite directly. A NULL parser gives NULL (XML_MemFree does
 * nothing); XML_MemRealloc with a NULL ptr is XML_MemMalloc, and
 * XML_MemFree with a NULL ptr does nothing. */
VIREL_API void *XML_MemMalloc(XML_Parser parser, size_t size);
VIREL_API void *XML_MemRealloc(XML_Parser parser, void *ptr, size_t size);
VIREL_API void XML_MemFree(XML_Parser parser, void *ptr);

/* ---- Configuration ----------------------------------------------------- */

VIREL_API void XML_SetUserData(XML_Parser parser, void *userData);
VIREL_API void *XML_GetUserData(XML_Parser parser);
/* Handlers receive the parser handle as their first argument from now on. */
VIREL_API void XML_UseParserAsHandlerArg(XML_Parser parser);

/* The base passed to external-entity handlers; the string is copied. NULL
 * clears it. Returns 0 only when out of memory. */
VIREL_API enum XML_Status XML_SetBase(XML_Parser parser, const XML_Char *base);
VIREL_API const XML_Char *XML_GetBase(XML_Parser parser);

/* Whether the external DTD subset and external parameter entities are
 * read (through the external-entity handler). Returns 1 when the mode was
 * taken, 0 when parsing has already begun or the mode is unknown. */
VIREL_API int XML_SetParamEntityParsing(XML_Parser parser,
                                        enum XML_ParamEntityParsing mode);

/* The salt of the hash tables that names from the document go into
 * (attributes, declarations, namespace prefixes). Each parser otherwise takes
 * a salt from the system's random source, so that a document cannot choose
 * names that collide in its tables and slow parsing down; a fixed salt makes
 * runs reproducible (the order of the tables, their timing), at the price of
 * that protection against a document crafted for it. The salt changes no
 * event, position or error. Only before the first parse call on a parser
 * made with one of the XML_ParserCreate functions; entity parsers share
 * their root's salt. Returns 1 when the salt was taken, 0 when parsing has
 * begun, for an entity parser, or when out of memory. */
VIREL_API int XML_SetHashSalt(XML_Parser parser, unsigned long salt);

/* The encoding to read the document in, as the encoding given to
 * XML_ParserCreate: when not NULL it overrides what the document says of its
 * encoding; NULL removes an encoding set before. The name is copied. Only
 * before the first XML_Parse or XML_ParseBuffer call on the parser: after
 * it, or when out of memory, returns XML_STATUS_ERROR and changes nothing. */
VIREL_API enum XML_Status XML_SetEncoding(XML_Parser parser,
                                          const XML_Char *encoding);

/* With namespace processing (XML_ParserCreateNS) and do_nst nonzero, names
 * of elements and attributes written with a prefix reach the handlers as
 * URI, separator, local name, separator, prefix (for a NUL separator: the
 * same parts with nothing between them). Names without a prefix, and
 * namespace declarations, are reported as without it. Off by default. Takes
 * effect only when called before the first parse call; later calls change
 * nothing. Parsers created for external entities take the setting. */
VIREL_API void XML_SetReturnNSTriplet(XML_Parser parser, int do_nst);

/* Limits on entity expansion: at most factor times the document's size in
 * bytes produced by expanding entities, after a free allowance of bytes.
 * Returns 0 for a factor below 1. */
VIREL_API int XML_SetAmplificationLimits(XML_Parser parser, double factor,
                                         XML_ByteCount allowance);

/* How deeply external entities may nest. Each external entity read (a
 * general entity, a parameter entity or the external DTD subset) is one
 * level below the parser whose text refers to it, and each level is a call
 * of the external-entity handler on the application's stack. An entity
 * that would be more than limit levels below the document is refused:
 * XML_ExternalEntityParserCreate returns NULL and the document fails with
 * XML_ERROR_ENTITY_DEPTH at the reference. 0 refuses every external entity.
 * The default is 1024 (XML_FEATURE_EXTERNAL_ENTITY_DEPTH). Entity parsers
 * take the limit of the parser that creates them; a new limit applies to
 * entity parsers created after the call. Returns 0 for a NULL parser,
 * otherwise 1. */
VIREL_API int XML_SetExternalEntityDepthLimit(XML_Parser parser,
                                              unsigned int limit);

/* ---- Handler registration (NULL removes a handler) ---------------------- */

VIREL_API void XML_SetElementHandler(XML_Parser parser,
                                     XML_StartElementHandler start,
                                     XML_EndElementHandler end);
VIREL_API void XML_SetStartElementHandler(XML_Parser parser,
                                          XML_StartElementHandler start);
VIREL_API void XML_SetEndElementHandler(XML_Parser parser,
                                        XML_EndElementHandler end);
VIREL_API void XML_SetCharacterDataHandler(XML_Parser parser,
                                           XML_CharacterDataHandler handler);
VIREL_API void XML_SetProcessingInstructionHandler(
    XML_Parser parser, XML_ProcessingInstructionHandler handler);
VIREL_API void XML_SetCommentHandler(XML_Parser parser,
                                     XML_CommentHandler handler);
VIREL_API void XML_SetCdataSectionHandler(XML_Parser parser,
                                          XML_StartCdataSectionHandler start,
                                          XML_EndCdataSectionHandler end);
/* Each sets one of the two, leaving the other as it is. */
VIREL_API void XML_SetStartCdataSectionHandler(
    XML_Parser parser, XML_StartCdataSectionHandler start);
VIREL_API void XML_SetEndCdataSectionHandler(XML_Parser parser,
                                             XML_EndCdataSectionHandler end);
/* The default handler receives the text of all markup that no other
 * registered handler takes, as it stands in the input (after decoding to
 * UTF-8), original line ends included. Registered with
 * XML_SetDefaultHandler, it also stops the expansion of internal general
 * entities in content: such a reference is passed on as written (to the
 * skipped-entity handler when one is set, else to the default handler), and
 * the replacement text is not parsed, so none of its events are reported.
 * References in attribute values and to parameter entities are expanded as
 * always. */
VIREL_API void XML_SetDefaultHandler(XML_Parser parser,
                                     XML_DefaultHandler handler);
/* The same default handler, under which internal general entities in
 * content are expanded: the events of their replacement text go to the
 * other handlers, and neither the reference nor the replacement text
 * reaches the default handler. Whichever of the two calls came last
 * decides. */
VIREL_API void XML_SetDefaultHandlerExpand(XML_Parser parser,
                                           XML_DefaultHandler handler);
VIREL_API void XML_SetDoctypeDeclHandler(XML_Parser parser,
                                         XML_StartDoctypeDeclHandler start,
                                         XML_EndDoctypeDeclHandler end);
/* Each sets one of the two, leaving the other as it is. */
VIREL_API void XML_SetStartDoctypeDeclHandler(
    XML_Parser parser, XML_StartDoctypeDeclHandler start);
VIREL_API void XML_SetEndDoctypeDeclHandler(XML_Parser parser,
                                            XML_EndDoctypeDeclHandler end);

/* Called for the XML declaration of a document, and for the text
 * declaration of an external entity or of the external subset (in the
 * parser created for it), once the whole declaration has been read and
 * found well-formed. version and encoding are the values as written,
 * without quotes, or NULL where the declaration has none (a text
 * declaration may leave out the version, an XML declaration the encoding).
 * standalone is 1 for standalone="yes", 0 for standalone="no" and -1 when
 * the declaration does not say (always so in a text declaration). The
 * strings are valid for the call only. Not called for an entity without a
 * declaration. With this handler set, the declaration's text does not go to
 * the default handler. */
VIREL_API void XML_SetXmlDeclHandler(XML_Parser parser,
                                     XML_XmlDeclHandler handler);

/* Called for each element type declaration read (XML 1.0 §3.2), in the
 * internal subset, the external subset and parameter entities, also for a
 * second declaration of the same name (a validity matter only) and after a
 * parameter entity that was not read (element type declarations do not
 * change how a document is parsed). name is the element type's name, valid
 * for the call only. model is the content model as a tree:
 *   EMPTY, ANY        one node of type XML_CTYPE_EMPTY or XML_CTYPE_ANY;
 *   (#PCDATA)         XML_CTYPE_MIXED, quant XML_CQUANT_NONE, no children;
 *   (#PCDATA)*        XML_CTYPE_MIXED, quant XML_CQUANT_REP, no children;
 *   (#PCDATA|a|b)*    XML_CTYPE_MIXED, quant XML_CQUANT_REP, one child of
 *                     type XML_CTYPE_NAME (quant NONE) per name, in order;
 *   a group           XML_CTYPE_SEQ for a sequence and for a group of one
 *                     particle, XML_CTYPE_CHOICE for a choice, with the
 *                     group's quant; its children are its particles in
 *                     order, each a XML_CTYPE_NAME node with its quant or a
 *                     nested group.
 * Only XML_CTYPE_NAME nodes have a name; nodes without children have
 * numchildren 0 and children NULL. The tree is one block of memory, the
 * nodes first and the names after them, that belongs to the handler from
 * the call on: it stays valid until the application passes model to
 * XML_FreeContentModel, which it must do exactly once, with this parser or
 * another of the same document (the document's parser and the parsers of
 * its external entities), before the document's parser is freed. When the
 * tree cannot be allocated the parse fails with XML_ERROR_NO_MEMORY and the
 * handler is not called. With this handler set, the declaration's text does
 * not go to the default handler. */
VIREL_API void XML_SetElementDeclHandler(XML_Parser parser,
                                         XML_ElementDeclHandler handler);
/* Releases a content model that the element-declaration handler received.
 * NULL is accepted. */
VIREL_API void XML_FreeContentModel(XML_Parser parser, XML_Content *model);

/* Called once per attribute definition of each attribute-list declaration
 * that is processed (XML 1.0 §3.3), in the order written, once the whole
 * declaration has been read and found well-formed:
 *   elname      the element type's name;
 *   attname     the attribute's name;
 *   att_type    the type as declared, without white space: "CDATA", "ID",
 *               "IDREF", "IDREFS", "ENTITY", "ENTITIES", "NMTOKEN",
 *               "NMTOKENS", an enumeration such as "(a|b)", or a notation
 *               type such as "NOTATION(x|y)";
 *   dflt        the default value normalized as the attribute's values are
 *               (XML 1.0 §3.3.3: references replaced, white space turned
 *               into spaces, and for types other than CDATA leading and
 *               trailing spaces removed and runs of spaces made one), or
 *               NULL for #IMPLIED and #REQUIRED;
 *   isrequired  nonzero for #REQUIRED and for #FIXED with its value, 0 for
 *               #IMPLIED and for a plain default value.
 * The strings are valid for the call only. A definition of an attribute
 * that the element type already has is reported too, though the first one
 * binds. Attribute-list declarations after a parameter entity that was not
 * read are not processed (XML 1.0 §5.1) and not reported. The declaration's
 * text goes to the default handler unless this handler was called for it. */
VIREL_API void XML_SetAttlistDeclHandler(XML_Parser parser,
                                         XML_AttlistDeclHandler handler);
VIREL_API void XML_SetEntityDeclHandler(XML_Parser parser,
                                        XML_EntityDeclHandler handler);
/* Called for the declaration of an unparsed entity (one with NDATA, XML 1.0
 * §4.2.2), and only when no entity-declaration handler is set: with one
 * set, that handler receives the declaration, notation name included, and
 * this one is not called. It is called when the entity-declaration handler
 * would be: for the first declaration of a name, and not for declarations
 * after a parameter entity that was not read (XML 1.0 §5.1). base is the
 * base in force at the declaration (XML_SetBase) or NULL, systemId the
 * system identifier, publicId the public identifier or NULL, notationName
 * the notation's name. The strings are the parser's own copies, valid for
 * the call only, and stay valid through the call whatever the handler does
 * with the parser (XML_SetBase included). */
VIREL_API void XML_SetUnparsedEntityDeclHandler(
    XML_Parser parser, XML_UnparsedEntityDeclHandler handler);
VIREL_API void XML_SetNotationDeclHandler(XML_Parser parser,
                                          XML_NotationDeclHandler handler);
VIREL_API void XML_SetNamespaceDeclHandler(XML_Parser parser,
                                           XML_StartNamespaceDeclHandler start,
                                           XML_EndNamespaceDeclHandler end);
/* Called for a document that is not standalone; a result of 0 fails it with
 * XML_ERROR_NOT_STANDALONE. */
VIREL_API void XML_SetNotStandaloneHandler(XML_Parser parser,
                                           XML_NotStandaloneHandler handler);
/* Called for each external entity to be read; a result of 0 fails the
 * document with XML_ERROR_EXTERNAL_ENTITY_HANDLING. An error of the entity's
 * parser that is no fault of the entity's text but of the parse as a whole
 * (XML_ERROR_NO_MEMORY, XML_ERROR_ENTITY_DEPTH,
 * XML_ERROR_ENTITY_AMPLIFICATION, XML_ERROR_TOO_LARGE) becomes the error of
 * the parser that created it, at the reference, when the entity's parser is
 * freed, whatever the handler returns; so it reaches the document. Other
 * errors of the entity stay the entity parser's own. */
VIREL_API void XML_SetExternalEntityRefHandler(
    XML_Parser parser, XML_ExternalEntityRefHandler handler);
/* The first argument of the external-entity handler from now on: arg, or,
 * when arg is NULL (the default), the parser that makes the call. The
 * handler's first parameter is typed XML_Parser, but with an argument set
 * it receives arg itself, which is no parser: the application casts it back
 * to its own type, and must keep the parser handle that
 * XML_ExternalEntityParserCreate needs elsewhere (in arg, for instance).
 * Parsers created for external entities pass the same arg; without one,
 * each passes itself. */
VIREL_API void XML_SetExternalEntityRefHandlerArg(XML_Parser parser,
                                                  void *arg);

/* Called for a reference to an entity that is not read, or whose
 * declaration was not read, in place of the reference's text going to the
 * default handler:
 * - in content, a general entity that is not declared where that is no
 *   well-formedness error (the document is not standalone and has an
 *   external subset or parameter-entity references, XML 1.0 §4.1 WFC
 *   Entity Declared);
 * - in content, an external parsed entity when no external-entity handler
 *   is set;
 * - in content, under XML_SetDefaultHandler (not XML_SetDefaultHandlerExpand),
 *   an internal general entity, which is then not expanded;
 * - between the declarations of a subset, a parameter entity that is not
 *   declared, or an external one that is not read (see
 *   XML_SetParamEntityParsing);
 * - inside a declaration of the external subset or of a parameter entity,
 *   a parameter entity that is not declared or not read; the declaration is
 *   then not processed (XML 1.0 §5.1).
 * entityName is the name alone (without '&', '%' or ';'), valid for the
 * call only; is_parameter_entity is 1 for a parameter entity, else 0.
 * References in attribute values are not reported: an undeclared one is
 * left out of the value, which is built before its start tag is known to
 * be complete. */
VIREL_API void XML_SetSkippedEntityHandler(XML_Parser parser,
                                           XML_SkippedEntityHandler handler);
VIREL_API void XML_SetUnknownEncodingHandler(XML_Parser parser,
                                             XML_UnknownEncodingHandler handler,
                                             void *encodingHandlerData);

/* ---- Parsing ------------------------------------------------------------ */

/* Parses the next len bytes of the document; isFinal marks the last piece.
 * After an error every further call returns XML_STATUS_ERROR.
 * Returns XML_STATUS_SUSPENDED when a handler stopped the parser with
 * XML_StopParser(parser, XML_TRUE); see there.
 *
 * Not from the parser's own handlers: while a parse call (or
 * XML_ResumeParser) runs on a parser, XML_Parse, XML_ParseBuffer and
 * XML_GetBuffer on that same parser fail (XML_STATUS_ERROR or NULL) and
 * take nothing. The refused call also fails the running parse: its error
 * becomes XML_ERROR_REENTRANT_CALL, at the position of the event being
 * reported, no further event is reported, and the running call returns
 * XML_STATUS_ERROR once the handler returns. A parser made with
 * XML_ExternalEntityParserCreate is a parser of its own: the
 * external-entity handler feeds it as usual.
 *
 * While the parser is suspended the three calls fail the same way with
 * XML_ERROR_SUSPENDED, and the parser cannot be resumed afterwards. */
VIREL_API enum XML_Status XML_Parse(XML_Parser parser, const char *s, int len,
                                    int isFinal);
/* A buffer of at least len bytes owned by the parser, valid until the next
 * call on the parser; fill it and pass the count to XML_ParseBuffer. NULL
 * when out of memory, for a negative len, or after an error; and NULL, with
 * the error set as told at XML_Parse, from one of the parser's own handlers
 * or while the parser is suspended. */
VIREL_API void *XML_GetBuffer(XML_Parser parser, int len);
/* Parses len bytes written into the buffer from XML_GetBuffer; otherwise as
 * XML_Parse, refusals included. */
VIREL_API enum XML_Status XML_ParseBuffer(XML_Parser parser, int len,
                                          int isFinal);

/* ---- Stopping and resuming ---------------------------------------------- */

enum XML_Parsing {
  XML_INITIALIZED, /* no parse call yet */
  XML_PARSING,     /* inside a parse call, or between the calls of a document */
  XML_FINISHED,    /* the final piece was parsed, or the parse failed */
  XML_SUSPENDED    /* stopped by XML_StopParser(parser, XML_TRUE) */
};

typedef struct {
  enum XML_Parsing parsing;
  /* The last parse call was given the final piece of the document. */
  XML_Bool finalBuffer;
} XML_ParsingStatus;

/* Stops the parser.
 *
 * From inside one of its handlers (or a handler of one of its external
 * entity parsers, whose parse call then runs on until it returns), the
 * stop takes effect when the handler returns:
 * - resumable false: no further event is reported and the running parse
 *   call returns XML_STATUS_ERROR with XML_ERROR_ABORTED, its position that
 *   of the event being reported. The parser cannot be used again.
 * - resumable true: no further event is reported by this call, which
 *   returns XML_STATUS_SUSPENDED; the position queries then describe the
 *   event in whose handler the parser was stopped. The parser keeps the
 *   bytes of the call that it has not parsed yet (none of the caller's
 *   bytes is referred to after the call returns). XML_ResumeParser goes on
 *   with the next event. Events, positions and errors across any number of
 *   stops and resumes are exactly those of a parse that was never stopped.
 * Returns XML_STATUS_OK. A second stop in the same handler call may turn a
 * resumable stop into a final one, not the other way round.
 *
 * Outside a handler: a suspended parser stays suspended (resumable true)
 * or is ended with XML_ERROR_ABORTED (false); both return XML_STATUS_OK.
 * A parser that is not parsing cannot be stopped: XML_STATUS_ERROR with
 * XML_ERROR_NOT_STARTED before the first parse call and between the calls
 * of a document, XML_ERROR_FINISHED after the final piece; either code
 * becomes the parser's error. After an error: XML_STATUS_ERROR, the error
 * stays as it was.
 *
 * From the unknown-encoding handler, which runs in the middle of a
 * declaration, a stop is refused: XML_STATUS_ERROR, nothing changes.
 *
 * External entities: stopping the entity's parser from its handler makes
 * the entity's parse call return SUSPENDED or ERROR to the external-entity
 * handler that called it. The document's parser sees only what that
 * handler returns (and it goes on parsing unless it was stopped itself).
 * Inside the external-entity handler the application may resume the
 * entity's parser; it must still be finished and freed before the handler
 * returns. */
VIREL_API enum XML_Status XML_StopParser(XML_Parser parser,
                                         XML_Bool resumable);

/* Goes on with a parser stopped by XML_StopParser(parser, XML_TRUE), from
 * the event after the one in whose handler it was stopped, and returns as
 * the parse call that was stopped would have: XML_STATUS_OK,
 * XML_STATUS_ERROR, or XML_STATUS_SUSPENDED when a handler stops it again.
 * A parser that is not suspended (a handler of its own running parse call
 * included) cannot be resumed: XML_STATUS_ERROR with
 * XML_ERROR_NOT_SUSPENDED, which becomes the parser's error (from a handler,
 * the running parse fails with it as told at XML_Parse). After an error:
 * XML_STATUS_ERROR, the error stays as it was. */
VIREL_API enum XML_Status XML_ResumeParser(XML_Parser parser);

/* Where the parser stands; see enum XML_Parsing. status must not be NULL. */
VIREL_API void XML_GetParsingStatus(XML_Parser parser,
                                    XML_ParsingStatus *status);

/* ---- Errors and positions ----------------------------------------------- */

VIREL_API enum XML_Error XML_GetErrorCode(XML_Parser parser);
/* A message for code, or NULL for a code that is not virel's. */
VIREL_API const XML_LChar *XML_ErrorString(enum XML_Error code);
VIREL_API XML_Size XML_GetCurrentLineNumber(XML_Parser parser);
VIREL_API XML_Size XML_GetCurrentColumnNumber(XML_Parser parser);
VIREL_API XML_Index XML_GetCurrentByteIndex(XML_Parser parser);
VIREL_API int XML_GetCurrentByteCount(XML_Parser parser);

/* Inside a start-element handler: the number of entries (two per attribute)
 * of the attribute array that the document specified; defaulted attributes
 * follow them. */
VIREL_API int XML_GetSpecifiedAttributeCount(XML_Parser parser);
/* Inside a start-element handler: the index in the attribute array of the
 * name of the attribute declared of type ID, or -1. */
VIREL_API int XML_GetIdAttributeIndex(XML_Parser parser);

/* Inside a handler: the bytes the parser holds around the current event,
 * without a copy, with *offset set to the offset of the event's first byte
 * in them and *size to their number (either pointer may be NULL). The bytes
 * are those of the current piece of input as the parser sees it: the
 * caller's own bytes while XML_Parse parses them in place (a document
 * passed or mapped whole is all there), else the parser's buffer (what is
 * left of earlier pieces and the new one). For a document in an encoding
 * other than UTF-8 they are the text decoded to UTF-8, and *offset counts in
 * that text, not in the document's bytes (XML_GetCurrentByteIndex does).
 * For an event of an internal entity's replacement text, the event is the
 * reference, as for the positions. The bytes are valid until the handler
 * returns. NULL, with *offset and *size untouched, where the position
 * queries describe no event: outside handlers, and in the handlers that are
 * called for no event of the text (the unknown-encoding and not-standalone
 * handlers, the external-entity handler for the external DTD subset); also
 * NULL when the event's bytes are no longer held. */
VIREL_API const char *XML_GetInputContext(XML_Parser parser, int *offset, int *size);

/* Inside a handler: passes the text of the current event to the default
 * handler, if one is set. */
VIREL_API void XML_DefaultCurrent(XML_Parser parser);

/* ---- Library information ------------------------------------------------ */

VIREL_API const XML_Feature *XML_GetFeatureList(void);
/* "virel MAJOR.MINOR.MICRO", the numbers of the VIREL_*_VERSION macros of
 * the header the library was built with. */
VIREL_API const XML_LChar *XML_VirelVersion(void);

#ifdef __cplusplus
}
#endif

#endif /* VIREL_H */
