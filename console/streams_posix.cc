/*
 * Tells terminals by isatty() and compares descriptors by fstat(), so the answers rest on what
 * each descriptor refers to now.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "console/platform_io.h"
#include "console/streams.h"

namespace console {
namespace {

bool is_terminal(int fd) { return isatty(fd) == 1; }

// An inode number is unique only within its device, so both must match; a descriptor that fstat()
// fails on matches nothing.
bool same_file(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

// st_rdev has a meaning only for device nodes, hence the S_ISCHR test.
bool same_terminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         first.st_rdev == second.st_rdev;
}

Streams look_at_streams() {
  Streams streams;
  streams.input_is_terminal = is_terminal(standard_input_fd);
  streams.output_is_terminal = is_terminal(standard_output_fd);
  // Under `prog > log` this is standard input; if that is no terminal either, error_on_screen
  // stays false.
  const int screen = streams.output_is_terminal ? standard_output_fd : standard_input_fd;
  streams.error_on_screen = is_terminal(standard_error_fd) && is_terminal(screen) &&
                            same_terminal(standard_error_fd, screen);
  streams.error_joins_output =
      !streams.output_is_terminal && same_file(standard_error_fd, standard_output_fd);
  streams.screen_drawn_again = true;
  return streams;
}

}  // namespace console
