#include "console/screen.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "console/utf8.h"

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
// A clear noted and not yet flushed; and how many typed bytes still to be
// noted were echoed before a clear that erased them.
bool clear_unflushed = false;
std::size_t erased_echo = 0;

bool is_c0_control(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || c == 0x7f; }
bool is_c1_control_byte(unsigned char c) { return c >= 0x80 && c <= 0x9f; }

// Past the capacity, the oldest text goes down to half of it, so that the
// moves stay rare whatever is printed; never into a character, whose last
// bytes alone would be C1 controls.
void make_room(std::size_t incoming) {
  if (copy_size + incoming <= screen_copy_capacity) return;
  const std::size_t half = screen_copy_capacity / 2;
  std::size_t dropped = copy_size - std::min(copy_size, incoming < half ? half - incoming : 0);
  while (dropped < copy_size && is_utf8_continuation(copy[dropped])) {
    ++dropped;
  }
  const std::size_t kept = copy_size - dropped;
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

// The bytes of the character that starts `text` (which is not empty); 0
// where none starts.
std::size_t utf8_length(std::string_view text) {
  const Utf8Character c = decode_utf8(text);
  return c.kind == Utf8Character::Kind::character ? c.length : 0;
}

// U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
bool is_c1_control(std::string_view character) {
  return character.size() == 2 && static_cast<unsigned char>(character[0]) == 0xc2 &&
         is_c1_control_byte(static_cast<unsigned char>(character[1]));
}

}  // namespace

std::string as_echoed(std::string_view typed, bool control_as_caret) {
  std::string shown;
  shown.reserve(typed.size());
  for (std::size_t at = 0; at < typed.size();) {
    const auto byte = static_cast<unsigned char>(typed[at]);
    const std::size_t length = utf8_length(typed.substr(at));
    if (length == 0) {
      if (!is_c1_control_byte(byte)) shown += typed[at];
      ++at;
    } else if (length > 1) {
      if (!is_c1_control(typed.substr(at, length))) shown += typed.substr(at, length);
      at += length;
    } else {
      if (!is_c0_control(byte)) {
        shown += typed[at];
      } else if (control_as_caret) {
        shown += '^';
        shown += static_cast<char>(byte ^ 0x40);  // ^A for 0x01, ^? for 0x7f
      }
      ++at;
    }
  }
  return shown;
}

void screen_detail::copy_at_end(std::string_view text) { insert(copy_size, text); }

void follow_screen() { screen_detail::followed = true; }

void keep_screen_copy() {
  follow_screen();
  screen_detail::copied = true;
}

void note_echo(std::string_view typed, bool control_as_caret) {
  if (!screen_detail::followed) return;
  const std::size_t erased = std::min(erased_echo, typed.size());
  erased_echo -= erased;
  const std::string shown = as_echoed(typed.substr(erased), control_as_caret);
  if (shown.empty()) return;
  if (echo_goes_last) {
    if (screen_detail::copied) insert(copy_size, shown);
    echo_at = copy_size;
    at_line_start = shown.back() == '\n';
    return;
  }
  if (screen_detail::copied) echo_at = insert(echo_at, shown) + shown.size();
}

void note_flushed(std::size_t typed_bytes_waiting) {
  echo_goes_last = typed_bytes_waiting == 0;
  // Lines typed once a clear is on the screen show after all it erased.
  if (echo_goes_last || clear_unflushed) echo_at = copy_size;
  if (clear_unflushed) erased_echo = typed_bytes_waiting;
  clear_unflushed = false;
}

void note_cleared() {
  at_line_start = 1;
  copy_size = 0;
  echo_at = 0;
  clear_unflushed = true;
}

std::string_view screen_copy() { return {copy, copy_size}; }

}  // namespace console
