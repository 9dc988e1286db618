#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/platform_io.h"
#include "console/posix_calls.h"

namespace console {
namespace {

bool not_ready(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Blocks until `fd` can take the call that just said EAGAIN. A descriptor in
// error or hung up counts as ready: the call tried again tells what it is.
// False, with the reason in `failure`, when poll itself fails.
bool wait_until_ready(const PosixCalls& calls, int fd, short events, IoFailure& failure) {
  pollfd watch{fd, events, 0};
  for (;;) {
    if (calls.poll(&watch, 1, -1) >= 0) return true;
    if (errno != EINTR) {
      failure = IoFailure::system(static_cast<unsigned long>(errno));
      return false;
    }
  }
}

}  // namespace

const PosixCalls system_calls{::read, ::write, ::poll};

ReadOutcome read_some(const PosixCalls& calls, int fd, char* data, std::size_t size) {
  for (;;) {
    const ssize_t got = calls.read(fd, data, size);
    if (got > 0) return ReadOutcome::bytes(static_cast<std::size_t>(got));
    if (got == 0) return ReadOutcome::end();
    const int error = errno;
    if (error == EINTR) return ReadOutcome::interrupted_by_signal();
    IoFailure failure = IoFailure::system(static_cast<unsigned long>(error));
    if (not_ready(error) && wait_until_ready(calls, fd, POLLIN, failure)) continue;
    return ReadOutcome::failed_with(failure);
  }
}

WriteOutcome write_all(const PosixCalls& calls, int fd, const char* data, std::size_t size,
                       BeforeEachWrite before_each_write) {
  std::size_t done = 0;
  while (done < size) {
    if (before_each_write != nullptr) before_each_write();
    const ssize_t written = calls.write(fd, data + done, size - done);
    if (written > 0) {
      done += static_cast<std::size_t>(written);
      continue;
    }
    // write(2) taking nothing of a non-empty request would be tried for ever.
    if (written == 0) return WriteOutcome::failed_after(done, IoFailure::stalled());
    const int error = errno;
    if (error == EINTR) continue;
    IoFailure failure = IoFailure::system(static_cast<unsigned long>(error));
    if (not_ready(error) && wait_until_ready(calls, fd, POLLOUT, failure)) continue;
    return WriteOutcome::failed_after(done, failure);
  }
  return WriteOutcome::all(done);
}

ReadOutcome read_some(int fd, char* data, std::size_t size) {
  return read_some(system_calls, fd, data, size);
}

WriteOutcome write_all(int fd, const char* data, std::size_t size,
                       BeforeEachWrite before_each_write) {
  return write_all(system_calls, fd, data, size, before_each_write);
}

std::optional<IoFailure> close_descriptor(int fd) {
  if (close(fd) == 0) return std::nullopt;
  return IoFailure::system(static_cast<unsigned long>(errno));
}

std::string describe(const IoFailure& failure) {
  if (failure.cause == IoFailure::Cause::no_progress) return "no byte was written";
  return std::strerror(static_cast<int>(failure.code));
}

}  // namespace console
