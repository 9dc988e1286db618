#include "console/console.h"

#include <cstdlib>
#include <new>
#include <string>

#include "console/input.h"
#include "console/output.h"
#include "console/screen.h"
#include "console/streams.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr std::string_view accepted_numbers = "please type a whole number from -32768 to 32767";
constexpr std::string_view utf16_refused =
    "standard input is UTF-16 text; give it as UTF-8 or ASCII";
constexpr std::string_view utf32_refused =
    "standard input is UTF-32 text; give it as UTF-8 or ASCII";
constexpr std::string_view out_of_memory = "out of memory";

// As start() found them; until then, no stream is a terminal.
Streams streams;

bool interactive() { return streams.interactive(); }

// The one way a program ends on a failure that leaves nothing else to do.
[[noreturn]] void abandon(std::string_view what, const IoFailure& failure) {
  restore_terminal();
  end_on_failure(what, failure);
}

[[noreturn]] void end_on_write_failure(const IoFailure& failure) {
  abandon("cannot write standard output: ", failure);
}

// The screen follows what standard output has written, not what it holds.
void before_writing_output() {
  if (streams.output_is_terminal) stop_until_in_foreground();
  note_writing();
}

Output standard_output(standard_output_fd, end_on_write_failure,
                       {before_writing_output, note_shown});

void flush_standard_output() { standard_output.flush(); }

// A diagnostic starts on a line of its own where it shares the screen with
// text the cursor stands behind. The line end goes to standard output when
// that is the terminal, so that a log of standard error gets no empty lines.
void report(std::string_view message) {
  flush_standard_output();  // the cursor is where the output left it
  const bool on_screen = streams.error_on_screen;
  const bool behind_text = on_screen && !cursor_at_line_start();
  if (behind_text && streams.output_is_terminal) print("\n");
  // In standard output's own file or pipe (2>&1), the line starts a line
  // of its own too.
  if (streams.error_joins_output && !standard_output.ends_line()) print("\n");
  flush_standard_output();
  const bool line_end_told = behind_text && !streams.output_is_terminal;
  tell(message, line_end_told);
  if (!on_screen) return;
  if (line_end_told) note_shown("\n");
  note_shown(program_name);
  note_shown(": ");
  note_shown(message);
  note_shown("\n");
}

}  // namespace

void end_with_failure(std::string_view message) {
  report(message);
  end_program(failure_status);
}

namespace {

// Wherever standard output goes, its last line is ended at the end.
void end_last_line() {
  flush_standard_output();
  const bool behind_text =
      streams.output_is_terminal ? !cursor_at_line_start() : !standard_output.ends_line();
  if (behind_text) print("\n");
  flush_standard_output();
}

void end_on_read_failure(const IoFailure& failure) {
  end_last_line();
  abandon("cannot read standard input: ", failure);
}

// Before every read of standard input, which may block.
// Flushes standard output, noting for the screen's copy whether typed
// lines were waiting then: the terminal echoed them before this output.
void flush_before_typed_input() {
  const std::size_t typed_ahead = streams.input_is_terminal ? typed_bytes_waiting() : 0;
  flush_standard_output();
  note_flushed(typed_ahead);
}

void before_read() {
  flush_before_typed_input();
  wait_for_typed_input();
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
      standard_input_fd, {before_read, streams.input_is_terminal ? note_typed : nullptr},
      end_on_read_failure,
      {.end_is_final = !interactive(),
       .reads_whole_lines = streams.input_is_terminal && !typed_end_of_input_ends_line()
                                ? terminal_in_line_mode
                                : nullptr,
       .longest_line = longest_terminal_line});
  return input;
}

}  // namespace

void start() {
  std::set_new_handler([] { end_with_failure(out_of_memory); });
  streams = look_at_streams();
  if (streams.screen_followed()) follow_screen();
  if (streams.screen_copied()) keep_screen_copy();
  if (streams.output_is_terminal && !streams.interactive()) end_line_on_ending_signals();
}

// The clear is written on its own, behind what it erases, so that the
// copy of the screen, fed by what is written, starts right after it; lines
// typed ahead of it were echoed before it, and it erased them.
void clrscr() {
  if (!interactive()) return;
  flush_standard_output();
  clear_screen(standard_output);
  const std::size_t typed_ahead = typed_bytes_waiting();
  flush_standard_output();
  note_cleared();
  note_flushed(typed_ahead);
}

void print(std::string_view text) { standard_output.print(text); }

void print_integer(integer value) { standard_output.print_integer(value); }

void print_integer_line(integer value) { standard_output.print_integer_line(value); }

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
      case ReadResult::Kind::line_cut: {
        Message message;
        message << "the terminal keeps " << longest_terminal_line - 1
                << " characters of a line: this one was cut there, and the numbers from the "
                   "cut on were not read";
        report(message.text());
        break;
      }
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

namespace {

// "<why>1 line was dropped<then>", "<why>3 characters were dropped<then>";
// nothing for none.
void report_dropped(std::string_view why, std::size_t count, std::string_view what,
                    std::string_view then = "") {
  if (count == 0) return;
  Message message;
  message << why << count << " " << what << (count == 1 ? " was dropped" : "s were dropped")
          << then;
  report(message.text());
}

void report_lines_dropped(std::string_view why, std::size_t lines) {
  report_dropped(why, lines, "line");
}

// The wait goes on behind this line.
void report_paste_dropped(const PasteDropped& pasted) {
  constexpr std::string_view why = "pasted at a key wait; ";
  constexpr std::string_view then = "; press a key to go on";
  if (pasted.line_ends() > 0) {
    report_dropped(why, pasted.lines(), "line", then);
  } else {
    report_dropped(why, pasted.characters(), "character", then);
  }
  flush_standard_output();
  note_flushed(0);
}

}  // namespace

void getch() {
  if (!interactive()) return;
  // Flushed before the lines typed ahead are kept: lines typed while a
  // long output is still being written are kept too.
  flush_before_typed_input();
  constexpr std::string_view too_much = "too much typed ahead; the last ";
  report_lines_dropped(too_much, keep_typed_ahead_lines(standard_input()));
  flush_standard_output();
  note_flushed(0);
  report_lines_dropped(too_much, wait_for_key_press(standard_input(), report_paste_dropped));
}

void end_program(int status) {
  end_last_line();
  restore_terminal();
  // Some file systems report a lost write only when the file is closed.
  if (const std::optional<IoFailure> failure = close_descriptor(standard_output_fd)) {
    end_on_write_failure(*failure);
  }
  std::_Exit(a_line_was_lost() ? failure_status : status);
}

}  // namespace console
