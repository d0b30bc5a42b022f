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

// ---- Multilingual prose --------------------------------------------------

// Words of the five scripts of the prose corpus, in UTF-8.
constexpr std::string_view kLatinWords[] = {
    "caf\xc3\xa9",          // café
    "\xc3\xa9l\xc3\xa8ve",  // élève
    "\xc3\xbc"
    "ber",  // über
    "fa\xc3\xa7"
    "ade",                                    // façade
    "na\xc3\xafve",                           // naïve
    "se\xc3\xb1or",                           // señor
    "\xc3\x98resund",                         // Øresund
    "\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd",  // žluťoučký
    "\xc5\x82\xc3\xb3"
    "d\xc5\xba",               // łódź
    "cr\xc3\xa8me",            // crème
    "d\xc3\xa9j\xc3\xa0",      // déjà
    "S\xc3\xa3o",              // São
    "\xc3\x85ngstr\xc3\xb6m",  // Ångström
    "m\xc3\xbc"
    "de",                  // müde
    "citt\xc3\xa0",        // città
    "a\xc3\xa7\xc3\xa3o",  // ação
    "Stra\xc3\x9f"
    "e",             // Straße
    "h\xc3\xb4tel",  // hôtel
    "fianc\xc3\xa9"
    "e",                // fiancée
    "jalape\xc3\xb1o",  // jalapeño
};

constexpr std::string_view kCyrillicWords[] = {
    "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0",          // Москва
    "\xd0\xb3\xd0\xbe\xd1\x80\xd0\xbe\xd0\xb4",                  // город
    "\xd0\xba\xd0\xbd\xd0\xb8\xd0\xb3\xd0\xb0",                  // книга
    "\xd0\xb2\xd0\xbe\xd0\xb4\xd0\xb0",                          // вода
    "\xd1\x87\xd0\xb5\xd0\xbb\xd0\xbe\xd0\xb2\xd0\xb5\xd0\xba",  // человек
    "\xd0\xb2\xd1\x80\xd0\xb5\xd0\xbc\xd1\x8f",                  // время
    "\xd0\xb4\xd0\xbe\xd1\x80\xd0\xbe\xd0\xb3\xd0\xb0",          // дорога
    "\xd1\x81\xd0\xbe\xd0\xbb\xd0\xbd\xd1\x86\xd0\xb5",          // солнце
    "\xd0\xbf\xd0\xb8\xd1\x81\xd1\x8c\xd0\xbc\xd0\xbe",          // письмо
    "\xd1\x80\xd0\xb5\xd0\xba\xd0\xb0",                          // река
    "\xd0\xb7\xd0\xb8\xd0\xbc\xd0\xb0",                          // зима
    "\xd0\xbe\xd0\xba\xd0\xbd\xd0\xbe",                          // окно
};

constexpr std::string_view kGreekWords[] = {
    "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1",          // Ελλάδα
    "\xce\xb8\xce\xac\xce\xbb\xce\xb1\xcf\x83\xcf\x83\xce\xb1",  // θάλασσα
    "\xce\xbb\xcf\x8c\xce\xb3\xce\xbf\xcf\x82",                  // λόγος
    "\xcf\x86\xcf\x89\xcf\x82",                                  // φως
    "\xce\xae\xce\xbb\xce\xb9\xce\xbf\xcf\x82",                  // ήλιος
    "\xcf\x88\xcf\x85\xcf\x87\xce\xae",                          // ψυχή
    "\xce\xbd\xce\xb5\xcf\x81\xcf\x8c",                          // νερό
    "\xce\xb4\xcf\x81\xcf\x8c\xce\xbc\xce\xbf\xcf\x82",          // δρόμος
    "\xce\xb2\xce\xb9\xce\xb2\xce\xbb\xce\xaf\xce\xbf",          // βιβλίο
    "\xcf\x80\xcf\x8c\xce\xbb\xce\xb7",                          // πόλη
};

