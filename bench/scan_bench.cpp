// Throughput of the hot scanners, in bytes per second, once per
// implementation that the processor supports: findTextStop over a 1 MiB run
// of plain ASCII text that holds no stop byte (so the whole buffer is
// walked), and countLines over the same text.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "scan.h"

namespace {

using virel::ScanLevel;
using virel::Scanners;

constexpr size_t kTextBytes = 1024 * 1024;

// Words, spaces and tabs in lines of about 70 bytes ended by LF: bytes that
// character data passes through without stopping.
const std::string &plainText() {
  static const std::string text = [] {
    static const char *const words[] = {"lorem", "ipsum", "dolor", "sit",   "amet",
                                        "quod",  "erat",  "tab\t", "nihil", "verba"};
    std::string s;
    s.reserve(kTextBytes);
    size_t lineLength = 0;
    for (uint32_t i = 0; s.size() < kTextBytes; ++i) {
      const char *w = words[(i * 7u + i / 3u) % 10u];
      s += w;
      lineLength += std::char_traits<char>::length(w);
      if (lineLength > 64) {
        s += '\n';
        lineLength = 0;
      } else {
        s += ' ';
        ++lineLength;
      }
    }
    s.resize(kTextBytes);
    return s;
  }();
  return text;
}

void findTextStop(benchmark::State &state, const Scanners *impl) {
  const std::string &text = plainText();
  const char *end = text.data() + text.size();
  for (auto _ : state) {
    const char *stop = impl->findTextStop(text.data(), end);
    benchmark::DoNotOptimize(stop);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// Prose in several scripts (one to four bytes a character), in lines ended
// by LF, with no byte that stops character data: the validating scanner
// passes over all of it.
const std::string &multilingualText() {
  static const std::string text = [] {
    static const char *const words[] = {"caf\xc3\xa9",
                                        "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",
                                        "river",
                                        "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",
                                        "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",
                                        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                        "na\xc3\xafve",
                                        "stone",
                                        "\xe4\xb8\xad\xe6\x96\x87",
                                        "\xf0\x9f\x98\x80"};
    std::string s;
    s.reserve(kTextBytes + 64);
    for (uint32_t i = 0; s.size() < kTextBytes; ++i) {
      s += words[(i * 7u + i / 3u) % 10u];
      s += i % 9 == 8 ? '\n' : ' ';
    }
    // Cut at a character boundary.
    size_t n = kTextBytes;
    while ((static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    s.resize(n);
    return s;
  }();
  return text;
}

void findCharDataStop(benchmark::State &state, const Scanners *impl) {
  const std::string &text = multilingualText();
  const char *end = text.data() + text.size();
  for (auto _ : state) {
    const char *stop = impl->findCharDataStop(text.data(), end);
    benchmark::DoNotOptimize(stop);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

void countLines(benchmark::State &state, const Scanners *impl) {
  const std::string &text = plainText();
  const char *end = text.data() + text.size();
  for (auto _ : state) {
    const char *lineStart = nullptr;
    uint64_t lines = impl->countLines(text.data(), end, false, &lineStart);
    benchmark::DoNotOptimize(lines);
    benchmark::DoNotOptimize(lineStart);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// One benchmark per function and available implementation, named like
// "scan/findTextStop/avx2".
bool registerScanBenchmarks() {
  for (ScanLevel level : {ScanLevel::Scalar, ScanLevel::Sse2, ScanLevel::Ssse3, ScanLevel::Avx2}) {
    const Scanners *impl = virel::scannersFor(level);
    if (impl == nullptr) continue;
    std::string suffix = std::string("/") + impl->name;
    benchmark::RegisterBenchmark(("scan/findTextStop" + suffix).c_str(), findTextStop, impl);
    benchmark::RegisterBenchmark(("scan/countLines" + suffix).c_str(), countLines, impl);
    benchmark::RegisterBenchmark(("scan/findCharDataStop" + suffix).c_str(), findCharDataStop,
                                 impl);
  }
  return true;
}

const bool registered = registerScanBenchmarks();

}  // namespace
