// The scan level the fuzz targets compare with the scalar reference: the
// widest one the processor has, whose grammar takes the fast paths.
#ifndef VIREL_FUZZ_WIDEST_LEVEL_H
#define VIREL_FUZZ_WIDEST_LEVEL_H

#include <cstdio>
#include <cstdlib>

#include "scan.h"

namespace fuzz_levels {

struct Level {
  virel::ScanLevel level;
  const char *name;
};

inline constexpr Level kScalar{virel::ScanLevel::Scalar, "scalar"};

// The scalar level where the processor has no other.
inline Level widestLevel() {
  using virel::ScanLevel;
  for (Level l : {Level{ScanLevel::Avx2, "avx2"}, Level{ScanLevel::Ssse3, "ssse3"},
                  Level{ScanLevel::Sse2, "sse2"}})
    if (virel::scannersFor(l.level)) return l;
  return kScalar;
}

// Every parser created from now on scans at the level; a level that cannot
// be forced is a fault of the target itself.
inline void force(virel::ScanLevel level) {
  if (!virel::forceScanLevel(level)) {
    fprintf(stderr, "fuzz: cannot force scan level %d\n", static_cast<int>(level));
    abort();
  }
}

}  // namespace fuzz_levels

#endif
