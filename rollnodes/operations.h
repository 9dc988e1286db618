// The four menu operations of rollnodes, each with its own dialogue on the
// console. They share one list, which lasts for the whole run and is empty
// at start. Each operation that shows something waits for a key before it
// returns, so the menu's screen clear does not erase it unread.
#pragma once

#include "console/integer.h"

namespace rollnodes {

// Replaces the list with roll numbers read one after another until -1 (or
// the end of input); -1 itself is not stored. The old nodes are released.
void in();

// Reads one roll number and links it in at position `po`; see insert_at().
void ins(console::integer po);

// Deletes the node at position `po`, or says that the list is empty or that
// no node has that position.
void del(console::integer po);

// Prints the heading and the roll numbers front to back.
void tra();

}  // namespace rollnodes
