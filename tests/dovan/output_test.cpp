// The writers' output block: escaping, names and attributes against a
// plain reference, with every escaped byte at every place around the edges
// of the 16-byte steps, of the block and of a page that nothing follows;
// and numbers against printf.
#include "output.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "escape_steps.h"
#include "memory_output.h"
#include "page_end.h"

namespace {

const char kEscapedBytes[] = {'&', '<', '>', '"', '\t', '\n', '\r'};
// Bytes next to the escaped ones or that a search by range could take for
// one; the controls a document cannot hold are written as they are.
const char kPlainBytes[] = {'a',    '\'',   '!',    '#',    '$',    '=',    '?',    '\x01', '\x08',
                            '\x0b', '\x0c', '\x0e', '\x80', '\xa2', '\xa6', '\xbe', '\xff'};

// The room left in the block before the piece under test: enough for
// anything, and each of the last bytes before the block is full.
std::vector<size_t> roomsLeft() {
  std::vector<size_t> rooms = {OUTPUT_BLOCK_SIZE};
  for (size_t r = 0; r <= 48; r++) rooms.push_back(r);
  return rooms;
}

// Rooms left in the block around what a step of 16 or 32 bytes asks for.
const size_t kRoomsAtTheSteps[] = {OUTPUT_BLOCK_SIZE, 0, 1, 7, 8, 16, 119, 120, 231, 232};

// Texts of every length up to maxLength with one byte at every position, the rest
// plain; and each with a second escaped byte 16 places on.
struct TextCase {
  std::string text;
  std::string what;
};

std::vector<TextCase> textsWith(const char *bytes, size_t count, size_t maxLength) {
  std::vector<TextCase> cases;
  for (size_t length = 0; length <= maxLength; length++) {
    for (size_t b = 0; b < count; b++) {
      for (size_t at = 0; at < length; at++) {
        std::string text(length, 'x');
        text[at] = bytes[b];
        std::string what = "byte " + std::to_string((unsigned char)bytes[b]) + " at " +
                           std::to_string(at) + " of " + std::to_string(length);
        cases.push_back({text, what});
        // A second reference beside it, in the same step, and in the next.
        for (size_t then : {1, 3, 16}) {
          if (at + then >= length) continue;
          std::string two = text;
          two[at + then] = '&';
          cases.push_back({two, what + " and & " + std::to_string(then) + " on"});
        }
      }
    }
    cases.push_back({std::string(length, 'x'), "plain, length " + std::to_string(length)});
  }
  return cases;
}

// Line ends with the tabs or spaces that indent the next line, which the
// character-data handlers write at once, up to past the longest they take
// so; and near misses: another byte at each place, no line end first.
std::vector<TextCase> indentTexts() {
  std::vector<TextCase> cases;
  for (size_t tabs = 0; tabs <= 33; tabs++) {
    for (char fill : {'\t', ' '}) {
      std::string text(1, '\n');
      text.append(tabs, fill);
      std::string what =
          "line end and " + std::to_string(tabs) + (fill == ' ' ? " spaces" : " tabs");
      cases.push_back({text, what});
      for (char other : {'a', ' ', '\t', '\n', '\r', '&', '"'}) {
        for (size_t at = 0; at < text.size(); at++) {
          std::string near = text;
          near[at] = other;
          cases.push_back({near, what + ", byte " + std::to_string((unsigned char)other) + " at " +
                                     std::to_string(at)});
        }
        cases.push_back({text + other, what + " and byte " + std::to_string((unsigned char)other)});
      }
    }
  }
  return cases;
}

// Each text through the writers' own escaping and the character-data
// handlers' steps, ending at the end of a page or near it, with the block
// full to each of the last bytes.
void checkTexts(const std::vector<TextCase> &cases) {
  PageEnd page;
  for (const TextCase &c : cases) {
    for (size_t gap : {0, 1, 16, 100}) {
      const char *s = page.place(c.text.data(), c.text.size(), gap);
      for (size_t room : kRoomsAtTheSteps) {
        // The writers' own escaping, and the character-data handlers' one
        // step for short pieces.
        OutputNearEnd out(room);
        outputEscaped(out.get(), s, c.text.size());
        outputChar(out.get(), '|');
        outputTextNarrow(out.get(), s, c.text.size());
        outputChar(out.get(), '|');
#if defined(OUTPUT_AVX2)
        if (outputWideEscaping()) outputTextWide(out.get(), s, c.text.size());
#endif
        outputChar(out.get(), '|');
        std::string escaped = escapedReference(c.text);
        std::string expected =
            escaped + "|" + escaped + "|" + (outputWideEscaping() ? escaped : "");
        ASSERT_EQ(out.written(), expected + "|")
            << c.what << ", " << gap << " bytes before the page's end, room " << room;
      }
    }
  }
}

// Every escaped and nearby byte at every place of texts.
void everyByteAtEveryPlace() {
  std::vector<TextCase> cases = textsWith(kEscapedBytes, sizeof kEscapedBytes, 70);
  std::vector<TextCase> plain = textsWith(kPlainBytes, sizeof kPlainBytes, 34);
  cases.insert(cases.end(), plain.begin(), plain.end());
  checkTexts(cases);
}

// Texts of several blocks, started at each of the last places of the block.
void longTextsAcrossBlocks() {
  std::string text;
  unsigned seed = 1;
  for (size_t i = 0; i < 3 * OUTPUT_BLOCK_SIZE; ++i) {
    seed = seed * 1103515245u + 12345u;
    unsigned r = (seed >> 16) & 0x7fff;
    text += r % 7 == 0 ? kEscapedBytes[r % sizeof kEscapedBytes] : (char)('a' + r % 26);
  }
  for (size_t room : roomsLeft()) {
    OutputNearEnd out(room);
    outputEscaped(out.get(), text.data(), text.size());
    char *d = outputPutEscapedUntil(out.get(), outputBegin(out.get()), text.c_str(), '\0');
    outputEnd(out.get(), d);
    std::string escaped = escapedReference(text);
    ASSERT_EQ(out.written(), escaped + escaped) << "room " << room;
  }
}

// Runs body with 16-byte steps and, where the processor has them, 32-byte
// ones, and leaves the default choice in place.
template <typename Body>
void atEveryStepWidth(Body body) {
  for (int wide : {0, 1}) {
    if (!outputUseWideEscaping(wide)) continue;
    SCOPED_TRACE(wide ? "32-byte steps" : "16-byte steps");
    body();
    if (testing::Test::HasFatalFailure()) break;
  }
  outputUseWideEscaping(1) || outputUseWideEscaping(0);
}

TEST(OutputEscaped, EveryByteAtEveryPlaceAroundTheStepsTheBlockAndThePage) {
  atEveryStepWidth([] { everyByteAtEveryPlace(); });
}

TEST(OutputEscaped, LineEndsAndIndentsAroundTheStepsTheBlockAndThePage) {
  atEveryStepWidth([] { checkTexts(indentTexts()); });
}

TEST(OutputEscaped, LongTextsAcrossBlocks) {
  atEveryStepWidth([] { longTextsAcrossBlocks(); });
}

// Steps whose every byte becomes the longest reference, &quot;, with the
// block full to each of its last bytes: the room a step asks for is its
// worst case.
TEST(OutputEscaped, ReferencesBackToBackAtEveryRoom) {
  atEveryStepWidth([] {
    for (size_t length : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64}) {
      std::string text(length, '"');
      std::string expected = escapedReference(text);
      for (size_t room = 0; room <= 260; room++) {
        OutputNearEnd out(room);
        outputEscaped(out.get(), text.data(), text.size());
        char *d = outputPutEscapedUntil(out.get(), outputBegin(out.get()), text.c_str(), '\0');
        outputEnd(out.get(), d);
        ASSERT_EQ(out.written(), expected + expected) << length << " quotes, room " << room;
      }
    }
  });
}

