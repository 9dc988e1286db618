#include "console/output.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/platform_io.h"

namespace console {

void Output::print(std::string_view text) {
  if (text.size() > capacity - used_) {
    flush();
    if (text.size() > capacity) {
      write_all(fd_, text.data(), text.size());
      return;
    }
  }
  std::memcpy(buffer_ + used_, text.data(), text.size());
  used_ += text.size();
}

void Output::print_integer(integer value) {
  // "-32768" is the longest text a value can have.
  char digits[8];
  char* end = digits + sizeof digits;
  char* first = end;
  int magnitude = value < 0 ? -static_cast<int>(value) : value;
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--first = '-';
  print(std::string_view(first, static_cast<std::size_t>(end - first)));
}

void Output::flush() {
  if (used_ == 0) return;
  // Emptied first: a hook that ends the program runs the destructors, and
  // this text must not be tried a second time from there.
  const std::size_t pending = used_;
  used_ = 0;
  write_all(fd_, buffer_, pending);
}

void Output::write_all(int fd, const char* data, std::size_t size) {
  const WriteOutcome outcome = console::write_all(fd, data, size);
  if (outcome.kind == WriteOutcome::Kind::written) return;
  on_failure_(outcome.failure);
  std::abort();  // the hook broke its promise: don't go on as if written
}

}  // namespace console
