// The loop over the content of elements: character data, references and
// markup one token after another, without going back to the grammar loop
// for each, and the short paths of the commonest tokens (runs of text that
// end within a few blocks, the predefined entities, character references).
// A short path that meets anything else hands the token to the general
// step from its start, which decides every error, position and event.
#include "content_fast.h"
#include "dtd.h"
#include "scan.h"
#include "tag_fast.h"
#include "text.h"

namespace virel {
namespace {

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
  // The open stretch's event is yet to be asked about.
  const char *to = P->stretch.raw ? P->stretch.raw : r.p;
  const char *fromPtr = r.start + (from - r.base);
  if (fromPtr < to) P->lines.advance(fromPtr, to);
}

// The end tag at p (at: its offset), when it names the open element and
// its '>' follows the name (what parseEndTag() reads first): its events,
// reported as parseEndTag() reports them, and its end. nullptr, with
// nothing done, for any other.
template <bool inDocument>
[[gnu::always_inline]] inline const char *shortEndTag(XML_ParserStruct *P, Region &r, const char *p,
                                                      const char *end, uint64_t at) {
  if (P->elements.size() <= (!inDocument && r.entity ? r.depth : 0)) return nullptr;
  const ElementFrame &open = P->elements.back();
  if (open.rawOff + 16 > P->elementNames.capacity() ||
      !isEndTagOf(p + 2, end, P->elementNames.data() + open.rawOff, open.rawLen))
    return nullptr;
  const char *tagEnd = p + 3 + open.rawLen;
  r.p = tagEnd;
  reportEndTag<inDocument>(P, r, p, tagEnd, false, at);
  return tagEnd;
}

// After an end tag read by shortEndTag() that ends at p (r.p), where the
// content goes on: the line end and indentation up to the next markup,
// reported alone as the loop would report them, the end tag there when
// shortEndTag() reads it, and so on, each token with its stepStart. What
// follows is mostly a start tag, which goes to startTag(lt, s) with r.p at
// its '<' (lt), and what that returns is returned. True when the loop is
// to end with *s: a handler stopped the parser (r.p is at the token after
// the one it was called for), the root element or the region ended, or
// startTag says so; false when the loop reads on from r.p.
template <bool inDocument, typename StartTag>
[[gnu::always_inline]] inline bool lineEndsAndEndTags(XML_ParserStruct *P, Region &r, const char *p,
                                                      StartTag &&startTag, Step *s) {
  const uint64_t offsetOfAddress = r.base - reinterpret_cast<uintptr_t>(r.start);
  const char *const end = r.end;
  *s = Step::Done;
  for (;;) {
    // 16 bytes for the look, and the one after the last of them, which may
    // be the '<' found.
    if (end - p <= 16 || *p != '\n') return false;
    int spaceLen = plainTextBeforeMarkup(p);
    if (spaceLen < 0) return false;
    const char *lt = p + spaceLen;
    uint64_t at = offsetOfAddress + reinterpret_cast<uintptr_t>(p);
    if (inDocument) P->stepStart = at;
    reportRunAlone<inDocument>(P, r, p, at, lt);
    r.p = lt;
    if (P->stopPending) return true;
    at += static_cast<uint64_t>(spaceLen);
    if (inDocument) P->stepStart = at;
    if (lt[1] != '/') return startTag(lt, s);
    p = shortEndTag<inDocument>(P, r, lt, end, at);
    if (!p) return false;
    // Only the frame of the root can end the content.
    if (P->stopPending || (P->elements.empty() && P->phase != Phase::Content) || p == end)
      return true;
  }
}

#if defined(__x86_64__)
// shortReference() for the reference that begins a stretch in the loop, out
// of line: the loop keeps its registers for the tags and runs between
// stretches (inline, its code made the loop's paths for end tags and text
// take up to 0.5% more instructions on documents with few references).
[[gnu::noinline]] int shortReferenceApart(const char *p, const char *end, char out[5],
                                          const char **after) {
  return shortReference(p, end, out, after);
}

// The masks of 64 bytes at p for the loop's instance.
template <bool wide>
[[gnu::always_inline]] inline TextBlock examineText(const char *p, uint32_t carried) {
  if constexpr (wide) return classifyWide(p, carried);
  return classifyBlock(p, carried);
}

// The end of the run of text at p that the short paths take (nullptr:
// the general step takes it from *from), from the kept block when p lies
// in it, else from a block examined at p, or byte by byte near the end.
template <bool wide>
[[gnu::always_inline]] inline const char *shortRunEnd(TextBlock &block, const char *p,
                                                      const char *end, const char **from) {
  size_t rel = static_cast<size_t>(p - block.at);
  if (rel < 64) {
    // Most runs in the kept block end at its next stop, '<' or '&', with
    // nothing wrong before it: what runEndInBlocks() finds first, without
    // its loop.
    uint64_t stops = block.stops >> rel;
    if (stops && !((block.wanted >> rel) & 1) && !((block.wrong >> rel) & (stops ^ (stops - 1)))) {
      const char *q = p + __builtin_ctzll(stops);
      if (*q == '<' || *q == '&') {
        *from = p;
        return q;
      }
    }
    return runEndInBlocks<examineText<wide>, wide>(block, p, end, from);
  }
  if (end - p >= 64) {
    block = examineText<wide>(p, 0);
    return runEndInBlocks<examineText<wide>, wide>(block, p, end, from);
  }
  return inlineRunEnd(p, end, from);
}
#endif

// The plain reading of a start tag for the loop's instance.
template <bool wide>
[[gnu::always_inline]] inline Step stepPlainStartTagOf(XML_ParserStruct *P, Region &r,
                                                       uintptr_t plainUntil) {
#if defined(__x86_64__)
  if constexpr (wide) return stepPlainStartTagWide(P, r, plainUntil);
#endif
  return stepPlainStartTag(P, r, plainUntil);
}

#if defined(__x86_64__)
// The masks of the block the short paths examined last.
using KeptBlock = TextBlock;
#else
struct KeptBlock {};
#endif

#if defined(__x86_64__)
// Copies the run [p, q) to out, which has room for 64 bytes past its
// start, with 64 bytes readable at p: most runs are shorter, and are moved
// as 64 bytes, not by steps chosen by their length.
template <bool wide>
[[gnu::always_inline]] inline void moveRun(char *out, const char *p, const char *q) {
  size_t len = static_cast<size_t>(q - p);
  if (len > 64) [[unlikely]] {
    std::memcpy(out, p, len);
  } else if constexpr (wide) {
    moveWide64(out, p);
  } else {
    std::memcpy(out, p, 64);
  }
}

// moveRun() of the run from p to the stop at q, with out and p moved on
// to their ends.
template <bool wide>
[[gnu::always_inline]] inline void moveRunTo(char *&out, const char *&p, const char *q) {
  moveRun<wide>(out, p, q);
  out += q - p;
  p = q;
}

// The lanes of a block below lane n: all when n is 64 or more, none when
// n is 0 or less.
inline uint64_t lanesBelow(std::ptrdiff_t n) {
  uint64_t some = ~(~uint64_t{0} << (static_cast<uint64_t>(n) & 63));
  uint64_t all = uint64_t{0} - static_cast<uint64_t>(n >= 64);
  return n <= 0 ? 0 : some | all;
}

// The fast part of walkStretch(): the runs and short references from p,
// which lies in b (examined from before p: no lead before it may ask for a
// continuation at p) or not, joined at out. Blocks go by at fixed steps
// from b, each examined once, the next with the continuations the last
// asks for; a reference's bytes are ASCII, so no lead before the run after
// it asks one at its start. A run ends at the first stop from where it
// starts, '<' or '&' with nothing wrong before it. The blocks at or before
// lastFast leave room for that without a bounds test: 64 bytes to move
// from any run that starts in them or before, a whole short reference at
// any stop in them, and the bytes of both within the stretch's cap
// (limit).
//
// The stops of b are taken one by one, since the stretch often ends among
// them; after b the blocks go by in pairs, whose stops are taken lowest
// first from their two masks as from one of 128 lanes. In prose, with a
// stop every 40 bytes or so at no fixed place, the number of stops in a
// block is what the machine cannot guess, so that the end of each block's
// stops was a branch it often guessed wrong: now only the end of each
// pair's is. Which block of the pair holds the next stop, and whether a
// reference ends past a block's end, costs no branch.
//
// True when the walk ended at '<' or at a reference the short paths do not
// take, at p; false when p is the start of a run (or of the last bytes of
// the region) that the caller follows with every test, from b or a block
// examined at p, before it walks on.
template <bool wide>
[[gnu::always_inline]] inline bool walkBlocks(TextBlock &b, const char *&p, char *&out,
                                              const char *end, uintptr_t limit) {
  const uintptr_t endRoom = reinterpret_cast<uintptr_t>(end) - 128;
  const uintptr_t limitRoom = limit - 64 - kShortReferenceBytes;
  const uintptr_t lastFast = endRoom < limitRoom ? endRoom : limitRoom;
  auto roomy = [&](const char *at) { return reinterpret_cast<uintptr_t>(at) <= lastFast; };
  size_t rel = static_cast<size_t>(p - b.at);
  if (rel >= 64 || ((b.wanted >> rel) & 1) || !roomy(b.at)) return false;
  // The stops of b from p on.
  const char *scan = p;
  for (;;) {
    // A reference may end past b, which leaves none of its lanes.
    size_t lane = static_cast<size_t>(scan - b.at);
    uint64_t stops = lane < 64 ? b.stops >> (lane & 63) : 0;
    uint64_t wrong = lane < 64 ? b.wrong >> (lane & 63) : 0;
    if (!stops) {
      if (wrong) return false;
      break;
    }
    if (wrong & (stops ^ (stops - 1))) return false;
    const char *q = scan + __builtin_ctzll(stops);
    char c = *q;
    if (c != '&') {
      if (c != '<') return false;
      moveRunTo<wide>(out, p, q);
      return true;
    }
    moveRunTo<wide>(out, p, q);
    const char *after;
    int n = shortReferenceWithRoom(q, out, &after);
    if (!n) return true;
    out += n;
    p = scan = after;
  }
  // Then the pairs of blocks from the end of b.
  for (const char *at = b.at + 64;; at += 128) {
    if (!roomy(at + 64)) return false;
    TextBlock first = examineText<wide>(at, b.carry);
    TextBlock then = examineText<wide>(at + 64, first.carry);
    // The stops of the pair not taken yet, a mask for each block. The
    // bytes of a reference taken hold no other stop and nothing wrong
    // (they are ASCII, and the lead of a sequence that its '&' cuts makes
    // the '&' wrong), so the next stop is the next lane of the masks. Those
    // from the first wrong lane on are left to the caller, which finds the
    // fault from the run before them.
    uint64_t stops = first.stops, stopsThen = then.stops;
    bool faulty = (first.wrong | then.wrong) != 0;
    if (faulty) [[unlikely]] {
      std::ptrdiff_t wrongLane =
          first.wrong ? __builtin_ctzll(first.wrong) : 64 + __builtin_ctzll(then.wrong);
      stops &= lanesBelow(wrongLane);
      stopsThen &= lanesBelow(wrongLane - 64);
    }
    // The kept block for the caller: the one of the pair that holds p.
    auto keep = [&] {
      bool inThen = p - at >= 64;
      b.at = inThen ? then.at : first.at;
      b.stops = inThen ? then.stops : first.stops;
      b.wrong = inThen ? then.wrong : first.wrong;
      b.wanted = inThen ? then.wanted : first.wanted;
      b.carry = inThen ? then.carry : first.carry;
    };
    while (stops | stopsThen) {
      // The first stop left, in the second block when none is left in the
      // first, taken off its mask.
      uint64_t one = stops & (uint64_t{0} - stops);
      uint64_t inThen = uint64_t{0} - static_cast<uint64_t>(one == 0);
      uint64_t oneThen = stopsThen & (uint64_t{0} - stopsThen) & inThen;
      stops ^= one;
      stopsThen ^= oneThen;
      const char *q = at + (inThen & 64) + __builtin_ctzll(one | oneThen);
      char c = *q;
      if (c != '&') {
        // '<' ends the stretch after the run; anything else is the
        // general step's, from the run's start.
        bool ended = c == '<';
        moveRun<wide>(out, p, q);
        size_t moved = ended ? static_cast<size_t>(q - p) : 0;
        out += moved;
        p += moved;
        keep();
        return ended;
      }
      moveRunTo<wide>(out, p, q);
      const char *after;
      int n = shortReferenceWithRoom(q, out, &after);
      if (!n) {
        keep();
        return true;
      }
      out += n;
      p = after;
    }
    b = then;
    if (faulty) {
      keep();
      return false;
    }
  }
}

// The open stretch goes on over the runs and references that the short
// paths take, from r.p (before the region's end) through the masks of
// block and the blocks after it: each run is copied to the end of its
// characters in joined and each reference's character written there, and
// the next run is looked for from the lane after the reference's ';'. No
// handler runs inside a stretch, so nothing else needs doing until the walk
// ends: at '<', where the stretch is reported, at anything the short paths
// do not take, or where the next piece would take the stretch past its
// most bytes (those go to the general steps, which take them as they take
// every piece). Then the stretch and r.p are where the pieces joined one by
// one would have left them, r.p still before the region's end (a reference
// taken here has bytes after it, a run its stop), and the token at r.p is
// the caller's; the characters before *from (r.p when nothing is known)
// are known to end no piece.
template <bool wide>
[[gnu::always_inline]] inline void walkStretch(XML_ParserStruct *P, Region &r, TextBlock &block,
                                               const char **from) {
  TextStretch &s = P->stretch;
  const char *p = r.p;
  *from = p;
  if (!s.out) {
    // A stretch of one piece where it lies moves to joined before the next
    // piece, if joined has its size (the general steps give it that), and
    // if there is a next piece.
    if (!s.raw || *p == '<' || !joinedReady(P)) return;
    moveStretchToJoined(P, r, s.raw);
  }
  char *out = s.out;
  const uintptr_t limit = s.joinLimit;
  const char *const end = r.end;
  TextBlock b = block;
  for (;;) {
    if (walkBlocks<wide>(b, p, out, end, limit)) {
      *from = p;
      break;
    }
    // One run with every bound tested and every stop the blocks pass over,
    // from p, which may lie before b (then a block is examined at p), and
    // the reference after it; then the blocks again.
    *from = p;
    if (static_cast<size_t>(p - b.at) >= 64) {
      // Past the kept block (on entry, or after a reference): p is where a
      // character starts. A run in the last bytes of the region is the
      // general step's.
      if (end - p < 64) break;
      b = examineText<wide>(p, 0);
    }
    const char *q = runEndInBlocks<examineText<wide>, wide>(b, p, end, from);
    if (!q || reinterpret_cast<uintptr_t>(q) > limit) break;
    copyCharacters(out, p, static_cast<size_t>(q - p), true, end);
    out += q - p;
    p = *from = q;
    if (*q == '<') break;
    const char *after;
    int n = shortReference(q, end, out, &after);
    if (!n || reinterpret_cast<uintptr_t>(after) > limit) break;
    out += n;
    p = *from = after;
  }
  block = b;
  s.out = out;
  s.rawEnd = p;
  r.p = p;
}
#endif

// The stretch of character data open before r.p (P->stretch), in the loop
// over content (entities: the depth of entityStack it runs at; block: the
// masks it examined last, which still say what they said of their bytes):
// the runs and references that follow are joined to it, by walkStretch()
// or the general steps, up to the markup that ends it, where it is
// reported. Without a character-data handler no stretch opens, and each
// piece's text goes to the default handler. *goesOn: the loop goes on at
// that markup, or at the text after a stretch that a reference reported
// itself, with no stretch open; otherwise it ends with the step
// returned (the end of the region, a stop, an error, an entity's text).
// Only here is a stretch open, so that no other token of the loop needs to
// look for one.
template <bool wide, bool inDocument>
[[gnu::always_inline]] inline Step joinStretchIn(XML_ParserStruct *P, Region &r, KeptBlock block,
                                                 size_t entities, bool *goesOn) {
  const char *const end = r.end;
  const uint64_t offsetOfAddress = r.base - reinterpret_cast<uintptr_t>(r.start);
  for (;;) {
    if (r.p >= end) return Step::Done;
    const char *from = r.p;
#if defined(__x86_64__)
    walkStretch<wide>(P, r, block, &from);
#else
    (void)block;
#endif
    const char *p = r.p;
    if (inDocument) P->stepStart = offsetOfAddress + reinterpret_cast<uintptr_t>(p);
    char c = *p;
    if (c == '<') {
      // Markup ends the stretch.
      if (stretchStops(P, r)) return Step::Done;
      *goesOn = true;
      return Step::Done;
    }
    Step s = c == '&' ? stepReference(P, r) : stepText(P, r, from);
    if (s != Step::Done || P->stopPending || P->phase != Phase::Content ||
        P->entityStack.size() != entities)
      return s;
    // A reference to an entity of one character reports its own stretch
    // and leaves none open: the text after it begins a new one, which the
    // loop's short paths take.
    if (!P->stretch.raw) {
      *goesOn = r.p < end;
      return Step::Done;
    }
  }
}

// The instances of joinStretchIn() for each loop, out of line: the loop
// keeps its registers for the tokens between stretches.
template <bool inDocument>
[[gnu::noinline]] Step joinStretchNarrow(XML_ParserStruct *P, Region &r, KeptBlock block,
                                         size_t entities, bool *goesOn) {
  return joinStretchIn<false, inDocument>(P, r, block, entities, goesOn);
}

#if defined(__x86_64__)
template <bool inDocument>
[[gnu::noinline]] VIREL_TARGET_AVX2 Step joinStretchWide(XML_ParserStruct *P, Region &r,
                                                         KeptBlock block, size_t entities,
                                                         bool *goesOn) {
  return joinStretchIn<true, inDocument>(P, r, block, entities, goesOn);
}
#endif

template <bool wide, bool inDocument>
inline Step joinStretch(XML_ParserStruct *P, Region &r, const KeptBlock &block, size_t entities,
                        bool *goesOn) {
#if defined(__x86_64__)
  if constexpr (wide) return joinStretchWide<inDocument>(P, r, block, entities, goesOn);
#endif
  return joinStretchNarrow<inDocument>(P, r, block, entities, goesOn);
}

// The loop over a region; its wide instance is compiled for AVX2.
//
// The short paths keep the masks of the block of text they examined last
// (block): the next run often starts in it, after a reference or a short
// tag. Its bytes are the region's, which stay where they are while the loop
// runs: handlers cannot feed the parser, and the loop returns when an
// entity's text is pushed. For the same reasons the region's start, base
// and end stay as they are.
template <bool wide, bool inDocument>
[[gnu::always_inline]] inline Step contentLoopIn(XML_ParserStruct *P, Region &r) {
  // A reference to an internal entity pushes its text, which may move the
  // region r refers to: the grammar loop goes on in the new region.
  const size_t entities = P->entityStack.size();
  const uint64_t offsetOfAddress = r.base - reinterpret_cast<uintptr_t>(r.start);
  const char *const end = r.end;
  uint64_t settleAt = offsetOfAddress + reinterpret_cast<uintptr_t>(r.p) + kLineSettleBytes;
  // What ends the loop after a general step: an error, the end of the
  // piece, a stop, the end of the root element, an entity's text.
  auto goesOn = [&](Step s) {
    return s == Step::Done && !P->stopPending && P->phase == Phase::Content &&
           P->entityStack.size() == entities;
  };
  // Lines are settled before start tags, at text that begins a stretch and
  // before the general steps, not at each reference, end tag or run that
  // ends at '<' alone, which come between those: settling less often only
  // leaves more bytes to count later, read again from memory if they have
  // left the cache.
  auto settle = [&](uint64_t at) {
    if (inDocument && at >= settleAt) {
      settleLines(P, r, at);
      settleAt = at + kLineSettleBytes;
    }
  };
  // A token cut off by the end of the last piece is resumed where its
  // search stopped, by the general step; only the first one can be.
  if (P->pendingToken != UINT64_MAX) {
    Step s = stepContent(P, r);
    if (!goesOn(s)) return s;
    if (r.p >= end) return Step::Done;
  }
  // The start tags at or before plainUntil are the plain reading's to try
  // (stepNewStartTag() without its tests): 64 bytes of each may be read and
  // none is cut off by the end of a non-final piece (tagCutOff). The
  // declarations that make tags need records do not change in content.
  uintptr_t plainUntil = 0;
  if (inDocument && !attributesNeedRecords(P) && end - r.start >= kPlainTagBytes) {
    plainUntil = reinterpret_cast<uintptr_t>(end - kPlainTagBytes);
    if (!r.final) {
      // The tags from the offset cutTagsFrom on are cut off.
      uint64_t cut = P->cutTagsFrom;
      if (cut <= r.base)
        plainUntil = 0;
      else if (cut - r.base <=
               static_cast<uint64_t>(plainUntil - reinterpret_cast<uintptr_t>(r.start)))
        plainUntil =
            reinterpret_cast<uintptr_t>(r.start) + static_cast<uintptr_t>(cut - r.base - 1);
    }
  }
  KeptBlock block{};
#if defined(__x86_64__)
  block.at = end;  // no block yet: no token starts in [end, end + 64)
#endif
  // The tokens of a stretch of character data go to joinStretch(); only
  // there is one open.
  auto joinsOn = [&](Step *s) {
    bool on = false;
    *s = joinStretch<wide, inDocument>(P, r, block, entities, &on);
    return on;
  };
  if (P->stretch.raw) {
    Step s;
    if (!joinsOn(&s)) return s;
  }
  // The start tag at lt (r.p) after a line end that the end tags' path
  // took, as the plain reading takes it below: true when the loop ends with
  // *s, false when it reads on from r.p (any other markup).
  auto plainAfter = [&](const char *lt, Step *s) {
    if (reinterpret_cast<uintptr_t>(lt) > plainUntil || lt[1] == '?' || lt[1] == '!' ||
        !plainTurn(P))
      return false;
    settle(offsetOfAddress + reinterpret_cast<uintptr_t>(lt));
    *s = stepPlainStartTagOf<wide>(P, r, plainUntil);
    return *s != Step::Done || P->stopPending || r.p >= end;
  };
  for (;;) {
    const char *p = r.p;
    uint64_t at = offsetOfAddress + reinterpret_cast<uintptr_t>(p);  // the offset of p
    // The bytes a step's later events point into start here (see
    // runParser).
    if (inDocument) P->stepStart = at;
    char c = *p;
    const char *from = p;
    if (c == '&') {
#if defined(__x86_64__)
      char text[5];
      const char *after;
      if (int n = shortReferenceApart(p, end, text, &after)) {
        // Its character begins a stretch.
        Take t = joinCharacters(P, r, p, after, text, static_cast<size_t>(n), false);
        if (t != Take::Taken) [[unlikely]]
          return stepAfterTake(t);
        r.p = after;
        if (P->stopPending || after == end) return Step::Done;
        Step s;
        if (!joinsOn(&s)) return s;
        continue;
      }
#endif
    } else if (c != '<') {
#if defined(__x86_64__)
      const char *q = shortRunEnd<wide>(block, p, end, &from);
      if (q) {
        // Far below the size limit of a piece, and without CR.
        if (*q == '<') {
          // The stretch it would begin ends at once.
          reportRunAlone<inDocument>(P, r, p, at, q);
          r.p = q;
          if (P->stopPending) return Step::Done;
          continue;
        }
        // It begins a stretch, where it lies.
        Take t = joinCharacters(P, r, p, q, p, static_cast<size_t>(q - p), true);
        if (t != Take::Taken) [[unlikely]]
          return stepAfterTake(t);
        r.p = q;
        if (P->stopPending) return Step::Done;
        settle(at);
        Step s;
        if (!joinsOn(&s)) return s;
        continue;
      }
#endif
    } else if (end - p >= 2) {
      // No stretch is open here (joinStretch).
      char next = p[1];
      if (next == '/') {
        if (const char *tagEnd = shortEndTag<inDocument>(P, r, p, end, at)) {
          // Only the frame of the root can end the content: the phase is
          // looked at only when no frame is left.
          if (P->stopPending || (P->elements.empty() && P->phase != Phase::Content) ||
              tagEnd == end)
            return Step::Done;
          // The line ends and end tags after it, and the start tag after
          // those, without the dispatch above.
          Step s;
          if (*tagEnd == '\n' && lineEndsAndEndTags<inDocument>(P, r, tagEnd, plainAfter, &s))
            return s;
          continue;
        }
      } else if (next != '?' && next != '!') {
        settle(at);
        // A start tag in content neither ends the root element nor pushes
        // an entity's text.
        Step s = reinterpret_cast<uintptr_t>(p) <= plainUntil && plainTurn(P)
                     ? stepPlainStartTagOf<wide>(P, r, plainUntil)
                     : stepNewStartTag<wide, inDocument>(P, r);
        if (s != Step::Done || P->stopPending) return s;
        if (r.p >= end) return Step::Done;
        continue;
      }
    }
    settle(at);
    Step s = c == '<'   ? stepContentMarkup(P, r)
             : c == '&' ? stepReference(P, r)
                        : stepText(P, r, from);
    if (!goesOn(s)) return s;
    if (r.p >= end) return Step::Done;
    if (P->stretch.raw && !joinsOn(&s)) return s;
  }
}

template <bool wide>
[[gnu::always_inline]] inline Step contentLoop(XML_ParserStruct *P, Region &r) {
  // The scalar reference level makes one step per call, as the grammar loop
  // did before this loop, and takes no short path.
  if (!useFastPaths(*P->scan)) return stepContent(P, r);
  if (&r == &P->doc) return contentLoopIn<wide, true>(P, r);
  return contentLoopIn<wide, false>(P, r);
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
  // A stretch of character data held from the last piece of input goes on.
  if (P->held.start != UINT64_MAX) [[unlikely]] {
    restoreStretch(P, r);
    // Its handler taken away between the calls, the text after it would go
    // to the default handler before it: it goes there first.
    if (!P->h.characterData && stretchStops(P, r)) return Step::Done;
    if (r.p >= r.end) return Step::Done;
  }
#if defined(__x86_64__)
  if (P->scan == &kAvx2Scanners) return contentLoopWide(P, r);
#endif
  return contentLoopNarrow(P, r);
}

}  // namespace virel
