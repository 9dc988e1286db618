// The terminal, the one part of the console that knows the platform.
//
// Whether standard input and standard output are terminals is decided once,
// at the first question, and not again. Only a key wait changes the
// terminal's modes: it turns off echo and line editing for one key press and
// then puts the modes back exactly as the program found them. Signals that
// end the program (Ctrl-C, SIGTERM, SIGHUP, a crash) put the modes back
// first and then end it by the same signal; Ctrl-Z puts them back while the
// program is stopped and resumes the key wait after `fg`.
#pragma once

#include "console/input.h"
#include "console/output.h"

namespace console {

bool standard_input_is_terminal();
bool standard_output_is_terminal();

// Blanks the screen and homes the cursor, in order with what `out` holds:
// by an escape sequence appended to it, or by a console call after
// flushing it.
void clear_screen(Output& out);

// Waits for one key press on standard input, which must be a terminal, and
// returns when it is over: an arrow, a function key or a UTF-8 character is
// one press. Lines typed ahead and already complete are moved into
// `typed_ahead` first, so the key wait does not take them; a byte that comes
// behind the key without belonging to it is handed back there too. Returns
// at once when standard input has ended.
void wait_for_key_press(Input& typed_ahead);

// Whether the keys that end the input at a terminal leave the cursor at the
// start of a fresh line: Ctrl-Z then Enter on Windows does, because the
// Enter is echoed; Ctrl-D on a POSIX terminal echoes nothing and leaves the
// cursor where it was.
bool typed_end_of_input_ends_line();

// Puts the terminal's modes back as the program found them, if a key wait
// changed them. Idempotent; safe to call from a signal handler.
void restore_terminal();

}  // namespace console
