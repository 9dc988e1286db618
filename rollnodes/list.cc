#include "rollnodes/list.h"

#include "rollnodes/node_pool.h"

namespace rollnodes {
namespace {

NodePool pool(sizeof(node));

// Whether `po` names a node after the first: 2 to L.
bool names_inner_or_last(const List& list, console::integer po) {
  return po >= 2 && static_cast<std::size_t>(po) <= list.length;
}

std::size_t steps_between(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// The node at position `po`, which must name a node after the first, walked
// to from the nearest of the first node, the last node and the mark; it is
// the mark from now on.
node* node_at(List& list, console::integer po) {
  const auto target = static_cast<std::size_t>(po);
  node* p = list.start;
  std::size_t at = 1;
  auto start_from_if_nearer = [&](node* from, std::size_t from_po) {
    if (from != nullptr && steps_between(from_po, target) < steps_between(at, target)) {
      p = from;
      at = from_po;
    }
  };
  start_from_if_nearer(list.last, list.length);
  start_from_if_nearer(list.mark, list.mark_po);
  for (; at < target; ++at) p = p->next;
  for (; at > target; --at) p = p->prev;
  list.mark = p;
  list.mark_po = target;
  return p;
}

// A node linked in at position `po` moves a mark at or behind it back by one.
void mark_linked_at(List& list, std::size_t po) {
  if (list.mark != nullptr && po <= list.mark_po) ++list.mark_po;
}

// Before `temp`, at position `po`, is unlinked: a mark behind it moves
// forward by one, and a mark on it moves to the node that takes its place,
// or to the one before it when it is the last.
void mark_unlinking(List& list, const node* temp, std::size_t po) {
  if (list.mark == temp) {
    if (temp->next != nullptr) {
      list.mark = temp->next;
    } else {
      list.mark = temp->prev;
      list.mark_po = po - 1;
    }
  } else if (list.mark != nullptr && po < list.mark_po) {
    --list.mark_po;
  }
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
    mark_linked_at(list, 1);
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
  mark_linked_at(list, static_cast<std::size_t>(po));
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
  mark_unlinking(list, temp, static_cast<std::size_t>(po));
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
  list.mark = nullptr;
  list.mark_po = 0;
}

}  // namespace rollnodes
