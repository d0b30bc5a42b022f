/* ns_reader: reads an XML document with Namespaces in XML and prints each
 * namespace declaration and each element and attribute by its expanded
 * name, {namespace}local, or the bare local name outside any namespace.
 *
 *   ns_reader FILE */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "virel.h"

/* The separator between namespace name and local name in the names the
 * parser reports. '\n' cannot occur in either. */
#define SEPARATOR '\n'

static void printName(const XML_Char *name) {
  const char *sep = strchr(name, SEPARATOR);
  if (sep == NULL) {
    fputs(name, stdout);
  } else {
    printf("{%.*s}%s", (int)(sep - name), name, sep + 1);
  }
}

static void onStart(void *userData, const XML_Char *name, const XML_Char **atts) {
  (void)userData;
  fputs("element ", stdout);
  printName(name);
  putchar('\n');
  for (; atts[0] != NULL; atts += 2) {
    fputs("  attribute ", stdout);
    printName(atts[0]);
    printf(" = \"%s\"\n", atts[1]);
  }
}

static void onNamespace(void *userData, const XML_Char *prefix, const XML_Char *uri) {
  (void)userData;
  printf("namespace %s = %s\n", prefix != NULL ? prefix : "(default)",
         uri != NULL ? uri : "(none)");
}

int main(int argc, char **argv) {
  char piece[4096];
  FILE *f;
  int status = 0;
  XML_Parser parser;

  if (argc != 2) {
    fprintf(stderr, "usage: ns_reader FILE\n");
    return 2;
  }
  f = fopen(argv[1], "rb");
  if (f == NULL) {
    perror(argv[1]);
    return 2;
  }
  parser = XML_ParserCreateNS(NULL, SEPARATOR);
  if (parser == NULL) {
    fprintf(stderr, "out of memory\n");
    fclose(f);
    return 2;
  }
  XML_SetStartElementHandler(parser, onStart);
  XML_SetNamespaceDeclHandler(parser, onNamespace, NULL);

  for (;;) {
    size_t got = fread(piece, 1, sizeof piece, f);
    int last = got < sizeof piece;
    if (XML_Parse(parser, piece, (int)got, last) != XML_STATUS_OK) {
      printf("%s:%lu:%lu: %s\n", argv[1], XML_GetCurrentLineNumber(parser),
             XML_GetCurrentColumnNumber(parser), XML_ErrorString(XML_GetErrorCode(parser)));
      status = 1;
      break;
    }
    if (last) break;
  }
  if (ferror(f)) {
    perror(argv[1]);
    status = 2;
  }
  XML_ParserFree(parser);
  fclose(f);
  return status;
}
