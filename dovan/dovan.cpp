// dovan: checks XML documents for well-formedness with the virel parser and,
// with an output directory, writes each document in canonical form, as a copy
// of its markup or as an event trace.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "codepage.h"
#include "virel.h"
#include "xmlfile.h"

// Joins namespace URI and local name in names from a namespace-processing
// parser; a control character cannot occur in either.
#define NAMESPACE_SEPARATOR '\001'

// Every output stream is fully buffered with a buffer of this size.
#define OUTPUT_BUFFER_SIZE 16384

// Output to a document's stream. The tool is single-threaded, so bytes go
// into the stream's buffer without the locking of putc and fputs.
static void writeChar(FILE *fp, XML_Char c) {
  putc_unlocked(c, fp);
}

static void writeText(FILE *fp, const XML_Char *s) {
  for (; *s; ++s) putc_unlocked(*s, fp);
}

static void writeBytes(FILE *fp, const XML_Char *s, size_t n) {
  if (n > 64) {
    fwrite(s, 1, n, fp);
    return;
  }
  for (; n > 0; --n, ++s) putc_unlocked(*s, fp);
}

/* ---- Canonical writer --------------------------------------------------- */

// Writes one byte of text or of an attribute value: the seven characters that
// would break the markup or a line are written as references.
static void escapedChar(FILE *fp, XML_Char c) {
  switch (c) {
    case '&':
      writeText(fp, "&amp;");
      break;
    case '<':
      writeText(fp, "&lt;");
      break;
    case '>':
      writeText(fp, "&gt;");
      break;
    case '"':
      writeText(fp, "&quot;");
      break;
    // The numeric references of TAB, LF and CR, as fixed texts.
    case '\t':
      writeText(fp, "&#9;");
      break;
    case '\n':
      writeText(fp, "&#10;");
      break;
    case '\r':
      writeText(fp, "&#13;");
      break;
    default:
      writeChar(fp, c);
      break;
  }
}

// Whether a byte is one of the seven written as a reference.
static int isEscaped(XML_Char c) {
  return c == '&' || c == '<' || c == '>' || c == '"' || c == '\t' || c == '\n' || c == '\r';
}

// The character-data handler of canonical mode, and the escaping routine of
// the event trace: userData is the output stream. Runs of bytes that are
// not replaced go to the stream whole.
static void characterData(void *userData, const XML_Char *s, int len) {
  FILE *fp = (FILE *)userData;
  const XML_Char *end = s + (len > 0 ? len : 0);
  while (s < end) {
    const XML_Char *run = s;
    while (s < end && !isEscaped(*s)) ++s;
    if (s > run) writeBytes(fp, run, (size_t)(s - run));
    if (s < end) escapedChar(fp, *s++);
  }
}

// Writes ="value". It stops at the namespace separator, so a whole expanded
// name gives just its URI.
static void attributeValue(FILE *fp, const XML_Char *s) {
  writeChar(fp, '=');
  writeChar(fp, '"');
  const XML_Char *end = s;
  while (*end && *end != NAMESPACE_SEPARATOR) ++end;
  characterData(fp, s, (int)(end - s));
  writeChar(fp, '"');
}

static int attcmp(const void *att1, const void *att2) {
  return strcmp(*(const XML_Char *const *)att1, *(const XML_Char *const *)att2);
}

// Names in no namespace sort before names in a namespace; names of one kind
// by strcmp, which for expanded names orders by URI, then by local name,
// since the separator sorts below every character of a URI.
static int nsattcmp(const void *p1, const void *p2) {
  const XML_Char *att1 = *(const XML_Char *const *)p1;
  const XML_Char *att2 = *(const XML_Char *const *)p2;
  int sep1 = strchr(att1, NAMESPACE_SEPARATOR) != NULL;
  int sep2 = strchr(att2, NAMESPACE_SEPARATOR) != NULL;
  if (sep1 != sep2) return sep1 - sep2;
  return strcmp(att1, att2);
}

// Sorts the name/value pairs of atts in place by their names.
static void sortAttributes(const XML_Char **atts, int (*compare)(const void *, const void *)) {
  size_t nAtts = 0;
  while (atts[2 * nAtts]) nAtts++;
  if (nAtts > 1) qsort(atts, nAtts, sizeof(XML_Char *) * 2, compare);
}

