// What a program says on standard error.
//
// Every line starts with the program's name (`program_name`, which each
// program defines), so a script's error log says who complained. A line is
// put together in a buffer of fixed size and written in one write, so that
// telling allocates nothing and works when memory has run out. A line that
// could not be written is remembered: the run must not then end with the
// status of success, since a reader of standard error would take the
// missing line for none.
#pragma once

#include <initializer_list>
#include <string_view>

namespace console {

// The program's name; each program defines it once.
extern const char program_name[];

// The exit status of a run that could not do all that was asked of it.
inline constexpr int failure_status = 1;

// Writes "<program>: ", the parts one after another and a line end on
// standard error, in one write; with `after_line_end`, a line end first.
// A line longer than 1 KiB is cut there.
void tell(std::initializer_list<std::string_view> parts, bool after_line_end = false);

// Whether a line told could not be written.
bool a_line_was_lost();

}  // namespace console
