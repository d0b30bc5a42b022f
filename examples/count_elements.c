/* count_elements: counts the elements and attributes of an XML document and
 * the depth of its deepest element.
 *
 *   count_elements FILE
 *
 * The whole file is read into memory and parsed in one call. A document
 * that is not well-formed is reported as FILE:LINE:COLUMN: MESSAGE and the
 * program exits with status 1. */
#include <stdio.h>
#include <stdlib.h>

#include "virel.h"

struct counts {
  unsigned long elements;
  unsigned long attributes;
  unsigned long depth;
  unsigned long maxDepth;
};

static void onStart(void *userData, const XML_Char *name, const XML_Char **atts) {
  struct counts *c = (struct counts *)userData;
  (void)name;
  c->elements++;
  for (; atts[0] != NULL; atts += 2) c->attributes++;
  if (++c->depth > c->maxDepth) c->maxDepth = c->depth;
}

static void onEnd(void *userData, const XML_Char *name) {
  struct counts *c = (struct counts *)userData;
  (void)name;
  c->depth--;
}

/* Reads the whole file; NULL (with a message) when it cannot. */
static char *readFile(const char *path, long *size) {
  FILE *f = fopen(path, "rb");
  char *bytes = NULL;
  if (f == NULL) {
    perror(path);
    return NULL;
  }
  if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    bytes = (char *)malloc(*size > 0 ? (size_t)*size : 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
      free(bytes);
      bytes = NULL;
    }
  }
  if (bytes == NULL) fprintf(stderr, "%s: cannot read the file\n", path);
  fclose(f);
  return bytes;
}

int main(int argc, char **argv) {
  struct counts c = {0, 0, 0, 0};
  XML_Parser parser;
  char *bytes;
  long size = 0;
  int ok;

  if (argc != 2) {
    fprintf(stderr, "usage: count_elements FILE\n");
    return 2;
  }
  bytes = readFile(argv[1], &size);
  if (bytes == NULL) return 2;
  if (size > 0x7fffffffL) {
    fprintf(stderr, "%s: too large for one call\n", argv[1]);
    free(bytes);
    return 2;
  }

  parser = XML_ParserCreate(NULL);
  if (parser == NULL) {
    fprintf(stderr, "out of memory\n");
    free(bytes);
    return 2;
  }
  XML_SetUserData(parser, &c);
  XML_SetElementHandler(parser, onStart, onEnd);
  ok = XML_Parse(parser, bytes, (int)size, 1) == XML_STATUS_OK;
  if (ok) {
    printf("elements: %lu\nattributes: %lu\ndepth: %lu\n", c.elements, c.attributes, c.maxDepth);
  } else {
    printf("%s:%lu:%lu: %s\n", argv[1], XML_GetCurrentLineNumber(parser),
           XML_GetCurrentColumnNumber(parser), XML_ErrorString(XML_GetErrorCode(parser)));
  }
  XML_ParserFree(parser);
  free(bytes);
  return ok ? 0 : 1;
}
