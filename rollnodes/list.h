// The doubly linked list of roll numbers, without any dialogue.
//
// A List holds its first node, `start` (null is the empty list), its last
// node, its length, and the mark: the node where the last walk ended, with
// its position. Every function here keeps them consistent with the links:
// the first node's `prev` is null, the last node's `next` is null, for every
// node x with a next node that node's `prev` is x, `last` is the node whose
// `next` is null (null when the list is empty), `length` is the number of
// nodes, and `mark` is null or the node at position `mark_po`. Nothing else
// changes a List's fields. Positions are 1-based and select nodes by place,
// never by value; duplicates are allowed. A position that names no node
// costs no walk, and a walk to one that does starts from whichever of the
// first node, the last node and the mark is the fewest steps away from it.
// Changes before the mark move its position; deleting the marked node moves
// the mark to a neighbour; a list released whole drops it.
//
// Each node has its own `new` and `delete`. They take slots from a pool of
// the list's own (node_pool.h), so a node costs 24 bytes and no call into
// the general allocator, and a deleted node's slot is the next one used.
#pragma once

#include <cstddef>

#include "console/integer.h"

namespace rollnodes {

struct node final {
  console::integer info;
  node* prev;
  node* next;

  static void* operator new(std::size_t size);
  static void operator delete(void* slot) noexcept;
};

struct List {
  node* start = nullptr;
  node* last = nullptr;
  std::size_t length = 0;
  node* mark = nullptr;
  std::size_t mark_po = 0;
};

// Links `temp` in after the last node.
void append(List& list, node* temp);

// Links `temp` in at position `po`: 1 makes it first; 2 to L puts it there
// and moves the nodes from there on back by one; any other position
// appends it after the last node, and an empty list becomes `temp` alone.
void insert_at(List& list, node* temp, console::integer po);

enum class Removal { removed, list_empty, position_not_found };

// Unlinks and deletes the node at position `po`.
Removal delete_at(List& list, console::integer po);

// Deletes every node and leaves the list empty.
void release_all(List& list);

}  // namespace rollnodes
