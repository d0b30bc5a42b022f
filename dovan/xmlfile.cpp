// Document input: feeding a document to its parser by mapping or streaming,
// printing the parser's error line, and reading the external entities that a
// document refers to with a parser of their own.
#include "xmlfile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "unixfilemap.h"

// Both the buffer asked of the parser and the count asked of each read.
#define READ_CHUNK_SIZE 8192

// The largest piece of a mapped document given to one XML_Parse call, whose
// length is an int; larger documents are parsed in several calls.
#define MAX_PARSE_CHUNK ((size_t)1 << 30)
static_assert(MAX_PARSE_CHUNK <= INT_MAX, "a parse chunk must fit the int length of XML_Parse");

// The error line of a parser that failed, kept until it is known whether
// it is to be printed.
typedef struct {
  char *text;  // malloc'ed, or NULL
  FILE *stream;
} ERROR_LINE;

// Passed through filemap to processFile.
typedef struct {
  XML_Parser parser;
  int *retPtr;       // receives 1 when the parse succeeded, 0 when it failed
  ERROR_LINE *held;  // when not NULL, the error line goes here instead of out
} PROCESS_ARGS;

static void printError(XML_Parser parser, const XML_Char *filename, ERROR_LINE *held) {
  enum XML_Error code = XML_GetErrorCode(parser);
  const XML_LChar *message = XML_ErrorString(code);
  FILE *stream = message ? stdout : stderr;
  char *text = NULL;
  size_t size = 0;
  FILE *out = held ? open_memstream(&text, &size) : stream;
  if (!out) out = stream;  // no memory to hold it: print it now
  if (message) {
    unsigned long line = XML_GetCurrentLineNumber(parser);
    unsigned long col = XML_GetCurrentColumnNumber(parser);
    fprintf(out, "%s:%lu:%lu: %s\n", filename, line, col, message);
  } else {
    fprintf(out, "%s: (unknown message %d)\n", filename, (int)code);
  }
  if (out != stream) {
    fclose(out);
    held->text = text;
    held->stream = stream;
  }
}

// The error of an entity that the library made the document's own error
// too (it ran out of memory, or entities nested too deeply) is reported
// once, with the document's; any other is the entity's and is printed.
static void releaseError(ERROR_LINE *held, XML_Parser parent) {
  if (held->text && XML_GetErrorCode(parent) == XML_ERROR_NONE) fputs(held->text, held->stream);
  free(held->text);
  held->text = NULL;
}

static void processFile(const void *data, size_t size, const XML_Char *filename, void *args) {
  XML_Parser parser = ((PROCESS_ARGS *)args)->parser;
  int *retPtr = ((PROCESS_ARGS *)args)->retPtr;
  ERROR_LINE *held = ((PROCESS_ARGS *)args)->held;
  const char *p = (const char *)data;
  enum XML_Status status;
  // One call for any document that fits an int, the last one final; an
  // empty document still gets its one final call.
  do {
    size_t n = size < MAX_PARSE_CHUNK ? size : MAX_PARSE_CHUNK;
    size -= n;
    status = XML_Parse(parser, p, (int)n, size == 0);
    p += n;
  } while (status != XML_STATUS_ERROR && size > 0);
  if (status == XML_STATUS_ERROR) {
    printError(parser, filename, held);
    *retPtr = 0;
  } else {
    *retPtr = 1;
  }
}

