// Lengths and counts that reach the application as int. Text longer than
// an int can count (a comment of several GiB passed on to the default
// handler) is handed over in pieces that each fit, cut between characters.
#ifndef VIREL_LENGTHS_H
#define VIREL_LENGTHS_H

#include <cstddef>

namespace virel {

// The most bytes passed with one int length (INT_MAX). Tests lower it, so
// that cutting can be checked without gigabytes of input; 0 restores it.
// Read on every start tag, so inline.
extern size_t gIntLengthMax;
inline size_t intLengthMax() {
  return gIntLengthMax;
}
void setIntLengthMaxForTests(size_t n);

// The end of the first piece of [p, end): all of it when it fits an int
// length, otherwise the last boundary between UTF-8 characters that does.
const char *intPieceEnd(const char *p, const char *end);

}  // namespace virel

#endif
