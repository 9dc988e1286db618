// Raw reads and writes on file descriptors, the only system calls the
// buffered input and output need.
//
// Each call says what happened: bytes, the end of input, a read interrupted
// by a signal handler, or a failure with the system's reason; none of these
// is ever mistaken for another. An interrupted write is retried, and a POSIX
// descriptor that is not ready (O_NONBLOCK) is waited for with poll and
// tried again, so a non-blocking descriptor gives the same results as a
// blocking one. An interrupted read is reported, so that the caller sees
// what the handler recorded (a stop, a continue) before it reads on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace console {

// The C runtime's standard descriptors, the same numbers on every platform.
inline constexpr int standard_input_fd = 0;
inline constexpr int standard_output_fd = 1;
inline constexpr int standard_error_fd = 2;

// Why a read or write failed.
struct IoFailure {
  enum class Cause {
    system_error,  // the call failed: `code` is errno (GetLastError on Windows)
    no_progress,   // a write was accepted but took no byte
  };
  Cause cause;
  unsigned long code;  // meaningful only for system_error

  static IoFailure system(unsigned long error) { return {Cause::system_error, error}; }
  static IoFailure stalled() { return {Cause::no_progress, 0}; }
  bool operator==(const IoFailure&) const = default;
};

// The system's own words for the failure, without a line end: strerror's
// text, or FormatMessage's on Windows.
std::string describe(const IoFailure& failure);

// What a buffer does with a failure of its descriptor. It must not return:
// it ends the program (a test's may throw), so a failure is never mistaken
// for an end of input or a finished write.
using IoFailureHook = void (*)(const IoFailure& failure);

struct ReadOutcome {
  enum class Kind { data, end_of_input, interrupted, failed };
  Kind kind;
  std::size_t size;   // bytes that arrived, when kind is data (never 0)
  IoFailure failure;  // when kind is failed

  static ReadOutcome bytes(std::size_t n) { return {Kind::data, n, {}}; }
  static ReadOutcome end() { return {Kind::end_of_input, 0, {}}; }
  static ReadOutcome interrupted_by_signal() { return {Kind::interrupted, 0, {}}; }
  static ReadOutcome failed_with(IoFailure f) { return {Kind::failed, 0, f}; }
  bool operator==(const ReadOutcome&) const = default;
};

struct WriteOutcome {
  enum class Kind { written, failed };
  Kind kind;
  std::size_t size;   // bytes written before a failure, or all of them
  IoFailure failure;  // when kind is failed

  static WriteOutcome all(std::size_t n) { return {Kind::written, n, {}}; }
  static WriteOutcome failed_after(std::size_t n, IoFailure f) { return {Kind::failed, n, f}; }
  bool operator==(const WriteOutcome&) const = default;
};

// Reads at most `size` bytes (size > 0) into `data`.
[[nodiscard]] ReadOutcome read_some(int fd, char* data, std::size_t size);

// Runs before each call that writes, a retry after a signal handler
// included, so that the caller can act on what the handler recorded (on
// Windows, where no handler cuts a write, once before the write).
using BeforeEachWrite = void (*)();

// Writes all `size` bytes, in as many calls as the descriptor needs; stops at
// the first failure.
[[nodiscard]] WriteOutcome write_all(int fd, const char* data, std::size_t size,
                                     BeforeEachWrite before_each_write = nullptr);

// Closes `fd`. Some file systems report a lost write only here: the
// failure is returned; none when the close succeeded.
[[nodiscard]] std::optional<IoFailure> close_descriptor(int fd);

}  // namespace console
