#include "console/console.h"

#include <cstdlib>

#include "console/diagnostics.h"
#include "console/input.h"
#include "console/output.h"
#include "console/platform_io.h"
#include "console/terminal.h"

namespace console {
namespace {

// The C runtime's standard descriptors, the same numbers on every platform.
constexpr int standard_input_fd = 0;
constexpr int standard_output_fd = 1;

constexpr std::string_view accepted_numbers =
    "please type a whole number from -32768 to 32767";
constexpr std::string_view utf16_refused =
    "standard input is UTF-16 text; give it as UTF-8 or ASCII";
constexpr int failure_status = 1;

bool interactive() {
  static const bool is_interactive =
      standard_input_is_terminal() && standard_output_is_terminal();
  return is_interactive;
}

Output standard_output(standard_output_fd, end_on_write_failure);

// Where the terminal's cursor stands as far as the program can tell: what
// it printed last, and the line ends a terminal echoes as the user types.
bool cursor_at_line_start = true;

void note_printed(std::string_view text) {
  if (!text.empty()) cursor_at_line_start = text.back() == '\n';
}

void flush_standard_output() { standard_output.flush(); }

void end_on_standard_input_failure(const IoFailure& failure) {
  flush_standard_output();
  end_on_read_failure(failure);
}

// At an interactive terminal the user's typing is echoed: a line ends with
// its Enter, and an end of input typed on its own echoes nothing.
void note_echo(std::string_view fetched) {
  if (!fetched.empty()) {
    cursor_at_line_start = fetched.back() == '\n';
  } else if (typed_end_of_input_ends_line()) {
    cursor_at_line_start = true;
  } else if (!cursor_at_line_start) {
    print("\n");
  }
}

Input& standard_input() {
  static Input input(
      standard_input_fd,
      {flush_standard_output, interactive() ? note_echo : nullptr},
      end_on_standard_input_failure,
      end_of_input_is_final() ? EndOfInput::final : EndOfInput::ends_one_answer);
  return input;
}

}  // namespace

void clrscr() {
  if (!interactive()) return;
  clear_screen(standard_output);
  cursor_at_line_start = true;
}

void print(std::string_view text) {
  standard_output.print(text);
  note_printed(text);
}

void print_integer(integer value) {
  standard_output.print_integer(value);
  cursor_at_line_start = false;
}

void print_integer_line(integer value) {
  standard_output.print_integer_line(value);
  cursor_at_line_start = true;
}

ReadResult read_integer() {
  const ReadResult result = standard_input().read_integer();
  if (result.kind == ReadResult::Kind::utf16_text) end_with_failure(utf16_refused);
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

bool end_of_input_is_final() { return !interactive(); }

void getch() {
  if (!interactive()) return;
  flush_standard_output();
  wait_for_key_press(standard_input());
}

void report(std::string_view message) {
  flush_standard_output();
  tell(message);
}

void end_with_failure(std::string_view message) {
  report(message);
  end_program(failure_status);
}

void end_program(int status) {
  if (standard_output_is_terminal() && !cursor_at_line_start) print("\n");
  flush_standard_output();
  restore_terminal();
  std::exit(status);
}

}  // namespace console
