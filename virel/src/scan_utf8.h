// The lookup tables of the wide UTF-8 check used by the SSSE3 and AVX2
// character-data scanners. Data only: the header holds no function, so the
// units compiled for different instruction sets share nothing but bytes.
//
// Every fault of a UTF-8 sequence shows in some pair of adjacent bytes, or
// in a byte that a lead three or two places before it requires to be a
// continuation. For a pair (first, second) the three tables below are
// indexed by the first byte's high nibble, its low nibble and the second
// byte's high nibble; each entry holds a bit for every fault class that the
// nibble allows, so ANDing the three lookups leaves exactly the classes that
// the pair belongs to. A class must therefore be a product of three nibble
// sets, and no valid pair may lie in any class.
//
// TWO_CONTINUATIONS is no fault by itself: a continuation after a
// continuation is right where an earlier lead asks for a third or fourth
// byte. The scanners XOR that bit with "a lead of three or four bytes stands
// two or three places back", which clears it where a continuation is
// required and sets it where a required continuation is missing.
#ifndef VIREL_SCAN_UTF8_H
#define VIREL_SCAN_UTF8_H

#include <cstdint>

namespace virel::utf8_tables {

// A lead followed by something other than a continuation.
constexpr uint8_t kTooShort = 1 << 0;
// An ASCII byte followed by a continuation.
constexpr uint8_t kTooLong = 1 << 1;
// E0 80..9F: a three-byte form of a value below U+0800.
constexpr uint8_t kOverlong3 = 1 << 2;
// F4 90..BF: above U+10FFFF; F5..FF followed by 90..BF: no such lead.
constexpr uint8_t kTooLarge = 1 << 3;
// ED A0..BF: the surrogates U+D800..U+DFFF.
constexpr uint8_t kSurrogate = 1 << 4;
// C0 or C1 followed by a continuation: a two-byte form of an ASCII value.
constexpr uint8_t kOverlong2 = 1 << 5;
// F0 80..8F: a four-byte form of a value below U+10000; F5..FF followed by
// 80..8F, which kTooLarge leaves out (both are products of nibble sets
// only as split this way).
constexpr uint8_t kOverlong4 = 1 << 6;
// A continuation followed by a continuation (see above).
constexpr uint8_t kTwoContinuations = 1 << 7;

constexpr uint8_t kAnyLow = kTooShort | kTooLong | kTwoContinuations;

// Indexed by the high nibble of the first byte of the pair.
alignas(16) inline constexpr uint8_t kFirstHigh[16] = {
    // 0x00..0x7F: ASCII.
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    // 0x80..0xBF: continuations.
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,
    // 0xC0..0xCF, 0xD0..0xDF: two-byte leads.
    kTooShort | kOverlong2, kTooShort,
    // 0xE0..0xEF: three-byte leads.
    kTooShort | kOverlong3 | kSurrogate,
    // 0xF0..0xFF: four-byte leads and bytes that lead nothing.
    kTooShort | kTooLarge | kOverlong4};

// Indexed by the low nibble of the first byte of the pair.
alignas(16) inline constexpr uint8_t kFirstLow[16] = {
    kAnyLow | kOverlong2 | kOverlong3 | kOverlong4,  // C0, E0, F0
    kAnyLow | kOverlong2,                            // C1
    kAnyLow,
    kAnyLow,
    kAnyLow | kTooLarge,  // F4
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4 | kSurrogate,  // ED
    kAnyLow | kTooLarge | kOverlong4,
    kAnyLow | kTooLarge | kOverlong4};

// Indexed by the high nibble of the second byte of the pair.
alignas(16) inline constexpr uint8_t kSecondHigh[16] = {
    // 0x00..0x7F: not a continuation.
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    // 0x80..0x8F
    kTooLong | kTwoContinuations | kOverlong2 | kOverlong3 | kOverlong4,
    // 0x90..0x9F
    kTooLong | kTwoContinuations | kOverlong2 | kOverlong3 | kTooLarge,
    // 0xA0..0xBF
    kTooLong | kTwoContinuations | kOverlong2 | kSurrogate | kTooLarge,
    kTooLong | kTwoContinuations | kOverlong2 | kSurrogate | kTooLarge,
    // 0xC0..0xFF: not a continuation.
    kTooShort, kTooShort, kTooShort, kTooShort};

// The ASCII bytes that stop a character-data scan, by the same nibble
// lookup: a byte stops when the entries of its low and its high nibble
// share a bit. Bit 0 is the row 0x00..0x0F less TAB and LF, bit 1 the row
// 0x10..0x1F, bit 2 '&' (0x26), bit 3 '<' and '>' (0x3C, 0x3E). Bytes of
// 0x80 or more have high nibbles whose entries are empty.
alignas(16) inline constexpr uint8_t kStopLow[16] = {0x3, 0x3, 0x3, 0x3, 0x3, 0x3, 0x7, 0x3,
                                                     0x3, 0x2, 0x2, 0x3, 0xB, 0x3, 0xB, 0x3};
alignas(16) inline constexpr uint8_t kMarkupStopHigh[16] = {0x1, 0x2, 0x4, 0x8, 0, 0, 0, 0,
                                                            0,   0,   0,   0,   0, 0, 0, 0};
// The same without the markup bytes, for findCharStop.
alignas(16) inline constexpr uint8_t kControlStopHigh[16] = {0x1, 0x2, 0, 0, 0, 0, 0, 0,
                                                             0,   0,   0, 0, 0, 0, 0, 0};

}  // namespace virel::utf8_tables

#endif
