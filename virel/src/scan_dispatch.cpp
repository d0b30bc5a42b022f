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

bool processorHasSsse3() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
#else
  return false;
#endif
}

#if defined(__x86_64__)
// The SSE2 scanners with the character-data ones of the SSSE3 unit. Built on
// first use: kSse2Scanners is constant-initialized, so it is ready then.
const Scanners *ssse3Scanners() {
  static const Scanners s = [] {
    Scanners t = kSse2Scanners;
    t.name = "ssse3";
    t.findCharDataStop = kSsse3FindCharDataStop;
    t.findCharStop = kSsse3FindCharStop;
    return t;
  }();
  return &s;
}
#endif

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
    case ScanLevel::Ssse3: {
      static const bool hasSsse3 = processorHasSsse3();
      return hasSsse3 ? ssse3Scanners() : nullptr;
    }
#endif
    default:
      return nullptr;
  }
}

namespace {

const Scanners *widestAvailable() {
  if (const Scanners *s = scannersFor(ScanLevel::Avx2)) return s;
  if (const Scanners *s = scannersFor(ScanLevel::Ssse3)) return s;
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
  if (s == scannersFor(ScanLevel::Ssse3)) return static_cast<int>(ScanLevel::Ssse3);
#endif
  return static_cast<int>(ScanLevel::Sse2);
}

}  // namespace virel
