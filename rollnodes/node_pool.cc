/*
 * Grows the pool's slot array when allocate() finds no released or fresh slot, and frees it with
 * the pool. Growing may move the array: links stay good, but references to nodes do not.
 */
#include "rollnodes/node_pool.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "console/console.h"

namespace rollnodes {

NodePool::~NodePool() { std::free(slots_); }

void NodePool::grow() {
  if (capacity_ > most_nodes) {
    console::Message refusal;
    refusal << "the list is full: it holds at most " << most_nodes << " roll numbers";
    console::end_with_failure(refusal.text());
  }
  constexpr std::size_t first_capacity = 1024;
  // The extra slot is the one at no_node; capacity goes 0, 1024, 2048, up to most_nodes + 1.
  const std::size_t capacity = std::min(std::max(2 * capacity_, first_capacity), most_nodes + 1);
  void* grown;
  while ((grown = std::realloc(slots_, capacity * sizeof(Slot))) == nullptr) {
    const std::new_handler out_of_memory = std::get_new_handler();
    if (out_of_memory == nullptr) throw std::bad_alloc();
    out_of_memory();
  }
  slots_ = static_cast<Slot*>(grown);
  if constexpr (poisons_free_slots) {
    // A moved array is all unpoisoned: its released slots are marked again.
    for (node_index at = released_; at != no_node;) {
      // The link lies in the poisoned slot itself, so it is read before re-marking.
      mark_in_use(slot(at));
      const node_index next = slot(at).value.next;
      mark_free(slot(at), 1);
      at = next;
    }
  }
  mark_free(slots_[capacity_], capacity - capacity_);
  capacity_ = capacity;
}

}  // namespace rollnodes
