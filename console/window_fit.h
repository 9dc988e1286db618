// How much of a text a terminal window shows, for drawing a screen again.
//
// A character (console/utf8.h) fills the columns the C library's wcwidth()
// gives it (two for most CJK characters and emoji, none for a combining
// mark); a byte that is no UTF-8 character fills one; a tab moves to the next stop
// of eight columns. A line wider than the window wraps onto the rows below.
#pragma once

#include <cstddef>
#include <string_view>

namespace console {

// The end of `text` that fits a window of `rows` by `columns`: the last
// lines that fit whole, after the last rows of the line before them where
// that one fits only in part.
std::string_view fit_to_window(std::string_view text, std::size_t rows, std::size_t columns);

}  // namespace console