// The NUL-terminated form: it ends at the NUL or at the stop byte, whichever
// comes first.
void endsAtTheNulOrTheStopByte() {
  PageEnd page;
  std::vector<TextCase> cases = textsWith(kEscapedBytes, sizeof kEscapedBytes, 70);
  std::vector<TextCase> plain = textsWith(kPlainBytes, sizeof kPlainBytes, 34);
  cases.insert(cases.end(), plain.begin(), plain.end());
  for (const TextCase &c : cases) {
    for (char stop : {'\0', '\x01'}) {
      std::string text = c.text;
      std::string upTo = text.substr(0, stop ? text.find(stop) : std::string::npos);
      for (size_t gap : {0, 1, 15, 16, 100}) {
        const char *s = page.place(text.c_str(), text.size() + 1, gap);
        for (size_t room : {size_t{OUTPUT_BLOCK_SIZE}, size_t{0}, size_t{1}, size_t{23}, size_t{24},
                            size_t{30}}) {
          OutputNearEnd out(room);
          char *d = outputPutEscapedUntil(out.get(), outputBegin(out.get()), s, stop);
          outputEnd(out.get(), d);
          outputChar(out.get(), '|');
          ASSERT_EQ(out.written(), escapedReference(upTo) + "|")
              << c.what << ", stop " << (int)stop << ", " << gap
              << " bytes before the page's end, room " << room;
        }
      }
    }
  }
}

TEST(OutputEscapedUntil, EndsAtTheNulOrTheStopByte) {
  atEveryStepWidth([] { endsAtTheNulOrTheStopByte(); });
}

