// Reading the suite's catalogue with virel's handlers: the entity
// declarations of xmlconf.xml name the sub-catalogues, and each
// sub-catalogue's TEST elements become test cases.
#include "catalogue.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "virel.h"

namespace conformance {

namespace {

bool readFile(const std::string &path, std::string &bytes, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot open";
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = path + ": read error";
    return false;
  }
  return true;
}

std::string parseError(XML_Parser parser, const std::string &path) {
  const XML_Error code = XML_GetErrorCode(parser);
  const char *message = XML_ErrorString(code);
  std::ostringstream text;
  text << path << ':' << XML_GetCurrentLineNumber(parser) << ':'
       << XML_GetCurrentColumnNumber(parser) << ": "
       << (message ? message : "error " + std::to_string(static_cast<int>(code)));
  return text.str();
}

// Parses bytes as one complete piece; false with a positioned message.
bool parseAll(XML_Parser parser, const std::string &bytes, const std::string &path,
              std::string &error) {
  if (XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK)
    return true;
  error = parseError(parser, path);
  return false;
}

// ---- xmlconf.xml: the sub-catalogues ------------------------------------

struct Declarations {
  std::string mainPath;
  std::vector<SubCatalogue> parts;
};

void onEntityDecl(void *userData, const XML_Char *name, int isParameterEntity,
                  const XML_Char * /*value*/, int /*valueLength*/, const XML_Char *base,
                  const XML_Char *systemId, const XML_Char * /*publicId*/,
                  const XML_Char *notationName) {
  auto &declarations = *static_cast<Declarations *>(userData);
  // Internal entities have no system identifier; parameter entities and
  // unparsed (NDATA) entities cannot be referenced in content, so none of
  // them is a sub-catalogue.
  if (isParameterEntity || !systemId || notationName) return;
  SubCatalogue part;
  part.name = name;
  part.path = resolveReference(base ? base : declarations.mainPath, systemId);
  declarations.parts.push_back(part);
}

// ---- Sub-catalogues: the TEST elements -----------------------------------

struct Collector {
  std::string group;
  std::string rootBase;            // the file being read
  std::vector<std::string> bases;  // the base of each open element
  // False while the elements of xmlconf.xml itself go by, when a
  // sub-catalogue is read as an entity of it.
  bool active = true;
  bool inTest = false;
  size_t testDepth = 0;
  TestCase current;
  std::vector<TestCase> cases;

  // For reading a sub-catalogue as an entity of xmlconf.xml.
  std::string mainPath;
  std::string wantedEntity;  // resolved path of the one entity to read
  bool entityRead = false;
  std::string entityError;
};

const char *attribute(const XML_Char **atts, const char *name) {
  for (const XML_Char **a = atts; *a; a += 2)
    if (std::strcmp(a[0], name) == 0) return a[1];
  return nullptr;
}

std::string attributeOrEmpty(const XML_Char **atts, const char *name) {
  const char *value = attribute(atts, name);
  return value ? value : "";
}

std::string collapseWhiteSpace(const std::string &text) {
  std::string out;
  bool pendingSpace = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      pendingSpace = !out.empty();
    } else {
      if (pendingSpace) out += ' ';
      pendingSpace = false;
      out += c;
    }
  }
  return out;
}

void onStartElement(void *userData, const XML_Char *name, const XML_Char **atts) {
  auto &c = *static_cast<Collector *>(userData);
  if (!c.active) return;
  // XML Base: an element's base is its own xml:base resolved against its
  // parent's base; the top element of a file takes the file's own path,
  // whatever the referring document says.
  std::string base = c.bases.empty() ? c.rootBase : c.bases.back();
  if (const char *xmlBase = attribute(atts, "xml:base")) base = resolveReference(base, xmlBase);
  c.bases.push_back(base);
  if (c.inTest || std::strcmp(name, "TEST") != 0) return;
  TestCase t;
  t.group = c.group;
  t.id = attributeOrEmpty(atts, "ID");
  t.type = attributeOrEmpty(atts, "TYPE");
  t.entities = attributeOrEmpty(atts, "ENTITIES");
  t.uri = attributeOrEmpty(atts, "URI");
  t.output = attributeOrEmpty(atts, "OUTPUT");
  t.sections = attributeOrEmpty(atts, "SECTIONS");
  t.recommendation = attributeOrEmpty(atts, "RECOMMENDATION");
  t.edition = attributeOrEmpty(atts, "EDITION");
  t.namespaceAttr = attributeOrEmpty(atts, "NAMESPACE");
  t.version = attributeOrEmpty(atts, "VERSION");
  t.path = resolveReference(base, t.uri);
  if (!t.output.empty()) t.outputPath = resolveReference(base, t.output);
  c.current = std::move(t);
  c.inTest = true;
  c.testDepth = c.bases.size();
}

void onEndElement(void *userData, const XML_Char * /*name*/) {
  auto &c = *static_cast<Collector *>(userData);
  if (!c.active) return;
  if (c.inTest && c.bases.size() == c.testDepth) {
    c.current.description = collapseWhiteSpace(c.current.description);
    c.cases.push_back(std::move(c.current));
    c.current = TestCase();
    c.inTest = false;
  }
  c.bases.pop_back();
}

