// Loaded ahead of the library, stands in for one library function and gives
// the answer the library gives when memory runs out (or, for messages, the
// answer for a code that has none), so that the tool's handling of that
// answer can be seen from outside. Which function is chosen at build time.
#include <stddef.h>

#include "virel.h"

#if defined(FAIL_PARSER_CREATE)
XML_Parser XML_ParserCreate(const XML_Char *) {
  return NULL;
}
XML_Parser XML_ParserCreateNS(const XML_Char *, XML_Char) {
  return NULL;
}
#elif defined(FAIL_ENTITY_PARSER_CREATE)
XML_Parser XML_ExternalEntityParserCreate(XML_Parser, const XML_Char *, const XML_Char *) {
  return NULL;
}
#elif defined(FAIL_SET_BASE)
enum XML_Status XML_SetBase(XML_Parser, const XML_Char *) {
  return XML_STATUS_ERROR;
}
#elif defined(FAIL_GET_BUFFER)
void *XML_GetBuffer(XML_Parser, int) {
  return NULL;
}
#elif defined(FAIL_ERROR_STRING)
const XML_LChar *XML_ErrorString(enum XML_Error) {
  return NULL;
}
#else
#error "choose the function to replace"
#endif
