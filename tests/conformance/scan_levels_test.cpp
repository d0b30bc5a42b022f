// The fast paths of the grammar are taken at every scan level but the scalar
// reference, which keeps the general paths alone. This test parses many
// documents at the scalar level and at every other level the processor has,
// in one call and in pieces, with and without namespace processing, a
// default handler, external entities and stops at every event, and
// requires every level, however the document is fed, to record exactly what
// the scalar level records from one call: each event with its arguments
// and its position, the default handler's text, the result, the error and
// its position. A difference is reported with the document, the level, the
// way it was fed and the first event that differs.
//
// The documents: every file of the conformance suite, the runner's
// fixtures, dovan's and the real-world tests' own documents, the benchmark
// corpora (made here, small, by the generator's own code), again with a
// default namespace, and a fixed sample of the real-world packages once
// they have been unpacked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "corpus.h"
#include "event_recorder.h"
#include "scan.h"

namespace virel_test {
namespace {

namespace fs = std::filesystem;
using virel::ScanLevel;

// ---- The ways of parsing ------------------------------------------------------

struct Level {
  ScanLevel level;
  const char *name;
};

// The scalar reference first: the others are compared with it.
constexpr Level kLevels[] = {{ScanLevel::Scalar, "scalar"},
                             {ScanLevel::Sse2, "sse2"},
                             {ScanLevel::Ssse3, "ssse3"},
                             {ScanLevel::Avx2, "avx2"}};

std::vector<Level> availableLevels() {
  std::vector<Level> levels;
  for (const Level &l : kLevels)
    if (virel::scannersFor(l.level)) levels.push_back(l);
  return levels;
}

// Forces a level for the lifetime of the object and puts back the one that
// was in use before.
class AtLevel {
 public:
  explicit AtLevel(ScanLevel l) : before_(static_cast<ScanLevel>(virel::activeScanLevel())) {
    forced_ = virel::forceScanLevel(l);
  }
  ~AtLevel() { virel::forceScanLevel(before_); }
  AtLevel(const AtLevel &) = delete;
  AtLevel &operator=(const AtLevel &) = delete;
  bool forced() const { return forced_; }

 private:
  ScanLevel before_;
  bool forced_ = false;
};

// How the bytes reach the parser. Pieces go through XML_Parse, each copied
// into a block of exactly its size (so that a read past a piece shows under
// the sanitizers); chunks go through XML_GetBuffer.
struct Feeding {
  enum Kind { Whole, Pieces, Buffer } kind;
  size_t size;
  const char *name;
  // Longer documents are not fed this way: a call per byte costs about a
  // microsecond, and the corpora and the large files of the suite would
  // take most of the time of the test for little more than pieces of 7
  // bytes show.
  size_t maxDocument = SIZE_MAX;
};

constexpr size_t kBytewiseMax = 32 * 1024;

const Feeding kFeedings[] = {
    {Feeding::Whole, 0, "in one call"},
    {Feeding::Pieces, 1, "a byte per call", kBytewiseMax},
    {Feeding::Pieces, 7, "in pieces of 7 bytes"},
    {Feeding::Pieces, 64, "in pieces of 64 bytes"},
    {Feeding::Pieces, 4096, "in pieces of 4096 bytes"},
    {Feeding::Buffer, 61, "through XML_GetBuffer, 61 bytes at a time"},
    {Feeding::Buffer, 8192, "through XML_GetBuffer, 8192 bytes at a time"},
};

// External entities that are read go in pieces of the same size.
ParseResult parseFed(const std::string &doc, const Feeding &f, RecordOptions o) {
  o.entityPiece = f.size;
  switch (f.kind) {
    case Feeding::Whole:
      break;
    case Feeding::Pieces: {
      std::vector<std::string_view> pieces;
      std::string_view all(doc);
      for (size_t at = 0; at < all.size(); at += f.size) pieces.push_back(all.substr(at, f.size));
      return parsePieces(pieces, o);
    }
    case Feeding::Buffer:
      return parseWithGetBuffer(doc, f.size, o);
  }
  return parseAll(doc, o);
}

// What the handlers record. Character data is recorded piece by piece,
// every event with its position. The declaration handlers take the
// declarations' text away from the default handler, so the runs with one
// leave them out, as the split tests do. External entities (the external
// subset and parameter entities too) are read, in the pieces of the
// document, only for the sets whose files refer to each other.
struct Recording {
  bool namespaces;
  bool defaultHandler;
  bool readsEntities;
  // Stop the parser from every handler and resume it at once: the steps
  // that make several calls finish from their resumption records.
  bool stopsEveryEvent;
  const char *name;
};

constexpr Recording kRecordings[] = {
    {false, false, false, false, "without namespaces"},
    {true, false, false, false, "with namespaces"},
    {false, true, false, false, "without namespaces, with a default handler"},
    {true, true, false, false, "with namespaces and a default handler"},
    {false, false, true, false, "without namespaces, reading external entities"},
    {true, true, true, false, "with namespaces and a default handler, reading external entities"},
    {true, false, false, true, "with namespaces, stopped and resumed at every event"},
};

std::string readFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files that external entities name, each read once. A system
// identifier is a path relative to the base of the parser that meets it,
// and every base is a path below root; an identifier that leads out of
// root or to no file is not found.
class EntityFiles {
 public:
  explicit EntityFiles(fs::path root) : root_(std::move(root)) {}

