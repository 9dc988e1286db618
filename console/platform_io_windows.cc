// Reads and writes on Windows handles behind C runtime descriptors: pipes
// and files as raw bytes, so a transcript is byte for byte the one written
// on Linux, and the console in its line mode.

#include <io.h>
#include <windows.h>

#include <algorithm>

#include "console/platform_io.h"

namespace console {
namespace {

// Large console writes can fail outright on older Windows; pipes and files
// don't mind the pieces.
constexpr std::size_t largest_piece = 32 * 1024;
// Older Windows fails a console read larger than its console buffer, which
// would look like a broken input; a longer line arrives in several reads.
constexpr std::size_t largest_console_read = 4 * 1024;
constexpr std::size_t largest_read = std::size_t{1} << 30;
// Ctrl-Z at the start of a console line means the end of input.
constexpr char console_end_of_input = 0x1a;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// A finished writer shows on a pipe as a broken pipe; a file may say so too.
bool is_end_of_input(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

}  // namespace

WriteOutcome write_all(int fd, const char* data, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  std::size_t done = 0;
  while (done < size) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(size - done, largest_piece));
    if (!WriteFile(handle, data + done, piece, &written, nullptr)) {
      return WriteOutcome::failed_after(done, IoFailure::system(GetLastError()));
    }
    if (written == 0) return WriteOutcome::failed_after(done, IoFailure::stalled());
    done += written;
  }
  return WriteOutcome::all(done);
}

ReadOutcome read_some(int fd, char* data, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  const bool console = is_console(handle);
  const auto wanted = static_cast<DWORD>(
      std::min(size, console ? largest_console_read : largest_read));
  for (;;) {
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    const bool ok = ReadFile(handle, data, wanted, &got, nullptr) != 0;
    const DWORD error = GetLastError();
    // Ctrl-C cuts a console line read short, with no bytes, while its
    // handler ends the program on another thread: not an end of input.
    if (console && got == 0 && error == ERROR_OPERATION_ABORTED) continue;
    if (!ok) {
      if (is_end_of_input(error)) return ReadOutcome::end();
      return ReadOutcome::failed_with(IoFailure::system(error));
    }
    if (got == 0) return ReadOutcome::end();
    if (console && data[0] == console_end_of_input) return ReadOutcome::end();
    return ReadOutcome::bytes(got);
  }
}

std::string describe(const IoFailure& failure) {
  if (failure.cause == IoFailure::Cause::no_progress) return "no byte was written";
  char text[512];
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(failure.code), 0, text, sizeof text, nullptr);
  std::string said(text, length);
  // The system's texts end with a full stop and a line end; the line the
  // program writes has its own end.
  while (!said.empty() && (said.back() == '\r' || said.back() == '\n' ||
                           said.back() == ' ' || said.back() == '.')) {
    said.pop_back();
  }
  if (said.empty()) return "system error " + std::to_string(failure.code);
  return said;
}

}  // namespace console
