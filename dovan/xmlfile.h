// Reading one document into a configured parser: by mapping or streaming,
// with its external entities, and printing the parser's error line.
#ifndef DOVAN_XMLFILE_H
#define DOVAN_XMLFILE_H

#include "virel.h"

// Bits of the flags argument of XML_ProcessFile.
#define PROCESS_MAP_FILE 1u           // map named files; when clear, stream them
#define PROCESS_EXTERNAL_ENTITIES 2u  // read external entities through a handler

// Sets filename (NULL for standard input) as the parser's base and feeds the
// document to the parser. Returns 1 when the document and its external
// entities parsed without error, 0 otherwise (already reported). Ends the
// process with status 1 when the base cannot be stored.
int XML_ProcessFile(XML_Parser parser, const XML_Char *filename, unsigned flags);

#endif