  bool read(const char *base, const char *systemId, std::string *text, std::string *entityBase) {
    fs::path path = (fs::path(base ? base : "").parent_path() / systemId).lexically_normal();
    if (path.empty() || path.is_absolute() || *path.begin() == "..") return false;
    auto found = files_.find(path.string());
    if (found == files_.end()) {
      std::error_code ec;
      std::optional<std::string> file;
      if (fs::is_regular_file(root_ / path, ec)) file = readFile(root_ / path);
      found = files_.emplace(path.string(), std::move(file)).first;
    }
    if (!found->second) return false;
    *text = *found->second;
    *entityBase = path.string();
    return true;
  }

 private:
  fs::path root_;
  std::map<std::string, std::optional<std::string>> files_;  // no value: no such file
};

RecordOptions optionsFor(const Recording &r) {
  RecordOptions o;
  o.namespaces = r.namespaces;
  o.defaultHandler = r.defaultHandler;
  o.declarations = !r.defaultHandler;
  o.joinText = false;
  o.positions = true;
  o.stopEveryEvent = r.stopsEveryEvent;
  return o;
}

// Event lines can hold a long piece of text: a line longer than this is
// shown around the first character where the two differ.
constexpr size_t kShownAround = 80;

std::string excerpt(const std::string &line, size_t differsAt) {
  if (line.size() <= 2 * kShownAround) return line;
  size_t from = differsAt > kShownAround ? differsAt - kShownAround : 0;
  std::string shown = line.substr(from, 2 * kShownAround);
  return (from > 0 ? "..." : "") + shown + (from + shown.size() < line.size() ? "..." : "");
}

// How a parse ended, without its events.
ParseResult endOf(const ParseResult &r) {
  ParseResult end;
  end.ok = r.ok;
  end.error = r.error;
  end.line = r.line;
  end.column = r.column;
  end.byteIndex = r.byteIndex;
  return end;
}

// The first place where got differs from want, or "" when nothing does.
std::string firstDifference(const ParseResult &want, const ParseResult &got) {
  size_t common = std::min(want.events.size(), got.events.size());
  for (size_t i = 0; i < common; ++i) {
    const std::string &a = want.events[i], &b = got.events[i];
    if (a == b) continue;
    size_t at =
        std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first -
        a.begin();
    return "event " + std::to_string(i) + ": the scalar level in one call records\n    " +
           excerpt(a, at) + "\n  this one\n    " + excerpt(b, at);
  }
  if (want.events.size() != got.events.size()) {
    const ParseResult &longer = want.events.size() > got.events.size() ? want : got;
    return "event " + std::to_string(common) + ": " +
           (&longer == &want ? "only the scalar level in one call records"
                             : "only this one records") +
           "\n    " + excerpt(longer.events[common], 0);
  }
  ParseResult wantEnd = endOf(want), gotEnd = endOf(got);
  if (!(wantEnd == gotEnd))
    return "the end of the parse: the scalar level in one call gives\n" + wantEnd.dump() +
           "  this one\n" + gotEnd.dump();
  return "";
}

// ---- The documents ------------------------------------------------------------

struct Document {
  std::string name;
  std::string text;
  // The directory that its external entities are read from, and its own
  // path below it; empty: they are not read.
  fs::path root = {};
  std::string path = {};
};

// The regular files below root whose paths pass keep, in path order, named
// by their paths below root; every shards-th from the shard-th on. Their
// external entities are read from below root.
std::vector<Document> filesBelow(const fs::path &root, size_t shard, size_t shards,
                                 const std::function<bool(const fs::path &)> &keep) {
  std::vector<fs::path> paths;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return {};
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_regular_file(ec) && keep(it->path())) paths.push_back(it->path());
  std::sort(paths.begin(), paths.end());
  std::vector<Document> docs;
  for (size_t i = shard; i < paths.size(); i += shards) {
    std::string below = paths[i].lexically_relative(root).string();
    docs.push_back({below, readFile(paths[i]), root, below});
  }
  return docs;
}

bool anyFile(const fs::path &) {
  return true;
}

fs::path suiteRoot() {
  const char *dir = std::getenv("VIREL_XMLCONF_DIR");
  return dir && *dir ? fs::path(dir) : fs::path(XMLCONF_ROOT);
}

std::vector<Document> suiteDocuments(size_t shard, size_t shards) {
  return filesBelow(suiteRoot(), shard, shards, anyFile);
}

// The runner's fixtures, dovan's, and the real-world tests' own documents,
// whose DTDs are named by their paths among the packages (not read here).
std::vector<Document> fixtureDocuments(size_t, size_t) {
  std::vector<Document> docs = filesBelow(CONFORMANCE_FIXTURES, 0, 1, anyFile);
  for (Document &d : filesBelow(DOVAN_FIXTURES, 0, 1, anyFile)) {
    d.name = "dovan/" + d.name;
    docs.push_back(std::move(d));
  }
  for (Document &d : filesBelow(REALWORLD_DOCUMENTS, 0, 1, anyFile)) {
    d.name = "realworld/" + d.name;
    d.root.clear();
    docs.push_back(std::move(d));
  }
  return docs;
}

// A few hundred KiB of each kind the benchmarks time.
constexpr size_t kCorpusBytes = 256 * 1024;

std::vector<Document> corpusDocuments(size_t shard, size_t shards) {
  std::vector<Document> docs;
  size_t i = 0;
  for (virel_bench::CorpusKind kind : virel_bench::kGeneratedKinds)
    if (i++ % shards == shard)
      docs.push_back(
          {virel_bench::corpusKindName(kind), virel_bench::makeCorpus(kind, kCorpusBytes)});
  return docs;
}

// Each kind again with its root element declaring a default namespace and
// a prefix, so that every element name is expanded and the tags that just
// miss the conditions of the fast path of namespace mode follow one another:
// a few dozen KiB each, fed a byte per call too.
constexpr size_t kNamespacedCorpusBytes = 24 * 1024;

std::string withRootNamespaces(std::string doc) {
  size_t root = doc.find('<');
  while (root != std::string::npos && root + 1 < doc.size() &&
         (doc[root + 1] == '?' || doc[root + 1] == '!'))
    root = doc.find('<', root + 1);
  if (root == std::string::npos) return doc;
  size_t nameEnd = doc.find_first_of(" \t\r\n/>", root + 1);
  if (nameEnd == std::string::npos) return doc;
  doc.insert(nameEnd, " xmlns='urn:example:default' xmlns:q='urn:example:q' q:root='1'");
  return doc;
}

std::vector<Document> namespacedCorpusDocuments(size_t shard, size_t shards) {
  std::vector<Document> docs;
  size_t i = 0;
  for (virel_bench::CorpusKind kind : virel_bench::kGeneratedKinds)
    if (i++ % shards == shard)
      docs.push_back({std::string(virel_bench::corpusKindName(kind)) + " in a default namespace",
                      withRootNamespaces(virel_bench::makeCorpus(kind, kNamespacedCorpusBytes))});
  return docs;
}

// The packages hold 170 MB of XML in some 2000 files: every 40th file in
// path order, about 4 MB, keeps the test quick in the sanitizer build.
constexpr size_t kPackageSampleStep = 40;

std::vector<Document> packageDocuments(size_t shard, size_t shards) {
  std::vector<Document> sample =
      filesBelow(PACKAGES_ROOT, 0, kPackageSampleStep,
                 [](const fs::path &p) { return p.extension() == ".xml"; });
  // Their DTDs are large: reading them for every parse would cost more
  // than the documents themselves.
  std::vector<Document> docs;
  for (size_t i = shard; i < sample.size(); i += shards) {
    sample[i].root.clear();
    docs.push_back(std::move(sample[i]));
  }
  return docs;
}

struct DocumentSet {
  const char *name;
  std::vector<Document> (*documents)(size_t shard, size_t shards);
  // The set is cut into this many tests, so that CTest runs them side by
  // side.
  size_t shards;
  // Fewer documents in a shard than this means the set was not found.
  size_t minimum;
};

const DocumentSet kSets[] = {
    {"suite", suiteDocuments, 12, 250},     {"fixtures", fixtureDocuments, 1, 50},
    {"corpora", corpusDocuments, 6, 1},     {"namespaced_corpora", namespacedCorpusDocuments, 3, 1},
    {"realworld", packageDocuments, 4, 10},
};

struct Shard {
  const DocumentSet *set;
  size_t index;
};

void PrintTo(const Shard &s, std::ostream *os) {
  *os << s.set->name << " " << s.index;
}

std::vector<Shard> allShards() {
  std::vector<Shard> shards;
  for (const DocumentSet &set : kSets)
    for (size_t i = 0; i < set.shards; ++i) shards.push_back({&set, i});
  return shards;
}

// ---- The test -------------------------------------------------------------------

// The first difference between a level and the scalar level in the parses
// of doc, described; "" when there is none.
std::string compareLevels(const Document &d, const std::vector<Level> &levels) {
  const std::string &doc = d.text;
  EntityFiles files(d.root);
  for (const Recording &rec : kRecordings) {
    if (rec.readsEntities && d.root.empty()) continue;
    RecordOptions o = optionsFor(rec);
    if (rec.readsEntities) {
      o.base = d.path.c_str();
      o.readExternal = [&files](const char *base, const char *systemId, std::string *text,
                                std::string *entityBase) {
        return files.read(base, systemId, text, entityBase);
      };
    }
    ParseResult reference;
    {
      AtLevel scalar(ScanLevel::Scalar);
      if (!scalar.forced()) return "the scalar level cannot be forced";
      reference = parseAll(doc, o);
    }
    for (const Level &level : levels) {
      AtLevel at(level.level);
      if (!at.forced()) return std::string("level ") + level.name + " cannot be forced";
      for (const Feeding &f : kFeedings) {
        if (doc.size() > f.maxDocument) continue;
        if (level.level == ScanLevel::Scalar && f.kind == Feeding::Whole) continue;
        std::string diff = firstDifference(reference, parseFed(doc, f, o));
        if (!diff.empty())
          return std::string("level ") + level.name + ", " + rec.name + ", " + f.name + ", " + diff;
      }
    }
  }
  return "";
}

class ScanLevels : public ::testing::TestWithParam<Shard> {};

TEST_P(ScanLevels, EveryLevelRecordsWhatTheScalarLevelRecords) {
  const DocumentSet &set = *GetParam().set;
  std::vector<Document> docs = set.documents(GetParam().index, set.shards);
  ASSERT_GE(docs.size(), set.minimum) << "too few documents in the set " << set.name;
  std::vector<Level> levels = availableLevels();
  ASSERT_EQ(levels.front().level, ScanLevel::Scalar);
  // Report the first difference in each document, and no more than a few
  // documents: one fault in a fast path tends to show in most of them.
  int failures = 0;
  for (const Document &d : docs) {
    std::string diff = compareLevels(d, levels);
    if (diff.empty()) continue;
    ADD_FAILURE() << set.name << " document " << d.name << ": " << diff;
    if (++failures == 5) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, ScanLevels, ::testing::ValuesIn(allShards()),
                         [](const ::testing::TestParamInfo<Shard> &i) {
                           return std::string(i.param.set->name) + "_" +
                                  std::to_string(i.param.index);
                         });

}  // namespace
}  // namespace virel_test
