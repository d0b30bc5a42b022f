// An open-addressing hash map from byte strings to small integers (indexes
// into the owner's own tables). Keys are copied into the map's arena. The
// hash is keyed (hash.h): the owner gives the map its parser's key.
#ifndef VIREL_STRMAP_H
#define VIREL_STRMAP_H

#include <cstdint>
#include <cstring>

#include "hash.h"
#include "vec.h"

namespace virel {

class StrMap {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // The key of the hash, for a map that holds nothing yet.
  void setKey(const HashKey &k) { key_ = k; }
  // Changes the key of a map that may hold keys already. False when out of
  // memory, with the map as it was.
  bool rekey(const HashKey &k) {
    HashKey old = key_;
    key_ = k;
    if (slots_.empty() || rehash(slots_.size(), true)) return true;
    key_ = old;
    return false;
  }

  // The hash that find() and insert() take, for a caller that asks for the
  // same key more than once.
  uint64_t hashOf(const char *key, size_t len) const { return hashBytes(key_, key, len); }

  // The value stored for key, or kNone.
  uint32_t find(const char *key, size_t len) const { return find(key, len, hashOf(key, len)); }
  uint32_t find(const char *key, size_t len, uint64_t hash) const {
    if (slots_.empty()) return kNone;
    size_t mask = slots_.size() - 1;
    uint32_t tag = static_cast<uint32_t>(hash);
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot &s = slots_[i];
      if (s.value == kNone) return kNone;
      if (s.hash == tag && s.len == len && sameBytes(keys_.data() + s.off, key, len))
        return s.value;
    }
  }
  // Inserts key with value when absent. Returns false when out of memory;
  // *existing receives the value already stored, or kNone when inserted.
  bool insert(const char *key, size_t len, uint32_t value, uint32_t *existing) {
    return insert(key, len, hashOf(key, len), value, existing);
  }
  bool insert(const char *key, size_t len, uint64_t hash, uint32_t value, uint32_t *existing) {
    *existing = find(key, len, hash);
    if (*existing != kNone) return true;
    if ((count_ + 1) * 2 > slots_.size() && !rehash(slots_.empty() ? 16 : slots_.size() * 2))
      return false;
    size_t off = keys_.size();
    if (!keys_.append(key, len) || !keys_.push('\0')) return false;
    place(Slot{off, len, value, static_cast<uint32_t>(hash)});
    ++count_;
    return true;
  }
  size_t count() const { return count_; }
  void clear() {
    slots_.release();
    keys_.release();
    count_ = 0;
  }

 private:
  // A slot keeps the low half of its key's hash: probes compare it before
  // the key, and growing the table places the slots again without hashing.
  // Tables hold fewer than 2^32 keys, so the half has every bit an index
  // takes.
  struct Slot {
    size_t off;
    size_t len;
    uint32_t value;
    uint32_t hash;
  };
  // Keys are names, mostly shorter than 16 bytes: compared in two
  // overlapping words, not through a call.
  static bool sameBytes(const char *a, const char *b, size_t n) {
    if (n >= 8 && n <= 16) {
      uint64_t a0, b0, a1, b1;
      std::memcpy(&a0, a, 8);
      std::memcpy(&b0, b, 8);
      std::memcpy(&a1, a + n - 8, 8);
      std::memcpy(&b1, b + n - 8, 8);
      return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    if (n >= 4 && n < 8) {
      uint32_t a0, b0, a1, b1;
      std::memcpy(&a0, a, 4);
      std::memcpy(&b0, b, 4);
      std::memcpy(&a1, a + n - 4, 4);
      std::memcpy(&b1, b + n - 4, 4);
      return ((a0 ^ b0) | (a1 ^ b1)) == 0;
    }
    return std::memcmp(a, b, n) == 0;
  }
  void place(const Slot &slot) {
    size_t mask = slots_.size() - 1;
    size_t i = slot.hash & mask;
    while (slots_[i].value != kNone) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  // Places the slots in a table of n; with newKey, their hashes are made
  // again from the keys.
  bool rehash(size_t n, bool newKey = false) {
    // The stored halves index tables of up to 2^32 slots.
    if (n > (static_cast<size_t>(1) << 32)) return false;
    Vec<Slot> fresh;
    if (!fresh.grow(n)) return false;
    // Every byte set: a slot whose value is kNone is free.
    std::memset(fresh.data(), 0xFF, n * sizeof(Slot));
    slots_.swap(fresh);  // fresh now holds the old slots
    for (size_t i = 0; i < fresh.size(); ++i) {
      Slot slot = fresh[i];
      if (slot.value == kNone) continue;
      if (newKey) slot.hash = static_cast<uint32_t>(hashOf(keys_.data() + slot.off, slot.len));
      place(slot);
    }
    return true;
  }

  Vec<Slot> slots_;
  Vec<char> keys_;
  size_t count_ = 0;
  HashKey key_ = hashKeyFromSalt(0);
};

}  // namespace virel

#endif
