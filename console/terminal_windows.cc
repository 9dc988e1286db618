// The console's modes and key waits on Windows.
//
// Console calls made: GetConsoleMode and SetConsoleMode on the input handle
// (for a key wait ENABLE_LINE_INPUT and ENABLE_ECHO_INPUT go off;
// ENABLE_PROCESSED_INPUT stays, so Ctrl-C still ends the program),
// ReadConsoleInputW for the key press, PeekConsoleInputW to find lines typed
// ahead, and FillConsoleOutputCharacterA, FillConsoleOutputAttribute and
// SetConsoleCursorPosition to clear the screen. Nothing is flushed from the
// input queue, so typed-ahead input is kept.

#include <windows.h>

#include <vector>

#include "console/terminal.h"

namespace console {
namespace {

constexpr DWORD line_modes = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT;
// The longest line the console hands over in one read, in bytes.
constexpr std::size_t longest_console_line = 4096;

HANDLE input_handle() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

DWORD found_mode = 0;
bool mode_known = false;
volatile LONG key_mode_on = 0;

// Ctrl-C, Ctrl-Break, closing the window, logging off, shutting down: the
// modes go back first, then the default handler ends the program.
BOOL WINAPI on_console_event(DWORD) {
  restore_terminal();
  return FALSE;
}

bool prepare_key_mode() {
  if (mode_known) return true;
  if (!GetConsoleMode(input_handle(), &found_mode)) return false;
  mode_known = true;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  return true;
}

bool is_modifier(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU ||
         key == VK_LWIN || key == VK_RWIN || key == VK_CAPITAL ||
         key == VK_NUMLOCK || key == VK_SCROLL;
}

// True when the console's input queue holds an Enter: a whole line typed
// ahead, which line mode will hand over at once.
bool typed_ahead_line_waiting() {
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(input_handle(), &count) || count == 0) {
    return false;
  }
  std::vector<INPUT_RECORD> events(count);
  DWORD got = 0;
  if (!PeekConsoleInputW(input_handle(), events.data(), count, &got)) return false;
  for (DWORD i = 0; i < got; ++i) {
    const INPUT_RECORD& event = events[i];
    if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
        event.Event.KeyEvent.uChar.UnicodeChar == L'\r') {
      return true;
    }
  }
  return false;
}

void keep_typed_ahead_lines(Input& typed_ahead) {
  while (typed_ahead.room() >= longest_console_line && typed_ahead_line_waiting()) {
    if (!typed_ahead.fetch_more()) return;
  }
}

// An arrow or function key arrives as one key event, so one press is one
// key-down event of a key that is not a modifier alone.
void read_one_key() {
  for (;;) {
    INPUT_RECORD event;
    DWORD got = 0;
    if (!ReadConsoleInputW(input_handle(), &event, 1, &got) || got == 0) return;
    if (event.EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    if (key.bKeyDown && !is_modifier(key.wVirtualKeyCode)) return;
  }
}

}  // namespace

bool standard_input_is_terminal() {
  static const bool is_terminal = is_console(input_handle());
  return is_terminal;
}

bool standard_output_is_terminal() {
  static const bool is_terminal = is_console(output_handle());
  return is_terminal;
}

void clear_screen(Output& out) {
  out.flush();
  const HANDLE screen = output_handle();
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(screen, &info)) return;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  const COORD home{0, 0};
  DWORD written = 0;
  FillConsoleOutputCharacterA(screen, ' ', cells, home, &written);
  FillConsoleOutputAttribute(screen, info.wAttributes, cells, home, &written);
  SetConsoleCursorPosition(screen, home);
}

void wait_for_key_press(Input& typed_ahead) {
  keep_typed_ahead_lines(typed_ahead);
  if (typed_ahead.at_end() || !prepare_key_mode()) return;
  InterlockedExchange(&key_mode_on, 1);
  SetConsoleMode(input_handle(), found_mode & ~line_modes);
  read_one_key();
  restore_terminal();
}

bool typed_end_of_input_ends_line() { return true; }

void restore_terminal() {
  if (InterlockedExchange(&key_mode_on, 0) == 0) return;
  SetConsoleMode(input_handle(), found_mode);
}

}  // namespace console
