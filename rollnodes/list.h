// The doubly linked list of roll numbers, without any dialogue.
//
// A list is named by its first node, `start`; null is the empty list. Every
// function here keeps the links consistent both ways: the first node's
// `prev` is null, the last node's `next` is null, and for every node x with
// a next node, that node's `prev` is x. Positions are 1-based and select
// nodes by place, never by value; duplicates are allowed.
#pragma once

#include "console/integer.h"

namespace rollnodes {

struct node {
  console::integer info;
  node* prev;
  node* next;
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

// Unlinks and releases the node at position `po`.
Removal delete_at(node*& start, console::integer po);

// Releases every node and leaves the list empty.
void release_all(node*& start);

}  // namespace rollnodes
