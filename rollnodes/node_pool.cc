#include "rollnodes/node_pool.h"

#include <new>

#include "console/console.h"

namespace rollnodes {

NodePool::~NodePool() {
  for (Slot* block : blocks_) {
    if (block == nullptr) break;
    mark_in_use(block[0], slots_per_block);
    delete[] block;
  }
}

void NodePool::start_block() {
  if (fresh_ > most_nodes) {
    console::Message refusal;
    refusal << "the list is full: it holds at most " << most_nodes << " roll numbers";
    console::end_with_failure(refusal.text());
  }
  Slot* const block = new Slot[slots_per_block];
  blocks_[fresh_ / slots_per_block] = block;
  mark_free(block[0], slots_per_block);
  if (fresh_ == 0) fresh_ = 1;
}

}  // namespace rollnodes
