// virel_gen: writes one synthetic benchmark document to a file, so that the
// same corpus can be fed to dovan or kept beside benchmark figures.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.h"

namespace {

// Large enough for any benchmark; the parser takes one piece of at most
// INT_MAX bytes per call, and mapped documents go in one call.
constexpr double kMaxSizeMb = 2000;

[[noreturn]] void usage(const char *prog) {
  std::fprintf(stderr,
               "usage: %s KIND SIZE_MB PATH\n"
               "  KIND     text, markup or attributes\n"
               "  SIZE_MB  size of the document in MiB (a decimal number, more than 0)\n"
               "  PATH     file to write\n",
               prog);
  std::exit(2);
}

bool parseSize(const char *text, size_t *bytes) {
  char *end = nullptr;
  errno = 0;
  double mb = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(mb > 0) || mb > kMaxSizeMb) return false;
  *bytes = static_cast<size_t>(mb * 1024 * 1024);
  return *bytes > 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) usage(argv[0]);
  virel_bench::CorpusKind kind;
  if (!virel_bench::parseCorpusKind(argv[1], &kind)) {
    std::fprintf(stderr, "%s: unknown kind '%s'\n", argv[0], argv[1]);
    usage(argv[0]);
  }
  size_t bytes = 0;
  if (!parseSize(argv[2], &bytes)) {
    std::fprintf(stderr, "%s: bad size '%s'\n", argv[0], argv[2]);
    usage(argv[0]);
  }

  std::string doc = virel_bench::makeCorpus(kind, bytes);

  const char *path = argv[3];
  std::FILE *fp = std::fopen(path, "wb");
  if (fp == nullptr) {
    std::perror(path);
    return 1;
  }
  bool written = std::fwrite(doc.data(), 1, doc.size(), fp) == doc.size();
  if (std::fclose(fp) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "%s: write failed: %s\n", path, std::strerror(errno));
    std::remove(path);
    return 1;
  }
  return 0;
}
