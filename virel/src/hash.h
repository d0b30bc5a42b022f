// The hash of names in the parser's tables. Documents choose the names, so
// the hash is keyed: the key enters every step, and a document cannot make
// names collide without knowing the key. Each parser draws its key from the
// system's random source (an entity parser shares its root's), unless the
// application fixes it with XML_SetHashSalt.
#ifndef VIREL_HASH_H
#define VIREL_HASH_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace virel {

struct HashKey {
  uint64_t start;  // the state before the first word
  uint64_t step;   // the multiplier of every word (odd)
  uint64_t last;   // the multiplier of the final word (odd)
};

// Spreads a salt into a key: splitmix64 steps, so that close salts give
// unrelated keys.
constexpr uint64_t splitMix(uint64_t *state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

constexpr HashKey hashKeyFromSalt(uint64_t salt) {
  uint64_t s = salt;
  HashKey k{};
  k.start = splitMix(&s);
  k.step = splitMix(&s) | 1;
  k.last = splitMix(&s) | 1;
  return k;
}

// The 128-bit product of a and b, its halves folded together: every bit of
// both inputs reaches the low bits, which index the tables.
__extension__ typedef unsigned __int128 HashProduct;

inline uint64_t foldedProduct(uint64_t a, uint64_t b) {
  HashProduct m = static_cast<HashProduct>(a) * b;
  return static_cast<uint64_t>(m) ^ static_cast<uint64_t>(m >> 64);
}

// Eight bytes at a time; a tail of 1 to 7 bytes is read as one word whose
// value, together with the length that started the state, tells the bytes
// apart.
inline uint64_t hashBytes(const HashKey &k, const char *p, size_t n) {
  uint64_t h = k.start ^ (static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15ull);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = foldedProduct(h ^ w, k.step);
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    w = (static_cast<uint64_t>(a) << 32) | b;
  } else if (n > 0) {
    const unsigned char *u = reinterpret_cast<const unsigned char *>(p);
    w = (static_cast<uint64_t>(u[0]) << 16) | (static_cast<uint64_t>(u[n / 2]) << 8) | u[n - 1];
  }
  return foldedProduct(h ^ w, k.last);
}

// A salt from the system's random source; never fails (without randomness
// it falls back to the clock and the address of salt's storage).
uint64_t randomSalt();

}  // namespace virel

#endif
