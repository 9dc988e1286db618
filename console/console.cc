#include "console/console.h"

#include <charconv>
#include <cstdlib>

#include "console/diagnostics.h"
#include "console/input.h"
#include "console/output.h"
#include "console/platform_io.h"
#include "console/screen.h"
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

void note_number_in_copy(integer value, bool on_own_line) {
  char text[16];
  char* end = text;
  if (on_own_line) *end++ = '\n';
  end = std::to_chars(end, text + sizeof text - 1, value).ptr;
  if (on_own_line) *end++ = '\n';
  note_shown(std::string_view(text, static_cast<std::size_t>(end - text)));
}

// The digits matter only to the screen's copy; without one, a number moves
// the cursor behind text, or to a line's start when a line end follows it.
// Kept apart from the digits, so that it stays inline: a traverse of a
// scripted session prints a million numbers.
void note_printed_number(integer value, bool on_own_line) {
  if (screen_copy_kept()) {
    note_number_in_copy(value, on_own_line);
    return;
  }
  note_shown(on_own_line ? "\n" : "0");
}

void flush_standard_output() { standard_output.flush(); }

// Once the output is flushed, the screen shows all that was noted, until
// the read returns.
void before_blocking_read() {
  flush_standard_output();
  mark_screen_settled();
}

// On a terminal, the cursor goes to a line's start when it stands behind
// text, so that what comes next (a diagnostic, the shell's prompt) starts
// on a line of its own.
void end_line_on_terminal() {
  if (standard_output_is_terminal() && !cursor_at_line_start()) print("\n");
}

// Standard error shows on the terminal of standard output, as a rule. The
// line end goes to standard output, so that a log of standard error gets no
// empty lines.
void begin_diagnostic() {
  end_line_on_terminal();
  flush_standard_output();
}

void end_on_standard_input_failure(const IoFailure& failure) {
  begin_diagnostic();
  end_on_read_failure(failure);
}

// At an interactive terminal the user's typing is echoed: a line ends with
// its Enter, and an end of input typed on its own echoes nothing.
void note_echo(std::string_view fetched) {
  if (!fetched.empty()) {
    note_shown(fetched);
  } else if (typed_end_of_input_ends_line()) {
    note_shown("\n");
  } else if (!cursor_at_line_start()) {
    // Shown now: a key wait may take this end of input from the lines typed
    // ahead, after it has flushed what it shows.
    print("\n");
    flush_standard_output();
  }
}

EndOfInput end_of_input_kind() {
  if (end_of_input_is_final()) return EndOfInput::final;
  // Where the keys that end the input end a line too, they cannot cut one.
  return typed_end_of_input_ends_line() ? EndOfInput::ends_one_answer
                                        : EndOfInput::ends_one_answer_or_line;
}

Input& standard_input() {
  static Input input(
      standard_input_fd,
      {before_blocking_read, interactive() ? note_echo : nullptr},
      end_on_standard_input_failure,
      end_of_input_kind());
  return input;
}

}  // namespace

void clrscr() {
  if (!interactive()) return;
  clear_screen(standard_output);
  note_cleared();
}

void print(std::string_view text) {
  standard_output.print(text);
  note_shown(text);
}

void print_integer(integer value) {
  standard_output.print_integer(value);
  note_printed_number(value, false);
}

void print_integer_line(integer value) {
  standard_output.print_integer_line(value);
  note_printed_number(value, true);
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
  begin_diagnostic();
  tell(message);
  // Standard error counts for where the cursor stands, and for the screen.
  note_shown(program_name);
  note_shown(": ");
  note_shown(message);
  note_shown("\n");
}

void end_with_failure(std::string_view message) {
  report(message);
  end_program(failure_status);
}

void end_program(int status) {
  end_line_on_terminal();
  flush_standard_output();
  restore_terminal();
  std::exit(status);
}

}  // namespace console
