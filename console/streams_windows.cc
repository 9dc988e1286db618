#include <windows.h>

#include "console/console_handle_windows.h"
#include "console/streams.h"

namespace console {
namespace {

// One handle passed for both, as a parent may pass it for 2>&1, or two
// handles of one file or pipe, as cmd's 2>&1 makes. CompareObjectHandles
// came with Windows 10: where it is missing, only the first is known.
bool same_file(HANDLE a, HANDLE b) {
  if (a == nullptr || a == INVALID_HANDLE_VALUE) return false;
  if (a == b) return true;
  using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
  static const auto compare = reinterpret_cast<Compare>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
  return compare != nullptr && compare(a, b);
}

}  // namespace

Streams look_at_streams() {
  Streams streams;
  streams.input_is_terminal = is_console(GetStdHandle(STD_INPUT_HANDLE));
  streams.output_is_terminal = is_console(GetStdHandle(STD_OUTPUT_HANDLE));
  // A process has one console: standard error on a console is on it.
  streams.error_on_screen = is_console(GetStdHandle(STD_ERROR_HANDLE));
  streams.error_joins_output =
      !streams.output_is_terminal &&
      same_file(GetStdHandle(STD_ERROR_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE));
  // The console keeps its screen: there is nothing to draw again, and no
  // copy to keep of it.
  streams.screen_drawn_again = false;
  return streams;
}

}  // namespace console
