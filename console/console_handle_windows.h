// Whether a Windows handle is a console: the one test the reads, the writes
// and the key waits all make. A pipe, a file or a handle that is not open
// is not a console.
#pragma once

#include <windows.h>

namespace console {

inline bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

}  // namespace console
