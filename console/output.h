// Buffered output to a file descriptor.
//
// Text is collected in memory and written with write(2) when the buffer
// fills or when flush() is called. The console flushes before every moment
// the program could block (a read that must fetch input, a key wait) and at
// every exit, so a prompt is always on the screen, or in the pipe, while the
// program waits. A failed write drops the pending text and reports nothing:
// the reader is gone, and SIGPIPE ends the program as for any Unix filter.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
  void print(std::string_view text) {
    if (text.size() > capacity - used_) {
      print_after_flush(text);
      return;
    }
    std::memcpy(buffer_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  // Appends the value in decimal: a minus sign when negative, no padding.
  void print_integer(integer value) { print_short(decimal(value)); }
  // Appends "\n", the value in decimal and "\n": the value on a line of its
  // own after an empty one, as a traverse prints it.
  void print_integer_line(integer value) { print_short(decimal_line(value)); }
  // Writes out everything appended so far.
  void flush();

 private:
  static constexpr std::size_t capacity = 64 * 1024;

  // Up to 8 bytes of text in one register, its first byte in the lowest
  // byte, so that a single unaligned store puts it in place.
  struct ShortText {
    std::uint64_t bytes;
    std::size_t length;
  };

  // The digits are made in a register, never stored and read back one by one.
  static constexpr ShortText decimal(integer value) {
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    ShortText text{0, 0};
    do {
      text.bytes = text.bytes << 8 | ('0' + magnitude % 10);
      ++text.length;
    } while ((magnitude /= 10) != 0);
    if (value < 0) {
      text.bytes = text.bytes << 8 | '-';
      ++text.length;
    }
    return text;
  }
  static constexpr ShortText decimal_line(integer value) {
    const ShortText number = decimal(value);
    return {number.bytes << 8 | '\n' | std::uint64_t{'\n'} << 8 * (number.length + 1),
            number.length + 2};
  }

  // One bounds check and one 8-byte store; the buffer has room behind its
  // capacity for the bytes of the store that do not count.
  void print_short(ShortText text) {
    if (text.length > capacity - used_) flush();
    std::uint64_t bytes = text.bytes;
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    std::memcpy(buffer_ + used_, &bytes, sizeof bytes);
    used_ += text.length;
  }

  void print_after_flush(std::string_view text);

  int fd_;
  std::size_t used_ = 0;
  char buffer_[capacity + sizeof(std::uint64_t) - 1];
};

}  // namespace console
