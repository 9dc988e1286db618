// The POSIX calls beneath read_some() and write_all(), as a table, so that a
// test can script what real descriptors won't do on demand: EINTR, EAGAIN, a
// write that takes no byte, a failure after part of a write.
//
// `system_calls` holds the real read(2), write(2) and poll(2); read_some()
// and write_all() of platform_io.h are these functions over it.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

#include "console/platform_io.h"

namespace console {

struct PosixCalls {
  ssize_t (*read)(int fd, void* data, std::size_t size);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*poll)(pollfd* fds, nfds_t count, int timeout_ms);
};

extern const PosixCalls system_calls;

[[nodiscard]] ReadOutcome read_some(const PosixCalls& calls, int fd, char* data, std::size_t size);
[[nodiscard]] WriteOutcome write_all(const PosixCalls& calls, int fd, const char* data,
                                     std::size_t size, BeforeEachWrite before_each_write = nullptr);

}  // namespace console
