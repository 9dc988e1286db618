#include "rollnodes/list.h"

#include "rollnodes/node_pool.h"

namespace rollnodes {
namespace {

#ifndef ROLLNODES_PLAIN_NEW
// Never destroyed: the end of the process reclaims the nodes at no cost,
// where giving the blocks back one by one would only delay the exit.
union Nodes {
  constexpr Nodes() : pool(sizeof(node)) {}
  ~Nodes() {}
  NodePool pool;
};

constinit Nodes nodes;
#endif

struct Walk {
  node* p;  // the node at the position, or null past the end
  node* q;  // the node before p; the last node when p is null
};

// Steps from `start` towards position `po`, one node a step, and stops
// there or at the end of the list, whichever comes first.
Walk walk_to(node* start, console::integer po) {
  int count = 1;
  Walk walk{start, nullptr};
  while (walk.p != nullptr && count != po) {
    walk.q = walk.p;
    ++count;
    walk.p = walk.p->next;
  }
  return walk;
}

}  // namespace

#ifndef ROLLNODES_PLAIN_NEW
void* node::operator new(std::size_t) { return nodes.pool.allocate(); }

void node::operator delete(void* slot) noexcept { nodes.pool.release(slot); }
#endif

void ListBuilder::append(node* temp) {
  temp->next = nullptr;
  temp->prev = last_;
  if (last_ == nullptr) {
    start_ = temp;
  } else {
    last_->next = temp;
  }
  last_ = temp;
}

void insert_at(node*& start, node* temp, console::integer po) {
  if (po == 1 || start == nullptr) {
    temp->prev = nullptr;
    temp->next = start;
    if (start != nullptr) start->prev = temp;
    start = temp;
    return;
  }
  const Walk walk = walk_to(start, po);
  temp->prev = walk.q;
  walk.q->next = temp;
  temp->next = walk.p;
  if (walk.p != nullptr) walk.p->prev = temp;
}

Removal delete_at(node*& start, console::integer po) {
  if (start == nullptr) return Removal::list_empty;
  if (po == 1) {
    node* temp = start;
    start = start->next;
    if (start != nullptr) start->prev = nullptr;
    delete temp;
    return Removal::removed;
  }
  const Walk walk = walk_to(start, po);
  if (walk.p == nullptr) return Removal::position_not_found;
  walk.q->next = walk.p->next;
  if (walk.p->next != nullptr) walk.p->next->prev = walk.q;
  delete walk.p;
  return Removal::removed;
}

void release_all(node*& start) {
  while (start != nullptr) {
    node* temp = start;
    start = start->next;
    delete temp;
  }
}

}  // namespace rollnodes
