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
#include <bit>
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
  void print_integer(integer value) { print_short(decimal(value)); }
  // Appends "\n", the value in decimal and "\n": the value on a line of its
  // own after an empty one, as a traverse prints it.
  void print_integer_line(integer value) { print_short(decimal_line(value)); }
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

  // Up to 8 bytes of text in one register, its first byte in the lowest
  // byte, so that a single unaligned store puts it in place.
  struct ShortText {
    std::uint64_t bytes;
    std::size_t length;
  };

  // The digits are made in a register, two at a time from a table of the
  // pairs "00" to "99", and without a branch: random roll numbers would
  // defeat any prediction of their length or sign (a digit loop takes about
  // 1.13 times as long over the 10,000,000-number session: bench/README.md).
  static ShortText decimal(integer value) {
    const std::uint64_t negative = value < 0;
    const unsigned m = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    const unsigned low = m % 10000;
    const std::uint64_t digits = ('0' + m / 10000) | std::uint64_t{digit_pairs[low / 100]} << 8 |
                                 std::uint64_t{digit_pairs[low % 100]} << 24;
    const std::size_t length = 1 + (m >= 10) + (m >= 100) + (m >= 1000) + (m >= 10000);
    const std::uint64_t unsigned_text = digits >> 8 * (5 - length);
    return {unsigned_text << 8 * negative | ('-' & (0 - negative)), length + negative};
  }
  // "00" to "99", each pair's first digit in its lower byte.
  static constexpr std::array<std::uint16_t, 100> digit_pairs = [] {
    std::array<std::uint16_t, 100> pairs{};
    for (unsigned i = 0; i < pairs.size(); ++i) {
      pairs[i] = static_cast<std::uint16_t>(('0' + i / 10) | ('0' + i % 10) << 8);
    }
    return pairs;
  }();
  static ShortText decimal_line(integer value) {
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
  IoFailureHook on_failure_;
  WriteHooks hooks_;
  std::size_t used_ = 0;
  char last_written_ = '\n';
  char buffer_[capacity + sizeof(std::uint64_t) - 1];
};

}  // namespace console
