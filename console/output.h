// Buffered output to a file descriptor.
//
// Text is collected in memory and written with write(2) when the buffer
// fills or when flush() is called. The console flushes before every moment
// the program could block (a read that must fetch input, a key wait) and at
// every exit, so a prompt is always on the screen, or in the pipe, while the
// program waits. A failed write (a full disk, a closed descriptor, a reader
// gone while SIGPIPE is ignored) goes to the failure hook, which ends the
// program; the text not written is dropped and never written later.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/integer.h"
#include "console/platform_io.h"

namespace console {

class Output {
 public:
  Output(int fd, IoFailureHook on_failure) : fd_(fd), on_failure_(on_failure) {}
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

  // The one way bytes leave, named as platform_io's so that every write in
  // this class comes here: a failure goes to the hook and is never dropped.
  void write_all(int fd, const char* data, std::size_t size);

  int fd_;
  IoFailureHook on_failure_;
  std::size_t used_ = 0;
  char buffer_[capacity];
};

}  // namespace console