static void startElement(void *userData, const XML_Char *name, const XML_Char **atts) {
  FILE *fp = (FILE *)userData;
  writeChar(fp, '<');
  writeText(fp, name);
  sortAttributes(atts, attcmp);
  for (; *atts; atts += 2) {
    writeChar(fp, ' ');
    writeText(fp, atts[0]);
    attributeValue(fp, atts[1]);
  }
  writeChar(fp, '>');
}

static void endElement(void *userData, const XML_Char *name) {
  FILE *fp = (FILE *)userData;
  writeChar(fp, '<');
  writeChar(fp, '/');
  writeText(fp, name);
  writeChar(fp, '>');
}

// The document's prefixes are replaced by generated ones, n1, n2, ..., each
// declared beside its use: number 1 is the element's own when it is in a
// namespace, and every attribute in a namespace takes the next number.
static void startElementNS(void *userData, const XML_Char *name, const XML_Char **atts) {
  FILE *fp = (FILE *)userData;
  int nsi;
  const XML_Char *sep;
  writeChar(fp, '<');
  sep = strrchr(name, NAMESPACE_SEPARATOR);
  if (sep) {
    writeText(fp, "n1:");
    writeText(fp, sep + 1);
    writeText(fp, " xmlns:n1");
    attributeValue(fp, name);
    nsi = 2;
  } else {
    writeText(fp, name);
    nsi = 1;
  }
  sortAttributes(atts, nsattcmp);
  for (; *atts; atts += 2) {
    name = atts[0];
    sep = strrchr(name, NAMESPACE_SEPARATOR);
    writeChar(fp, ' ');
    if (sep) {
      fprintf(fp, "n%d:", nsi);
      writeText(fp, sep + 1);
    } else {
      writeText(fp, name);
    }
    attributeValue(fp, atts[1]);
    if (sep) {
      fprintf(fp, " xmlns:n%d", nsi++);
      attributeValue(fp, name);
    }
  }
  writeChar(fp, '>');
}

static void endElementNS(void *userData, const XML_Char *name) {
  FILE *fp = (FILE *)userData;
  const XML_Char *sep;
  writeChar(fp, '<');
  writeChar(fp, '/');
  sep = strrchr(name, NAMESPACE_SEPARATOR);
  if (sep) {
    writeText(fp, "n1:");
    writeText(fp, sep + 1);
  } else {
    writeText(fp, name);
  }
  writeChar(fp, '>');
}

static void processingInstruction(void *userData, const XML_Char *target, const XML_Char *data) {
  FILE *fp = (FILE *)userData;
  writeChar(fp, '<');
  writeChar(fp, '?');
  writeText(fp, target);
  writeChar(fp, ' ');
  writeText(fp, data);
  writeChar(fp, '?');
  writeChar(fp, '>');
}

static void setCanonicalHandlers(XML_Parser parser, int useNamespaces) {
  if (useNamespaces)
    XML_SetElementHandler(parser, startElementNS, endElementNS);
  else
    XML_SetElementHandler(parser, startElement, endElement);
  XML_SetCharacterDataHandler(parser, characterData);
  XML_SetProcessingInstructionHandler(parser, processingInstruction);
}

/* ---- Copy mode: the markup as the parser passes it on ------------------- */

static void markup(void *userData, const XML_Char *s, int len) {
  FILE *fp = (FILE *)XML_GetUserData((XML_Parser)userData);
  // The bytes are written unchanged, so they go to the stream whole.
  if (len > 0) writeBytes(fp, s, (size_t)len);
}

static void defaultStartElement(void *userData, const XML_Char * /*name*/,
                                const XML_Char ** /*atts*/) {
  XML_DefaultCurrent((XML_Parser)userData);
}

static void defaultEndElement(void *userData, const XML_Char * /*name*/) {
  XML_DefaultCurrent((XML_Parser)userData);
}

static void defaultCharacterData(void *userData, const XML_Char * /*s*/, int /*len*/) {
  XML_DefaultCurrent((XML_Parser)userData);
}

