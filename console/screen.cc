#include "console/screen.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace console {
namespace {

using screen_detail::at_line_start;

char copy[screen_copy_capacity];
std::size_t copy_size = 0;
// Whether the echo of the next typed line goes after all the output so
// far; if not, it goes at echo_at, behind the output that was on the screen
// before the line was typed.
bool echo_goes_last = true;
std::size_t echo_at = 0;

// Past the capacity, the oldest text goes down to half of it, so that the
// moves stay rare whatever is printed.
void make_room(std::size_t incoming) {
  if (copy_size + incoming <= screen_copy_capacity) return;
  const std::size_t kept = std::min(
      copy_size, incoming < screen_copy_capacity / 2 ? screen_copy_capacity / 2 - incoming : 0);
  const std::size_t dropped = copy_size - kept;
  std::memmove(copy, copy + dropped, kept);
  copy_size = kept;
  echo_at = echo_at > dropped ? echo_at - dropped : 0;
}

// Puts `text` into the copy at `at`, or as much of its end as fits; returns
// where it went.
std::size_t insert(std::size_t at, std::string_view text) {
  if (text.size() > screen_copy_capacity / 2) {
    text = text.substr(text.size() - screen_copy_capacity / 2);
  }
  const std::size_t behind = copy_size - at;
  make_room(text.size());
  at = copy_size - std::min(behind, copy_size);
  std::memmove(copy + at + text.size(), copy + at, copy_size - at);
  std::memcpy(copy + at, text.data(), text.size());
  copy_size += text.size();
  return at;
}

bool is_control(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f; }

std::string as_echoed(std::string_view typed, bool control_as_caret) {
  std::string shown;
  shown.reserve(typed.size());
  for (const char c : typed) {
    const auto byte = static_cast<unsigned char>(c);
    if (!is_control(byte)) {
      shown += c;
    } else if (control_as_caret) {
      shown += '^';
      shown += static_cast<char>(byte ^ 0x40);  // ^A for 0x01, ^? for 0x7f
    }
  }
  return shown;
}

}  // namespace

void screen_detail::copy_at_end(std::string_view text) { insert(copy_size, text); }

void follow_screen() { screen_detail::followed = true; }

void keep_screen_copy() {
  follow_screen();
  screen_detail::copied = true;
}

void note_echo(std::string_view typed, bool control_as_caret) {
  if (!screen_detail::followed) return;
  const std::string shown = as_echoed(typed, control_as_caret);
  if (shown.empty()) return;
  if (echo_goes_last) {
    if (screen_detail::copied) insert(copy_size, shown);
    echo_at = copy_size;
    at_line_start = shown.back() == '\n';
    return;
  }
  if (screen_detail::copied) echo_at = insert(echo_at, shown) + shown.size();
}

void note_flushed(bool typed_lines_waiting) {
  echo_goes_last = !typed_lines_waiting;
  if (echo_goes_last) echo_at = copy_size;
}

void note_cleared() {
  at_line_start = 1;
  copy_size = 0;
  echo_at = 0;
}

std::string_view screen_copy() { return {copy, copy_size}; }

}  // namespace console
