// Synthetic XML documents for the benchmarks: large, well-formed, and the
// same bytes on every run, so that figures from different runs and machines
// can be compared.
#ifndef VIREL_BENCH_CORPUS_H
#define VIREL_BENCH_CORPUS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
  // Prose in several scripts (accented Latin, Cyrillic, Greek, Hebrew, CJK)
  // with a character or entity reference every few words: measures text that
  // is mostly not ASCII, cut often by references.
  Prose,
  // Many short elements with six attributes each, numbers and short strings:
  // measures the fixed cost of a tag.
  Records,
  // Towers of nested elements thousands of levels deep: measures the element
  // stack and end-tag matching.
  Deep,
};

// The kinds that the library benchmarks (virel_bench) time.
inline constexpr CorpusKind kAllCorpusKinds[] = {CorpusKind::Text, CorpusKind::Markup,
                                                 CorpusKind::Attributes};

// Every kind that virel_gen writes.
inline constexpr CorpusKind kGeneratedKinds[] = {CorpusKind::Text,       CorpusKind::Markup,
                                                 CorpusKind::Attributes, CorpusKind::Prose,
                                                 CorpusKind::Records,    CorpusKind::Deep};

// "text", "markup", "attributes", "prose", "records" or "deep".
const char *corpusKindName(CorpusKind kind);

// The kind named name (as corpusKindName gives it); false for any other name.
bool parseCorpusKind(std::string_view name, CorpusKind *kind);

// A complete document of the given kind. Content is added until it is at
// least targetBytes long; then the open elements are closed, so the result
// is slightly longer than targetBytes. The same arguments always give the
// same document.
std::string makeCorpus(CorpusKind kind, size_t targetBytes);

// Appends the body of a document that is to be joined with others under one
// element: the document without its byte order mark, XML declaration and
// document type declaration (XML 1.0 §2.8), that is its element with the
// comments, processing instructions and white space around it. Reading of
// the prolog stops at anything else, and the rest is appended as it is.
void appendDocumentBody(std::string_view document, std::string &out);

// The bodies of the given documents, in the given order and then again from
// the first, under one root element, until the result is at least
// targetBytes long (always at least one document). Every document
// must be well-formed and refer to no entity of its DTD for the result to
// be well-formed.
std::string joinDocuments(const std::vector<std::string> &documents, size_t targetBytes);

}  // namespace virel_bench

#endif  // VIREL_BENCH_CORPUS_H
