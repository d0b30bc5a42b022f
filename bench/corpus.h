// Synthetic XML documents for the benchmarks: large, well-formed, and the
// same bytes on every run, so that figures from different runs and machines
// can be compared.
#ifndef VIREL_BENCH_CORPUS_H
#define VIREL_BENCH_CORPUS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace virel_bench {

enum class CorpusKind {
  // Long paragraphs of mostly ASCII prose with some multi-byte UTF-8 words
  // and very few tags: measures the character-data path.
  Text,
  // Many small elements with a few attributes each, short text, comments,
  // CDATA sections, character and entity references: measures tag handling.
  Markup,
  // Empty elements carrying many attributes whose values hold references,
  // white space and both kinds of quotes: measures attribute-value handling.
  Attributes,
};

inline constexpr CorpusKind kAllCorpusKinds[] = {CorpusKind::Text, CorpusKind::Markup,
                                                 CorpusKind::Attributes};

// "text", "markup" or "attributes".
const char *corpusKindName(CorpusKind kind);

// The kind named name (as corpusKindName gives it); false for any other name.
bool parseCorpusKind(std::string_view name, CorpusKind *kind);

// A complete document of the given kind. Content is added until it is at
// least targetBytes long; then the open elements are closed, so the result
// is slightly longer than targetBytes. The same arguments always give the
// same document.
std::string makeCorpus(CorpusKind kind, size_t targetBytes);

}  // namespace virel_bench

#endif  // VIREL_BENCH_CORPUS_H
