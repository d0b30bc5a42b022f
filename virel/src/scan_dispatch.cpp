// Chooses the scanning implementation: the widest the processor supports,
// found once on first use, unless a test or benchmark has forced another.
#include <atomic>

#include "scan.h"

namespace virel {
namespace {

bool processorHasAvx2() {
#if defined(__x86_64__)
  // The AVX2 unit is compiled with BMI, BMI2 and POPCNT as well, so the
  // processor must have all of them. The AVX2 test also checks that the
  // operating system saves the 256-bit registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
  return false;
#endif
}

}  // namespace

const Scanners *scannersFor(ScanLevel level) {
  switch (level) {
    case ScanLevel::Scalar:
      return &kScalarScanners;
#if defined(__x86_64__)
    case ScanLevel::Sse2:
      return &kSse2Scanners;
    case ScanLevel::Avx2: {
      static const bool hasAvx2 = processorHasAvx2();
      return hasAvx2 ? &kAvx2Scanners : nullptr;
    }
#endif
    default:
      return nullptr;
  }
}

namespace {

const Scanners *widestAvailable() {
  if (const Scanners *s = scannersFor(ScanLevel::Avx2)) return s;
  if (const Scanners *s = scannersFor(ScanLevel::Sse2)) return s;
  return &kScalarScanners;
}

// Found once; a function-local static is initialized thread-safely.
const Scanners &detected() {
  static const Scanners *const best = widestAvailable();
  return *best;
}

// Set by forceScanLevel(); null means the detected implementation is used.
std::atomic<const Scanners *> gForced{nullptr};

}  // namespace

const Scanners &scanners() {
  const Scanners *forced = gForced.load(std::memory_order_acquire);
  return forced ? *forced : detected();
}

bool forceScanLevel(ScanLevel level) {
  const Scanners *s = scannersFor(level);
  if (!s) return false;
  gForced.store(s, std::memory_order_release);
  return true;
}

int activeScanLevel() {
  const Scanners *s = &scanners();
  if (s == &kScalarScanners) return static_cast<int>(ScanLevel::Scalar);
#if defined(__x86_64__)
  if (s == &kAvx2Scanners) return static_cast<int>(ScanLevel::Avx2);
#endif
  return static_cast<int>(ScanLevel::Sse2);
}

}  // namespace virel
