// Storage for texts that must keep their address while more are added: the
// replacement text of an entity is parsed in place while the declarations it
// holds store further texts. Blocks are never moved, only freed together.
#ifndef VIREL_ARENA_H
#define VIREL_ARENA_H

#include <cstddef>
#include <cstdint>

#include "memory.h"

namespace virel {

class Arena {
 public:
  Arena() = default;
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  ~Arena() {
    while (head_) {
      Block *next = head_->next;
      deallocate(head_);
      head_ = next;
    }
  }

  // n bytes that stay where they are until the arena goes; nullptr when out
  // of memory.
  char *alloc(size_t n) {
    if (!head_ || head_->size - head_->used < n) {
      size_t want = n > kBlock / 4 ? n : kBlock;
      if (want > SIZE_MAX - sizeof(Block)) return nullptr;
      Block *b = static_cast<Block *>(allocate(sizeof(Block) + want));
      if (!b) return nullptr;
      b->size = want;
      b->used = 0;
      if (head_ && want != kBlock) {
        // A large text gets a block of its own behind the current one, so
        // the current block's free space is not wasted.
        b->next = head_->next;
        head_->next = b;
        b->used = n;
        return b->data();
      }
      b->next = head_;
      head_ = b;
    }
    char *p = head_->data() + head_->used;
    head_->used += n;
    return p;
  }

 private:
  static constexpr size_t kBlock = 16384;
  struct Block {
    Block *next;
    size_t size;
    size_t used;
    char *data() { return reinterpret_cast<char *>(this + 1); }
  };
  Block *head_ = nullptr;
};

}  // namespace virel

#endif
