#include <windows.h>

#include "console/console_handle_windows.h"
#include "console/streams.h"

namespace console {

Streams look_at_streams() {
  Streams streams;
  streams.input_is_terminal = is_console(GetStdHandle(STD_INPUT_HANDLE));
  streams.output_is_terminal = is_console(GetStdHandle(STD_OUTPUT_HANDLE));
  // A process has one console: standard error on a console is on it.
  streams.error_on_screen = is_console(GetStdHandle(STD_ERROR_HANDLE));
  streams.screen_drawn_again = true;
  return streams;
}

}  // namespace console
