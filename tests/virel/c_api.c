/* Compiles the public header as C and drives one small document through the
 * library, checking the events a C caller sees. */
#include <stdio.h>
#include <string.h>

#include "virel.h"

/* Counted across the whole run of onStart and onEnd. The empty element e reports a start and an
   end as well, so the document in main gives 2 and 2. */
static int starts;
static int ends;

static void onStart(void *userData, const XML_Char *name, const XML_Char **atts) {
  (void)atts;
  /* The count of doc elements goes through the user data, not a global, so docs reaches 1 in main
     only if the pointer given to XML_SetUserData arrives here. */
  if (strcmp(name, "doc") == 0) ++*(int *)userData;
  ++starts;
}

static void onEnd(void *userData, const XML_Char *name) {
  (void)userData;
  (void)name;
  ++ends;
}

/* ---- The declaration handlers and the registration variants ----
 * Every event is written down in order; "." is text that went to the
 * default handler (the notation, the entity i, "]>", the start tag, the
 * CDATA start and the end tag, which have no handler of their own here). */

static char trace[1024];
/* The parser that onElementDecl needs to free a content model. declarations sets no user data, so
   the handler finds the parser here. */
static XML_Parser current;
/* Only its address matters; the value is never read. */
static int extArgument;

static void note(const char *s) {
  size_t used = strlen(trace);
  /* A string that would not fit with its terminator is dropped whole. With 1020 bytes used, three
     more fit and four do not. */
  if (used + strlen(s) < sizeof trace) strcpy(trace + used, s);
}

static void onXmlDecl(void *u, const XML_Char *version, const XML_Char *encoding, int standalone) {
  char line[64];
  (void)u;
  sprintf(line, "xml(%s,%s,%d)", version, encoding ? encoding : "-", standalone);
  note(line);
}

static void onElementDecl(void *u, const XML_Char *name, XML_Content *model) {
  (void)u;
  note("element(");
  note(name);
  /* The second child's name is written only when the model has the shape of (e|f)*: a repeated
     choice of two whose second is a plain name. Any other shape leaves "element(d)" and the
     comparison with want fails. */
  if (model->type == XML_CTYPE_CHOICE && model->quant == XML_CQUANT_REP &&
      model->numchildren == 2 && model->children[1].type == XML_CTYPE_NAME)
    note(model->children[1].name);
  note(")");
  /* The handler owns the model and must free it, after the last use of the names inside it. */
  XML_FreeContentModel(current, model);
}

static void onAttlistDecl(void *u, const XML_Char *el, const XML_Char *att, const XML_Char *type,
                          const XML_Char *dflt, int required) {
  (void)u;
  note("attlist(");
  note(el);
  note(att);
  note(type);
  note(dflt ? dflt : "-");
  /* A #REQUIRED attribute has no default, so the one in the document ends in "-!)". */
  note(required ? "!)" : ")");
}

static void onUnparsed(void *u, const XML_Char *name, const XML_Char *base, const XML_Char *sys,
                       const XML_Char *pub, const XML_Char *notation) {
  (void)u;
  (void)base;
  (void)pub;
  note("unparsed(");
  note(name);
  note(sys);
  note(notation);
  note(")");
}

static void onSkipped(void *u, const XML_Char *name, int isParam) {
  (void)u;
  note(isParam ? "skipped(%" : "skipped(");
  note(name);
  note(")");
}

static void onStartDoctype(void *u, const XML_Char *name, const XML_Char *sys, const XML_Char *pub,
                           int subset) {
  (void)u;
  (void)sys;
  (void)pub;
  (void)subset;
  note("doctype(");
  note(name);
  note(")");
}

static void onEndCdata(void *u) {
  (void)u;
  note("cdata-end");
}

static void onText(void *u, const XML_Char *s, int len) {
  char piece[32];
  (void)u;
  /* The text comes with a length rather than a terminator, so it is copied and ended here. The cut
     at 30 keeps both within the 32 bytes. */
  if (len > 30) len = 30;
  memcpy(piece, s, (size_t)len);
  piece[len] = 0;
  note("text(");
  note(piece);
  note(")");
}

static void onDefault(void *u, const XML_Char *s, int len) {
  (void)u;
  (void)s;
  (void)len;
  note(".");
}

/* The argument given with XML_SetExternalEntityRefHandlerArg comes in the
 * place of the parser; it is cast back. */
static int onExternal(XML_Parser arg, const XML_Char *context, const XML_Char *base,
                      const XML_Char *sys, const XML_Char *pub) {
  (void)context;
  (void)base;
  (void)pub;
  /* The pointer is compared, never dereferenced. If the parser itself came, "ext(?," would make
     the trace differ. */
  note((void *)arg == (void *)&extArgument ? "ext(arg," : "ext(?,");
  note(sys);
  note(")");
  /* Reports success without parsing anything of d.dtd. The parse goes on, and &x;, which has no
     declaration, is expected as skipped(x) rather than as an error. */
  return 1;
}

