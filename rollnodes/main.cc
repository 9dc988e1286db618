// rollnodes: a doubly linked list of roll numbers behind a numbered menu.

#include <new>
#include <optional>

#include "console/console.h"
#include "rollnodes/operations.h"
#include "rollnodes/texts.h"

const char console::program_name[] = "rollnodes";

namespace {

void menu_loop() {
  for (;;) {
    console::clrscr();
    console::print(rollnodes::texts::menu);
    const console::ReadResult choice = console::read_integer();
    if (choice.is_end()) return;
    // Anything but a number is passed over like a choice off the menu.
    if (!choice.is_number()) continue;
    const console::integer n = choice.value;
    if (n == 1) {
      console::clrscr();
      rollnodes::in();
    }
    if (n == 2 || n == 3) {
      console::clrscr();
      const std::optional<console::integer> po =
          console::ask_integer(rollnodes::texts::position_prompt);
      if (po && n == 2) rollnodes::ins(*po);
      if (po && n == 3) rollnodes::del(*po);
    }
    if (n == 4) {
      console::clrscr();
      rollnodes::tra();
    }
    if (n == 0) return;
  }
}

}  // namespace

int main() {
  try {
    menu_loop();
  } catch (const std::bad_alloc&) {
    console::report("out of memory");
    console::end_program(1);
  }
  console::end_program(0);
}
