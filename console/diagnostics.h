// What a program says on standard error.
//
// Every line starts with the program's name (`program_name`, which each
// program defines), so a script's error log says who complained. A line is
// put together in a buffer of fixed size (Message) and written in one
// write, so that telling allocates nothing and works when memory has run
// out. A line that could not be written is remembered: the run must not
// then end with the status of success, since a reader of standard error
// would take the missing line for none.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/platform_io.h"

namespace console {

// The program's name; each program defines it once.
extern const char program_name[];

// The exit status of a run that could not do all that was asked of it.
inline constexpr int failure_status = 1;

// Text put together in a buffer of fixed size, for the ways to an end,
// which must not allocate; what does not fit its 1 KiB is cut.
class Message {
 public:
  Message& operator<<(std::string_view text);
  Message& operator<<(std::size_t number);
  std::string_view text() const { return {text_, size_}; }
  // The text and a line end, which always fits.
  std::string_view as_line();

 private:
  static constexpr std::size_t capacity = 1024;
  char text_[capacity + 1];
  std::size_t size_ = 0;
};

// Writes "<program>: <message>" and a line end on standard error, in one
// write; with `after_line_end`, a line end first.
void tell(std::string_view message, bool after_line_end = false);

// Whether a line told could not be written.
bool a_line_was_lost();

// Tells `what` followed by the system's words for `failure`, and ends the
// process with status 1 at once, flushing nothing: the way out of a
// failure of a standard stream, which leaves nothing else to do.
[[noreturn]] void end_on_failure(std::string_view what, const IoFailure& failure);

}  // namespace console
