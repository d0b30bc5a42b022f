// Tables of documents for the declaration and entity tests, and a way to
// check each one fed whole, split in two at every byte, a byte per call and
// through XML_GetBuffer, on a recorder that a test may configure first (a
// not-standalone handler, parameter-entity parsing, a default handler).
#ifndef VIREL_TESTS_ENTITY_HARNESS_H
#define VIREL_TESTS_ENTITY_HARNESS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "event_recorder.h"

namespace virel_test {

// Called on a fresh recorder before the first byte is fed.
using RecorderSetup = std::function<void(EventRecorder &)>;

// A document that must parse, with every event it gives (text joined).
struct AcceptedDoc {
  const char *name;
  std::string doc;
  std::vector<std::string> events;
};

// A document that must fail with error at line:column (line 0: the place
// is not checked). alsoAccepted is another code that is as right.
struct RejectedDoc {
  const char *name;
  std::string doc;
  enum XML_Error error;
  XML_Size line;
  XML_Size column;
  enum XML_Error alsoAccepted = XML_ERROR_NONE;
};

inline void PrintTo(const AcceptedDoc &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}
inline void PrintTo(const RejectedDoc &c, std::ostream *os) {
  *os << c.name << " " << quoted(c.doc);
}

template <class Case>
std::string caseName(const ::testing::TestParamInfo<Case> &i) {
  return std::string(i.param.name);
}

// The ways of feeding a document to a configured recorder.
inline ParseResult feedPieces(const std::vector<std::string_view> &pieces, const RecordOptions &o,
                              const RecorderSetup &setup) {
  EventRecorder r(o);
  if (setup) setup(r);
  if (pieces.empty()) {
    r.feed({}, true);
    return r.finish();
  }
  for (size_t i = 0; i < pieces.size(); ++i)
    if (r.feed(pieces[i], i + 1 == pieces.size()) != XML_STATUS_OK) break;
  return r.finish();
}

inline ParseResult feedWhole(std::string_view doc, const RecordOptions &o = {},
                             const RecorderSetup &setup = {}) {
  return feedPieces({doc}, o, setup);
}

inline ParseResult feedBytewise(std::string_view doc, const RecordOptions &o,
                                const RecorderSetup &setup) {
  std::vector<std::string_view> pieces;
  for (size_t i = 0; i < doc.size(); ++i) pieces.push_back(doc.substr(i, 1));
  pieces.push_back({});
  return feedPieces(pieces, o, setup);
}

inline ParseResult feedThroughBuffer(std::string_view doc, size_t chunk, const RecordOptions &o,
                                     const RecorderSetup &setup) {
  EventRecorder r(o);
  if (setup) setup(r);
  size_t at = 0;
  for (;;) {
    size_t n = std::min(chunk, doc.size() - at);
    bool last = at + n == doc.size();
    if (r.feedBuffer(doc.substr(at, n), last) != XML_STATUS_OK || last) break;
    at += n;
  }
  return r.finish();
}

// Asserts that every way of feeding doc gives exactly what one call gives.
// Without a default handler the splits also record the declaration and
// skipped-entity events, which the tables leave out: they are compared with
// a whole parse that records them, which must end as whole did. With a
// default handler they are left out, since their handlers would take the
// declarations' text from it.
inline void expectSameForEverySplit(const std::string &doc, const ParseResult &tableWhole,
                                    const RecordOptions &tableOptions = {},
                                    const RecorderSetup &setup = {}) {
  RecordOptions o = tableOptions;
  o.declarations = tableOptions.declarations || !tableOptions.defaultHandler;
  ParseResult whole = feedWhole(doc, o, setup);
  ASSERT_EQ(whole.ok, tableWhole.ok) << whole << tableWhole;
  ASSERT_EQ(whole.error, tableWhole.error) << whole << tableWhole;
  ASSERT_EQ(whole.line, tableWhole.line) << whole << tableWhole;
  ASSERT_EQ(whole.column, tableWhole.column) << whole << tableWhole;
  ASSERT_EQ(whole.byteIndex, tableWhole.byteIndex) << whole << tableWhole;
  for (size_t k = 0; k <= doc.size(); ++k) {
    ParseResult split =
        feedPieces({std::string_view(doc).substr(0, k), std::string_view(doc).substr(k)}, o, setup);
    ASSERT_EQ(split, whole) << "split at byte " << k << " of " << quoted(doc);
  }
  ASSERT_EQ(feedBytewise(doc, o, setup), whole) << "a byte per call: " << quoted(doc);
  ASSERT_EQ(feedThroughBuffer(doc, 3, o, setup), whole)
      << "XML_GetBuffer, 3 bytes: " << quoted(doc);
}

// The checks of one table row.
inline void expectAccepted(const AcceptedDoc &c, const RecordOptions &o = {},
                           const RecorderSetup &setup = {}) {
  ParseResult want;
  want.events = c.events;
  want.ok = true;
  ParseResult got = feedWhole(c.doc, o, setup);
  ASSERT_EQ(got, want) << "document: " << quoted(c.doc);
  expectSameForEverySplit(c.doc, got, o, setup);
}

inline void expectRejected(const RejectedDoc &c, const RecordOptions &o = {},
                           const RecorderSetup &setup = {}) {
  ParseResult got = feedWhole(c.doc, o, setup);
  ASSERT_FALSE(got.ok) << "document: " << quoted(c.doc) << got;
  if (c.alsoAccepted == XML_ERROR_NONE || got.error != c.alsoAccepted) {
    EXPECT_EQ(got.error, c.error) << "document: " << quoted(c.doc) << got;
  }
  if (c.line != 0) {
    EXPECT_EQ(got.line, c.line) << "document: " << quoted(c.doc) << got;
    EXPECT_EQ(got.column, c.column) << "document: " << quoted(c.doc) << got;
  }
  expectSameForEverySplit(c.doc, got, o, setup);
}

// The events from the first start tag on: for checks that leave the
// prolog's events to other tests.
inline std::vector<std::string> contentEvents(const ParseResult &r) {
  auto first = std::find_if(r.events.begin(), r.events.end(),
                            [](const std::string &e) { return e.rfind("start ", 0) == 0; });
  return std::vector<std::string>(first, r.events.end());
}

}  // namespace virel_test

#endif
