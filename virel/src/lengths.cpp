// Pieces of text whose lengths fit an int.
#include "lengths.h"

#include <climits>

namespace virel {

size_t gIntLengthMax = INT_MAX;

void setIntLengthMaxForTests(size_t n) {
  gIntLengthMax = n == 0 || n > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : n;
}

const char *intPieceEnd(const char *p, const char *end) {
  size_t max = gIntLengthMax;
  if (static_cast<size_t>(end - p) <= max) return end;
  const char *cut = p + max;
  // Back over continuation bytes to the start of the character that does
  // not fit; a piece of continuation bytes alone (no character start in
  // reach) is cut where it is, so that the text still moves on.
  const char *q = cut;
  while (q > p && (static_cast<unsigned char>(*q) & 0xC0) == 0x80) --q;
  return q > p ? q : cut;
}

}  // namespace virel
