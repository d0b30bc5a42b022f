// A growable table of records that never move: records are stored in
// blocks that are allocated once and only freed with the table, so a pointer
// to a record stays valid while more are added. The declarations of a DTD
// live in such tables, because a record may be held across the application's
// external-entity handler, during which the entity's own parser adds
// declarations to the same tables.
#ifndef VIREL_STABLE_H
#define VIREL_STABLE_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "memory.h"
#include "vec.h"

namespace virel {

template <typename T>
class StableVec {
  static_assert(std::is_trivially_copyable_v<T>, "StableVec holds plain values only");
  static_assert(alignof(T) <= alignof(std::max_align_t), "allocate() gives max_align_t only");

 public:
  StableVec() = default;
  StableVec(const StableVec &) = delete;
  StableVec &operator=(const StableVec &) = delete;
  ~StableVec() {
    for (size_t i = 0; i < blocks_.size(); ++i) deallocate(blocks_[i]);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Record i sits in block b at offset o: block b holds kFirst << b records,
  // those from kFirst * (2^b - 1) on, so blocks double and no index needs a
  // search.
  T &operator[](size_t i) {
    size_t b, o;
    locate(i, &b, &o);
    return blocks_[b][o];
  }
  const T &operator[](size_t i) const {
    size_t b, o;
    locate(i, &b, &o);
    return blocks_[b][o];
  }
  T &back() { return (*this)[size_ - 1]; }

  // Appends a copy of v; returns where it now lives for good, or nullptr
  // when out of memory (the table is then unchanged).
  T *push(const T &v) {
    size_t b, o;
    locate(size_, &b, &o);
    if (b == blocks_.size()) {
      size_t n = kFirst << b;
      if (b >= 8 * sizeof(size_t) - 8 || n > SIZE_MAX / sizeof(T)) return nullptr;
      T *block = static_cast<T *>(allocate(n * sizeof(T)));
      if (!block) return nullptr;
      if (!blocks_.push(block)) {
        deallocate(block);
        return nullptr;
      }
    }
    T *slot = blocks_[b] + o;
    *slot = v;
    ++size_;
    return slot;
  }

 private:
  static constexpr size_t kFirst = 16;  // records in the first block, a power of two

  static void locate(size_t i, size_t *block, size_t *offset) {
    // With j = i + kFirst, the block is log2(j) - log2(kFirst) and the offset
    // is j without its top bit.
    size_t j = i + kFirst;
    unsigned top = 8 * sizeof(unsigned long long) - 1 -
                   static_cast<unsigned>(__builtin_clzll(static_cast<unsigned long long>(j)));
    *block = top - static_cast<unsigned>(__builtin_ctzll(kFirst));
    *offset = j - (static_cast<size_t>(1) << top);
  }

  Vec<T *> blocks_;
  size_t size_ = 0;
};

}  // namespace virel

#endif
