#include "rollnodes/list.h"

#include "rollnodes/node_pool.h"

namespace rollnodes {
namespace {

NodePool pool(sizeof(node));

// Whether `po` names a node after the first: 2 to L.
bool names_inner_or_last(const List& list, console::integer po) {
  return po >= 2 && static_cast<std::size_t>(po) <= list.length;
}

// The node at position `po`, which must name a node after the first: from
// the last node by `prev` when that is fewer steps than from `start`.
node* node_at(const List& list, console::integer po) {
  const auto from_start = static_cast<std::size_t>(po) - 1;
  const std::size_t from_last = list.length - static_cast<std::size_t>(po);
  node* p;
  if (from_last < from_start) {
    p = list.last;
    for (std::size_t count = 0; count != from_last; ++count) p = p->prev;
  } else {
    p = list.start;
    for (std::size_t count = 0; count != from_start; ++count) p = p->next;
  }
  return p;
}

}  // namespace

void* node::operator new(std::size_t) { return pool.allocate(); }

void node::operator delete(void* slot) noexcept { pool.release(slot); }

void append(List& list, node* temp) {
  temp->next = nullptr;
  temp->prev = list.last;
  if (list.last == nullptr) {
    list.start = temp;
  } else {
    list.last->next = temp;
  }
  list.last = temp;
  ++list.length;
}

void insert_at(List& list, node* temp, console::integer po) {
  if (po == 1 || list.start == nullptr) {
    temp->prev = nullptr;
    temp->next = list.start;
    if (list.start != nullptr) {
      list.start->prev = temp;
    } else {
      list.last = temp;
    }
    list.start = temp;
    ++list.length;
    return;
  }
  if (!names_inner_or_last(list, po)) {
    append(list, temp);
    return;
  }
  node* const p = node_at(list, po);
  node* const q = p->prev;
  temp->prev = q;
  q->next = temp;
  temp->next = p;
  p->prev = temp;
  ++list.length;
}

Removal delete_at(List& list, console::integer po) {
  if (list.start == nullptr) return Removal::list_empty;
  node* temp;
  if (po == 1) {
    temp = list.start;
  } else if (names_inner_or_last(list, po)) {
    temp = node_at(list, po);
  } else {
    return Removal::position_not_found;
  }
  if (temp->prev != nullptr) {
    temp->prev->next = temp->next;
  } else {
    list.start = temp->next;
  }
  if (temp->next != nullptr) {
    temp->next->prev = temp->prev;
  } else {
    list.last = temp->prev;
  }
  --list.length;
  delete temp;
  return Removal::removed;
}

void release_all(List& list) {
  while (list.start != nullptr) {
    node* temp = list.start;
    list.start = list.start->next;
    delete temp;
  }
  list.last = nullptr;
  list.length = 0;
}

}  // namespace rollnodes
