// rollnodes: a doubly linked list of roll numbers behind a numbered menu.

#include <optional>

#include "console/console.h"
#include "rollnodes/operations.h"
#include "rollnodes/texts.h"

const char console::program_name[] = "rollnodes";

int main() {
  console::start();
  for (;;) {
    console::clrscr();
    const std::optional<console::integer> choice = console::ask_integer(rollnodes::texts::menu);
    // An absent choice and 0 both end the program. end_program() must not return, since the next
    // line reads the choice even when there is none.
    if (!choice || *choice == 0) console::end_program(0);
    const console::integer n = *choice;
    if (n == 1) {
      console::clrscr();
      rollnodes::in();
    }
    // A number outside 1 to 4 matches no branch, so the menu is drawn again.
    if (n == 2 || n == 3) {
      console::clrscr();
      const std::optional<console::integer> po = console::ask_integer_for(
          rollnodes::texts::position_prompt,
          {"the position", n == 2 ? "nothing was inserted" : "nothing was deleted"});
      // Without a position neither call runs.
      if (po && n == 2) rollnodes::ins(*po);
      if (po && n == 3) rollnodes::del(*po);
    }
    if (n == 4) {
      console::clrscr();
      rollnodes::tra();
    }
  }
}
