// Code-page hooks for POSIX systems, which provide no code-page tables: every
// code page is unavailable.
#include "codepage.h"

int codepageMap(int /*cp*/, int * /*map*/) {
  return 0;
}

int codepageConvert(int /*cp*/, const char * /*p*/) {
  return -1;
}
