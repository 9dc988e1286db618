#include "console/window_fit.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>

#include "console/utf8.h"

namespace console {
namespace {

constexpr std::size_t tab_stop = 8;

// wcwidth() answers for the calling thread's locale; the program's own is
// "C", where it knows no character past ASCII.
locale_t utf8_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  return locale;
}

struct Character {
  std::size_t bytes;
  std::size_t columns;
};

Character character_at(std::string_view text, std::size_t at) {
  if (text[at] == '\t') return {1, 0};  // placed by the caller
  const Utf8Character c = decode_utf8(text.substr(at));
  if (c.kind != Utf8Character::Kind::character) return {1, 1};
  const locale_t utf8 = utf8_locale();
  const locale_t previous = utf8 != nullptr ? uselocale(utf8) : nullptr;
  const int width = wcwidth(static_cast<wchar_t>(c.code));
  if (previous != nullptr) uselocale(previous);
  return {c.length, static_cast<std::size_t>(std::max(width, 0))};
}

// Walks `line` as the terminal lays it out from a row's start, calling
// `visit(offset, row)` for each character; returns the rows it fills.
template <typename Visit>
std::size_t lay_out(std::string_view line, std::size_t columns, Visit visit) {
  std::size_t row = 0;
  std::size_t column = 0;
  for (std::size_t at = 0; at < line.size();) {
    Character c = character_at(line, at);
    if (line[at] == '\t') {
      c.columns = std::min((column / tab_stop + 1) * tab_stop, columns) - std::min(column, columns);
    } else if (column + c.columns > columns) {
      ++row;
      column = 0;
    }
    visit(at, row);
    column += c.columns;
    at += c.bytes;
  }
  return row + 1;
}

std::size_t rows_of(std::string_view line, std::size_t columns) {
  return lay_out(line, columns, [](std::size_t, std::size_t) {});
}

// The end of `line` that fills its last `rows` rows.
std::string_view last_rows_of(std::string_view line, std::size_t rows, std::size_t columns) {
  const std::size_t first_row = rows_of(line, columns) - rows;
  std::size_t start = line.size();
  lay_out(line, columns, [&](std::size_t at, std::size_t row) {
    if (row >= first_row && start == line.size()) start = at;
  });
  return line.substr(start);
}

}  // namespace

std::string_view fit_to_window(std::string_view text, std::size_t rows, std::size_t columns) {
  if (rows == 0 || columns == 0) return {};
  std::size_t rows_used = 0;
  std::size_t start = text.size();
  std::size_t line_end = text.size();
  for (;;) {
    const std::size_t newline =
        line_end == 0 ? std::string_view::npos : text.rfind('\n', line_end - 1);
    const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = text.substr(line_start, line_end - line_start);
    const std::size_t line_rows = rows_of(line, columns);
    if (rows_used + line_rows > rows) {
      if (rows_used == rows) break;
      // The window's top cuts this line: its last rows were on the screen.
      const std::string_view kept = last_rows_of(line, rows - rows_used, columns);
      return text.substr(line_start + (line.size() - kept.size()));
    }
    rows_used += line_rows;
    start = line_start;
    if (newline == std::string_view::npos) break;
    line_end = newline;
  }
  return text.substr(start);
}

}  // namespace console