static void defaultProcessingInstruction(void *userData, const XML_Char * /*target*/,
                                         const XML_Char * /*data*/) {
  XML_DefaultCurrent((XML_Parser)userData);
}

static void setCopyHandlers(XML_Parser parser) {
  XML_UseParserAsHandlerArg(parser);
  XML_SetDefaultHandler(parser, markup);
  XML_SetElementHandler(parser, defaultStartElement, defaultEndElement);
  XML_SetCharacterDataHandler(parser, defaultCharacterData);
  XML_SetProcessingInstructionHandler(parser, defaultProcessingInstruction);
}

/* ---- Timing mode: handlers that do nothing ------------------------------ */

static void nopStartElement(void * /*userData*/, const XML_Char * /*name*/,
                            const XML_Char ** /*atts*/) {}

static void nopEndElement(void * /*userData*/, const XML_Char * /*name*/) {}

static void nopCharacterData(void * /*userData*/, const XML_Char * /*s*/, int /*len*/) {}

static void nopProcessingInstruction(void * /*userData*/, const XML_Char * /*target*/,
                                     const XML_Char * /*data*/) {}

static void setTimingHandlers(XML_Parser parser) {
  XML_SetElementHandler(parser, nopStartElement, nopEndElement);
  XML_SetCharacterDataHandler(parser, nopCharacterData);
  XML_SetProcessingInstructionHandler(parser, nopProcessingInstruction);
}

/* ---- Event trace: one record per parser event --------------------------- */

// The position of the current event as attribute text; the caller closes
// the record.
static void metaLocation(XML_Parser parser) {
  FILE *fp = (FILE *)XML_GetUserData(parser);
  const XML_Char *uri = XML_GetBase(parser);
  if (uri) fprintf(fp, " uri=\"%s\"", uri);
  XML_Index byteIndex = XML_GetCurrentByteIndex(parser);
  int byteCount = XML_GetCurrentByteCount(parser);
  XML_Size line = XML_GetCurrentLineNumber(parser);
  XML_Size col = XML_GetCurrentColumnNumber(parser);
  fprintf(fp, " byte=\"%ld\" nbytes=\"%d\" \t\t\t line=\"%lu\" col=\"%lu\"", byteIndex, byteCount,
          line, col);
}

static void metaStartDocument(void *userData) {
  FILE *fp = (FILE *)XML_GetUserData((XML_Parser)userData);
  writeText(fp, "<document>\n");
}

static void metaEndDocument(void *userData) {
  FILE *fp = (FILE *)XML_GetUserData((XML_Parser)userData);
  writeText(fp, "</document>\n");
}

// Writes s escaped, or nothing more than its length says.
static void metaEscaped(FILE *fp, const XML_Char *s) {
  characterData(fp, s, (int)strlen(s));
}

static void metaStartElement(void *userData, const XML_Char *name, const XML_Char **atts) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  // Defaulted attributes follow the specified ones in the array.
  const XML_Char **specifiedAttsEnd = atts + XML_GetSpecifiedAttributeCount(parser);
  const XML_Char **idAttPtr = NULL;
  int idAttIndex = XML_GetIdAttributeIndex(parser);
  if (idAttIndex >= 0) idAttPtr = atts + idAttIndex;
  fprintf(fp, "<starttag name=\"%s\"", name);
  metaLocation(parser);
  if (!atts[0]) {
    writeText(fp, "/>\n");
    return;
  }
  writeText(fp, ">\n");
  for (; *atts; atts += 2) {
    fprintf(fp, "<attribute name=\"%s\" value=\"", atts[0]);
    metaEscaped(fp, atts[1]);
    if (atts >= specifiedAttsEnd)
      writeText(fp, "\" defaulted=\"yes\"/>\n");
    else if (atts == idAttPtr)
      writeText(fp, "\" id=\"yes\"/>\n");
    else
      writeText(fp, "\"/>\n");
  }
  writeText(fp, "</starttag>\n");
}

