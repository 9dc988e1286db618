#include "console/output.h"

#include <cerrno>
#include <cstring>

#include "console/platform_io.h"

namespace console {

void Output::print_after_flush(std::string_view text) {
  flush();
  if (text.size() > capacity) {
    write_all(fd_, text.data(), text.size());
    return;
  }
  std::memcpy(buffer_, text.data(), text.size());
  used_ = text.size();
}

void Output::flush() {
  if (used_ == 0) return;
  write_all(fd_, buffer_, used_);
  used_ = 0;
}

}  // namespace console
