// The terminal, the one part of the console that knows the platform.
//
// Whether standard input and standard output are terminals is decided once,
// at the first question, and not again. Only a key wait changes the
// terminal's modes, and only while the program is in the terminal's
// foreground: it reads them as they are when it starts, turns off echo and
// line editing for one key press, and then puts back what it read. A stop
// (Ctrl-Z) puts them back while the program is stopped; a wait continued in
// the background leaves the terminal alone, and once it is in the
// foreground again it reads the modes afresh, so modes changed meanwhile
// are the ones restored. Every signal whose default action ends the program
// and that can be caught puts the modes back first and then ends the
// program by the same signal. A mode change and the record of it are one
// step for every handler, so no sequence of signals leaves the key-wait
// modes behind.
#pragma once

#include "console/input.h"
#include "console/output.h"

#include <cstddef>

namespace console {

// The longest line a terminal hands over in one read (Linux's line buffer,
// and what the Windows console takes); a key wait takes lines typed ahead
// only while at least this much room is left for them.
inline constexpr std::size_t longest_terminal_line = 4096;

bool standard_input_is_terminal();
bool standard_output_is_terminal();

// Blanks the screen and homes the cursor, in order with what `out` holds:
// by an escape sequence appended to it, or by a console call after
// flushing it. A POSIX terminal whose TERM is unset, empty or "dumb" cannot
// clear: there only a line end is appended, when the cursor is behind text
// (console/screen.h). On POSIX the first clear also readies the terminal
// for stops: from then on a resume in the foreground draws the screen again.
void clear_screen(Output& out);

// Waits for one key press on standard input, which must be a terminal, and
// returns when it is over: an arrow, a function key or a character of any
// script is one press. Complete lines typed before the wait are moved into
// `typed_ahead` first, in their order, so the wait does not take them; an
// end of input typed ahead stays there too, for the next read. A line still
// being typed when the wait begins is discarded, and so is whatever arrives
// during the wait after the key: only a key pressed once the wait is on
// ends it, and no key is ever used without having been shown.
void wait_for_key_press(Input& typed_ahead);

// Whether the keys that end the input at a terminal leave the cursor at the
// start of a fresh line: Ctrl-Z then Enter on Windows does, because the
// Enter is echoed; Ctrl-D on a POSIX terminal echoes nothing and leaves the
// cursor where it was.
bool typed_end_of_input_ends_line();

// Puts the terminal's modes back as the key wait found them, if it changed
// them. Idempotent; safe to call from a signal handler.
void restore_terminal();

}  // namespace console
