#include "rollnodes/node_pool.h"

#include <new>

namespace rollnodes {

NodePool::~NodePool() {
  while (newest_ != nullptr) {
    Block* block = newest_;
    newest_ = block->older;
    ::operator delete(block);
  }
}

void NodePool::start_block() {
  char* bytes = static_cast<char*>(::operator new(block_size_));
  newest_ = new (bytes) Block{newest_};
  unused_ = bytes + sizeof(Block);
  block_end_ = bytes + block_size_;
}

}  // namespace rollnodes
