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
    if (slots_.empty() || rehash(slots_.size())) return true;
    key_ = old;
    return false;
  }

  // The value stored for key, or kNone.
  uint32_t find(const char *key, size_t len) const {
    if (slots_.empty()) return kNone;
    size_t mask = slots_.size() - 1;
    for (size_t i = hashBytes(key_, key, len) & mask;; i = (i + 1) & mask) {
      const Slot &s = slots_[i];
      if (s.value == kNone) return kNone;
      if (s.len == len && std::memcmp(keys_.data() + s.off, key, len) == 0) return s.value;
    }
  }
  // Inserts key with value when absent. Returns false when out of memory;
  // *existing receives the value already stored, or kNone when inserted.
  bool insert(const char *key, size_t len, uint32_t value, uint32_t *existing) {
    *existing = find(key, len);
    if (*existing != kNone) return true;
    if ((count_ + 1) * 2 > slots_.size() && !rehash(slots_.empty() ? 16 : slots_.size() * 2))
      return false;
    size_t off = keys_.size();
    if (!keys_.append(key, len) || !keys_.push('\0')) return false;
    place(off, len, value);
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
  struct Slot {
    size_t off;
    size_t len;
    uint32_t value;
  };
  void place(size_t off, size_t len, uint32_t value) {
    size_t mask = slots_.size() - 1;
    size_t i = hashBytes(key_, keys_.data() + off, len) & mask;
    while (slots_[i].value != kNone) i = (i + 1) & mask;
    slots_[i] = Slot{off, len, value};
  }
  bool rehash(size_t n) {
    Vec<Slot> fresh;
    if (!fresh.grow(n)) return false;
    for (size_t i = 0; i < n; ++i) fresh[i] = Slot{0, 0, kNone};
    slots_.swap(fresh);  // fresh now holds the old slots
    for (size_t i = 0; i < fresh.size(); ++i)
      if (fresh[i].value != kNone) place(fresh[i].off, fresh[i].len, fresh[i].value);
    return true;
  }

  Vec<Slot> slots_;
  Vec<char> keys_;
  size_t count_ = 0;
  HashKey key_ = hashKeyFromSalt(0);
};

}  // namespace virel

#endif
