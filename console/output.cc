#include "console/output.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "console/platform_io.h"

namespace console {

Output::Lines Output::make_lines() {
  Lines lines{};
  for (int value = integer_min; value <= integer_max; ++value) {
    Line& line = lines[static_cast<std::size_t>(value - integer_min)];
    char* at = line.text;
    *at++ = '\n';
    at = std::to_chars(at, line.text + sizeof line.text, value).ptr;
    *at++ = '\n';
    line.length = static_cast<std::uint8_t>(at - line.text);
  }
  return lines;
}

const Output::Lines Output::lines_ = make_lines();

void Output::print_after_flush(std::string_view text) {
  flush();
  if (text.size() > capacity) {
    last_written_ = text.back();
    write_out(text.data(), text.size());
    return;
  }
  std::memcpy(buffer_, text.data(), text.size());
  used_ = text.size();
}

void Output::flush() {
  if (used_ == 0) return;
  // Emptied first: the program's hooks end with _Exit, but a hook may also
  // throw or call exit(), and then this buffer's destructor runs; it must
  // not try this text a second time.
  const std::size_t pending = used_;
  used_ = 0;
  last_written_ = buffer_[pending - 1];
  write_out(buffer_, pending);
}

void Output::write_out(const char* data, std::size_t size) {
  const WriteOutcome outcome = write_all(fd_, data, size, hooks_.before_each_write);
  if (outcome.kind == WriteOutcome::Kind::written) {
    if (hooks_.after_write != nullptr) hooks_.after_write(std::string_view(data, size));
    return;
  }
  on_failure_(outcome.failure);
  std::abort();  // the hook broke its promise: don't go on as if written
}

}  // namespace console
