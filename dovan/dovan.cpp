// dovan: checks XML documents for well-formedness with the virel parser and,
// with an output directory, writes each document in canonical form, as a copy
// of its markup or as an event trace.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "canonical.h"
#include "codepage.h"
#include "escape_steps.h"
#include "output.h"
#include "virel.h"
#include "xmlfile.h"

[[noreturn]] static void outOfMemory(void);

// The output of the document being written. One document is written at a
// time, and the parsers of its external entities write to the same output.
static Output output;

// Exit paths that leave an output file in place (the tool can end inside
// XML_ProcessFile) still find in it everything written so far.
static void flushOutputAtExit(void) {
  if (output.fp) outputFlush(&output);
}

// The character-data handler of canonical mode, and the escaping routine of
// the event trace: userData is the output. Most pieces are short and take
// one step, of 32 bytes where the processor has AVX2 (characterDataWide).
static void characterData(void *userData, const XML_Char *s, int len) {
  outputTextNarrow((Output *)userData, s, len > 0 ? (size_t)len : 0);
}

#if defined(OUTPUT_AVX2)
__attribute__((target("avx2"))) static void characterDataWide(void *userData, const XML_Char *s,
                                                              int len) {
  outputTextWide((Output *)userData, s, len > 0 ? (size_t)len : 0);
}
#endif

static void startElement(void *userData, const XML_Char *name, const XML_Char **atts) {
  if (!canonicalStartTag((Output *)userData, name, atts)) outOfMemory();
}

static void endElement(void *userData, const XML_Char *name) {
  canonicalEndTag((Output *)userData, name);
}

static void startElementNS(void *userData, const XML_Char *name, const XML_Char **atts) {
  if (!canonicalStartTagNS((Output *)userData, name, atts)) outOfMemory();
}

static void endElementNS(void *userData, const XML_Char *name) {
  canonicalEndTagNS((Output *)userData, name);
}

static void processingInstruction(void *userData, const XML_Char *target, const XML_Char *data) {
  Output *out = (Output *)userData;
  outputBytes(out, "<?", 2);
  outputName(out, target);
  outputChar(out, ' ');
  outputText(out, data);
  outputBytes(out, "?>", 2);
}

static void setCanonicalHandlers(XML_Parser parser, int useNamespaces) {
  if (useNamespaces)
    XML_SetElementHandler(parser, startElementNS, endElementNS);
  else
    XML_SetElementHandler(parser, startElement, endElement);
#if defined(OUTPUT_AVX2)
  XML_SetCharacterDataHandler(parser, outputWideEscaping() ? characterDataWide : characterData);
#else
  XML_SetCharacterDataHandler(parser, characterData);
#endif
  XML_SetProcessingInstructionHandler(parser, processingInstruction);
}

/* ---- Copy mode: the markup as the parser passes it on ------------------- */

// The markup as it was read. Every parser of the document writes to the one
// output, so it is not asked of the parser.
static void markup(void * /*userData*/, const XML_Char *s, int len) {
  if (len > 0) outputCopy(&output, s, (size_t)len);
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

static Output *traceOutput(XML_Parser parser) {
  return (Output *)XML_GetUserData(parser);
}

// Writes prefix, then s as it is, then a closing quote: a name or a public
// identifier, which hold no character that needs a reference.
static void traceField(Output *out, const char *prefix, const XML_Char *s) {
  outputText(out, prefix);
  outputName(out, s);
  outputChar(out, '"');
}

// Writes s escaped, or nothing more than its length says.
static void metaEscaped(Output *out, const XML_Char *s) {
  outputEscaped(out, s, strlen(s));
}

// The position of the current event as attribute text; the caller closes
// the record.
static void metaLocation(XML_Parser parser) {
  Output *out = traceOutput(parser);
  const XML_Char *uri = XML_GetBase(parser);
  if (uri) traceField(out, " uri=\"", uri);
  outputText(out, " byte=\"");
  outputSigned(out, XML_GetCurrentByteIndex(parser));
  outputText(out, "\" nbytes=\"");
  outputSigned(out, XML_GetCurrentByteCount(parser));
  outputText(out, "\" \t\t\t line=\"");
  outputUnsigned(out, XML_GetCurrentLineNumber(parser));
  outputText(out, "\" col=\"");
  outputUnsigned(out, XML_GetCurrentColumnNumber(parser));
  outputChar(out, '"');
}

static void metaStartDocument(void *userData) {
  outputText(traceOutput((XML_Parser)userData), "<document>\n");
}

static void metaEndDocument(void *userData) {
  outputText(traceOutput((XML_Parser)userData), "</document>\n");
}

static void metaStartElement(void *userData, const XML_Char *name, const XML_Char **atts) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  // Defaulted attributes follow the specified ones in the array.
  const XML_Char **specifiedAttsEnd = atts + XML_GetSpecifiedAttributeCount(parser);
  const XML_Char **idAttPtr = NULL;
  int idAttIndex = XML_GetIdAttributeIndex(parser);
  if (idAttIndex >= 0) idAttPtr = atts + idAttIndex;
  traceField(out, "<starttag name=\"", name);
  metaLocation(parser);
  if (!atts[0]) {
    outputText(out, "/>\n");
    return;
  }
  outputText(out, ">\n");
  for (; *atts; atts += 2) {
    outputText(out, "<attribute name=\"");
    outputName(out, atts[0]);
    outputText(out, "\" value=\"");
    metaEscaped(out, atts[1]);
    if (atts >= specifiedAttsEnd)
      outputText(out, "\" defaulted=\"yes\"/>\n");
    else if (atts == idAttPtr)
      outputText(out, "\" id=\"yes\"/>\n");
    else
      outputText(out, "\"/>\n");
  }
  outputText(out, "</starttag>\n");
}

