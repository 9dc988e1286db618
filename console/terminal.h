// The terminal, the one part of the console that knows the platform.
//
// Whether standard input and standard output are terminals is decided once,
// at the first question, and not again. Only a key wait changes the
// terminal's modes: it reads them as they are when it starts, turns off
// echo and line editing for one key press, and then puts back what it read.
// However the program ends, the modes it changed are put back first.
// On POSIX, job control works as with any other program: the modes are
// changed only while the program is in the terminal's foreground, a stop
// puts them back, and after a stop the screen is drawn again once the
// program reads the keyboard in the foreground (catch_up_with_signals).
#pragma once

#include <cstddef>

#include "console/input.h"
#include "console/output.h"

namespace console {

// The longest line a terminal hands over in one read (Linux's line buffer,
// and what the Windows console takes).
inline constexpr std::size_t longest_terminal_line = 4096;

// Input this close (ms) behind a key wait's key or a paste's last burst is the rest of a paste.
inline constexpr int paste_burst_gap_ms = 20;

bool standard_input_is_terminal();
bool standard_output_is_terminal();
// Whether standard error shows on the screen that the program follows: the
// terminal of standard output, or else that of standard input.
bool standard_error_is_on_screen();

// Blanks the screen and homes the cursor, in order with what `out` holds:
// by an escape sequence appended to it, or by a console call after
// flushing it. A POSIX terminal whose TERM is unset, empty or "dumb" cannot
// clear: there only a line end is appended, when the cursor is behind text
// (console/screen.h). The first clear readies the terminal for key waits
// and, on POSIX, for stops.
void clear_screen(Output& out);

// Whether complete lines typed at the keyboard wait to be read.
bool typed_lines_waiting();

// Whether the terminal echoes a control character as ^ and a letter.
bool echoes_control_as_caret();

// Acts, in the program's flow, on what the signal handlers recorded since
// the last call: after a stop, back in the foreground, the screen is drawn
// again from its copy. Called before every read of the keyboard. Does
// nothing on Windows, where the console keeps its screen.
void catch_up_with_signals();

// Keeps the complete lines typed before a key wait for the reads of
// `keyboard` that follow, in their order, so that the wait does not take
// them; an end of input typed ahead is kept too, for the read it reaches.
// Lines there is no room for are dropped whole; returns how many.
std::size_t keep_typed_ahead_lines(Input& keyboard);

// Waits for one key press on standard input, which must be a terminal,
// after keep_typed_ahead_lines(), and returns when it is over: an arrow, a
// function key or a character of any script is one press, with all of its
// own events. A line still being typed when the wait begins is discarded:
// only a key pressed once the wait is on ends it. What is typed after the
// key is left for the reads that follow, but a press within
// paste_burst_gap_ms of the key is the rest of a paste: that is dropped,
// with all that follows it in bursts as close, and the wait returns how many
// lines it dropped, the key's own line among them (a last line without its
// line end counts as one); 0 when nothing was dropped. The Windows console
// marks no paste for a program that writes no escape sequences, so there
// this rule is the only one. A read failure goes to `keyboard`'s failure
// hook on POSIX; on Windows a console that cannot be read ends the wait.
std::size_t wait_for_key_press(Input& keyboard);

// Whether the keys that end the input at a terminal leave the cursor at the
// start of a fresh line: Ctrl-Z then Enter on Windows does, because the
// Enter is echoed; Ctrl-D on a POSIX terminal echoes nothing and leaves the
// cursor where it was.
bool typed_end_of_input_ends_line();

// Puts the terminal's modes back as the key wait found them, if it changed
// them. Idempotent; safe to call from a signal handler.
void restore_terminal();

}  // namespace console