constexpr std::string_view kHebrewWords[] = {
    "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d",                          // שלום
    "\xd7\xa2\xd7\x95\xd7\x9c\xd7\x9d",                          // עולם
    "\xd7\xa1\xd7\xa4\xd7\xa8",                                  // ספר
    "\xd7\x9e\xd7\x99\xd7\x9d",                                  // מים
    "\xd7\x90\xd7\x95\xd7\xa8",                                  // אור
    "\xd7\x93\xd7\xa8\xd7\x9a",                                  // דרך
    "\xd7\x91\xd7\x99\xd7\xaa",                                  // בית
    "\xd7\x99\xd7\xa8\xd7\x95\xd7\xa9\xd7\x9c\xd7\x99\xd7\x9d",  // ירושלים
    "\xd7\x9e\xd7\x9b\xd7\xaa\xd7\x91",                          // מכתב
};

constexpr std::string_view kCjkWords[] = {
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",  // 日本語
    "\xe4\xb8\xad\xe6\x96\x87",              // 中文
    "\xe6\xbc\xa2\xe5\xad\x97",              // 漢字
    "\xe6\x9d\xb1\xe4\xba\xac",              // 東京
    "\xe5\x8c\x97\xe4\xba\xac",              // 北京
    "\xe5\xad\xa6\xe6\xa0\xa1",              // 学校
    "\xe9\x9b\xbb\xe8\xbb\x8a",              // 電車
    "\xe5\x9b\xb3\xe6\x9b\xb8\xe9\xa4\xa8",  // 図書館
    "\xe5\xa4\xa9\xe6\xb0\x97",              // 天気
    "\xe5\xb1\xb1\xe5\xb7\x9d",              // 山川
    "\xe6\x96\x87\xe5\xad\x97",              // 文字
    "\xe4\xb8\x96\xe7\x95\x8c",              // 世界
    "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",  // 한국어
    "\xec\x84\x9c\xec\x9a\xb8",              // 서울
};

struct Script {
  const char *lang;
  const std::string_view *words;
  size_t count;
  // CJK text runs on without spaces between words.
  bool spaced;
};

template <size_t N>
constexpr Script script(const char *lang, const std::string_view (&words)[N], bool spaced) {
  return Script{lang, words, N, spaced};
}

constexpr Script kScripts[] = {
    script("fr", kLatinWords, true), script("ru", kCyrillicWords, true),
    script("el", kGreekWords, true), script("he", kHebrewWords, true),
    script("zh", kCjkWords, false),
};

// The references of the prose: the predefined entities and character
// references in decimal and hexadecimal, to one-, two- and three-byte
// characters.
constexpr std::string_view kProseReferences[] = {
    "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#233;", "&#x4E2D;", "&#8212;", "&#x3B1;",
};

// One paragraph in one script, with some ASCII words among the others (as in
// text that quotes names and numbers) and a reference every two to six words,
// standing alone or stuck to a word. Lines are wrapped at about 80 bytes.
void appendProseParagraph(Random &rng, std::string &out) {
  const Script &s = kScripts[rng.below(sizeof(kScripts) / sizeof(kScripts[0]))];
  out += "<p lang=\"";
  out += s.lang;
  out += "\">";
  size_t lineStart = out.size();
  size_t words = rng.between(40, 400);
  size_t nextReference = rng.between(2, 6);
  for (size_t i = 0; i < words; ++i) {
    if (i > 0) {
      if (out.size() - lineStart > 80) {
        out += '\n';
        lineStart = out.size();
      } else if (s.spaced || rng.percent(15)) {
        out += ' ';
      }
    }
    if (--nextReference == 0) {
      nextReference = rng.between(2, 6);
      out += rng.pick(kProseReferences);
      // Half of them stand alone: the next word gets its own separator.
      if (rng.percent(50)) continue;
    }
    if (rng.percent(1)) {
      out += "<em>";
      out += s.words[rng.below(s.count)];
      out += "</em>";
    } else if (rng.percent(15)) {
      out += rng.pick(kAsciiWords);
    } else {
      out += s.words[rng.below(s.count)];
    }
    if (rng.percent(6)) out += s.spaced ? "." : "\xe3\x80\x82";  // 。
  }
  out += "</p>\n";
}