static void metaEndElement(void *userData, const XML_Char *name) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  fprintf(fp, "<endtag name=\"%s\"", name);
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaProcessingInstruction(void *userData, const XML_Char *target,
                                      const XML_Char *data) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  fprintf(fp, "<pi target=\"%s\" data=\"", target);
  metaEscaped(fp, data);
  writeChar(fp, '"');
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaComment(void *userData, const XML_Char *data) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  writeText(fp, "<comment data=\"");
  metaEscaped(fp, data);
  writeChar(fp, '"');
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaStartCdataSection(void *userData) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  writeText(fp, "<startcdata");
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaEndCdataSection(void *userData) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  writeText(fp, "<endcdata");
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaCharacterData(void *userData, const XML_Char *s, int len) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  writeText(fp, "<chars str=\"");
  characterData(fp, s, len);
  writeChar(fp, '"');
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaStartDoctypeDecl(void *userData, const XML_Char *doctypeName,
                                 const XML_Char * /*sysid*/, const XML_Char * /*pubid*/,
                                 int /*has_internal_subset*/) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  fprintf(fp, "<startdoctype name=\"%s\"", doctypeName);
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaEndDoctypeDecl(void *userData) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  writeText(fp, "<enddoctype");
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaNotationDecl(void *userData, const XML_Char *notationName,
                             const XML_Char * /*base*/, const XML_Char *systemId,
                             const XML_Char *publicId) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  fprintf(fp, "<notation name=\"%s\"", notationName);
  if (publicId) fprintf(fp, " public=\"%s\"", publicId);
  if (systemId) {
    writeText(fp, " system=\"");
    metaEscaped(fp, systemId);
    writeChar(fp, '"');
  }
  metaLocation(parser);
  writeText(fp, "/>\n");
}

// An external identifier always holds a system literal (XML 1.0 [75]), so an
// entity without a value always has a systemId.
static void metaEntityDecl(void *userData, const XML_Char *entityName, int /*is_param*/,
                           const XML_Char *value, int value_length, const XML_Char * /*base*/,
                           const XML_Char *systemId, const XML_Char *publicId,
                           const XML_Char *notationName) {
  XML_Parser parser = (XML_Parser)userData;
  FILE *fp = (FILE *)XML_GetUserData(parser);
  if (value) {
    fprintf(fp, "<entity name=\"%s\"", entityName);
    metaLocation(parser);
    writeChar(fp, '>');
    characterData(fp, value, value_length);
    writeText(fp, "</entity>\n");
    return;
  }
  fprintf(fp, "<entity name=\"%s\"", entityName);
  if (publicId) fprintf(fp, " public=\"%s\"", publicId);
  writeText(fp, " system=\"");
  metaEscaped(fp, systemId);
  writeChar(fp, '"');
  if (notationName) fprintf(fp, " notation=\"%s\"", notationName);
  metaLocation(parser);
  writeText(fp, "/>\n");
}

static void metaStartNamespaceDecl(void *userData, const XML_Char *prefix, const XML_Char *uri) {
  FILE *fp = (FILE *)XML_GetUserData((XML_Parser)userData);
  writeText(fp, "<startns");
  if (prefix) fprintf(fp, " prefix=\"%s\"", prefix);
  if (uri) {
    writeText(fp, " ns=\"");
    metaEscaped(fp, uri);
    writeText(fp, "\"/>\n");
  } else {
    writeText(fp, "/>\n");
  }
}

static void metaEndNamespaceDecl(void *userData, const XML_Char *prefix) {
  FILE *fp = (FILE *)XML_GetUserData((XML_Parser)userData);
  if (prefix)
    fprintf(fp, "<endns prefix=\"%s\"/>\n", prefix);
  else
    writeText(fp, "<endns/>\n");
}

// Ends by writing the start of the trace.
static void setTraceHandlers(XML_Parser parser) {
  XML_UseParserAsHandlerArg(parser);
  XML_SetElementHandler(parser, metaStartElement, metaEndElement);
  XML_SetProcessingInstructionHandler(parser, metaProcessingInstruction);
  XML_SetCommentHandler(parser, metaComment);
  XML_SetCdataSectionHandler(parser, metaStartCdataSection, metaEndCdataSection);
  XML_SetCharacterDataHandler(parser, metaCharacterData);
  XML_SetDoctypeDeclHandler(parser, metaStartDoctypeDecl, metaEndDoctypeDecl);
  XML_SetEntityDeclHandler(parser, metaEntityDecl);
  XML_SetNotationDeclHandler(parser, metaNotationDecl);
  XML_SetNamespaceDeclHandler(parser, metaStartNamespaceDecl, metaEndNamespaceDecl);
  metaStartDocument(parser);
}