static void metaEndElement(void *userData, const XML_Char *name) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  traceField(out, "<endtag name=\"", name);
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaProcessingInstruction(void *userData, const XML_Char *target,
                                      const XML_Char *data) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  outputText(out, "<pi target=\"");
  outputName(out, target);
  outputText(out, "\" data=\"");
  metaEscaped(out, data);
  outputChar(out, '"');
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaComment(void *userData, const XML_Char *data) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  outputText(out, "<comment data=\"");
  metaEscaped(out, data);
  outputChar(out, '"');
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaStartCdataSection(void *userData) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  outputText(out, "<startcdata");
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaEndCdataSection(void *userData) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  outputText(out, "<endcdata");
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaCharacterData(void *userData, const XML_Char *s, int len) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  outputText(out, "<chars str=\"");
  characterData(out, s, len);
  outputChar(out, '"');
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaStartDoctypeDecl(void *userData, const XML_Char *doctypeName,
                                 const XML_Char * /*sysid*/, const XML_Char * /*pubid*/,
                                 int /*has_internal_subset*/) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  traceField(out, "<startdoctype name=\"", doctypeName);
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaEndDoctypeDecl(void *userData) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  outputText(out, "<enddoctype");
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaNotationDecl(void *userData, const XML_Char *notationName,
                             const XML_Char * /*base*/, const XML_Char *systemId,
                             const XML_Char *publicId) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  traceField(out, "<notation name=\"", notationName);
  if (publicId) traceField(out, " public=\"", publicId);
  if (systemId) {
    outputText(out, " system=\"");
    metaEscaped(out, systemId);
    outputChar(out, '"');
  }
  metaLocation(parser);
  outputText(out, "/>\n");
}

// An external identifier always holds a system literal (XML 1.0 [75]), so an
// entity without a value always has a systemId.
static void metaEntityDecl(void *userData, const XML_Char *entityName, int /*is_param*/,
                           const XML_Char *value, int value_length, const XML_Char * /*base*/,
                           const XML_Char *systemId, const XML_Char *publicId,
                           const XML_Char *notationName) {
  XML_Parser parser = (XML_Parser)userData;
  Output *out = traceOutput(parser);
  traceField(out, "<entity name=\"", entityName);
  if (value) {
    metaLocation(parser);
    outputChar(out, '>');
    characterData(out, value, value_length);
    outputText(out, "</entity>\n");
    return;
  }
  if (publicId) traceField(out, " public=\"", publicId);
  outputText(out, " system=\"");
  metaEscaped(out, systemId);
  outputChar(out, '"');
  if (notationName) traceField(out, " notation=\"", notationName);
  metaLocation(parser);
  outputText(out, "/>\n");
}

static void metaStartNamespaceDecl(void *userData, const XML_Char *prefix, const XML_Char *uri) {
  Output *out = traceOutput((XML_Parser)userData);
  outputText(out, "<startns");
  if (prefix) traceField(out, " prefix=\"", prefix);
  if (uri) {
    outputText(out, " ns=\"");
    metaEscaped(out, uri);
    outputText(out, "\"/>\n");
  } else {
    outputText(out, "/>\n");
  }
}

static void metaEndNamespaceDecl(void *userData, const XML_Char *prefix) {
  Output *out = traceOutput((XML_Parser)userData);
  if (prefix) {
    traceField(out, "<endns prefix=\"", prefix);
    outputText(out, "/>\n");
  } else {
    outputText(out, "<endns/>\n");
  }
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

// Flushes the output and closes its stream; returns 0, with errno set, when
// a write failed now or earlier.
static int closeOutput(Output *out) {
  FILE *fp = out->fp;
  outputFlush(out);
  out->fp = NULL;
  errno = 0;
  int failed = out->error != 0 || fflush(fp) != 0 || ferror(fp);
  int err = out->error ? out->error : errno ? errno : EIO;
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
  atexit(flushOutputAtExit);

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
      outputOpen(&output, fp);
      XML_SetUserData(parser, &output);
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
      if (!closeOutput(&output)) {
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
