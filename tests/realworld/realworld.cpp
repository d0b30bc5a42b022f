// Helpers shared by the tests over the unpacked packages.
#include "realworld.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::string packagePath(const std::string &relative) {
  return std::string(PACKAGES_ROOT) + "/" + relative;
}

std::vector<std::string> xmlFilesIn(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".xml")
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The offset of the '>' that closes the declaration starting at from,
// passing over quoted literals; npos at an internal subset or no end.
static size_t declarationClose(const std::string &text, size_t from) {
  char quote = 0;
  for (size_t at = from; at < text.size(); ++at) {
    char c = text[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      return std::string::npos;
    } else if (c == '>') {
      return at;
    }
  }
  return std::string::npos;
}

size_t doctypeEnd(const std::string &document) {
  size_t start = document.find("<!DOCTYPE");
  if (start == std::string::npos) return std::string::npos;
  size_t close = declarationClose(document, start);
  return close == std::string::npos ? close : close + 1;
}

std::string doctypeSystemId(const std::string &document) {
  size_t start = document.find("<!DOCTYPE");
  size_t end = doctypeEnd(document);
  if (end == std::string::npos) return "";
  // The last literal of the declaration is its system identifier.
  size_t close = document.find_last_of("\"'", end - 1);
  if (close == std::string::npos || close < start) return "";
  size_t open = document.rfind(document[close], close - 1);
  return document.substr(open + 1, close - open - 1);
}

::testing::AssertionResult isCopyWithSubset(const std::string &document, const std::string &subset,
                                            const std::string &copy) {
  size_t cut = doctypeEnd(document);
  if (cut == std::string::npos)
    return ::testing::AssertionFailure() << "the document has no plain document type declaration";
  std::string head = document.substr(0, cut), tail = document.substr(cut);
  if (copy.size() < head.size() + tail.size() || copy.compare(0, head.size(), head) != 0 ||
      copy.compare(copy.size() - tail.size(), tail.size(), tail) != 0)
    return ::testing::AssertionFailure() << "the copy does not hold the document's own text";
  std::string middle = copy.substr(head.size(), copy.size() - head.size() - tail.size());
  size_t firstRef = subset.find("\n%");
  if (firstRef == std::string::npos) {
    if (middle == subset) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the copy of the external subset differs from it:\n"
                                         << ::testing::PrintToString(middle.substr(0, 400));
  }
  std::string before = subset.substr(0, firstRef + 1);
  if (middle.compare(0, before.size(), before) == 0) return ::testing::AssertionSuccess();
  size_t differ = 0;
  while (differ < before.size() && differ < middle.size() && before[differ] == middle[differ])
    ++differ;
  size_t from = differ > 80 ? differ - 80 : 0;
  return ::testing::AssertionFailure()
         << "the copy of the external subset differs from it at byte " << differ
         << ":\n  subset: " << ::testing::PrintToString(before.substr(from, 200))
         << "\n    copy: " << ::testing::PrintToString(middle.substr(from, 200));
}