/* ---- Encodings named windows-NNN ---------------------------------------- */

static int unknownEncodingConvert(void *data, const char *p) {
  return codepageConvert(*(int *)data, p);
}

// Accepts "windows-" (in any mix of case) followed by a decimal code page
// number below 65536, when the platform has that code page.
static int unknownEncoding(void * /*userData*/, const XML_Char *name, XML_Encoding *info) {
  static const char prefixU[] = "WINDOWS-";
  static const char prefixL[] = "windows-";
  static const char digits[] = "0123456789";
  int i;
  int cp;
  for (i = 0; prefixU[i]; i++)
    if (name[i] != prefixU[i] && name[i] != prefixL[i]) return 0;
  name += i;
  cp = 0;
  for (; *name; name++) {
    const char *s = strchr(digits, *name);
    if (!s) return 0;
    cp = cp * 10 + (int)(s - digits);
    if (cp >= 0x10000) return 0;
  }
  if (!codepageMap(cp, info->map)) return 0;
  info->convert = unknownEncodingConvert;
  info->release = free;
  info->data = malloc(sizeof(int));
  if (!info->data) return 0;
  *(int *)info->data = cp;
  return 1;
}

/* ---- Driver -------------------------------------------------------------- */

[[noreturn]] static void usage(const XML_Char *prog, int rc) {
  fprintf(stderr,
          "usage: %s [-n] [-p] [-r] [-s] [-w] [-x] [-d output-dir] [-e encoding] file ...\n", prog);
  exit(rc);
}

static void showVersion(XML_Char *prog) {
  XML_Char *s = strrchr(prog, '/');
  s = s ? s + 1 : prog;
  fprintf(stdout, "%s using %s\n", s, XML_VirelVersion());
  const XML_Feature *features = XML_GetFeatureList();
  if (!features || features[0].feature == XML_FEATURE_END) return;
  for (int i = 0; features[i].feature != XML_FEATURE_END; i++) {
    if (i > 0) fputs(", ", stdout);
    fputs(features[i].name, stdout);
    if (features[i].value) fprintf(stdout, "=%ld", features[i].value);
  }
  putc('\n', stdout);
}

static int notStandalone(void * /*userData*/) {
  return 0;
}

[[noreturn]] static void outOfMemory(void) {
  fputs("dovan: out of memory\n", stderr);
  exit(1);
}

// Whether the output path names the document itself (the same file reached
// through the output directory, a link or standard input), which opening
// the output would truncate before it is read.
static int isInputDocument(const XML_Char *name, const XML_Char *outName) {
  struct stat doc;
  struct stat out;
  if (stat(outName, &out) != 0) return 0;
  if (name ? stat(name, &doc) != 0 : fstat(0, &doc) != 0) return 0;
  return doc.st_dev == out.st_dev && doc.st_ino == out.st_ino;
}

// Flushes and closes an output stream; returns 0, with errno set, when a
// write failed now or earlier.
static int closeOutput(FILE *fp) {
  errno = 0;
  int failed = fflush(fp) != 0 || ferror(fp);
  int err = errno ? errno : EIO;
  if (fclose(fp) != 0 && !failed) {
    failed = 1;
    err = errno;
  }
  errno = err;
  return !failed;
}

