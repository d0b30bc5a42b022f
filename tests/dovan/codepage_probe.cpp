// A stand-in for the code-page hooks, linked into a copy of dovan for the
// code-page tests: it reports each code page it is asked for and, like the
// POSIX hooks, holds none.
#include <stdio.h>

#include "codepage.h"

int codepageMap(int cp, int *map) {
  (void)map;
  fprintf(stderr, "codepageMap %d\n", cp);
  return 0;
}

int codepageConvert(int cp, const char *p) {
  (void)cp;
  (void)p;
  return -1;
}
