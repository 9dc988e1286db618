// Buffered input from a file descriptor, and the integer reader on top of it.
//
// read_integer() skips white space (line ends included), then takes an
// optional sign and decimal digits. The number must end at white space or at
// the end of input; what follows it stays for the next read, so "2 3" on one
// line serves two reads. Anything else is bad input: a token that is not a
// number, a number outside -32768..32767 however many digits it has, digits
// run into other characters ("12x", a NUL byte). On bad input nothing is
// returned as a number and the rest of that line, line end included, is
// discarded, so the next read starts on a fresh line. The end of input is
// reported as such and stays reported: every later read ends too. A UTF-8
// byte-order mark (EF BB BF) at the very start of the input is skipped, as
// editors on Windows start a saved script with one.
//
// A read error is not an end of input: it goes to the failure hook, which
// ends the program; without a hook it aborts.
// The buffer has a fixed size, so a line of any length costs the same
// memory. Before every read(2) that could block, the `before_fetch` hook runs;
// the console passes one that flushes standard output.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/integer.h"
#include "console/platform_io.h"

namespace console {

struct ReadResult {
  enum class Kind { number, bad_input, end_of_input };
  Kind kind;
  integer value;  // meaningful only when kind is number

  static ReadResult number(integer v) { return {Kind::number, v}; }
  static ReadResult bad() { return {Kind::bad_input, 0}; }
  static ReadResult end() { return {Kind::end_of_input, 0}; }
  bool is_number() const { return kind == Kind::number; }
  bool is_end() const { return kind == Kind::end_of_input; }
  bool operator==(const ReadResult&) const = default;
};

class Input {
 public:
  using Hook = void (*)();
  explicit Input(int fd, Hook before_fetch = nullptr,
                 IoFailureHook on_failure = nullptr)
      : fd_(fd), before_fetch_(before_fetch), on_failure_(on_failure) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  ReadResult read_integer();

  // True once a read has met the end of input.
  bool at_end() const { return at_end_; }

  // Room left for bytes appended by fetch_more(), after compaction.
  std::size_t room() const { return capacity - (end_ - begin_); }
  // Reads once from the descriptor and appends what arrives; false at the
  // end of input. For callers that know bytes are waiting (a terminal line
  // typed ahead), so that they are kept for later reads.
  bool fetch_more();
  // Puts one byte back in front of the unread input.
  void unread(char byte);

 private:
  static constexpr std::size_t capacity = 64 * 1024;

  // The next byte, fetching when the buffer is empty; -1 at the end.
  int peek() {
    if (begin_ < end_ && start_checked_) {
      return static_cast<unsigned char>(buffer_[begin_]);
    }
    return peek_fetching();
  }
  int peek_fetching();
  // Reads once and appends what arrives, after moving the unread bytes to
  // the front; false at the end of input.
  bool fetch();
  void skip_byte_order_mark();
  void discard_line();

  int fd_;
  Hook before_fetch_;
  IoFailureHook on_failure_;
  bool at_end_ = false;
  bool start_checked_ = false;  // for a byte-order mark
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  char buffer_[capacity];
};

}  // namespace console
