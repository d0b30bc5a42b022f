// virel_gen: writes one benchmark document to a file, so that the same
// corpus can be fed to dovan or kept beside benchmark figures. Synthetic
// kinds are built from a fixed seed; "join" builds a document out of real
// ones read from files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"

namespace {

// Large enough for any benchmark; the parser takes one piece of at most
// INT_MAX bytes per call, and mapped documents go in one call.
constexpr double kMaxSizeMb = 2000;

[[noreturn]] void usage(const char *prog) {
  std::fprintf(stderr,
               "usage: %s KIND SIZE_MB PATH\n"
               "       %s join SIZE_MB PATH FILE...\n"
               "  KIND     text, markup, attributes, prose, records or deep\n"
               "  join     the FILEs (in byte order of their names) without their XML and\n"
               "           document type declarations, under one root element, repeated\n"
               "           until the document is SIZE_MB long\n"
               "  SIZE_MB  size of the document in MiB (a decimal number, more than 0)\n"
               "  PATH     file to write\n",
               prog, prog);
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

bool readWholeFile(const char *path, std::string *content) {
  std::FILE *fp = std::fopen(path, "rb");
  if (fp == nullptr) return false;
  content->clear();
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) content->append(buf, n);
  bool ok = !std::ferror(fp);
  std::fclose(fp);
  return ok;
}

// The join of the named files, or false with the failing file reported.
bool joinFiles(const char *prog, std::vector<std::string> paths, size_t bytes, std::string *doc) {
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> documents(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    if (!readWholeFile(paths[i].c_str(), &documents[i])) {
      std::fprintf(stderr, "%s: %s: %s\n", prog, paths[i].c_str(), std::strerror(errno));
      return false;
    }
  }
  *doc = virel_bench::joinDocuments(documents, bytes);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  bool join = argc >= 2 && std::strcmp(argv[1], "join") == 0;
  if (join ? argc < 5 : argc != 4) usage(argv[0]);
  virel_bench::CorpusKind kind{};
  if (!join && !virel_bench::parseCorpusKind(argv[1], &kind)) {
    std::fprintf(stderr, "%s: unknown kind '%s'\n", argv[0], argv[1]);
    usage(argv[0]);
  }
  size_t bytes = 0;
  if (!parseSize(argv[2], &bytes)) {
    std::fprintf(stderr, "%s: bad size '%s'\n", argv[0], argv[2]);
    usage(argv[0]);
  }

  std::string doc;
  if (join) {
    if (!joinFiles(argv[0], std::vector<std::string>(argv + 4, argv + argc), bytes, &doc)) return 1;
  } else {
    doc = virel_bench::makeCorpus(kind, bytes);
  }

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