void onCharacterData(void *userData, const XML_Char *s, int len) {
  auto &c = *static_cast<Collector *>(userData);
  if (c.active && c.inTest) c.current.description.append(s, static_cast<size_t>(len));
}

void installCollector(XML_Parser parser, Collector &collector) {
  XML_SetUserData(parser, &collector);
  XML_SetElementHandler(parser, onStartElement, onEndElement);
  XML_SetCharacterDataHandler(parser, onCharacterData);
}

bool readAsDocument(const SubCatalogue &part, std::vector<TestCase> &cases, std::string &error) {
  std::string bytes;
  if (!readFile(part.path, bytes, error)) return false;
  Collector collector;
  collector.group = part.name;
  collector.rootBase = part.path;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) {
    error = "out of memory";
    return false;
  }
  installCollector(parser, collector);
  bool ok = XML_SetBase(parser, part.path.c_str()) == XML_STATUS_OK &&
            parseAll(parser, bytes, part.path, error);
  XML_ParserFree(parser);
  if (ok) cases = std::move(collector.cases);
  return ok;
}

// Reads the one wanted entity and leaves every other external entity
// unread, which XML 1.0 §4.4.3 permits a non-validating processor.
int onExternalEntity(XML_Parser parser, const XML_Char *context, const XML_Char *base,
                     const XML_Char *systemId, const XML_Char * /*publicId*/) {
  auto &c = *static_cast<Collector *>(XML_GetUserData(parser));
  if (!systemId) return 1;
  const std::string path = resolveReference(base ? base : c.mainPath, systemId);
  if (path != c.wantedEntity || c.entityRead) return 1;
  c.entityRead = true;
  std::string bytes;
  if (!readFile(path, bytes, c.entityError)) return 0;
  XML_Parser entityParser = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (!entityParser) {
    c.entityError = path + ": no entity parser";
    return 0;
  }
  XML_SetBase(entityParser, path.c_str());
  c.rootBase = path;
  c.active = true;
  const bool ok = parseAll(entityParser, bytes, path, c.entityError);
  c.active = false;
  XML_ParserFree(entityParser);
  return ok ? 1 : 0;
}

bool readAsEntity(const SubCatalogue &part, const std::string &mainPath,
                  const std::string &mainBytes, std::vector<TestCase> &cases, std::string &error) {
  Collector collector;
  collector.group = part.name;
  collector.active = false;
  collector.mainPath = mainPath;
  collector.wantedEntity = part.path;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) {
    error = "out of memory";
    return false;
  }
  installCollector(parser, collector);
  XML_SetExternalEntityRefHandler(parser, onExternalEntity);
  bool ok = XML_SetBase(parser, mainPath.c_str()) == XML_STATUS_OK &&
            parseAll(parser, mainBytes, mainPath, error);
  XML_ParserFree(parser);
  if (!collector.entityError.empty()) {
    error = collector.entityError;
    return false;
  }
  if (ok && !collector.entityRead) {
    error = mainPath + ": never refers to the entity " + part.name;
    return false;
  }
  if (ok) cases = std::move(collector.cases);
  return ok;
}

}  // namespace

std::string resolveReference(const std::string &base, const std::string &reference) {
  if (reference.empty()) return base;
  if (base.empty() || reference[0] == '/') return reference;
  // A reference with a scheme ("file:", "http:") is absolute as it stands.
  const size_t colon = reference.find(':');
  if (colon != std::string::npos && colon > 0 && reference.find('/') > colon) return reference;
  const size_t slash = base.rfind('/');
  if (slash == std::string::npos) return reference;
  return base.substr(0, slash + 1) + reference;
}

bool readCatalogue(const std::string &mainPath, Catalogue &catalogue, std::string &error) {
  std::string mainBytes;
  if (!readFile(mainPath, mainBytes, error)) return false;
  Declarations declarations;
  declarations.mainPath = mainPath;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (!parser) {
    error = "out of memory";
    return false;
  }
  XML_SetUserData(parser, &declarations);
  XML_SetEntityDeclHandler(parser, onEntityDecl);
  const bool ok = XML_SetBase(parser, mainPath.c_str()) == XML_STATUS_OK &&
                  parseAll(parser, mainBytes, mainPath, error);
  XML_ParserFree(parser);
  if (!ok) return false;
  if (declarations.parts.empty()) {
    error = mainPath + ": declares no sub-catalogue";
    return false;
  }

  catalogue = Catalogue();
  for (SubCatalogue &part : declarations.parts) {
    std::vector<TestCase> cases;
    std::string documentError;
    if (!readAsDocument(part, cases, documentError)) {
      std::string entityError;
      if (!readAsEntity(part, mainPath, mainBytes, cases, entityError)) {
        error = "sub-catalogue " + part.name + " cannot be read: as a document, " + documentError +
                "; as an entity of xmlconf.xml, " + entityError;
        return false;
      }
      part.readAsEntity = true;
      part.documentError = documentError;
    }
    for (TestCase &t : cases) catalogue.cases.push_back(std::move(t));
    catalogue.parts.push_back(part);
  }
  return true;
}

}  // namespace conformance
