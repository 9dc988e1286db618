// Buffered input from a file descriptor, and the integer reader on top of it.
//
// read_integer() skips white space (line ends included), then takes an
// optional sign and decimal digits. The number must end at white space or at
// the end of input; what follows it stays for the next read, so "2 3" on one
// line serves two reads. Anything else is bad input: a token that is not a
// number, a number outside -32768..32767 however many digits it has, digits
// run into other characters ("12x", a NUL byte). On bad input nothing is
// returned as a number and the rest of that line, line end included, is
// discarded, so the next read starts on a fresh line.
//
// The end of input is reported as such. Where it is final (a pipe, a file)
// it stays reported: every later read ends too. Where it only closes one
// answer (Ctrl-D at an interactive terminal), the read that reports it uses
// it up and the next read asks the descriptor again.
//
// The buffer has a fixed size, so a line of any length costs the same
// memory. Before every read(2) that could block, the `before_fetch` hook
// runs (the console flushes standard output there); after it,
// `after_fetch` sees the bytes that arrived, none at the end of input.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/integer.h"
#include "console/read_result.h"

namespace console {

struct FetchHooks {
  void (*before_fetch)() = nullptr;
  void (*after_fetch)(std::string_view fetched) = nullptr;
};

enum class EndOfInput { final, ends_one_answer };

class Input {
 public:
  explicit Input(int fd, FetchHooks hooks = {},
                 EndOfInput end = EndOfInput::final)
      : fd_(fd), hooks_(hooks), end_kind_(end) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  ReadResult read_integer();

  // True when the end of input has been met and not yet used up.
  bool at_end() const { return at_end_; }

  // Room left for bytes appended by fetch_more(), after compaction.
  std::size_t room() const { return capacity - (end_ - begin_); }
  // Reads once from the descriptor and appends what arrives; false at the
  // end of input. For callers that know bytes are waiting (a terminal line
  // typed ahead), so that they are kept for later reads.
  bool fetch_more();

 private:
  static constexpr std::size_t capacity = 64 * 1024;

  // The next byte, fetching when the buffer is empty; -1 at the end.
  int peek();
  ReadResult parse_integer();
  void discard_line();
  // Reads once into the free space behind what is buffered; false at the
  // end of input.
  bool fetch();

  int fd_;
  FetchHooks hooks_;
  EndOfInput end_kind_;
  bool at_end_ = false;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  char buffer_[capacity];
};

}  // namespace console
