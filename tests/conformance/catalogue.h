// Reading the conformance suite's catalogue: the main xmlconf.xml, which
// declares one external entity per sub-catalogue, and the sub-catalogues,
// which hold the TEST elements. Everything is read with virel itself.
#ifndef CONFORMANCE_CATALOGUE_H
#define CONFORMANCE_CATALOGUE_H

#include <string>
#include <vector>

namespace conformance {

// One TEST element. The attribute fields hold the values as written, empty
// when the attribute is absent; the accessors below apply the defaults that
// the suite's testcases.dtd declares, since that DTD is not read.
struct TestCase {
  std::string group;  // name of the sub-catalogue's entity in xmlconf.xml
  std::string id;
  std::string type;  // valid, invalid, not-wf or error
  std::string entities;
  std::string uri;  // the URI attribute as written
  std::string output;
  std::string sections;
  std::string recommendation;
  std::string edition;
  std::string namespaceAttr;  // the NAMESPACE attribute
  std::string version;
  std::string path;         // URI resolved against the element's base
  std::string outputPath;   // OUTPUT resolved likewise; empty without OUTPUT
  std::string description;  // the element's text, white space collapsed

  std::string recommendationOrDefault() const {
    return recommendation.empty() ? "XML1.0" : recommendation;
  }
  std::string entitiesOrDefault() const { return entities.empty() ? "none" : entities; }
};

// One sub-catalogue, in the order of its declaration in xmlconf.xml.
struct SubCatalogue {
  std::string name;  // the entity's name, used as the group's name
  std::string path;  // its system identifier resolved against xmlconf.xml
  // Set when the file is not a document on its own (several top-level
  // elements, as an external parsed entity may have) and was read as the
  // entity it is, from inside a parse of xmlconf.xml.
  bool readAsEntity = false;
  std::string documentError;  // why it was not read as a document
};

struct Catalogue {
  std::vector<SubCatalogue> parts;
  std::vector<TestCase> cases;  // grouped by part, in document order
};

// Reads xmlconf.xml at mainPath and every sub-catalogue it declares. On
// failure returns false with a message naming the file and position.
bool readCatalogue(const std::string &mainPath, Catalogue &catalogue, std::string &error);

// Resolves a relative reference against a base path the way a relative URI
// reference made of a path alone resolves: the base's last segment is
// replaced. An absolute path, or an empty base, leaves the reference as it is.
std::string resolveReference(const std::string &base, const std::string &reference);

}  // namespace conformance

#endif
