/*
 * Gets the blocks that slots are carved from and frees them, newest first.
 */
#include "rollnodes/node_pool.h"

#include <new>

namespace rollnodes {

NodePool::~NodePool() {
  while (newest_ != nullptr) {
    Block* block = newest_;
    newest_ = block->older;
    // Free slots are still poisoned here; the general allocator must get the block back usable.
    mark_in_use(block, block_size_);
    ::operator delete(block);
  }
}

void NodePool::start_block() {
  char* bytes = static_cast<char*>(::operator new(block_size_));
  newest_ = new (bytes) Block{newest_};
  unused_ = bytes + sizeof(Block);
  block_end_ = bytes + block_size_;
  mark_free(unused_, static_cast<std::size_t>(block_end_ - unused_));
}

}  // namespace rollnodes