static int processStream(const XML_Char *filename, XML_Parser parser, ERROR_LINE *held) {
  int fd = 0;
  if (filename) {
    fd = open(filename, O_RDONLY);
    if (fd < 0) {
      perror(filename);
      return 0;
    }
    // Read from start to end: a hint for a larger read-ahead. Standard input
    // is left alone, since its open file is shared with whoever gave it.
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  for (;;) {
    void *buf = XML_GetBuffer(parser, READ_CHUNK_SIZE);
    if (!buf) {
      if (filename) close(fd);
      fprintf(stderr, "%s: out of memory\n", filename ? filename : "dovan");
      return 0;
    }
    ssize_t nread = read(fd, buf, READ_CHUNK_SIZE);
    if (nread < 0) {
      perror(filename ? filename : "STDIN");
      if (filename) close(fd);
      return 0;
    }
    // Only a read of 0 bytes ends the document: a short read from a pipe or
    // a terminal is just the next piece.
    if (XML_ParseBuffer(parser, (int)nread, nread == 0) == XML_STATUS_ERROR) {
      printError(parser, filename ? filename : "STDIN", held);
      if (filename) close(fd);
      return 0;
    }
    if (nread == 0) {
      if (filename) close(fd);
      return 1;
    }
  }
}

// The path of an entity: a relative systemId is taken in the directory of
// base. *toFree receives the allocation to release, or NULL.
static const XML_Char *resolveSystemId(const XML_Char *base, const XML_Char *systemId,
                                       XML_Char **toFree) {
  *toFree = NULL;
  if (!base || *systemId == '/') return systemId;
  *toFree = (XML_Char *)malloc(strlen(base) + strlen(systemId) + 2);
  if (!*toFree) return systemId;
  strcpy(*toFree, base);
  XML_Char *p = strrchr(*toFree, '/');
  if (p)
    p++;
  else
    p = *toFree;
  strcpy(p, systemId);
  return *toFree;
}

static int externalEntityRefFilemap(XML_Parser parser, const XML_Char *context,
                                    const XML_Char *base, const XML_Char *systemId,
                                    const XML_Char * /*publicId*/) {
  int result;
  XML_Char *s;
  XML_Parser entParser = XML_ExternalEntityParserCreate(parser, context, NULL);
  ERROR_LINE held = {NULL, NULL};
  PROCESS_ARGS args = {entParser, &result, &held};
  const XML_Char *filename = resolveSystemId(base, systemId, &s);
  if (!entParser) {
    // When the library refused the entity, the document has its error.
    if (XML_GetErrorCode(parser) == XML_ERROR_NONE)
      fprintf(stderr, "%s: out of memory\n", filename);
    free(s);
    return 0;
  }
  XML_SetBase(entParser, filename);
  if (!filemap(filename, processFile, &args)) result = 0;
  free(s);
  XML_ParserFree(entParser);
  releaseError(&held, parser);
  return result;
}

static int externalEntityRefStream(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                                   const XML_Char *systemId, const XML_Char * /*publicId*/) {
  XML_Char *s;
  XML_Parser entParser = XML_ExternalEntityParserCreate(parser, context, NULL);
  const XML_Char *filename = resolveSystemId(base, systemId, &s);
  if (!entParser) {
    if (XML_GetErrorCode(parser) == XML_ERROR_NONE)
      fprintf(stderr, "%s: out of memory\n", filename);
    free(s);
    return 0;
  }
  XML_SetBase(entParser, filename);
  ERROR_LINE held = {NULL, NULL};
  int result = processStream(filename, entParser, &held);
  free(s);
  XML_ParserFree(entParser);
  releaseError(&held, parser);
  return result;
}

int XML_ProcessFile(XML_Parser parser, const XML_Char *filename, unsigned flags) {
  if (!XML_SetBase(parser, filename)) {
    fprintf(stderr, "%s: out of memory", filename ? filename : "STDIN");
    exit(1);
  }
  if (flags & PROCESS_EXTERNAL_ENTITIES)
    XML_SetExternalEntityRefHandler(
        parser, (flags & PROCESS_MAP_FILE) ? externalEntityRefFilemap : externalEntityRefStream);
  if (flags & PROCESS_MAP_FILE) {
    int result;
    PROCESS_ARGS args = {parser, &result, NULL};
    if (!filemap(filename, processFile, &args)) result = 0;
    return result;
  }
  return processStream(filename, parser, NULL);
}
