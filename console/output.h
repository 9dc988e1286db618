// Buffered output to a file descriptor.
//
// Text is collected in memory and written to the descriptor (write_all() of
// platform_io.h) when the buffer fills or when flush() is called. The
// console flushes before every moment the program could block (a read that
// must fetch input, a key wait) and at every exit, so a prompt is always on
// the screen, or in the pipe, while the program waits. A failed write (a
// full disk, a closed descriptor, a reader gone while SIGPIPE is ignored)
// goes to the failure hook, which ends the program; the text not written is
// dropped and never written later. The write hooks see each write: one
// before every call that writes (retries included), and one after, with
// the bytes written, the twin of Input's after-fetch hook; the console
// follows the screen by them (console/screen.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/integer.h"
#include "console/platform_io.h"

namespace console {

struct WriteHooks {
  BeforeEachWrite before_each_write = nullptr;
  void (*after_write)(std::string_view written) = nullptr;
};

class Output {
 public:
  Output(int fd, IoFailureHook on_failure, WriteHooks hooks = {})
      : fd_(fd), on_failure_(on_failure), hooks_(hooks) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { flush(); }

  // Appends text; writes the buffer out first when it would overflow.
  void print(std::string_view text) {
    if (text.size() > capacity - used_) {
      print_after_flush(text);
      return;
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // Appends the value in decimal: a minus sign when negative, no padding.
  void print_integer(integer value) {
    const Line& line = lines_[value - integer_min];
    print(std::string_view(line.text + 1, line.length - 2u));
  }
  // Appends "\n", the value in decimal and "\n": the value on a line of its
  // own after an empty one, as a traverse prints it. One bounds check and
  // one 8-byte copy from a table of every line: a traverse prints millions.
  void print_integer_line(integer value) {
    const Line& line = lines_[value - integer_min];
    if (line.length > capacity - used_) flush();
    std::memcpy(buffer_ + used_, line.text, sizeof line.text);
    used_ += line.length;
  }
  // Writes out everything appended so far.
  void flush();
  // Whether all that was appended so far ends with a line end; true while
  // nothing was.
  bool ends_line() const { return (used_ > 0 ? buffer_[used_ - 1] : last_written_) == '\n'; }

 private:
  static constexpr std::size_t capacity = 64 * 1024;

  // The one way bytes leave: a failure goes to the hook and is never
  // dropped.
  void write_out(const char* data, std::size_t size);

  // "\n", a value in decimal and "\n": at most "\n-32768\n", 8 bytes.
  struct Line {
    char text[8];
    std::uint8_t length;
  };
  using Lines = std::array<Line, integer_max - integer_min + 1>;
  // The line of every value, the lowest first, made once at start-up.
  static Lines make_lines();
  static const Lines lines_;

  void print_after_flush(std::string_view text);

  int fd_;
  IoFailureHook on_failure_;
  WriteHooks hooks_;
  std::size_t used_ = 0;
  char last_written_ = '\n';
  // Room behind the capacity for the bytes of a line's copy that do not count.
  char buffer_[capacity + sizeof(Line::text) - 1];
};

}  // namespace console
