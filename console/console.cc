#include "console/console.h"

#include <charconv>
#include <cstdlib>
#include <new>
#include <string>

#include "console/input.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr std::string_view accepted_numbers = "please type a whole number from -32768 to 32767";
constexpr std::string_view utf16_refused =
    "standard input is UTF-16 text; give it as UTF-8 or ASCII";
constexpr std::string_view utf32_refused =
    "standard input is UTF-32 text; give it as UTF-8 or ASCII";
constexpr std::string_view out_of_memory = "out of memory";

bool interactive() {
  static const bool is_interactive =
      standard_input_is_terminal() && standard_output_is_terminal();
  return is_interactive;
}

Output standard_output(standard_output_fd, end_on_write_failure);

void flush_standard_output() { standard_output.flush(); }

// The one way a program ends on a failure that leaves nothing else to do.
[[noreturn]] void abandon(std::string_view what, const IoFailure& failure) {
  restore_terminal();
  Message message;
  message << what << describe(failure);
  tell(message.text());
  // _Exit, not exit: nothing is left to flush that could still be written.
  std::_Exit(failure_status);
}

// A diagnostic starts on a line of its own where it shares the screen with
// text the cursor stands behind. The line end goes to standard output when
// that is the terminal, so that a log of standard error gets no empty lines.
void report(std::string_view message) {
  const bool on_screen = standard_error_is_on_screen();
  const bool behind_text = on_screen && !cursor_at_line_start();
  if (behind_text && standard_output_is_terminal()) print("\n");
  flush_standard_output();
  const bool line_end_told = behind_text && !standard_output_is_terminal();
  tell(message, line_end_told);
  if (!on_screen) return;
  if (line_end_told) note_shown("\n");
  note_shown(program_name);
  note_shown(": ");
  note_shown(message);
  note_shown("\n");
}

[[noreturn]] void end_with_failure(std::string_view message) {
  report(message);
  end_program(failure_status);
}

// Wherever standard output goes, its last line is ended at the end.
void end_last_line() {
  const bool behind_text = standard_output_is_terminal() ? !cursor_at_line_start()
                                                         : !standard_output.ends_line();
  if (behind_text) print("\n");
  flush_standard_output();
}

void end_on_read_failure(const IoFailure& failure) {
  end_last_line();
  abandon("cannot read standard input: ", failure);
}

// Before every read of standard input, which may block.
void before_read() {
  const bool typed_ahead = standard_input_is_terminal() && typed_lines_waiting();
  flush_standard_output();
  note_flushed(typed_ahead);
  catch_up_with_signals();
}

// Standard input is a terminal, which echoed what was typed. An end of
// input typed on its own echoes nothing; at an interactive terminal the
// cursor is moved to a fresh line, where the Enter not typed would have
// put it.
void note_typed(std::string_view fetched) {
  if (!fetched.empty()) {
    note_echo(fetched, echoes_control_as_caret());
  } else if (typed_end_of_input_ends_line()) {
    note_echo("\n", false);
  } else if (interactive() && !cursor_at_line_start()) {
    // Shown now: a key wait may take this end of input from the lines
    // typed ahead, after it has flushed what it shows.
    print("\n");
    flush_standard_output();
  }
}

Input& standard_input() {
  static Input input(
      standard_input_fd,
      {before_read, standard_input_is_terminal() ? note_typed : nullptr},
      end_on_read_failure,
      {.end_is_final = !interactive(),
       .each_read_ends_a_line = standard_input_is_terminal() && !typed_end_of_input_ends_line()});
  return input;
}

// Only numbers the screen follows are put in letters for it; a scripted
// traverse prints a million.
void note_number(integer value, bool on_own_line) {
  if (!screen_followed()) return;
  char text[16];
  char* end = text;
  if (on_own_line) *end++ = '\n';
  end = std::to_chars(end, text + sizeof text - 1, value).ptr;
  if (on_own_line) *end++ = '\n';
  note_shown(std::string_view(text, static_cast<std::size_t>(end - text)));
}

// Set up before main: memory that runs out ends the program without a
// throw, and the screen is followed wherever a person may be watching.
const bool console_ready = [] {
  std::set_new_handler([] { end_with_failure(out_of_memory); });
  if (standard_input_is_terminal() || standard_output_is_terminal()) follow_screen();
  if (interactive()) keep_screen_copy();
  return true;
}();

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
  note_number(value, false);
}

void print_integer_line(integer value) {
  standard_output.print_integer_line(value);
  note_number(value, true);
}

std::optional<integer> ask_integer(std::string_view prompt) {
  for (;;) {
    print(prompt);
    const ReadResult result = standard_input().read_integer();
    switch (result.kind) {
      case ReadResult::Kind::number:
        return result.value;
      case ReadResult::Kind::end_of_input:
        return std::nullopt;
      case ReadResult::Kind::bad_input:
        report(accepted_numbers);
        break;
      case ReadResult::Kind::utf16_text:
        end_with_failure(utf16_refused);
      case ReadResult::Kind::utf32_text:
        end_with_failure(utf32_refused);
    }
  }
}

std::optional<integer> ask_integer_for(std::string_view prompt, const Request& request) {
  const std::optional<integer> answer = ask_integer(prompt);
  if (!answer && !interactive()) end_undone(request);
  return answer;
}

void end_undone(const Request& request) {
  Message message;
  message << "input ended before " << request.before << "; " << request.undone;
  end_with_failure(message.text());
}

void getch() {
  if (!interactive()) return;
  if (const std::size_t dropped = keep_typed_ahead_lines(standard_input())) {
    Message message;
    message << "too much typed ahead; the last " << dropped
            << (dropped == 1 ? " line was dropped" : " lines were dropped");
    report(message.text());
  }
  // A paste is no key press: once it is dropped and said, the wait goes on.
  for (;;) {
    flush_standard_output();
    note_flushed(false);
    const std::size_t pasted = wait_for_key_press(standard_input());
    if (pasted == 0) break;
    Message message;
    message << "pasted at a key wait; " << pasted
            << (pasted == 1 ? " line was dropped" : " lines were dropped");
    report(message.text());
  }
}

void end_program(int status) {
  end_last_line();
  restore_terminal();
  std::_Exit(a_line_was_lost() ? failure_status : status);
}

void end_on_write_failure(const IoFailure& failure) {
  abandon("cannot write standard output: ", failure);
}

}  // namespace console
