// The platform's code-page hooks behind encodings named windows-NNN.
#ifndef DOVAN_CODEPAGE_H
#define DOVAN_CODEPAGE_H

// Fills the 256 entries of map for code page cp; returns 0 when the code
// page is not available.
int codepageMap(int cp, int *map);

// The value of the character whose bytes begin at p, in code page cp, or -1.
int codepageConvert(int cp, const char *p);

#endif