static void onTripletStart(void *u, const XML_Char *name, const XML_Char **atts) {
  (void)u;
  note("start(");
  note(name);
  /* The attribute name follows the element name with no separator: "urn:p|r|p" and "urn:p|a|p" run
     together as "urn:p|r|purn:p|a|p". */
  if (atts[0]) note(atts[0]);
  note(")");
}

static int declarations(void) {
  static const char doc[] =
      "<?xml version='1.0' standalone='no'?><!DOCTYPE d SYSTEM 'd.dtd' ["
      "<!ELEMENT d (e|f)*><!ATTLIST d a NOTATION (n) #REQUIRED><!NOTATION n SYSTEM 'n'>"
      "<!ENTITY u SYSTEM 'u' NDATA n><!ENTITY i 'in'>]><d a='n'><![CDATA[c]]>&i;&x;</d>";
  static const char nsDoc[] = "<p:r xmlns:p='urn:p' p:a='1'/>";
  static const char want[] =
      "xml(1.0,-,0)doctype(d)element(df)attlist(daNOTATION(n)-!).unparsed(uun)..ext(arg,d.dtd)"
      "..text(c)cdata-endtext(in)skipped(x).start(urn:p|r|purn:p|a|p)";
  XML_Parser p = XML_ParserCreate(NULL);
  if (!p) return 1;
  /* Must be set before parsing, since onElementDecl uses it during XML_Parse. */
  current = p;
  if (XML_SetEncoding(p, "UTF-8") != XML_STATUS_OK) return 1;
  XML_SetXmlDeclHandler(p, onXmlDecl);
  XML_SetElementDeclHandler(p, onElementDecl);
  XML_SetAttlistDeclHandler(p, onAttlistDecl);
  XML_SetUnparsedEntityDeclHandler(p, onUnparsed);
  XML_SetSkippedEntityHandler(p, onSkipped);
  XML_SetStartDoctypeDeclHandler(p, onStartDoctype);
  /* With no end handler, "]>" falls to onDefault even though the doctype's start has a handler.
     The CDATA section below is the reverse: its start falls through and its end is handled. */
  XML_SetEndDoctypeDeclHandler(p, NULL);
  XML_SetStartCdataSectionHandler(p, NULL);
  XML_SetEndCdataSectionHandler(p, onEndCdata);
  XML_SetCharacterDataHandler(p, onText);
  /* The expanding variant keeps internal entities expanded, so &i; arrives as text(in) and not as
     a reference passed to onDefault. */
  XML_SetDefaultHandlerExpand(p, onDefault);
  XML_SetExternalEntityRefHandler(p, onExternal);
  XML_SetExternalEntityRefHandlerArg(p, &extArgument);
  /* Without this the parser would not ask for the external subset, and onExternal would not be
     called. */
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_ALWAYS);
  if (XML_Parse(p, doc, (int)strlen(doc), 1) != XML_STATUS_OK) {
    fprintf(stderr, "declarations: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
    return 1;
  }
  /* The encoding may be chosen only before parsing, so the call accepted above must now be
     refused. */
  if (XML_SetEncoding(p, "UTF-8") != XML_STATUS_ERROR) return 1;
  XML_ParserFree(p);

  /* The trace is not cleared between the parsers, so this one's events follow the first's and a
     single comparison covers both. */
  p = XML_ParserCreateNS(NULL, '|');
  if (!p) return 1;
  XML_SetReturnNSTriplet(p, 1);
  XML_SetStartElementHandler(p, onTripletStart);
  XML_SetDefaultHandler(p, onDefault);
  if (XML_Parse(p, nsDoc, (int)strlen(nsDoc), 1) != XML_STATUS_OK) return 1;
  XML_ParserFree(p);
  if (strcmp(trace, want) != 0) {
    fprintf(stderr, "declarations: got  %s\n              want %s\n", trace, want);
    return 1;
  }
  return 0;
}

int main(void) {
  static const char doc[] = "<doc a='1'><e/></doc>";
  int docs = 0;
  XML_Parser p = XML_ParserCreate(NULL);
  if (!p) return 1;
  XML_SetUserData(p, &docs);
  XML_SetElementHandler(p, onStart, onEnd);
  if (XML_Parse(p, doc, (int)strlen(doc), 1) != XML_STATUS_OK) {
    fprintf(stderr, "parse failed: %s\n", XML_ErrorString(XML_GetErrorCode(p)));
    return 1;
  }
  XML_ParserFree(p);
  if (docs != 1 || starts != 2 || ends != 2) {
    fprintf(stderr, "unexpected events: %d %d %d\n", docs, starts, ends);
    return 1;
  }
  /* A message must exist even for an error that this run does not raise. */
  if (XML_ErrorString(XML_ERROR_TAG_MISMATCH) == NULL) return 1;
  if (declarations() != 0) return 1;
  printf("c api ok: %s\n", XML_VirelVersion());
  return 0;
}