std::string makeProse(size_t targetBytes) {
  Random rng(kSeed ^ 4);
  std::string out;
  out.reserve(targetBytes + 8192);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<texts>\n";
  size_t section = 0;
  size_t paragraphsLeft = 0;
  while (out.size() < targetBytes) {
    if (paragraphsLeft == 0) {
      if (section > 0) out += "</section>\n";
      ++section;
      out += "<section n=\"" + std::to_string(section) + "\">\n";
      paragraphsLeft = rng.between(4, 12);
    }
    appendProseParagraph(rng, out);
    --paragraphsLeft;
  }
  if (section > 0) out += "</section>\n";
  out += "</texts>\n";
  return out;
}

// ---- Markup-dense records ------------------------------------------------

constexpr std::string_view kShortStrings[] = {"ab", "on", "off", "red", "x7",  "ok",
                                              "na", "kg", "de",  "fr",  "yes", "q"};

// The six attributes of every record element: an identifier, integers, a
// decimal number and short strings.
void appendSixAttributes(Random &rng, size_t id, std::string &out) {
  out += " id=\"";
  out += std::to_string(id);
  out += "\" n=\"";
  out += std::to_string(rng.below(1000));
  out += "\" x=\"";
  out += std::to_string(rng.below(100));
  out += '.';
  out += std::to_string(rng.between(10, 99));
  out += "\" y=\"-";
  out += std::to_string(rng.below(50));
  out += "\" k=\"";
  out += rng.pick(kShortStrings);
  out += "\" s=\"";
  out += rng.pick(kShortStrings);
  out += '"';
}

std::string makeRecords(size_t targetBytes) {
  Random rng(kSeed ^ 5);
  std::string out;
  out.reserve(targetBytes + 8192);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<records>\n";
  size_t id = 0;
  while (out.size() < targetBytes) {
    out += "<g";
    appendSixAttributes(rng, id++, out);
    out += ">\n";
    size_t records = rng.between(4, 16);
    for (size_t i = 0; i < records; ++i) {
      out += "<r";
      appendSixAttributes(rng, id++, out);
      switch (rng.below(4)) {
        case 0:
          out += '>';
          out += std::to_string(rng.below(100000));
          out += "</r>\n";
          break;
        case 1:
          out += '>';
          out += rng.pick(kShortStrings);
          out += "</r>\n";
          break;
        default:
          out += "/>\n";
          break;
      }
    }
    out += "</g>\n";
  }
  out += "</records>\n";
  return out;
}

// ---- A deep document -----------------------------------------------------

constexpr std::string_view kLevelNames[] = {"a", "b", "sect", "item", "level", "node", "div"};

// Towers of nested elements, each 1000 to 10000 levels deep, every level
// with an attribute and most with a word of text before the next level and
// after its end tag.
std::string makeDeep(size_t targetBytes) {
  Random rng(kSeed ^ 6);
  std::string out;
  out.reserve(targetBytes + 8192);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<deep>\n";
  std::vector<std::string_view> open;
  while (out.size() < targetBytes) {
    size_t depth = rng.between(1000, 10000);
    for (size_t level = 0; level < depth; ++level) {
      std::string_view name = rng.pick(kLevelNames);
      open.push_back(name);
      out += '<';
      out += name;
      out += " d=\"";
      out += std::to_string(level);
      out += "\">";
      if (rng.percent(60)) appendWord(rng, out);
      if (level % 16 == 15) out += '\n';
    }
    while (!open.empty()) {
      out += "</";
      out += open.back();
      out += '>';
      open.pop_back();
      if (rng.percent(30)) appendWord(rng, out);
    }
    out += '\n';
  }
  out += "</deep>\n";
  return out;
}

