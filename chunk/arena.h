// Storage for the arrays of a whole loaded chunk: a few large blocks handed out in order and
// freed together, instead of a malloc and a free for each array of each function.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "chunk/large_blocks.h"

namespace veskor::chunk {

class Arena {
 public:
  Arena() = default;
  ~Arena() {
    while (blocks_ != nullptr) {
      Block* next = blocks_->next;
      std::free(blocks_);
      blocks_ = next;
    }
  }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Room for `count` elements of T, aligned for any of the model's records; throws
  // std::bad_alloc when there is no memory.
  template <typename T>
  T* Allocate(std::size_t count) {
    if (count > (std::size_t{1} << 40) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(Take(Round(count * sizeof(T))));
  }

  // Grows the allocation that ends where the next one would start, in place, when the block
  // has room: the array that grows most (a function's byte pool) often was the last one made.
  template <typename T>
  bool Extend(T* storage, std::size_t count, std::size_t newCount) {
    char* end = reinterpret_cast<char*>(storage) + Round(count * sizeof(T));
    const std::size_t more = Round(newCount * sizeof(T)) - Round(count * sizeof(T));
    if (end != cursor_ || static_cast<std::size_t>(end_ - cursor_) < more) return false;
    cursor_ += more;
    return true;
  }

 private:
  struct Block {
    Block* next;
    std::max_align_t pad;  // the data starts aligned
  };
  static constexpr std::size_t kAlignment = 8;  // the model's records need no more
  static constexpr std::size_t kFirstBlock = std::size_t{64} << 10;
  static constexpr std::size_t kLargestBlock = std::size_t{4} << 20;

  static std::size_t Round(std::size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }

  void* Take(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - cursor_) < bytes) Grow(bytes);
    void* taken = cursor_;
    cursor_ += bytes;
    return taken;
  }

  void Grow(std::size_t bytes) {
    // Blocks double up to a limit; a large request gets a block of its own size.
    next_ = std::min(next_ == 0 ? kFirstBlock : next_ * 2, kLargestBlock);
    const std::size_t size = std::max(next_, bytes);
    void* memory = AllocateBlock(offsetof(Block, pad) + size, size == bytes);
    if (memory == nullptr) throw std::bad_alloc();
    Block* block = static_cast<Block*>(memory);
    block->next = blocks_;
    blocks_ = block;
    cursor_ = reinterpret_cast<char*>(&block->pad);
    end_ = cursor_ + size;
  }

  Block* blocks_ = nullptr;
  char* cursor_ = nullptr;
  char* end_ = nullptr;
  std::size_t next_ = 0;
};

// The arena of a loaded chunk, held by its main function. A copy of a function holds none (its
// arrays are copied into blocks of their own); a move takes it along.
class ArenaHandle {
 public:
  ArenaHandle() = default;
  ArenaHandle(const ArenaHandle&) {}
  ArenaHandle& operator=(const ArenaHandle&) { return *this; }
  ArenaHandle(ArenaHandle&&) noexcept = default;
  ArenaHandle& operator=(ArenaHandle&&) noexcept = default;

  Arena* get() const { return arena_.get(); }
  Arena& Make() {
    arena_ = std::make_unique<Arena>();
    return *arena_;
  }
  void reset() { arena_.reset(); }

 private:
  std::unique_ptr<Arena> arena_;
};

}  // namespace veskor::chunk