// Names are copied to their NUL; lengths around the 16-byte step, the end of
// the block and the end of a page.
TEST(OutputName, CopiesToTheNulAndMeasures) {
  PageEnd page;
  std::string long_name(3 * OUTPUT_BLOCK_SIZE + 5, 'n');
  for (size_t length = 0; length <= 40; length++) {
    std::string name;
    for (size_t i = 0; i < length; i++) name += (char)('a' + i % 26);
    for (size_t gap : {0, 1, 15, 16, 100}) {
      const char *s = page.place(name.c_str(), length + 1, gap);
      for (size_t room : roomsLeft()) {
        OutputNearEnd out(room);
        size_t measured = 0;
        char *d = outputPutName(out.get(), outputBegin(out.get()), s, &measured);
        outputEnd(out.get(), d);
        outputChar(out.get(), '|');
        ASSERT_EQ(measured, length) << "gap " << gap << " room " << room;
        ASSERT_EQ(out.written(), name + "|") << "gap " << gap << " room " << room;
      }
      // The same with the length known, without the NUL: an empty name may
      // point just past the page.
      const char *known = page.place(name.data(), length, gap);
      for (size_t room : roomsLeft()) {
        OutputNearEnd out(room);
        outputEnd(out.get(), outputPutKnown(out.get(), outputBegin(out.get()), known, length));
        outputChar(out.get(), '|');
        ASSERT_EQ(out.written(), name + "|") << "known, gap " << gap << " room " << room;
      }
    }
  }
  for (size_t room : {size_t{OUTPUT_BLOCK_SIZE}, size_t{3}, size_t{0}}) {
    OutputNearEnd out(room);
    outputName(out.get(), long_name.c_str());
    EXPECT_EQ(out.written(), long_name);
  }
}

// Copies of markup, of every length around the two-step move, at the end
// of a page and of the block.
TEST(OutputCopy, EveryLengthAtThePageAndTheBlock) {
  PageEnd page;
  for (size_t length = 1; length <= 70; length++) {
    std::string text;
    for (size_t i = 0; i < length; i++) text += (char)('a' + i % 26);
    for (size_t gap : {0, 1, 31, 32, 100}) {
      const char *s = page.place(text.data(), length, gap);
      for (size_t room : roomsLeft()) {
        OutputNearEnd out(room);
        outputCopy(out.get(), s, length);
        outputChar(out.get(), '|');
        ASSERT_EQ(out.written(), text + "|") << length << " bytes, gap " << gap << " room " << room;
      }
    }
  }
}

// ` name="value"`, for names and values around the one-step sizes.
TEST(OutputAttribute, WritesNameAndEscapedValue) {
  PageEnd namePage;
  PageEnd valuePage;
  const char *values[] = {"",
                          "1",
                          "83275",
                          "a&b",
                          "0123456789abcde",
                          "0123456789abcdef",
                          "0123456789abcdef0",
                          "\"quoted\"",
                          "<tab\there>",
                          "fifteen bytes &",
                          "long value with line\nbreak and more than sixteen bytes"};
  for (size_t length = 1; length <= 20; length++) {
    std::string name;
    for (size_t i = 0; i < length; i++) name += (char)('a' + i % 26);
    for (const char *value : values) {
      for (size_t gap : {0, 1, 100}) {
        const char *n = namePage.place(name.c_str(), length + 1, gap);
        const char *v = valuePage.place(value, strlen(value) + 1, gap);
        for (size_t room : roomsLeft()) {
          OutputNearEnd out(room);
          char *d = outputPutAttribute(out.get(), outputBegin(out.get()), n, length, v);
          outputEnd(out.get(), d);
          outputChar(out.get(), '|');
          ASSERT_EQ(out.written(), " " + name + "=\"" + escapedReference(value) + "\"|")
              << "value \"" << value << "\" gap " << gap << " room " << room;
        }
      }
    }
  }
}

TEST(OutputNumbers, WriteWhatPrintfWrites) {
  MemoryOutput out;
  std::string expected;
  char buf[32];
  for (long long v : {0LL, 1LL, 9LL, 10LL, -1LL, -10LL, 1234567890123LL, LLONG_MAX, LLONG_MIN}) {
    outputSigned(out.get(), v);
    outputChar(out.get(), ' ');
    snprintf(buf, sizeof buf, "%lld ", v);
    expected += buf;
  }
  for (unsigned long long v : {0ULL, 7ULL, 100ULL, ULLONG_MAX}) {
    outputUnsigned(out.get(), v);
    outputChar(out.get(), ' ');
    snprintf(buf, sizeof buf, "%llu ", v);
    expected += buf;
  }
  EXPECT_EQ(out.written(), expected);
}

}  // namespace
