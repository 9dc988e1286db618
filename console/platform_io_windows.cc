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
// Ctrl-Z at the start of a console line means the end of input.
constexpr char console_end_of_input = 0x1a;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace

void write_all(int fd, const char* data, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  while (size > 0) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min(size, largest_piece));
    if (!WriteFile(handle, data, piece, &written, nullptr) || written == 0) return;
    data += written;
    size -= written;
  }
}

std::size_t read_some(int fd, char* data, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  DWORD got = 0;
  const auto wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  // A broken pipe is how a finished writer shows: the end of input.
  if (!ReadFile(handle, data, wanted, &got, nullptr)) return 0;
  if (got > 0 && data[0] == console_end_of_input && is_console(handle)) return 0;
  return got;
}

}  // namespace console
