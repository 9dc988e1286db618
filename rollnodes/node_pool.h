// The nodes of the list, and the pool they are kept in.
//
// A node is a roll number and its two links; a link is the node's position
// in the pool (`node_index`), not its address, so a node takes 12 bytes,
// half of what two pointers would make it. Position 0 (`no_node`) names no
// node: it stands for null. A pool names at most `NodePool::most_nodes`
// nodes at once; a node asked for beyond that is refused: the program says
// so and ends with status 1 (console.h), as it does when memory runs out,
// and no position is ever handed out twice.
//
// Slots are carved in order from blocks of `slots_per_block`; a released
// slot is handed out again before any fresh one, so a run's memory follows
// the most nodes alive at once: one slot each, plus the unused rest of the
// latest block. Blocks are given back only when the pool is destroyed; the
// program's pool never is, since every way out ends the process at once. A
// block's pages are touched only as its slots are used. One thread only.
// When no block can be had, memory has run out: `new` is what asks for it.
//
// Under AddressSanitizer every slot not handed out (released, or not yet
// carved) is poisoned, so a use of a released node is reported as a use of
// freed heap memory would be (`NodePool::poisons_free_slots`).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "console/integer.h"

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

// A test build narrows it to reach the pool's limit with a few nodes.
#ifdef ROLLNODES_TEST_NODE_INDEX
using node_index = ROLLNODES_TEST_NODE_INDEX;
#else
using node_index = std::uint32_t;
#endif

inline constexpr node_index no_node = 0;

struct node final {
  console::integer info;
  node_index prev;
  node_index next;
};
static_assert(sizeof(node) <= 12, "a node is a roll number and two positions");

class NodePool {
 public:
#ifdef ROLLNODES_POISON_FREE_SLOTS
  static constexpr bool poisons_free_slots = true;
#else
  static constexpr bool poisons_free_slots = false;
#endif
  // Every position but no_node.
  static constexpr std::size_t most_nodes = std::numeric_limits<node_index>::max();
  // Large enough that blocks are rare (a million nodes take 16), small
  // enough that a short list does not hold much memory it never uses.
  static constexpr std::size_t slots_per_block = std::min<std::size_t>(64 * 1024, most_nodes + 1);

  NodePool() = default;
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // A slot for a node, whose fields are left for the caller to set.
  node_index allocate() {
    if (released_ != no_node) {
      const node_index at = released_;
      mark_in_use(slot(at));
      released_ = (*this)[at].next;
      return at;
    }
    if (fresh_ % slots_per_block == 0) start_block();
    const auto at = static_cast<node_index>(fresh_++);
    mark_in_use(slot(at));
    return at;
  }

  // `at` must come from allocate() of this pool and be no longer in use.
  void release(node_index at) noexcept {
    (*this)[at].next = released_;
    released_ = at;
    mark_free(slot(at), 1);
  }

  // The node at position `at`, which allocate() handed out.
  node& operator[](node_index at) { return slot(at).value; }

 private:
  // Where slots are poisoned, each fills whole 8-byte granules of
  // AddressSanitizer's, so that every byte of a free slot is watched.
  struct alignas(poisons_free_slots ? 16 : alignof(node)) Slot {
    node value;
  };
  static constexpr std::size_t block_count = (most_nodes + 1) / slots_per_block;

  Slot& slot(node_index at) { return blocks_[at / slots_per_block][at % slots_per_block]; }

  // Takes a new block for the next fresh slot (behind position 0 in the
  // first), or refuses the node when every position is in use.
  void start_block();

  // Tell AddressSanitizer, where it watches, which slots may be used.
  static void mark_free([[maybe_unused]] Slot& first, [[maybe_unused]] std::size_t count) noexcept {
#ifdef ROLLNODES_POISON_FREE_SLOTS
    ASAN_POISON_MEMORY_REGION(&first, count * sizeof(Slot));
#endif
  }
  static void mark_in_use([[maybe_unused]] Slot& first, [[maybe_unused]] std::size_t count = 1) noexcept {
#ifdef ROLLNODES_POISON_FREE_SLOTS
    ASAN_UNPOISON_MEMORY_REGION(&first, count * sizeof(Slot));
#endif
  }

  std::array<Slot*, block_count> blocks_{};
  // The next position never handed out; position 0 is no node's.
  std::size_t fresh_ = 0;
  node_index released_ = no_node;
};

}  // namespace rollnodes
