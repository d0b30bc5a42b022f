// The loop over the content of elements: character data, references and
// markup one token after another, without going back to the grammar loop
// for each, and the short paths of the commonest tokens (runs of text that
// end within a few blocks, the predefined entities, character references).
// A short path that meets anything else hands the token to the general
// step from its start, which decides every error, position and event.
#include "content_fast.h"
#include "scan.h"
#include "text.h"

namespace virel {
namespace {

// The character data [r.p, end) of a short path, for the handler that takes
// it: beginEvent() and the rest of reportText(), with the offset of r.p,
// which the loop knows already.
inline void reportShort(XML_ParserStruct *P, const Region &r, uint64_t at, const char *end,
                        const char *text, int len) {
  if (!P->h.characterData) {
    reportDefault(P, r, r.p, end);
    return;
  }
  if (r.entity) {
    beginEvent(P, r, r.p, end);
  } else {
    P->eventStart = at;
    P->eventEnd = at + static_cast<uint64_t>(end - r.p);
    P->eventRaw = r.p;
    P->eventRawLen = static_cast<size_t>(end - r.p);
    P->inEvent = true;
  }
  P->h.characterData(P->handlerArg(), text, len);
  endEvent(P);
}

// A reference at r.p (at: its offset), on the short path when it is one of
// the common kinds.
inline Step contentReference(XML_ParserStruct *P, Region &r, uint64_t at, bool fast) {
#if defined(__x86_64__)
  if (fast) {
    char text[5];
    const char *after;
    if (int n = shortReference(r.p, r.end, text, &after)) {
      reportShort(P, r, at, after, text, n);
      r.p = after;
      return Step::Done;
    }
  }
#else
  (void)at;
  (void)fast;
#endif
  return stepReference(P, r);
}

// Character data at r.p (at: its offset), on the short path when the run is
// short and plain.
template <bool wide>
[[gnu::always_inline]] inline Step contentText(XML_ParserStruct *P, Region &r, uint64_t at,
                                               bool fast) {
  const char *from = r.p;
#if defined(__x86_64__)
  if (fast) {
    const char *q = wide ? inlineRunEndWide(r.p, r.end, &from) : inlineRunEnd(r.p, r.end, &from);
    if (q) {
      // Far below the size limit of a piece, and without CR: reported where
      // it lies.
      reportShort(P, r, at, q, r.p, static_cast<int>(q - r.p));
      r.p = q;
      return Step::Done;
    }
  }
#else
  (void)at;
  (void)fast;
#endif
  return stepText(P, r, from);
}

// Lines are counted when asked, and at the end of a call up to where the
// parse got; over a document given whole that count would read every byte
// once more, from memory. Moving the checkpoint forward now and then, over
// bytes just parsed and still in the cache, gives the same counts, since a
// count over two stretches is the count over both. Every position asked
// for later lies after the checkpoint: it never passes the token being
// read.
constexpr uint64_t kLineSettleBytes = 256 << 10;

inline void settleLines(XML_ParserStruct *P, const Region &r, uint64_t at) {
  uint64_t from = P->lines.offset;
  if (from < r.base || from >= at) return;
  P->lines.advance(r.start + (from - r.base), r.p);
}

// The loop; its wide instance is compiled for AVX2.
template <bool wide>
[[gnu::always_inline]] inline Step contentLoop(XML_ParserStruct *P, Region &r) {
  // The scalar reference level makes one step per call, as the grammar loop
  // did before this loop, and takes no short path.
  if (!useFastPaths(*P->scan)) return stepContent(P, r);
  const bool inDocument = &r == &P->doc;
  // A reference to an internal entity pushes its text, which may move the
  // region r refers to: the grammar loop goes on in the new region.
  const size_t entities = P->entityStack.size();
  uint64_t at = absOf(r, r.p);  // the offset of r.p
  uint64_t settleAt = at + kLineSettleBytes;
  for (;;) {
    // A token cut off by the end of the last piece is resumed where its
    // search stopped, by the general step.
    bool fresh = P->pendingToken == UINT64_MAX;
    char c = *r.p;
    if (c == '<') {
      Step s = stepContentMarkup(P, r);
      // The end of the root element ends content.
      if (s != Step::Done || P->stopPending || P->phase != Phase::Content) return s;
    } else if (c == '&') {
      Step s = contentReference(P, r, at, fresh);
      if (s != Step::Done || P->stopPending || P->entityStack.size() != entities) return s;
    } else {
      Step s = contentText<wide>(P, r, at, fresh);
      if (s != Step::Done || P->stopPending) return s;
    }
    if (r.p >= r.end) return Step::Done;
    at = absOf(r, r.p);
    if (inDocument) {
      // The bytes a step's later events point into start here (see
      // runParser).
      P->stepStart = at;
      if (at >= settleAt) {
        settleLines(P, r, at);
        settleAt = at + kLineSettleBytes;
      }
    }
  }
}

Step contentLoopNarrow(XML_ParserStruct *P, Region &r) {
  return contentLoop<false>(P, r);
}

#if defined(__x86_64__)
VIREL_TARGET_AVX2 Step contentLoopWide(XML_ParserStruct *P, Region &r) {
  return contentLoop<true>(P, r);
}
#endif

}  // namespace

Step runContent(XML_ParserStruct *P, Region &r) {
#if defined(__x86_64__)
  if (P->scan == &kAvx2Scanners) return contentLoopWide(P, r);
#endif
  return contentLoopNarrow(P, r);
}

}  // namespace virel
