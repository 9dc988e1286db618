// The doubly linked list of roll numbers, without any dialogue.
//
// A List holds its first node, `start` (no_node is the empty list), its
// last node, its length, and the mark: the node where the last walk ended,
// with its position. Every function here keeps them consistent with the
// links: the first node's `prev` is no_node, the last node's `next` is
// no_node, for every node x with a next node that node's `prev` is x,
// `last` is the node whose `next` is no_node (no_node when the list is
// empty), `length` is the number of nodes, and `mark` is no_node or the
// node at position `mark_po`. Nothing else changes a List's fields.
// Positions are 1-based and select nodes by place, never by value;
// duplicates are allowed. A position that names no node costs no walk, and
// a walk to one that does starts from whichever of the first node, the last
// node and the mark is the fewest steps away from it; `steps_walked` counts
// the steps of all walks so far. Changes before the mark move its position;
// deleting the marked node moves the mark to a neighbour; a list released
// whole drops it.
//
// The nodes are the list's own, in one pool (node_pool.h): a node costs 12
// bytes and no call into the general allocator, a deleted node's slot is
// the next one used, and node_at() reaches a node from a link to it.
#pragma once

#include <cstddef>

#include "console/integer.h"
#include "rollnodes/node_pool.h"

namespace rollnodes {

struct List {
  node_index start = no_node;
  node_index last = no_node;
  std::size_t length = 0;
  node_index mark = no_node;
  std::size_t mark_po = 0;
  std::size_t steps_walked = 0;
};

// The node that the link `at` leads to, which must be in a list.
node& node_at(node_index at);

// Adds a node holding `info` after the last node.
void append(List& list, console::integer info);

// Adds a node holding `info` at position `po`: 1 makes it first; 2 to L
// puts it there and moves the nodes from there on back by one; any other
// position appends it after the last node, and an empty list becomes that
// node alone.
void insert_at(List& list, console::integer info, console::integer po);

enum class Removal { removed, list_empty, position_not_found };

// Unlinks and deletes the node at position `po`.
Removal delete_at(List& list, console::integer po);

// Deletes every node and leaves the list empty.
void release_all(List& list);

}  // namespace rollnodes
