// Builders of the synthetic benchmark documents. Everything written here must
// stay well-formed XML 1.0 and namespace-well-formed: only characters that
// match the Char production (XML 1.0 §2.2), no "]]>" in character data
// (§2.4), no "--" inside comments (§2.5), distinct attribute names within a
// tag (§3.1), and every prefix bound before use (Namespaces in XML §5).
#include "corpus.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace virel_bench {
namespace {

// A small fixed-seed generator (splitmix64): fast, and its sequence is the
// same on every platform, unlike the distributions of <random>.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // A number in [0, n); n > 0.
  size_t below(size_t n) { return static_cast<size_t>(next() % n); }

  // A number in [lo, hi].
  size_t between(size_t lo, size_t hi) { return lo + below(hi - lo + 1); }

  bool percent(size_t p) { return below(100) < p; }

  template <size_t N>
  std::string_view pick(const std::string_view (&list)[N]) {
    return list[below(N)];
  }

 private:
  uint64_t state_;
};

constexpr uint64_t kSeed = 0x7669726531626e63ULL;

constexpr std::string_view kAsciiWords[] = {
    "the",     "of",      "and",      "a",          "to",      "in",       "is",       "that",
    "for",     "it",      "as",       "was",        "with",    "on",       "by",       "river",
    "stone",   "morning", "harbour",  "lantern",    "quietly", "distance", "measure",  "window",
    "letter",  "garden",  "winter",   "travel",     "number",  "simple",   "between",  "without",
    "perhaps", "through", "machine",  "pattern",    "careful", "surface",  "silver",   "market",
    "north",   "evening", "document", "reader",     "signal",  "answer",   "question", "engine",
    "bridge",  "village", "thunder",  "paper",      "orange",  "ladder",   "circle",   "mirror",
    "island",  "compass", "kettle",   "well-known",
};

// Prose only: quotes and '>' may stand in character data as they are, but
// not in every attribute value.
constexpr std::string_view kProseOnlyWords[] = {"it's", "\"quoted\"", "a > b", "(see 3)"};

// Two-, three- and four-byte UTF-8 sequences, all of them XML characters.
constexpr std::string_view kUtf8Words[] = {
    "caf\xc3\xa9",   // café
    "na\xc3\xafve",  // naïve
    "Gr\xc3\xbc\xc3\x9f"
    "e",  // Grüße
    "fa\xc3\xa7"
    "ade",                                               // façade
    "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",  // Ελλάδα
    "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",  // Москва
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",              // 日本語
    "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",              // 한국어
    "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",                  // שלום
    "\xe2\x82\xac"
    "42",                     // €42
    "\xe2\x88\x91x\xc2\xb2",  // ∑x²
    "\xf0\x9f\x98\x80",       // U+1F600
    "\xf0\x9d\x84\x9e",       // U+1D11E
};

constexpr std::string_view kCategories[] = {"tool", "part", "kit", "spare", "service"};

constexpr std::string_view kTagKeys[] = {"colour", "size", "origin", "grade", "batch"};

// Values that are fine both as character data and inside a quoted attribute
// value of either kind: references stand for every markup character.
constexpr std::string_view kEscapedValues[] = {
    "red",
    "A&amp;B",
    "&lt;none&gt;",
    "&#x41;4",
    "size &#65;&#66;",
    "&quot;best&quot;",
    "it&apos;s",
    "&#x263A; happy",
    "north&#9;east",
    "line&#xA;break",
};

constexpr std::string_view kComments[] = {
    " restocked ",
    " checked by the night shift ",
    " price under review - see notes ",
    " <not> markup & not a reference ",
};

constexpr std::string_view kCdata[] = {
    "if (a < b && c > d) return;",
    "<p>literal markup</p>",
    "x]]y ] ]> & &amp; stays as written",
};

// Attribute names for the attribute-heavy rows; all distinct, some in the
// namespace bound on the root element.
constexpr std::string_view kAttrNames[] = {
    "id",    "name",   "class", "style",  "href",   "title",  "lang",   "dir",
    "width", "height", "x:ref", "x:role", "data-a", "data-b", "data-c", "alt",
};

void appendWord(Random &rng, std::string &out) {
  if (rng.percent(4))
    out += rng.pick(kUtf8Words);
  else
    out += rng.pick(kAsciiWords);
}

// One paragraph of prose, wrapped at about 72 columns with LF, with a rare
// inline element.
void appendParagraph(Random &rng, std::string &out) {
  out += "<p>";
  size_t lineStart = out.size();
  size_t words = rng.between(60, 600);
  bool sentenceStart = true;
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) {
      if (out.size() - lineStart > 72) {
        out += '\n';
        lineStart = out.size();
      } else {
        out += ' ';
      }
    }
    bool emphasis = rng.percent(1);
    if (emphasis) out += "<em>";
    size_t wordStart = out.size();
    if (rng.percent(2))
      out += rng.pick(kProseOnlyWords);
    else
      appendWord(rng, out);
    if (sentenceStart && out[wordStart] >= 'a' && out[wordStart] <= 'z')
      out[wordStart] = static_cast<char>(out[wordStart] - 'a' + 'A');
    if (emphasis) out += "</em>";
    sentenceStart = rng.percent(8);
    if (sentenceStart)
      out += rng.percent(80) ? "." : "?";
    else if (rng.percent(5))
      out += ',';
  }
  out += ".</p>\n";
}

