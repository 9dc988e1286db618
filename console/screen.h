// What the terminal's screen shows since it was last cleared, as far as the
// program can tell: where the cursor stands and, once keep_screen_copy()
// has been called (an interactive POSIX terminal does: console/streams.h),
// a copy of the text, from which the screen is drawn again after a stop.
//
// Three kinds of text reach the screen: the program's output and the
// diagnostics on standard error, noted once they are written (so the
// cursor follows what the terminal took, not what a buffer holds; during a
// write it counts as behind text, since a signal may cut the write
// anywhere), and the user's
// typing, which the terminal echoed when it was typed. A line typed while
// the program waited for it shows after all the output so far; a line typed
// ahead, already waiting when the output before its read was flushed, was
// shown before that output, and is noted there: it does not move the cursor;
// where that output held a clear, the clear erased it, and it is not noted.
//
// Nothing is noted until follow_screen() is called: off a terminal there is
// no screen to follow. The copy is bounded: past its capacity the oldest
// text goes, down to half of it, so it holds the latest 8 to 16 KiB (more
// than a window of 100 columns by 80 rows shows).
#pragma once

#include <csignal>
#include <cstddef>
#include <string_view>

namespace console {

namespace screen_detail {
inline bool followed = false;
inline bool copied = false;
// Read by the handler of an ending signal, to end the line.
inline volatile std::sig_atomic_t at_line_start = 1;
void copy_at_end(std::string_view text);
}  // namespace screen_detail

// Starts following the cursor; idempotent.
void follow_screen();
// Starts keeping the copy too; idempotent.
void keep_screen_copy();

// Notes that a write to the screen begins: until note_shown() follows, the
// cursor may stand anywhere in it.
inline void note_writing() {
  if (screen_detail::followed) screen_detail::at_line_start = 0;
}

// Notes output or a diagnostic that went to the screen.
inline void note_shown(std::string_view text) {
  if (!screen_detail::followed || text.empty()) return;
  if (screen_detail::copied) screen_detail::copy_at_end(text);
  screen_detail::at_line_start = text.back() == '\n';
}

// Notes text the terminal echoed, as it was typed; with `control_as_caret`
// (the terminal's ECHOCTL) a C0 control character shows as ^ and a letter,
// as the terminal shows it, and without it as nothing. A C1 control
// (U+0080 to U+009F, or a byte of those values outside UTF-8) shows as
// nothing: the copy never holds a byte that the terminal would act on.
// Typed bytes that a clear erased (note_flushed) are not noted.
void note_echo(std::string_view typed, bool control_as_caret);

// Notes that all output noted so far is now on the screen, and how many
// bytes of typed lines were already waiting then: their echo came before
// it, and where that output holds a clear, the clear erased it.
void note_flushed(std::size_t typed_bytes_waiting);

// The screen was cleared (or, on a terminal that cannot clear, a fresh line
// started): nothing on it counts any longer, and the cursor is at a line's
// start.
void note_cleared();

inline bool cursor_at_line_start() { return screen_detail::at_line_start != 0; }
inline bool screen_followed() { return screen_detail::followed; }

// What the screen shows, as far as the copy holds it; empty without one.
std::string_view screen_copy();

// How much text the copy holds at most.
inline constexpr std::size_t screen_copy_capacity = 16 * 1024;

}  // namespace console
