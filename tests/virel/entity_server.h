// An application that serves external entities from memory, for the tests
// of what happens across the external-entity handler: every entity is read
// by a parser from XML_ExternalEntityParserCreate, inside the handler, which
// recurses through the handler for nested entities as a real application
// does. Events of all parsers are written down as lines of text.
#ifndef VIREL_TESTS_ENTITY_SERVER_H
#define VIREL_TESTS_ENTITY_SERVER_H

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "event_recorder.h"
#include "virel.h"

namespace virel_test {

struct EntityServer {
  // Entity texts by system identifier; an identifier not here makes the
  // handler return 0.
  std::map<std::string, std::string> files;
  // Texts made on demand, for chains too long to write out: sets the text
  // of a system identifier not in files, or returns false.
  std::function<bool(const std::string &systemId, std::string *text)> generate;
  enum XML_ParamEntityParsing peParsing = XML_PARAM_ENTITY_PARSING_ALWAYS;
  bool entitiesBytewise = false;  // feed entity texts a byte per call
  bool record = true;             // write events down
  bool setBase = true;            // give each entity parser its system identifier as base
  // The handler's result when the entity's parse failed or it had no
  // parser (an application that goes on regardless returns 1).
  int resultOnFailure = 0;
  // Called on the document's parser before its first byte (entity parsers
  // take over its handlers and settings).
  std::function<void(XML_Parser)> setup;

  // What a parse gave.
  std::vector<std::string> events;
  size_t deepest = 0;  // the most parsers open at once
  // Errors of entity parsers, innermost first: "sys: code at line:column".
  std::vector<std::string> entityErrors;

  // Parses doc in the given pieces (the last final; one piece when empty).
  ParseResult parse(std::string_view doc, const std::vector<size_t> &cuts = {});

  // The text of an entity, or false.
  bool textOf(const std::string &systemId, std::string *text) const;

  // Internal: the open parsers, the document's first.
  std::vector<XML_Parser> open;
  bool lastWasText = false;
  std::string textRun;
  void add(std::string line);
  void addText(std::string_view piece);
  void install(XML_Parser p);
};

// "code at line:column" of a parser that failed.
std::string errorAt(XML_Parser p);

}  // namespace virel_test

#endif