std::string makeText(size_t targetBytes) {
  Random rng(kSeed ^ 1);
  std::string out;
  out.reserve(targetBytes + 8192);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<!-- synthetic prose for benchmarks -->\n";
  out += "<book title=\"Synthetic prose\" lang=\"en\">\n";
  size_t chapter = 0;
  size_t paragraphsLeft = 0;
  while (out.size() < targetBytes) {
    if (paragraphsLeft == 0) {
      if (chapter > 0) out += "</chapter>\n";
      ++chapter;
      out += "<chapter number=\"" + std::to_string(chapter) + "\">\n";
      out += "<title>Chapter " + std::to_string(chapter) + "</title>\n";
      paragraphsLeft = rng.between(8, 16);
    }
    appendParagraph(rng, out);
    --paragraphsLeft;
  }
  if (chapter > 0) out += "</chapter>\n";
  out += "</book>\n";
  return out;
}

void appendItem(Random &rng, size_t id, std::string &out) {
  out += "  <item id=\"i" + std::to_string(id) + "\" kind=\"";
  out += rng.pick(kCategories);
  out += "\" price=\"" + std::to_string(rng.between(1, 999)) + "." +
         std::to_string(rng.between(10, 99)) + "\" stock='" + std::to_string(rng.below(500)) +
         "'>\n";
  out += "    <name>";
  appendWord(rng, out);
  out += rng.percent(30) ? " &amp; " : " ";
  appendWord(rng, out);
  out += "</name>\n";
  size_t tags = rng.between(1, 4);
  for (size_t t = 0; t < tags; ++t) {
    out += "    <tag k=\"";
    out += kTagKeys[t];
    out += "\" v=\"";
    out += rng.pick(kEscapedValues);
    out += "\"/>\n";
  }
  if (rng.percent(30)) {
    out += "    <!--";
    out += rng.pick(kComments);
    out += "-->\n";
  }
  if (rng.percent(20)) {
    out += "    <note><![CDATA[";
    out += rng.pick(kCdata);
    out += "]]></note>\n";
  }
  out += "    <qty unit=\"kg\">" + std::to_string(rng.below(10000)) + "</qty>";
  out += "<desc>";
  out += rng.pick(kEscapedValues);
  out += "</desc>\n";
  out += "  </item>\n";
}

std::string makeMarkup(size_t targetBytes) {
  Random rng(kSeed ^ 2);
  std::string out;
  out.reserve(targetBytes + 8192);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  out += "<catalog>\n";
  size_t id = 0;
  while (out.size() < targetBytes) {
    if (id % 64 == 0) {
      if (id > 0) out += "</section>\n";
      out += "<section name=\"s" + std::to_string(id / 64) + "\">\n";
    }
    appendItem(rng, id, out);
    if (rng.percent(5)) out += "  <?audit pass?>\n";
    ++id;
  }
  if (id > 0) out += "</section>\n";
  out += "</catalog>\n";
  return out;
}

void appendAttributeValue(Random &rng, char quote, std::string &out) {
  size_t parts = rng.between(1, 4);
  for (size_t i = 0; i < parts; ++i) {
    if (i > 0) out += rng.percent(10) ? "\t" : " ";
    switch (rng.below(6)) {
      case 0:
      case 1:
        out += rng.pick(kEscapedValues);
        break;
      case 2:
        out += std::to_string(rng.below(100000));
        break;
      case 3:
        // The other quote character may stand in the value as it is.
        out += quote == '"' ? "it's" : "say \"so\"";
        break;
      default:
        appendWord(rng, out);
        break;
    }
  }
}

std::string makeAttributes(size_t targetBytes) {
  Random rng(kSeed ^ 3);
  std::string out;
  out.reserve(targetBytes + 8192);
  out += "<?xml version=\"1.0\"?>\n";
  out += "<table xmlns:x=\"urn:example:bench\" x:version=\"1\">\n";
  constexpr size_t kNames = sizeof(kAttrNames) / sizeof(kAttrNames[0]);
  while (out.size() < targetBytes) {
    out += "<row";
    size_t count = rng.between(8, kNames);
    for (size_t i = 0; i < count; ++i) {
      char quote = rng.percent(25) ? '\'' : '"';
      out += i % 4 == 3 ? "\n     " : " ";
      out += kAttrNames[i];
      out += '=';
      out += quote;
      appendAttributeValue(rng, quote, out);
      out += quote;
    }
    out += "/>\n";
  }
  out += "</table>\n";
  return out;
}

}  // namespace

const char *corpusKindName(CorpusKind kind) {
  switch (kind) {
    case CorpusKind::Text:
      return "text";
    case CorpusKind::Markup:
      return "markup";
    case CorpusKind::Attributes:
      return "attributes";
  }
  return "?";
}

bool parseCorpusKind(std::string_view name, CorpusKind *kind) {
  for (CorpusKind k : kAllCorpusKinds) {
    if (name == corpusKindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

std::string makeCorpus(CorpusKind kind, size_t targetBytes) {
  switch (kind) {
    case CorpusKind::Text:
      return makeText(targetBytes);
    case CorpusKind::Markup:
      return makeMarkup(targetBytes);
    case CorpusKind::Attributes:
      return makeAttributes(targetBytes);
  }
  return std::string();
}

}  // namespace virel_bench