int main(int argc, XML_Char **argv) {
  int i;
  int j;
  const XML_Char *outputDir = NULL;
  const XML_Char *encoding = NULL;
  unsigned processFlags = PROCESS_MAP_FILE;
  int windowsCodePages = 0;
  int outputType = 0;
  int useNamespaces = 0;
  int requireStandalone = 0;
  enum XML_ParamEntityParsing paramEntityParsing = XML_PARAM_ENTITY_PARSING_NEVER;
  int useStdin = 0;
  static const XML_Char delim[] = "/";

  i = 1;
  j = 0;
  while (i < argc) {
    if (j == 0) {
      if (argv[i][0] != '-') break;
      if (argv[i][1] == '-' && argv[i][2] == '\0') {
        i++;
        break;
      }
      j++;
    }
    switch (argv[i][j]) {
      case 'r':
        processFlags &= ~PROCESS_MAP_FILE;
        j++;
        break;
      case 's':
        requireStandalone = 1;
        j++;
        break;
      case 'n':
        useNamespaces = 1;
        j++;
        break;
      case 'p':
        paramEntityParsing = XML_PARAM_ENTITY_PARSING_ALWAYS;
        [[fallthrough]];
      case 'x':
        processFlags |= PROCESS_EXTERNAL_ENTITIES;
        j++;
        break;
      case 'w':
        windowsCodePages = 1;
        j++;
        break;
      case 'c':
        outputType = 'c';
        useNamespaces = 0;
        j++;
        break;
      case 'm':
        outputType = 'm';
        j++;
        break;
      case 't':
        outputType = 't';
        j++;
        break;
      case 'd':
      case 'e': {
        const XML_Char *value;
        int letter = argv[i][j];
        if (argv[i][j + 1] == '\0') {
          if (++i == argc) usage(argv[0], 2);
          value = argv[i];
        } else {
          value = argv[i] + j + 1;
        }
        if (letter == 'd')
          outputDir = value;
        else
          encoding = value;
        i++;
        j = 0;
        break;
      }
      case 'h':
        usage(argv[0], 0);
      case 'v':
        showVersion(argv[0]);
        return 0;
      case '\0':
        if (j == 1) usage(argv[0], 2);  // a lone "-"
        i++;
        j = 0;
        break;
      default:
        usage(argv[0], 2);
    }
  }
  if (i == argc) {
    useStdin = 1;
    processFlags &= ~PROCESS_MAP_FILE;
  }

  do {
    const XML_Char *name = useStdin ? NULL : argv[i];
    FILE *fp = NULL;
    XML_Char *outName = NULL;
    XML_Parser parser = useNamespaces ? XML_ParserCreateNS(encoding, NAMESPACE_SEPARATOR)
                                      : XML_ParserCreate(encoding);
    if (!parser) outOfMemory();
    if (requireStandalone) XML_SetNotStandaloneHandler(parser, notStandalone);
    XML_SetParamEntityParsing(parser, paramEntityParsing);
    if (outputType == 't') {
      outputDir = NULL;
      setTimingHandlers(parser);
    } else if (outputDir) {
      const XML_Char *file = "STDIN";
      if (!useStdin) {
        file = strrchr(name, delim[0]);
        file = file ? file + 1 : name;
      }
      outName = (XML_Char *)malloc(strlen(outputDir) + strlen(file) + 2);
      if (!outName) outOfMemory();
      strcpy(outName, outputDir);
      strcat(outName, delim);
      strcat(outName, file);
      if (isInputDocument(name, outName)) {
        fprintf(stderr, "%s: output file is the input document\n", outName);
        exit(1);
      }
      fp = fopen(outName, "wb");
      if (!fp) {
        perror(outName);
        exit(1);
      }
      setvbuf(fp, NULL, _IOFBF, OUTPUT_BUFFER_SIZE);
      XML_SetUserData(parser, fp);
      if (outputType == 'm')
        setTraceHandlers(parser);
      else if (outputType == 'c')
        setCopyHandlers(parser);
      else
        setCanonicalHandlers(parser, useNamespaces);
    }
    if (windowsCodePages) XML_SetUnknownEncodingHandler(parser, unknownEncoding, NULL);
    int result = XML_ProcessFile(parser, name, processFlags);
    if (outputDir) {
      if (outputType == 'm') metaEndDocument(parser);
      if (!closeOutput(fp)) {
        perror(outName);
        remove(outName);
        exit(1);
      }
      if (!result) {
        remove(outName);
        exit(2);
      }
      free(outName);
    }
    XML_ParserFree(parser);
  } while (++i < argc);
  return 0;
}
