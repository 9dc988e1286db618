#include "console/output.h"

#include <cerrno>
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
  write_all(fd_, buffer_, used_);
  used_ = 0;
}

}  // namespace console
