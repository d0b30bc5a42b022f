// Throughput of the whole parser through its public interface, on the
// synthetic corpora, in bytes of document per second. Three ways of feeding
// a document: the whole of it in one call, as a mapped file is fed; in
// 8192-byte pieces through the parser's own buffer, as a streamed file is
// fed; and in one call with element and character-data handlers set, so
// that the cost of building and reporting events shows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "corpus.h"
#include "virel.h"

namespace {

using virel_bench::CorpusKind;

// The piece size of streamed reading in the tool.
constexpr int kPieceSize = 8192;

constexpr size_t kDefaultCorpusMb = 16;

// VIREL_BENCH_MB sets the size of each corpus in MiB; larger documents
// smooth out cache effects, smaller ones make a quick run.
size_t corpusBytes() {
  size_t mb = kDefaultCorpusMb;
  if (const char *env = std::getenv("VIREL_BENCH_MB")) {
    long value = std::strtol(env, nullptr, 10);
    if (value > 0 && value <= 1024) mb = static_cast<size_t>(value);
  }
  return mb * 1024 * 1024;
}

// Each corpus is built once, on first use, outside any timed region.
const std::string &corpus(CorpusKind kind) {
  static std::map<CorpusKind, std::string> cache;
  auto it = cache.find(kind);
  if (it == cache.end())
    it = cache.emplace(kind, virel_bench::makeCorpus(kind, corpusBytes())).first;
  return it->second;
}

// A figure for a document that the parser rejects would mean nothing, so a
// failed parse stops the benchmark with the parser's report.
bool parsedOk(benchmark::State &state, XML_Parser parser, XML_Status status) {
  if (status != XML_STATUS_ERROR) return true;
  const char *message = XML_ErrorString(XML_GetErrorCode(parser));
  std::string report = "parse failed at " + std::to_string(XML_GetCurrentLineNumber(parser)) + ":" +
                       std::to_string(XML_GetCurrentColumnNumber(parser)) + ": " +
                       (message != nullptr ? message : "(no message)");
  state.SkipWithError(report.c_str());
  return false;
}

void finish(benchmark::State &state, const std::string &doc) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(doc.size()));
  state.counters["doc_MiB"] = static_cast<double>(doc.size()) / (1024.0 * 1024.0);
}

XML_Status parseWhole(XML_Parser parser, const std::string &doc) {
  return XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), 1);
}

// Feeds doc as the tool streams a file: each piece is copied into a buffer
// lent by the parser, and an empty final piece ends the document.
XML_Status parseInPieces(XML_Parser parser, const std::string &doc) {
  size_t offset = 0;
  for (;;) {
    void *buffer = XML_GetBuffer(parser, kPieceSize);
    if (buffer == nullptr) return XML_STATUS_ERROR;
    size_t left = doc.size() - offset;
    int n = left < static_cast<size_t>(kPieceSize) ? static_cast<int>(left) : kPieceSize;
    std::memcpy(buffer, doc.data() + offset, static_cast<size_t>(n));
    offset += static_cast<size_t>(n);
    XML_Status status = XML_ParseBuffer(parser, n, n == 0);
    if (status == XML_STATUS_ERROR || n == 0) return status;
  }
}

void nopStartElement(void *, const XML_Char *, const XML_Char **) {}
void nopEndElement(void *, const XML_Char *) {}
void nopCharacterData(void *, const XML_Char *, int) {}

enum class Feed { Whole, Pieces, WholeWithHandlers, WholeWithHandlersNs };

void BM_Parse(benchmark::State &state, CorpusKind kind, Feed feed) {
  const std::string &doc = corpus(kind);
  for (auto _ : state) {
    XML_Parser parser = feed == Feed::WholeWithHandlersNs ? XML_ParserCreateNS(nullptr, '\x01')
                                                          : XML_ParserCreate(nullptr);
    if (parser == nullptr) {
      state.SkipWithError("parser creation failed");
      break;
    }
    if (feed == Feed::WholeWithHandlers || feed == Feed::WholeWithHandlersNs) {
      XML_SetElementHandler(parser, nopStartElement, nopEndElement);
      XML_SetCharacterDataHandler(parser, nopCharacterData);
    }
    XML_Status status = feed == Feed::Pieces ? parseInPieces(parser, doc) : parseWhole(parser, doc);
    bool ok = parsedOk(state, parser, status);
    XML_ParserFree(parser);
    if (!ok) break;
  }
  finish(state, doc);
}

struct FeedName {
  Feed feed;
  const char *name;
};

constexpr FeedName kFeeds[] = {
    {Feed::Whole, "parse_whole"},
    {Feed::Pieces, "parse_pieces_8k"},
    {Feed::WholeWithHandlers, "parse_handlers"},
    {Feed::WholeWithHandlersNs, "parse_handlers_ns"},
};

[[maybe_unused]] const bool registered = [] {
  for (const FeedName &f : kFeeds) {
    for (CorpusKind kind : virel_bench::kAllCorpusKinds) {
      std::string name = std::string(f.name) + "/" + virel_bench::corpusKindName(kind);
      benchmark::RegisterBenchmark(name.c_str(), BM_Parse, kind, f.feed)
          ->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
