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
// reported as such and stays reported: every later read ends too.
//
// The buffer has a fixed size, so a line of any length costs the same
// memory. Before every read(2) that could block, the `before_fetch` hook runs;
// the console passes one that flushes standard output.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/integer.h"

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
  explicit Input(int fd, Hook before_fetch = nullptr)
      : fd_(fd), before_fetch_(before_fetch) {}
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
  int peek();
  void discard_line();

  int fd_;
  Hook before_fetch_;
  bool at_end_ = false;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  char buffer_[capacity];
};

}  // namespace console
