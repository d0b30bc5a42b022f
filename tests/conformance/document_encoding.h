// Telling a UTF-8 document from the others by its first bytes alone, the
// way XML 1.0 Appendix F describes: the byte order mark, then the encoding
// declaration. Copy mode can only give a document back byte for byte when
// its text is UTF-8 already, so only those documents are checked there.
#ifndef CONFORMANCE_DOCUMENT_ENCODING_H
#define CONFORMANCE_DOCUMENT_ENCODING_H

#include <string>

namespace conformance {

enum class DocumentEncoding {
  Utf8,     // a UTF-8 byte order mark or none, and no other encoding declared
  Other,    // a UTF-16 or UTF-32 byte order mark or byte pattern, EBCDIC, or
            // a declared encoding other than UTF-8
  InDoubt,  // an XML declaration that cannot be read to its end
};

struct EncodingGuess {
  DocumentEncoding encoding = DocumentEncoding::InDoubt;
  std::string why;  // for the report: the mark or declaration that decided
};

// Looks at the byte order mark and at the XML declaration at the start of
// document (nothing after the declaration is read):
// - FE FF or FF FE (UTF-16, and UTF-32 little-endian), 00 00 FE FF, a NUL
//   among the first four bytes, or 4C 6F A7 94 ("<?xm" in EBCDIC): Other.
// - Otherwise, after an optional UTF-8 byte order mark EF BB BF: text that
//   does not begin with "<?xml" and a white space character has no XML
//   declaration, and is UTF-8.
// - A declaration is read pseudo-attribute by pseudo-attribute (name, "=",
//   a quoted value) up to "?>". One that breaks off or holds anything else
//   is InDoubt; an encoding value other than "UTF-8" (in any case) is
//   Other; no encoding value at all is UTF-8.
EncodingGuess guessEncoding(const std::string &document);

const char *encodingName(DocumentEncoding encoding);

}  // namespace conformance

#endif
