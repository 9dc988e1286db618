// What the program has put on the terminal's screen since it was last
// cleared, as far as the program can tell: its output, the user's typing
// that the terminal echoed, and the diagnostics written beside them.
//
// Where the cursor stands (at the start of a line or behind text) is always
// followed. A copy of the text itself is kept only once keep_screen_copy()
// has been called, which an interactive terminal does: it draws the screen
// again from the copy after a stop. The copy is bounded: past its capacity
// the oldest text goes, down to half of it, so it holds the latest 8 to
// 16 KiB (at least what a window of 100 columns by 80 rows shows).
//
// The copy may be read from a signal handler while the program waits for
// input, once everything noted is on the screen and nothing will change the
// copy until the program goes on: a handler that asks for a drawing at
// another moment gets it when the program next settles.
#pragma once

#include <cstddef>
#include <string_view>

namespace console {

namespace screen_detail {
inline bool at_line_start = true;
inline bool keeping = false;
void note_kept(std::string_view text);
}  // namespace screen_detail

// Notes text that went to the screen, after what was there. Inline: a
// scripted run notes every number it prints, and a call each costs a
// session of 1,000,000 roll numbers about 6% of its time.
inline void note_shown(std::string_view text) {
  if (text.empty()) return;
  if (screen_detail::keeping) {
    screen_detail::note_kept(text);
    return;
  }
  screen_detail::at_line_start = text.back() == '\n';
}
// The screen was cleared (or, on a terminal that cannot clear, a fresh line
// started): nothing on it counts any longer, and the cursor is at a line's
// start.
void note_cleared();
inline bool cursor_at_line_start() { return screen_detail::at_line_start; }

// Starts keeping the copy; idempotent.
void keep_screen_copy();
inline bool screen_copy_kept() { return screen_detail::keeping; }

// Marks that all noted text is on the screen and the program now blocks
// for input; the next note_shown() or note_cleared() ends it. A drawing
// asked for meanwhile is made here.
void mark_screen_settled();

// The terminal's way to draw the screen again from the copy.
void set_screen_drawing(void (*draw)());
// Draws the screen again at once when it is settled, or else as soon as it
// is. Async-signal-safe.
void draw_screen_when_settled();

// The end of the copy that fits a window of `rows` by `columns`, starting
// at a line's start where it can, with every line wrapped at `columns`
// counted as the rows it fills. Empty while nothing is kept.
// Async-signal-safe.
std::string_view screen_tail(std::size_t rows, std::size_t columns);

// How much text the copy holds at most.
inline constexpr std::size_t screen_copy_capacity = 16 * 1024;

}  // namespace console
