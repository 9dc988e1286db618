#include "rollnodes/list.h"

#include "rollnodes/node_pool.h"

namespace rollnodes {
namespace {

NodePool pool;

// Whether `po` names a node after the first: 2 to L.
bool names_inner_or_last(const List& list, console::integer po) {
  return po >= 2 && static_cast<std::size_t>(po) <= list.length;
}

std::size_t steps_between(std::size_t a, std::size_t b) { return a > b ? a - b : b - a; }

// The node at position `po`, which must name a node after the first, walked
// to from the nearest of the first node, the last node and the mark; it is
// the mark from now on.
node_index walk_to(List& list, console::integer po) {
  const auto target = static_cast<std::size_t>(po);
  node_index p = list.start;
  std::size_t at = 1;
  auto start_from_if_nearer = [&](node_index from, std::size_t from_po) {
    if (from != no_node && steps_between(from_po, target) < steps_between(at, target)) {
      p = from;
      at = from_po;
    }
  };
  start_from_if_nearer(list.last, list.length);
  start_from_if_nearer(list.mark, list.mark_po);
  list.steps_walked += steps_between(at, target);
  for (; at < target; ++at) p = pool[p].next;
  for (; at > target; --at) p = pool[p].prev;
  list.mark = p;
  list.mark_po = target;
  return p;
}

// A node linked in at position `po` moves a mark at or behind it back by one.
void mark_linked_at(List& list, std::size_t po) {
  if (list.mark != no_node && po <= list.mark_po) ++list.mark_po;
}

// Before `temp`, at position `po`, is unlinked: a mark behind it moves
// forward by one, and a mark on it moves to the node that takes its place,
// or to the one before it when it is the last.
void mark_unlinking(List& list, node_index temp, std::size_t po) {
  if (list.mark == temp) {
    if (pool[temp].next != no_node) {
      list.mark = pool[temp].next;
    } else {
      list.mark = pool[temp].prev;
      list.mark_po = po - 1;
    }
  } else if (list.mark != no_node && po < list.mark_po) {
    --list.mark_po;
  }
}

}  // namespace

node& node_at(node_index at) { return pool[at]; }

void append(List& list, console::integer info) {
  const node_index temp = pool.allocate();
  pool[temp] = {info, list.last, no_node};
  if (list.last == no_node) {
    list.start = temp;
  } else {
    pool[list.last].next = temp;
  }
  list.last = temp;
  ++list.length;
}

void insert_at(List& list, console::integer info, console::integer po) {
  if (po == 1 || list.start == no_node) {
    const node_index temp = pool.allocate();
    pool[temp] = {info, no_node, list.start};
    if (list.start != no_node) {
      pool[list.start].prev = temp;
    } else {
      list.last = temp;
    }
    list.start = temp;
    ++list.length;
    mark_linked_at(list, 1);
    return;
  }
  if (!names_inner_or_last(list, po)) {
    append(list, info);
    return;
  }
  const node_index p = walk_to(list, po);
  const node_index q = pool[p].prev;
  const node_index temp = pool.allocate();
  pool[temp] = {info, q, p};
  pool[q].next = temp;
  pool[p].prev = temp;
  ++list.length;
  mark_linked_at(list, static_cast<std::size_t>(po));
}

Removal delete_at(List& list, console::integer po) {
  if (list.start == no_node) return Removal::list_empty;
  node_index temp;
  if (po == 1) {
    temp = list.start;
  } else if (names_inner_or_last(list, po)) {
    temp = walk_to(list, po);
  } else {
    return Removal::position_not_found;
  }
  mark_unlinking(list, temp, static_cast<std::size_t>(po));
  const node unlinked = pool[temp];
  if (unlinked.prev != no_node) {
    pool[unlinked.prev].next = unlinked.next;
  } else {
    list.start = unlinked.next;
  }
  if (unlinked.next != no_node) {
    pool[unlinked.next].prev = unlinked.prev;
  } else {
    list.last = unlinked.prev;
  }
  --list.length;
  pool.release(temp);
  return Removal::removed;
}

void release_all(List& list) {
  while (list.start != no_node) {
    const node_index temp = list.start;
    list.start = pool[temp].next;
    pool.release(temp);
  }
  list.last = no_node;
  list.length = 0;
  list.mark = no_node;
  list.mark_po = 0;
}

}  // namespace rollnodes
