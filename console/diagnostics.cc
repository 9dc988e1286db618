#include "console/diagnostics.h"

#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr int failure_status = 1;
// The descriptor number of standard error on POSIX and in Windows' C runtime.
constexpr int standard_error_fd = 2;

[[noreturn]] void end_on_failure(std::string_view what, const IoFailure& failure) {
  restore_terminal();
  tell(std::string(what) + describe(failure));
  // _Exit, not exit: the destructors would only try the failed stream again.
  std::_Exit(failure_status);
}

}  // namespace

void tell(std::string_view message) {
  std::string line(program_name);
  line += ": ";
  line += message;
  line += '\n';
  static_cast<void>(write_all(standard_error_fd, line.data(), line.size()));
}

void end_on_read_failure(const IoFailure& failure) {
  end_on_failure("cannot read standard input: ", failure);
}

void end_on_write_failure(const IoFailure& failure) {
  end_on_failure("cannot write standard output: ", failure);
}

}  // namespace console
