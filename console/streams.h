// What the three standard streams are, looked at once, when the program
// starts (console::start()), and the same for the whole run: every choice
// the console makes by what a stream is, it makes by these facts.
#pragma once

namespace console {

struct Streams {
  bool input_is_terminal = false;
  bool output_is_terminal = false;
  // Standard error shows on the screen that the program follows: the
  // terminal of standard output, or else that of standard input.
  bool error_on_screen = false;
  // Standard error is the file or pipe that standard output is, and that
  // is no terminal (2>&1): a line told goes among the output's.
  bool error_joins_output = false;
  // Whether the platform draws the screen again after a stop: a POSIX
  // terminal may have lost it to the shell, a Windows console keeps it.
  bool screen_drawn_again = false;

  // Standard input and standard output are both terminals: the program
  // clears, waits for keys, and an end of input typed ends one answer.
  bool interactive() const { return input_is_terminal && output_is_terminal; }
  // A person may be watching: the cursor is followed (console/screen.h).
  bool screen_followed() const { return input_is_terminal || output_is_terminal; }
  // The screen is copied where it is drawn again from the copy.
  bool screen_copied() const { return interactive() && screen_drawn_again; }
};

// Looks at the streams as they are now; the console's start does, once.
Streams look_at_streams();

#ifndef _WIN32
// Whether descriptors `a` and `b` are the same terminal (POSIX): the same
// character device, whichever names opened it.
bool same_terminal(int a, int b);
#endif

}  // namespace console
