// The terminal, the one part of the console that knows the platform's
// terminal; what each standard stream is, console/streams.h tells.
//
// Only a key wait changes the terminal's modes: it reads them as they are
// when it starts, turns off echo and line editing for one key press, and
// then puts back what it read.
// However the program ends, the modes it changed are put back first.
// On POSIX, job control works as with any other program: the modes are
// changed only while the program is in the terminal's foreground, a stop
// puts them back, and after a stop the screen is drawn again once the
// program reads the keyboard in the foreground (wait_for_typed_input), and
// the program writes to the terminal only from the foreground: before a
// clear or a write in the background it stops itself, as under
// `stty tostop` (stop_until_in_foreground).
//
// These calls are for an interactive program only (standard input and
// standard output both terminals), but end_line_on_ending_signals() and
// stop_until_in_foreground(), for any program whose standard output is a
// terminal, and terminal_in_line_mode(), for one whose standard input is; the
// handler of an ending signal, set up at the first clear or by
// end_line_on_ending_signals(), relies on standard output being a terminal
// when it ends the line there.
#pragma once

#include <cstddef>

#include "console/input.h"
#include "console/output.h"

namespace console {

// The longest line a terminal hands over in one read (Linux's line buffer,
// and what the Windows console takes), its line end included. In line mode
// Linux keeps the first 4,095 characters of a longer line and its line end,
// and drops the rest.
inline constexpr std::size_t longest_terminal_line = 4096;

// How a key wait tells a paste from a key. Where the terminal marks pastes
// (it says so when asked: console/terminal_posix.cc), its marks alone
// decide. Where it does not (the Windows console; a terminal that does not
// answer), what arrives together with the key is a paste only if it holds
// more than one line end behind the key: a person's keys over a laggy link,
// a VM console or a multiplexer come together too (a key and the next
// choice, "x4\n"), but never a second line. What comes behind the key with
// gaps of paste_burst_gap_ms or less came with it: a tmux paste-buffer of
// 100,000 lines arrives in reads at most 2.2 ms apart on a busy machine,
// Wine's console takes one in bursts 3 to 4 ms apart, and a paste of 3,000
// lines over ssh through a link of 30 +- 25 ms came in two reads. Over that
// link keys typed 40 ms apart arrived as little as 5.4 ms apart (11 gaps of
// 127 under 15 ms): the gap decides nothing alone, and the keys it takes in
// stay typed ahead unless they hold two lines.
inline constexpr int paste_burst_gap_ms = 15;
// The line ends behind the key that make a paste of what came with it.
inline constexpr std::size_t paste_line_ends = 2;

// A paste, once known, goes on for as long as its pieces come with pauses of
// paste_pause_ms or less; a marked one whose end mark never comes is over
// after that pause too. Over that link a piece comes at most 50 ms (the
// spread of its delays) behind the one before it, and TCP resends a lost
// piece after 200 ms or more. A person sees nothing of a paste until it is
// over, so no key pressed on purpose falls within its pause.
inline constexpr int paste_pause_ms = 500;

// What a key wait dropped as a paste, counted as its characters come: its
// lines (a last line without its line end counted), or, with no line end,
// its characters.
class PasteDropped {
 public:
  void add_character(bool ends_line) {
    ++characters_;
    if (ends_line) ++line_ends_;
    line_open_ = !ends_line;
  }
  bool empty() const { return characters_ == 0; }
  std::size_t line_ends() const { return line_ends_; }
  std::size_t lines() const { return line_ends_ + (line_open_ ? 1 : 0); }
  std::size_t characters() const { return characters_; }

 private:
  std::size_t characters_ = 0;
  std::size_t line_ends_ = 0;
  bool line_open_ = false;
};

// Blanks the screen and homes the cursor, in order with what `out` holds:
// by an escape sequence appended to it, or by a console call after
// flushing it. A POSIX terminal whose TERM is unset, empty or "dumb" cannot
// clear: there only a line end is appended, when the cursor is behind text
// (console/screen.h). The first clear readies the terminal for key waits
// and, on POSIX, for stops.
void clear_screen(Output& out);

// How many bytes of complete lines typed at the keyboard wait to be read.
std::size_t typed_bytes_waiting();

// Whether the terminal echoes a control character as ^ and a letter.
bool echoes_control_as_caret();

// For a program that is not interactive but writes to a terminal: from now
// on, a signal that ends it ends the line the cursor stands behind first,
// so that the shell's word on it starts a line (POSIX).
void end_line_on_ending_signals();

// Called before every read of the keyboard: on POSIX, blocks until the
// keyboard has input for that read (or has hung up, or the program is in
// the background, where the read stops it), and acts, in the program's
// flow, on every stop and continue the handlers recorded before and
// meanwhile: after a stop, back in the foreground, the screen is drawn
// again from its copy. Returns at once on Windows, where the console keeps
// its screen and a read waits by itself.
void wait_for_typed_input();

// Called before every write of standard output to the terminal: in the
// background, stops the program (SIGTTOU) until it is continued in the
// foreground, as `stty tostop` would, so that no write, not even one that
// Ctrl-Z cut and `bg` resumed, reaches the shell's screen. It goes on where
// SIGTTOU is ignored or the kernel discards the stop (an orphaned process
// group). POSIX, once the first clear has readied the terminal; nothing on
// Windows.
void stop_until_in_foreground();

// Whether standard input, a terminal, is in line mode now (POSIX ICANON):
// then each read ends at a line end, or where an end of input was typed
// behind text, and a line longer than longest_terminal_line is cut.
// False on Windows.
bool terminal_in_line_mode();

// Keeps the complete lines typed before a key wait for the reads of
// `keyboard` that follow, in their order, so that the wait does not take
// them; an end of input typed ahead is kept too, for the read it reaches.
// Lines there is no room for are dropped whole; returns how many.
std::size_t keep_typed_ahead_lines(Input& keyboard);

// Waits for one key press on standard input, which must be a terminal,
// after keep_typed_ahead_lines(), and returns when it is over: an arrow, a
// function key, Alt with a key, or a character of any script with what
// joins it (console/key.h), is one press, however its bytes straggle. A
// line still being typed when the wait begins is discarded: only a key
// pressed once the wait is on ends it. What comes with the key or after it
// (and no paste, by the rule above) is the next prompt's: shown as the
// terminal would have echoed it and kept for the reads of `keyboard`, as
// lines typed ahead are. A paste is no key press: it is dropped whole,
// `tell_dropped` is called with what it held, and the wait goes on.
// Input that is gone (a hang-up) ends the wait as the end of input does; a
// read failure goes to `keyboard`'s failure hook on POSIX; on Windows a
// console that cannot be read ends the wait. Returns how many lines typed
// after the key there was no room for, dropped as keep_typed_ahead_lines()
// drops them.
std::size_t wait_for_key_press(Input& keyboard, void (*tell_dropped)(const PasteDropped&));

// Whether the keys that end the input at a terminal leave the cursor at the
// start of a fresh line: Ctrl-Z then Enter on Windows does, because the
// Enter is echoed; Ctrl-D on a POSIX terminal echoes nothing and leaves the
// cursor where it was.
bool typed_end_of_input_ends_line();

// Puts the terminal's modes back as the key wait found them, if it changed
// them, and on POSIX turns the paste marks off if they are on. Idempotent;
// never waits for the terminal, so a handler may call it: a write of the
// marks that the terminal does not take at once (output held by Ctrl-S) is
// given up.
void restore_terminal();

}  // namespace console
