// The nodes of the list, and the pool they are kept in.
//
// A node is a roll number and its two links; a link is where the linked
// node's slot is in the pool, in bytes from the pool's start
// (`node_index`), not its address, so a node takes 12 bytes, half of what
// two pointers would make it. A byte offset rather than a slot number,
// because a step along it is then one load, with no multiply by the slot's
// size in the way: walks are most of the time of long sessions
// (bench/README.md). Offset 0 (`no_node`) names no node: it stands for
// null. A pool holds at most `NodePool::most_nodes` nodes at once, as many
// as a link can reach; a node asked for beyond that is refused: the program
// says so and ends with status 1 (console.h), as it does when memory runs
// out, and no link ever wraps round to another node.
//
// The slots are one array, so that a link is an offset from its start; it
// grows as nodes are asked for, to twice its size each time, by realloc(),
// which glibc does for a large array by moving its pages, copying none. A
// released slot is handed out again before any fresh one, so a run's memory
// follows the most nodes alive at once: one slot each, plus the pages of
// the array's unused rest that were never touched. The array is given back
// only when the pool is destroyed; the program's pool never is, since every
// way out ends the process at once. One thread only. When the array cannot
// grow, memory has run out and the new handler is called, as `new` does.
//
// Under AddressSanitizer every slot not handed out (released, or not yet
// carved) is poisoned, so a use of a released node is reported as a use of
// freed heap memory would be (`poisons_free_slots`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>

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

#ifdef ROLLNODES_POISON_FREE_SLOTS
inline constexpr bool poisons_free_slots = true;
#else
inline constexpr bool poisons_free_slots = false;
#endif

struct node final {
  console::integer info;
  node_index prev;
  node_index next;
};
static_assert(sizeof(node) <= 12, "a node is a roll number and two links");

class NodePool {
  // Where slots are poisoned, each fills whole 8-byte granules of
  // AddressSanitizer's, so that every byte of a free slot is watched.
  struct alignas(poisons_free_slots ? 16 : alignof(node)) Slot {
    node value;
  };

 public:
  // The slots a link can reach, but the one at no_node.
  static constexpr std::size_t most_nodes =
      (std::size_t{std::numeric_limits<node_index>::max()} + 1) / sizeof(Slot) - 1;

  NodePool() = default;
  ~NodePool();
  NodePool(const NodePool&) = delete;
  NodePool& operator=(const NodePool&) = delete;

  // A slot for a node, whose fields are left for the caller to set.
  node_index allocate() {
    if (released_ != no_node) {
      const node_index at = released_;
      mark_in_use(slot(at));
      released_ = slot(at).value.next;
      return at;
    }
    if (fresh_ >= capacity_) grow();
    const auto at = static_cast<node_index>(fresh_++ * sizeof(Slot));
    mark_in_use(slot(at));
    return at;
  }

  // `at` must come from allocate() of this pool and be no longer in use.
  void release(node_index at) noexcept {
    slot(at).value.next = released_;
    released_ = at;
    mark_free(slot(at), 1);
  }

  // The node in the slot at `at`, which allocate() handed out.
  node& operator[](node_index at) { return slot(at).value; }

 private:
  Slot& slot(node_index at) {
    return *std::launder(reinterpret_cast<Slot*>(reinterpret_cast<char*>(slots_) + at));
  }

  // Makes room for more fresh slots (the one at no_node is never handed
  // out), or refuses the node when a link can reach no more.
  void grow();

  // Tell AddressSanitizer, where it watches, which slots may be used.
  static void mark_free([[maybe_unused]] Slot& first, [[maybe_unused]] std::size_t count) noexcept {
#ifdef ROLLNODES_POISON_FREE_SLOTS
    ASAN_POISON_MEMORY_REGION(&first, count * sizeof(Slot));
#endif
  }
  static void mark_in_use([[maybe_unused]] Slot& slot) noexcept {
#ifdef ROLLNODES_POISON_FREE_SLOTS
    ASAN_UNPOISON_MEMORY_REGION(&slot, sizeof(Slot));
#endif
  }

  Slot* slots_ = nullptr;
  std::size_t capacity_ = 0;
  // The number of the next slot never handed out.
  std::size_t fresh_ = 1;
  node_index released_ = no_node;
};

}  // namespace rollnodes
