/* outline: prints the element structure of the XML document on standard
 * input, one element per line, indented two spaces per level.
 *
 *   outline < FILE
 *
 * Standard input is read straight into the parser's own buffer
 * (XML_GetBuffer / XML_ParseBuffer), so the document is never held whole. */
#include <stdio.h>
#include <stdlib.h>

#include "virel.h"

#define PIECE 8192

static void onStart(void *userData, const XML_Char *name, const XML_Char **atts) {
  int *depth = (int *)userData;
  int i;
  for (i = 0; i < *depth; i++) fputs("  ", stdout);
  fputs(name, stdout);
  for (; atts[0] != NULL; atts += 2) printf(" @%s", atts[0]);
  putchar('\n');
  ++*depth;
}

static void onEnd(void *userData, const XML_Char *name) {
  (void)name;
  --*(int *)userData;
}

int main(void) {
  int depth = 0;
  int status = 0;
  XML_Parser parser = XML_ParserCreate(NULL);
  if (parser == NULL) {
    fprintf(stderr, "out of memory\n");
    return 2;
  }
  XML_SetUserData(parser, &depth);
  XML_SetElementHandler(parser, onStart, onEnd);

  for (;;) {
    size_t got;
    int last;
    void *buffer = XML_GetBuffer(parser, PIECE);
    if (buffer == NULL) {
      fprintf(stderr, "STDIN: %s\n", XML_ErrorString(XML_GetErrorCode(parser)));
      status = 2;
      break;
    }
    got = fread(buffer, 1, PIECE, stdin);
    if (ferror(stdin)) {
      perror("STDIN");
      status = 2;
      break;
    }
    last = got < PIECE && feof(stdin);
    if (XML_ParseBuffer(parser, (int)got, last) != XML_STATUS_OK) {
      printf("STDIN:%lu:%lu: %s\n", XML_GetCurrentLineNumber(parser),
             XML_GetCurrentColumnNumber(parser), XML_ErrorString(XML_GetErrorCode(parser)));
      status = 1;
      break;
    }
    if (last) break;
  }
  XML_ParserFree(parser);
  return status;
}
