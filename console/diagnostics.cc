#include "console/diagnostics.h"

#include <algorithm>
#include <cstring>

#include "console/platform_io.h"

namespace console {
namespace {

constexpr std::size_t longest_line = 1024;
bool line_lost = false;

}  // namespace

void tell(std::initializer_list<std::string_view> parts, bool after_line_end) {
  char line[longest_line];
  std::size_t used = 0;
  const auto add = [&](std::string_view text) {
    const std::size_t taken = std::min(text.size(), longest_line - 1 - used);
    std::memcpy(line + used, text.data(), taken);
    used += taken;
  };
  if (after_line_end) add("\n");
  add(program_name);
  add(": ");
  for (std::string_view part : parts) add(part);
  line[used++] = '\n';
  if (write_all(standard_error_fd, line, used).kind != WriteOutcome::Kind::written) {
    line_lost = true;
  }
}

bool a_line_was_lost() { return line_lost; }

}  // namespace console
