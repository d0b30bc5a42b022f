// The scan levels a test can run at, and forcing one for the length of a
// scope: the tests that compare the wide scanners and the grammar's fast
// paths with the scalar reference share these.
#ifndef VIREL_TEST_SCAN_LEVELS_H
#define VIREL_TEST_SCAN_LEVELS_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scan.h"

namespace virel_test {

// Every level this processor has, the scalar reference first.
inline std::vector<virel::ScanLevel> availableLevels() {
  using virel::ScanLevel;
  std::vector<ScanLevel> levels;
  for (ScanLevel l : {ScanLevel::Scalar, ScanLevel::Sse2, ScanLevel::Ssse3, ScanLevel::Avx2})
    if (virel::scannersFor(l)) levels.push_back(l);
  return levels;
}

// The levels but the scalar one: those that take the fast paths.
inline std::vector<virel::ScanLevel> wideLevels() {
  std::vector<virel::ScanLevel> levels = availableLevels();
  levels.erase(levels.begin());
  return levels;
}

// The implementation's own name ("scalar", "sse2", "ssse3", "avx2").
inline std::string levelName(virel::ScanLevel l) {
  const virel::Scanners *s = virel::scannersFor(l);
  return s ? s->name : "unavailable";
}

// Forces a level for the length of a scope, and puts back the one that was
// in use before.
class AtScanLevel {
 public:
  explicit AtScanLevel(virel::ScanLevel l)
      : before_(static_cast<virel::ScanLevel>(virel::activeScanLevel())) {
    EXPECT_TRUE(virel::forceScanLevel(l));
  }
  ~AtScanLevel() { virel::forceScanLevel(before_); }
  AtScanLevel(const AtScanLevel &) = delete;
  AtScanLevel &operator=(const AtScanLevel &) = delete;

 private:
  virel::ScanLevel before_;
};

}  // namespace virel_test

#endif
