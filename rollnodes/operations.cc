#include "rollnodes/operations.h"

#include "console/console.h"
#include "rollnodes/list.h"

namespace rollnodes {
namespace {

constexpr console::integer end_of_list = -1;

node* start = nullptr;

}  // namespace

void in() {
  release_all(start);
  ListBuilder list(start);
  for (;;) {
    const auto info = console::ask_integer("Enter Rollno= ");
    if (!info || *info == end_of_list) break;
    list.append(new node{*info, nullptr, nullptr});
  }
  console::getch();
}

void ins(console::integer po) {
  const auto info = console::ask_integer("Enter Rollno= ");
  if (!info) {
    // At a terminal the end takes the dialogue back, with nothing to show.
    if (!console::end_of_input_is_final()) return;
    console::end_with_failure(
        "input ended before the roll number; nothing was inserted");
  }
  insert_at(start, new node{*info, nullptr, nullptr}, po);
  console::getch();
}

void del(console::integer po) {
  switch (delete_at(start, po)) {
    case Removal::removed:
      return;
    case Removal::list_empty:
      console::print("\n\nList Is Empty");
      break;
    case Removal::position_not_found:
      console::print("\n\nPosition Not Found");
      break;
  }
  console::getch();
}

void tra() {
  console::print("\n\nTravers\n\n");
  for (const node* p = start; p != nullptr; p = p->next) console::print_integer_line(p->info);
  console::getch();
}

}  // namespace rollnodes
