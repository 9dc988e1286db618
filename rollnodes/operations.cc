/*
 * Runs the menu's operations on one shared list, taking numbers from the console and leaving
 * changes of links to the list's functions. A position is passed on unchecked, and del() turns the
 * outcome into a message.
 */
#include "rollnodes/operations.h"

#include "console/console.h"
#include "rollnodes/list.h"
#include "rollnodes/texts.h"

namespace rollnodes {
namespace {

constexpr console::integer end_of_list = -1;

List list;

}  // namespace

void in() {
  // Done before the first prompt, so input that ends at once leaves the list empty.
  release_all(list);
  for (;;) {
    const auto info = console::ask_integer(texts::roll_prompt);
    // The end of input is tested first, since there is then no value to compare.
    if (!info || *info == end_of_list) break;
    append(list, *info);
  }
  console::getch();
}

void ins(console::integer po) {
  const auto info =
      console::ask_integer_for(texts::roll_prompt, {"the roll number", "nothing was inserted"});
  // At a terminal the end takes the dialogue back, with nothing to show.
  if (!info) return;
  insert_at(list, *info, po);
  console::getch();
}

void del(console::integer po) {
  switch (delete_at(list, po)) {
    case Removal::removed:
      // Nothing was shown, so no key is awaited.
      return;
    case Removal::list_empty:
      console::print(texts::list_empty);
      break;
    case Removal::position_not_found:
      console::print(texts::position_not_found);
      break;
  }
  console::getch();
}

void tra() {
  console::print(texts::traverse_heading);
  for (node_index p = list.start; p != no_node; p = node_at(p).next) {
    console::print_integer_line(node_at(p).info);
  }
  console::getch();
}

}  // namespace rollnodes
