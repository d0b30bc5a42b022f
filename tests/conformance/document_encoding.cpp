// The first-bytes test of a document's encoding.
#include "document_encoding.h"

#include <cctype>

namespace conformance {

namespace {

// Sorts a document into UTF-8, other or in doubt from its first bytes, and gives a short reason
// with the answer. guessEncoding tries the byte patterns in a fixed order and the first match
// decides. Only a document that opens with "<?xml" and white space goes on to readDeclaration,
// which moves one index through the pseudo-attributes until "?>". Nothing is kept between calls.
bool startsWith(const std::string &text, size_t at, const char *prefix) {
  // A text that ends inside the prefix compares unequal. at may equal the size of the text but not
  // exceed it, or compare throws std::out_of_range.
  return text.compare(at, std::char_traits<char>::length(prefix), prefix) == 0;
}

// XML 1.0 [3]: the white space of the declaration.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void skipSpace(const std::string &text, size_t &at) {
  while (at < text.size() && isSpace(text[at])) ++at;
}

bool isNameChar(char c) {
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold for bytes from 0x80 up.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.' ||
         c == ':';
}

bool equalsIgnoringCase(const std::string &a, const char *b) {
  const std::string other = b;
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(other[i])))
      return false;
  return true;
}

EncodingGuess guess(DocumentEncoding encoding, std::string why) {
  return {encoding, std::move(why)};
}

// The declaration from just after "<?xml": pseudo-attributes up to "?>".
EncodingGuess readDeclaration(const std::string &text, size_t at, bool utf8Mark) {
  std::string encodingValue;
  bool declared = false;
  for (;;) {
    skipSpace(text, at);
    if (at >= text.size()) return guess(DocumentEncoding::InDoubt, "XML declaration not closed");
    if (startsWith(text, at, "?>")) break;
    const size_t nameStart = at;
    while (at < text.size() && isNameChar(text[at])) ++at;
    const std::string name = text.substr(nameStart, at - nameStart);
    skipSpace(text, at);
    // An empty name means that a character no name can hold stands here, such as a "?" without its
    // ">".
    if (name.empty() || at >= text.size() || text[at] != '=')
      return guess(DocumentEncoding::InDoubt, "XML declaration not understood");
    ++at;
    skipSpace(text, at);
    if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
      return guess(DocumentEncoding::InDoubt, "XML declaration not understood");
    // The value ends at the same kind of quote that opened it, so it may hold the other kind, or
    // even "?>".
    const size_t close = text.find(text[at], at + 1);
    if (close == std::string::npos)
      return guess(DocumentEncoding::InDoubt, "XML declaration not closed");
    // With the quotes at 9 and 15 this takes 5 characters from 10 on, as in "UTF-8".
    const std::string value = text.substr(at + 1, close - at - 1);
    at = close + 1;
    if (name == "encoding") {
      if (declared) return guess(DocumentEncoding::InDoubt, "encoding declared twice");
      declared = true;
      encodingValue = value;
    }
  }
  // A flag and not an empty encodingValue decides, since encoding="" counts as declared and ends
  // as Other.
  if (!declared)
    return guess(DocumentEncoding::Utf8,
                 utf8Mark ? "UTF-8 byte order mark" : "no encoding declared");
  if (equalsIgnoringCase(encodingValue, "UTF-8"))
    return guess(DocumentEncoding::Utf8, "encoding \"" + encodingValue + "\" declared");
  return guess(DocumentEncoding::Other, "encoding \"" + encodingValue + "\" declared");
}

}  // namespace

EncodingGuess guessEncoding(const std::string &document) {
  if (startsWith(document, 0, "\xFE\xFF") || startsWith(document, 0, "\xFF\xFE"))
    return guess(DocumentEncoding::Other, "UTF-16 byte order mark");
  // The length is given because startsWith measures its prefix up to the first NUL: here it would
  // see an empty prefix, which every document matches.
  if (document.compare(0, 4, std::string("\0\0\xFE\xFF", 4)) == 0)
    return guess(DocumentEncoding::Other, "UTF-32 byte order mark");
  if (document.substr(0, 4).find('\0') != std::string::npos)
    return guess(DocumentEncoding::Other, "UTF-16 or UTF-32 without a byte order mark");
  if (startsWith(document, 0, "\x4C\x6F\xA7\x94")) return guess(DocumentEncoding::Other, "EBCDIC");
  const bool utf8Mark = startsWith(document, 0, "\xEF\xBB\xBF");
  const size_t at = utf8Mark ? 3 : 0;
  // The size is tested before the character after "<?xml" is read.
  if (!startsWith(document, at, "<?xml") || document.size() <= at + 5 ||
      !isSpace(document[at + 5])) {
    // "<?xml" alone, or with "?>" right after it, is a broken declaration;
    // "<?xml-stylesheet" and the like are processing instructions.
    if (startsWith(document, at, "<?xml") && (document.size() <= at + 5 || document[at + 5] == '?'))
      return guess(DocumentEncoding::InDoubt, "XML declaration not understood");
    return guess(DocumentEncoding::Utf8, utf8Mark ? "UTF-8 byte order mark" : "no XML declaration");
  }
  return readDeclaration(document, at + 5, utf8Mark);
}

const char *encodingName(DocumentEncoding encoding) {
  switch (encoding) {
    case DocumentEncoding::Utf8:
      return "UTF-8";
    case DocumentEncoding::Other:
      return "not UTF-8";
    case DocumentEncoding::InDoubt:
      return "in doubt";
  }
  return "?";
}

}  // namespace conformance
