// Helpers shared by the tests over the unpacked packages.
#ifndef REALWORLD_TESTS_REALWORLD_H
#define REALWORLD_TESTS_REALWORLD_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A path below the unpacked packages (PACKAGES_ROOT).
std::string packagePath(const std::string &relative);

// The XML files directly inside dir, by name, sorted.
std::vector<std::string> xmlFilesIn(const std::string &dir);

// The offset just past the '>' that ends the document type declaration of
// a document without an internal subset, or npos when it has none.
size_t doctypeEnd(const std::string &document);

// The system identifier of the document type declaration, or "".
std::string doctypeSystemId(const std::string &document);

// What copy mode writes with the external subset read: the document's own
// text, with the external subset's text after the document type
// declaration. The external subset is checked as far as it can be without
// reading its parameter entities: up to the first reference to one between
// declarations, or whole when it has none.
::testing::AssertionResult isCopyWithSubset(const std::string &document, const std::string &subset,
                                            const std::string &copy);

#endif
