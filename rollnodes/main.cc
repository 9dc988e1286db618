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
    const std::optional<console::integer> choice =
        console::ask_integer(rollnodes::texts::menu);
    if (!choice) return;
    const console::integer n = *choice;
    if (n == 1) {
      console::clrscr();
      rollnodes::in();
    }
    if (n == 2 || n == 3) {
      console::clrscr();
      const std::optional<console::integer> po =
          console::ask_integer(rollnodes::texts::position_prompt);
      // At a terminal an end of input takes the dialogue back; otherwise
      // the request is lost for good, and the script must know.
      if (!po && console::end_of_input_is_final()) {
        console::end_with_failure(
            n == 2 ? "input ended before the position; nothing was inserted"
                   : "input ended before the position; nothing was deleted");
      }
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
    console::end_with_failure("out of memory");
  }
  console::end_program(0);
}
