// The doubly linked list of roll numbers, without any dialogue.
//
// A list is named by its first node, `start`; null is the empty list. Every
// function here keeps the links consistent both ways: the first node's
// `prev` is null, the last node's `next` is null, and for every node x with
// a next node, that node's `prev` is x. Positions are 1-based and select
// nodes by place, never by value; duplicates are allowed.
//
// Each node has its own `new` and `delete`. They take slots from a pool of
// the list's own (node_pool.h), so a node costs 24 bytes and no call into
// the general allocator, and a deleted node's slot is the next one used.
// Built with ROLLNODES_PLAIN_NEW (the sanitizer build), nodes come from the
// general allocator instead, so that AddressSanitizer and valgrind see every
// node's lifetime on its own.
#pragma once

#include <cstddef>

#include "console/integer.h"

namespace rollnodes {

struct node final {
  console::integer info;
  node* prev;
  node* next;

#ifndef ROLLNODES_PLAIN_NEW
  static void* operator new(std::size_t size);
  static void operator delete(void* slot) noexcept;
#endif
};

// Builds a list front to back in the order of the appends.
class ListBuilder {
 public:
  explicit ListBuilder(node*& start) : start_(start) {}
  void append(node* temp);

 private:
  node*& start_;
  node* last_ = nullptr;
};

// Links `temp` in at position `po`: 1 makes it first; 2 to L puts it there
// and moves the nodes from there on back by one; any other position
// appends it after the last node, and an empty list becomes `temp` alone.
void insert_at(node*& start, node* temp, console::integer po);

enum class Removal { removed, list_empty, position_not_found };

// Unlinks and deletes the node at position `po`.
Removal delete_at(node*& start, console::integer po);

// Deletes every node and leaves the list empty.
void release_all(node*& start);

}  // namespace rollnodes
