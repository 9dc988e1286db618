// seekten: reads ten numbers and a number to find, and reports where the
// first equal one stands.

#include <array>
#include <string_view>

#include "console/console.h"
#include "seekten/search.h"

const char console::program_name[] = "seekten";

namespace {

// The whole run is one dialogue: an end of input anywhere ends it.
console::integer ask_or_end(std::string_view prompt) {
  if (const auto value = console::ask_integer(prompt)) return *value;
  console::end_undone({"all eleven numbers were read", "no search was made"});
}

}  // namespace

int main() {
  console::start();
  std::array<console::integer, 10> list{};
  console::clrscr();
  console::print("\n    -:Enter the list:-");
  for (console::integer& entry : list) entry = ask_or_end("\nEnter No= ");
  const console::integer n = ask_or_end("\nEnter No. to search= ");

  if (const auto location = seekten::first_location(list, n)) {
    console::print("\nLocation is= ");
    console::print_integer(static_cast<console::integer>(*location));
  } else {
    console::print("\nLocation Not Found");
  }
  console::getch();
  console::end_program(0);
}
