/*
 * Builds each line in a fixed buffer on the stack and hands it over whole; a failed write sets a
 * flag that stays set, which end_program() reads for the exit status.
 */
#include "console/diagnostics.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "console/platform_io.h"

namespace console {
namespace {

bool line_lost = false;

}  // namespace

Message& Message::operator<<(std::string_view text) {
  // size_ never passes capacity, so this cannot wrap: with 1,020 bytes held, a 10-byte text adds
  // 4.
  const std::size_t taken = std::min(text.size(), capacity - size_);
  std::copy_n(text.data(), taken, text_ + size_);
  size_ += taken;
  return *this;
}

Message& Message::operator<<(std::size_t number) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

std::string_view Message::as_line() {
  // size_ stays as it was, so text() still leaves the line end out.
  text_[size_] = '\n';
  return {text_, size_ + 1};
}

void tell(std::string_view message, bool after_line_end) {
  Message line;
  // The name takes room too, so a message near 1,024 bytes loses its tail here.
  line << (after_line_end ? "\n" : "") << program_name << ": " << message;
  const std::string_view text = line.as_line();
  if (write_all(standard_error_fd, text.data(), text.size()).kind != WriteOutcome::Kind::written) {
    line_lost = true;
  }
}

bool a_line_was_lost() { return line_lost; }

void end_on_failure(std::string_view what, const IoFailure& failure) {
  Message message;
  message << what << describe(failure);
  tell(message.text());
  // _Exit, not exit: nothing is left to flush that could still be written.
  std::_Exit(failure_status);
}

}  // namespace console
