// Buffered output to a file descriptor.
//
// Text is collected in memory and written with write(2) when the buffer
// fills or when flush() is called. The console flushes before every moment
// the program could block (a read that must fetch input, a key wait) and at
// every exit, so a prompt is always on the screen, or in the pipe, while the
// program waits. A failed write drops the pending text and reports nothing:
// the reader is gone, and SIGPIPE ends the program as for any Unix filter.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/integer.h"

namespace console {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  // Appends text; writes the buffer out first when it would overflow.
  void print(std::string_view text);
  // Appends the value in decimal: a minus sign when negative, no padding.
  void print_integer(integer value);
  // Writes out everything appended so far.
  void flush();

 private:
  static constexpr std::size_t capacity = 64 * 1024;
  int fd_;
  std::size_t used_ = 0;
  char buffer_[capacity];
};

}  // namespace console
