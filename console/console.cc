#include "console/console.h"

#include <unistd.h>

#include <cstdlib>

#include "console/output.h"
#include "console/platform_io.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr std::string_view accepted_numbers =
    "Please type a whole number from -32768 to 32767.\n";

Output standard_output(STDOUT_FILENO);

void flush_standard_output() { standard_output.flush(); }

Input standard_input(STDIN_FILENO, flush_standard_output);

}  // namespace

void clrscr() {
  if (standard_output_is_terminal()) clear_screen(standard_output);
}

void print(std::string_view text) { standard_output.print(text); }

void print_integer(integer value) { standard_output.print_integer(value); }

void print_integer_line(integer value) { standard_output.print_integer_line(value); }

ReadResult read_integer() {
  static bool ended_on_fresh_line = false;
  ReadResult result = standard_input.read_integer();
  if (result.is_end() && !ended_on_fresh_line) {
    ended_on_fresh_line = true;
    if (standard_input_is_terminal() && standard_output_is_terminal()) {
      print("\n");
    }
  }
  return result;
}

std::optional<integer> ask_integer(std::string_view prompt) {
  for (;;) {
    print(prompt);
    const ReadResult result = read_integer();
    if (result.is_number()) return result.value;
    if (result.is_end()) return std::nullopt;
    report(accepted_numbers);
  }
}

void getch() {
  flush_standard_output();
  if (standard_input_is_terminal()) wait_for_key_press(standard_input);
}

void report(std::string_view line) {
  flush_standard_output();
  write_all(STDERR_FILENO, line.data(), line.size());
}

void end_program(int status) {
  flush_standard_output();
  restore_terminal();
  std::exit(status);
}

}  // namespace console
