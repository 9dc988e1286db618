// Storage for many small objects of one size, handed out one at a time.
//
// Slots are carved in order from large blocks; a released slot is handed out
// again before any fresh one, so a run's memory follows the most objects
// alive at once: one slot each, plus the unused rest of the latest block.
// Blocks are given back only when the pool is destroyed; the programs'
// pools never are, since every way out ends the process at once. A block's pages are
// touched only as its slots are used. One thread only. When no block can be
// had, allocate() throws std::bad_alloc, as `new` does.
//
// Under AddressSanitizer every slot not handed out (released, or not yet
// carved) is poisoned, so a use of a released object is reported as a use
// of freed heap memory would be.
#pragma once

#include <cstddef>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROLLNODES_POISON_FREE_SLOTS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ROLLNODES_POISON_FREE_SLOTS 1
#endif

#ifdef ROLLNODES_POISON_FREE_SLOTS
#include <sanitizer/asan_interface.h>
#endif

namespace rollnodes {

class NodePool {
 public:
  // Large enough that blocks are rare (a million 24-byte slots take 16),
  // small enough that a short list does not hold much memory it never uses.
  static constexpr std::size_t slots_per_block = 64 * 1024;

  // `slot_size` must be a multiple of the alignment of a pointer.
  explicit constexpr NodePool(std::size_t slot_size)
      : slot_size_(slot_size), block_size_(sizeof(Block) + slot_size * slots_per_block) {}
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  void* allocate() {
    if (released_ != nullptr) {
      Released* slot = released_;
      mark_in_use(slot, slot_size_);
      released_ = slot->next;
      return slot;
    }
    if (unused_ == block_end_) start_block();
    void* slot = unused_;
    unused_ += slot_size_;
    mark_in_use(slot, slot_size_);
    return slot;
  }

  // `slot` must come from allocate() of this pool and be no longer in use.
  void release(void* slot) noexcept {
    released_ = new (slot) Released{released_};
    mark_free(slot, slot_size_);
  }

 private:
  struct Released {
    Released* next;
  };
  // The head of every block: the blocks form a chain, newest first.
  struct Block {
    Block* older;
  };

  void start_block();

  // Tell AddressSanitizer, where it watches, which bytes may be used.
  static void mark_free([[maybe_unused]] void* bytes, [[maybe_unused]] std::size_t size) noexcept {
#ifdef ROLLNODES_POISON_FREE_SLOTS
    ASAN_POISON_MEMORY_REGION(bytes, size);
#endif
  }
  static void mark_in_use([[maybe_unused]] void* bytes,
                          [[maybe_unused]] std::size_t size) noexcept {
#ifdef ROLLNODES_POISON_FREE_SLOTS
    ASAN_UNPOISON_MEMORY_REGION(bytes, size);
#endif
  }

  std::size_t slot_size_;
  std::size_t block_size_;
  Block* newest_ = nullptr;
  Released* released_ = nullptr;
  char* unused_ = nullptr;
  char* block_end_ = nullptr;
};

}  // namespace rollnodes
