// Buffered input from a file descriptor, and the integer reader on top of it.
//
// read_integer() skips white space (line ends included), then takes an
// optional sign and decimal digits. The number must end at white space or at
// the end of input; what follows it stays for the next read, so "2 3" on one
// line serves two reads. Anything else is bad input: a token that is not a
// number, a number outside -32768..32767 however many digits it has, digits
// run into other characters ("12x", a NUL byte). Bad input is returned as
// soon as it is known, at the first byte that cannot belong to a number in
// range or at the end of a token that is no number, without waiting for the
// rest of its line; that rest, line end included, is discarded by the next
// read before it looks for a number, so it starts on a fresh line.
//
// The first bytes of the input may be a byte-order mark. A UTF-8 one
// (EF BB BF) is skipped, as editors on Windows start a saved script with
// one. A UTF-16 one (FF FE or FE FF) or a UTF-32 one (FF FE 00 00 or
// 00 00 FE FF) means text that holds no number this reader can take: every
// read then gives utf16_text or utf32_text and reads nothing.
//
// The end of input is reported as such. Where it is final (a pipe, a file)
// it stays reported: every later read ends too. Where it only closes one
// answer (Ctrl-D at an interactive terminal), the read that reports it uses
// it up and the next read asks the descriptor again. A source whose reads
// each end a line (a POSIX terminal in line mode, asked at every read)
// hands text over without its line end only when an end of input was typed
// behind it: there the rest of a bad answer is what has arrived of it,
// since what is typed next answers the next prompt; out of line mode the
// rest of a bad answer's line is discarded up to its line end, as from a
// pipe. A read error is not an end of input: it goes to the failure hook,
// which ends the program; without a hook it aborts.
//
// Such a source keeps only so much of a line (a terminal's line buffer): a
// read of `longest_line` bytes is a line it cut. The numbers before the cut
// are read as ever; the token the cut ran through, which may have lost
// digits, is dropped with the line's end, and the read that reaches the cut
// gives line_cut. Until then nothing more is fetched (room() is 0).
//
// The buffer has a fixed size, so a line of any length costs the same
// memory. Before every read from the descriptor, which may block, the
// `before_fetch` hook runs (the console flushes standard output there);
// after it, `after_fetch` sees the bytes that arrived, none at the end of
// input. A read interrupted by a signal handler is made again, after
// `before_fetch` has run again.
#pragma once

#include <cstddef>
#include <string_view>

#include "console/integer.h"
#include "console/platform_io.h"

namespace console {

struct FetchHooks {
  void (*before_fetch)() = nullptr;
  void (*after_fetch)(std::string_view fetched) = nullptr;
};

// What the descriptor is, as far as reading from it goes.
struct SourceKind {
  // False at an interactive terminal, where an end closes one answer.
  bool end_is_final = true;
  // Asked after each read; true at a POSIX terminal in line mode: each read
  // ends at a line end, or where an end of input was typed behind text.
  // None: never.
  bool (*reads_whole_lines)() = nullptr;
  // The most a read of whole lines gives; a read of that many bytes is a
  // line the source cut. 0: no limit.
  std::size_t longest_line = 0;
};

// What one read_integer() gives: a number, bad input, the end of input, a
// line the source cut, or input that is UTF-16 or UTF-32 text.
struct ReadResult {
  enum class Kind { number, bad_input, end_of_input, line_cut, utf16_text, utf32_text };
  Kind kind;
  integer value;  // meaningful only when kind is number

  static ReadResult number(integer v) { return {Kind::number, v}; }
  static ReadResult bad() { return {Kind::bad_input, 0}; }
  static ReadResult end() { return {Kind::end_of_input, 0}; }
  static ReadResult cut() { return {Kind::line_cut, 0}; }
  static ReadResult utf16() { return {Kind::utf16_text, 0}; }
  static ReadResult utf32() { return {Kind::utf32_text, 0}; }
  bool is_number() const { return kind == Kind::number; }
  bool is_end() const { return kind == Kind::end_of_input; }
  bool operator==(const ReadResult&) const = default;
};

// How many lines `text` holds: its line ends, and one more for a last line
// without its line end (cut by an end of input typed behind it, or by the
// room that ran out).
std::size_t lines_in(std::string_view text);

class Input {
 public:
  // The bytes the buffer holds.
  static constexpr std::size_t capacity = 64 * 1024;

  explicit Input(int fd, FetchHooks hooks = {}, IoFailureHook on_failure = nullptr,
                 SourceKind source = {})
      : fd_(fd), hooks_(hooks), on_failure_(on_failure), source_(source) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  ReadResult read_integer();

  // True when the end of input has been met and not yet used up.
  bool at_end() const { return at_end_; }

  // Room left for bytes appended by fetch_more(), after compaction; none in
  // front of a cut line.
  std::size_t room() const { return line_cut_ ? 0 : capacity - (end_ - begin_); }
  // Reads once from the descriptor and appends what arrives; false at the
  // end of input, and in front of a cut line, which the next reads reach.
  // For callers that know bytes are waiting (a terminal line typed ahead),
  // so that they are kept for later reads.
  bool fetch_more();

  // Appends `typed`, bytes a key wait read from the descriptor for the
  // reads that follow, and shows them to the `after_fetch` hook, as if
  // fetched. The whole lines at its end there is no room for are dropped;
  // returns how many (lines_in()).
  std::size_t keep(std::string_view typed);

  // Hands a read failure to the failure hook, for callers that read the
  // descriptor themselves (a key wait); does not return.
  [[noreturn]] void fail(const IoFailure& failure);

 private:
  enum class Encoding { not_yet_known, ascii_or_utf8, utf16, utf32 };

  // The next byte, fetching when the buffer is empty; -1 at the end, and
  // -2 at the end of a cut line (reported once).
  int peek() {
    if (begin_ < end_) return static_cast<unsigned char>(buffer_[begin_]);
    return peek_fetching();
  }
  int peek_fetching();
  // Where a read of whole lines filled the longest line: drops the token
  // the cut ran through, and the line's end, from the `size` bytes that
  // arrived at end_; returns how many stay.
  std::size_t keep_before_cut(std::size_t size);
  // The byte at `at`, as peek() gives it, for a reader that keeps its place
  // in a local (a register) rather than in begin_: begin_ is brought up to
  // `at` before a fetch, which moves what is left to the front, and `at`
  // follows it. Inline, as peek() is: it is called for every byte.
  int byte_at(std::size_t& at) {
    if (at < end_) return static_cast<unsigned char>(buffer_[at]);
    return byte_at_fetching(at);
  }
  int byte_at_fetching(std::size_t& at);
  // Looks at the first bytes for a byte-order mark; a UTF-8 one is taken.
  Encoding check_start();
  ReadResult parse_integer();
  void discard_line();

  int fd_;
  FetchHooks hooks_;
  IoFailureHook on_failure_;
  SourceKind source_;
  bool at_end_ = false;
  Encoding encoding_ = Encoding::not_yet_known;
  // The last read gave bad input, and the rest of its line is still to go.
  bool in_bad_line_ = false;
  // The last fetch was of whole lines.
  bool fetched_whole_lines_ = false;
  // The bytes held end where the source cut a line: the read that reaches
  // their end gives line_cut.
  bool line_cut_ = false;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  char buffer_[capacity];
};

}  // namespace console
