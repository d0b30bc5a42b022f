// A growable array of trivially copyable values whose growth reports
// allocation failure instead of throwing: the library turns every failure
// into an error code.
#ifndef VIREL_VEC_H
#define VIREL_VEC_H

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "memory.h"

namespace virel {

template <typename T>
class Vec {
  static_assert(std::is_trivially_copyable_v<T>, "Vec holds plain values only");

 public:
  Vec() = default;
  Vec(const Vec &) = delete;
  Vec &operator=(const Vec &) = delete;
  ~Vec() { deallocate(data_); }

  T *data() { return data_; }
  const T *data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return cap_; }
  bool empty() const { return size_ == 0; }
  T &operator[](size_t i) { return data_[i]; }
  const T &operator[](size_t i) const { return data_[i]; }
  T &back() { return data_[size_ - 1]; }
  void clear() { size_ = 0; }
  void resizeDown(size_t n) { size_ = n; }
  // Sets the size to n <= capacity(): values written through data() below n
  // become the array's.
  void setSize(size_t n) { size_ = n; }
  void popBack() { --size_; }

  // Makes room for at least n values in all; false when out of memory or
  // when the byte count would overflow.
  bool reserve(size_t n) {
    if (n <= cap_) return true;
    size_t want = cap_ < 16 ? 16 : cap_;
    while (want < n) {
      if (want > (SIZE_MAX / sizeof(T)) / 2) {
        want = n;
        break;
      }
      want *= 2;
    }
    if (want > SIZE_MAX / sizeof(T)) return false;
    void *p = reallocate(data_, want * sizeof(T));
    if (!p) return false;
    data_ = static_cast<T *>(p);
    cap_ = want;
    return true;
  }
  // Grows the size by n uninitialized values; returns the first or nullptr.
  T *grow(size_t n) {
    if (n > SIZE_MAX - size_ || !reserve(size_ + n)) return nullptr;
    T *p = data_ + size_;
    size_ += n;
    return p;
  }
  bool push(const T &v) {
    if (size_ < cap_) {  // the common case, kept short
      data_[size_++] = v;
      return true;
    }
    T *p = grow(1);
    if (!p) return false;
    *p = v;
    return true;
  }
  bool append(const T *v, size_t n) {
    if (n == 0) return true;
    T *p = n <= cap_ - size_ ? data_ + size_ : nullptr;
    if (p) {
      size_ += n;
    } else if (!(p = grow(n))) {
      return false;
    }
    std::memcpy(p, v, n * sizeof(T));
    return true;
  }
  void swap(Vec &o) {
    T *d = data_;
    size_t s = size_, c = cap_;
    data_ = o.data_;
    size_ = o.size_;
    cap_ = o.cap_;
    o.data_ = d;
    o.size_ = s;
    o.cap_ = c;
  }
  void release() {
    deallocate(data_);
    data_ = nullptr;
    size_ = cap_ = 0;
  }

 private:
  T *data_ = nullptr;
  size_t size_ = 0;
  size_t cap_ = 0;
};

}  // namespace virel

#endif
