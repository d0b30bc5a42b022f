// Chooses the scanning implementation once. Until the wider versions land
// this serves the scalar reference alone.
#include "scan.h"

namespace virel {
namespace {
const Scanners *gActive = nullptr;
}

const Scanners *scannersFor(ScanLevel level) {
  if (level == ScanLevel::Scalar) return &kScalarScanners;
  return nullptr;
}

const Scanners &scanners() {
  if (!gActive) gActive = &kScalarScanners;
  return *gActive;
}

bool forceScanLevel(ScanLevel level) {
  const Scanners *s = scannersFor(level);
  if (!s) return false;
  gActive = s;
  return true;
}

int activeScanLevel() {
  const Scanners &s = scanners();
  if (&s == &kScalarScanners) return 0;
  return 1;
}

}  // namespace virel
