/* Compiled, not run: the public header must build on its own as C89, C99
 * and C++ with every warning an error (see CMakeLists.txt). What it uses
 * from the header is what applications take for granted. */
#include "virel.h"

/* Compile-time checks in a form every dialect accepts: an array of negative
 * size when the condition fails. */
typedef char version_macros_are_numbers
    [(VIREL_MAJOR_VERSION >= 0 && VIREL_MINOR_VERSION >= 0 && VIREL_MICRO_VERSION >= 0) ? 1 : -1];
typedef char byte_count_holds_64_bits[sizeof(XML_ByteCount) >= 8 ? 1 : -1];

/* malloc and free come with the header (<stdlib.h>). */
char *header_check_copy(const char *s, size_t n);
char *header_check_copy(const char *s, size_t n) {
  char *c = (char *)malloc(n + 1);
  size_t i;
  if (!c) return NULL;
  for (i = 0; i < n; ++i) c[i] = s[i];
  c[n] = '\0';
  return c;
}

static void header_check_start(void *userData, const XML_Char *name, const XML_Char **atts) {
  int offset, size;
  const char *context = XML_GetInputContext((XML_Parser)userData, &offset, &size);
  (void)name;
  (void)atts;
  (void)context;
}

int header_check_parse(const char *s, int len);
int header_check_parse(const char *s, int len) {
  XML_Memory_Handling_Suite suite;
  XML_Parser p;
  enum XML_Status st;
  suite.malloc_fcn = malloc;
  suite.realloc_fcn = realloc;
  suite.free_fcn = free;
  p = XML_ParserCreate_MM(NULL, &suite, "|");
  if (!p) return EXIT_FAILURE;
  if (!XML_SetHashSalt(p, 42UL)) return EXIT_FAILURE;
  XML_SetUserData(p, p);
  XML_SetStartElementHandler(p, header_check_start);
  st = XML_Parse(p, s, len, 1);
  if (XML_ParserReset(p, NULL) != XML_STATUS_OK) st = XML_STATUS_ERROR;
  XML_MemFree(p, XML_MemMalloc(p, 16));
  XML_ParserFree(p);
  return st == XML_STATUS_OK ? EXIT_SUCCESS : EXIT_FAILURE;
}
