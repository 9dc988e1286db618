#include "console/screen.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace console {
namespace {

using screen_detail::at_line_start;
using screen_detail::keeping;

// Written only by the program's flow, never by a handler.
char copy[screen_copy_capacity];
std::size_t copy_size = 0;
volatile std::sig_atomic_t settled = 0;
// A handler asked for a drawing while the screen was not settled. Taken
// with one exchange, so that a handler between a look and a reset cannot
// make the drawing happen twice.
std::atomic<bool> drawing_due = false;
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");
void (*drawing)() = nullptr;

// Before the copy changes, so a handler never reads it half changed.
void unsettle() {
  settled = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Past the capacity, the copy drops its oldest text down to half of it, so
// that the moves stay rare whatever is printed.
void append(std::string_view text) {
  if (text.size() > screen_copy_capacity) {
    text = text.substr(text.size() - screen_copy_capacity);
  }
  if (copy_size + text.size() > screen_copy_capacity) {
    const std::size_t kept_size = screen_copy_capacity / 2 > text.size()
                                      ? screen_copy_capacity / 2 - text.size()
                                      : 0;
    std::memmove(copy, copy + copy_size - kept_size, kept_size);
    copy_size = kept_size;
  }
  std::memcpy(copy + copy_size, text.data(), text.size());
  copy_size += text.size();
}

bool is_continuation_byte(char c) {
  return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The columns a line of text fills: one a character, whatever its bytes.
std::size_t columns_of(std::string_view line) {
  std::size_t columns = 0;
  for (char c : line) columns += is_continuation_byte(c) ? 0 : 1;
  return columns;
}

// The end of `line` that fills its last `rows` rows of `columns`.
std::string_view last_rows_of(std::string_view line, std::size_t rows,
                              std::size_t columns) {
  const std::size_t filled = (columns_of(line) + columns - 1) / columns;
  std::size_t skipped = (filled - rows) * columns;
  std::size_t at = 0;
  for (; at < line.size(); ++at) {
    if (is_continuation_byte(line[at])) continue;
    if (skipped == 0) break;
    --skipped;
  }
  return line.substr(at);
}

}  // namespace

void screen_detail::note_kept(std::string_view text) {
  unsettle();
  at_line_start = text.back() == '\n';
  append(text);
}

void note_cleared() {
  unsettle();
  at_line_start = true;
  copy_size = 0;
}

void keep_screen_copy() { keeping = true; }

void mark_screen_settled() {
  std::atomic_signal_fence(std::memory_order_seq_cst);
  settled = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (drawing_due.exchange(false) && drawing != nullptr) drawing();
}

void set_screen_drawing(void (*draw)()) { drawing = draw; }

void draw_screen_when_settled() {
  if (settled == 0) {
    drawing_due = true;
    return;
  }
  drawing_due = false;
  if (drawing != nullptr) drawing();
}

std::string_view screen_tail(std::size_t rows, std::size_t columns) {
  const std::string_view text(copy, copy_size);
  if (rows == 0 || columns == 0) return {};
  std::size_t rows_used = 0;
  std::size_t start = text.size();
  std::size_t line_end = text.size();
  for (;;) {
    const std::size_t newline =
        line_end == 0 ? std::string_view::npos : text.rfind('\n', line_end - 1);
    const std::size_t line_start =
        newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = text.substr(line_start, line_end - line_start);
    const std::size_t line_rows =
        std::max<std::size_t>(1, (columns_of(line) + columns - 1) / columns);
    if (rows_used + line_rows > rows) {
      if (rows_used > 0) break;
      return text.substr(line_start + (line.size() -
                                       last_rows_of(line, rows, columns).size()));
    }
    rows_used += line_rows;
    start = line_start;
    if (newline == std::string_view::npos) break;
    line_end = newline;
  }
  return text.substr(start);
}

}  // namespace console