// ---- Real documents joined -----------------------------------------------

size_t skipSpace(std::string_view s, size_t at) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  return at;
}

// The end of the markup declaration that starts at `at` (just after "<!"):
// the offset after its closing '>', with quoted literals and a bracketed
// internal subset skipped over; npos when it does not end.
size_t skipDeclaration(std::string_view s, size_t at) {
  size_t brackets = 0;
  while (at < s.size()) {
    char c = s[at++];
    if (c == '"' || c == '\'') {
      at = s.find(c, at);
      if (at == std::string_view::npos) return at;
      ++at;
    } else if (c == '<' && s.substr(at, 3) == "!--") {
      at = s.find("-->", at + 3);
      if (at == std::string_view::npos) return at;
      at += 3;
    } else if (c == '<' && s.substr(at, 1) == "?") {
      at = s.find("?>", at + 1);
      if (at == std::string_view::npos) return at;
      at += 2;
    } else if (c == '[') {
      ++brackets;
    } else if (c == ']' && brackets > 0) {
      --brackets;
    } else if (c == '>' && brackets == 0) {
      return at;
    }
  }
  return std::string_view::npos;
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
    case CorpusKind::Prose:
      return "prose";
    case CorpusKind::Records:
      return "records";
    case CorpusKind::Deep:
      return "deep";
  }
  return "?";
}

bool parseCorpusKind(std::string_view name, CorpusKind *kind) {
  for (CorpusKind k : kGeneratedKinds) {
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
    case CorpusKind::Prose:
      return makeProse(targetBytes);
    case CorpusKind::Records:
      return makeRecords(targetBytes);
    case CorpusKind::Deep:
      return makeDeep(targetBytes);
  }
  return std::string();
}

void appendDocumentBody(std::string_view document, std::string &out) {
  size_t at = 0;
  if (document.substr(0, 3) == "\xef\xbb\xbf") at = 3;
  // The XML declaration, which only the very start of the document may hold
  // (XML 1.0 §2.8 [23]).
  if (document.substr(at, 5) == "<?xml" && at + 5 < document.size() &&
      (document[at + 5] == ' ' || document[at + 5] == '\t' || document[at + 5] == '\n' ||
       document[at + 5] == '\r')) {
    size_t end = document.find("?>", at + 5);
    if (end == std::string_view::npos) {
      out += document.substr(at);
      return;
    }
    at = end + 2;
  }
  // Comments, processing instructions and white space before the document
  // type declaration stay; the declaration goes.
  size_t misc = at;
  for (;;) {
    at = skipSpace(document, at);
    size_t end = std::string_view::npos;
    if (document.substr(at, 4) == "<!--") {
      end = document.find("-->", at + 4);
      if (end != std::string_view::npos) end += 3;
    } else if (document.substr(at, 2) == "<?") {
      end = document.find("?>", at + 2);
      if (end != std::string_view::npos) end += 2;
    } else if (document.substr(at, 9) == "<!DOCTYPE") {
      end = skipDeclaration(document, at + 2);
      if (end != std::string_view::npos) {
        out += document.substr(misc, at - misc);
        misc = end;
      }
      break;
    }
    if (end == std::string_view::npos) break;
    at = end;
  }
  out += document.substr(misc);
}

std::string joinDocuments(const std::vector<std::string> &documents, size_t targetBytes) {
  std::string out;
  out.reserve(targetBytes + 8192);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<joined>\n";
  for (size_t i = 0; !documents.empty() && (i == 0 || out.size() < targetBytes); ++i) {
    appendDocumentBody(documents[i % documents.size()], out);
    if (out.back() != '\n') out += '\n';
  }
  out += "</joined>\n";
  return out;
}

}  // namespace virel_bench
