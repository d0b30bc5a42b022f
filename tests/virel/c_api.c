/* Compiles the public header as C and drives one small document through the
 * library, checking the events a C caller sees. */
#include <stdio.h>
#include <string.h>

#include "virel.h"

static int starts;
static int ends;

static void onStart(void *userData, const XML_Char *name, const XML_Char **atts) {
  (void)atts;
  if (strcmp(name, "doc") == 0) ++*(int *)userData;
  ++starts;
}

static void onEnd(void *userData, const XML_Char *name) {
  (void)userData;
  (void)name;
  ++ends;
}

int main(void) {
  static const char doc[] = "<doc a='1'><e/></doc>";
  int docs = 0;
  XML_Parser p = XML_ParserCreate(NULL);
  if (!p) return 1;
  XML_SetUserData(p, &docs);
  XML_SetElementHandler(p, onStart, onEnd);
  if (XML_Parse(p, doc, (int)strlen(doc), 1) != XML_STATUS_OK) {
    fprintf(stderr, "parse failed: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
    return 1;
  }
  XML_ParserFree(p);
  if (docs != 1 || starts != 2 || ends != 2) {
    fprintf(stderr, "unexpected events: %d %d %d\n", docs, starts, ends);
    return 1;
  }
  if (XML_ErrorString(XML_ERROR_TAG_MISMATCH) == NULL) return 1;
  printf("c api ok: %s\n", XML_VirelVersion());
  return 0;
}
