// The console's modes and key waits on Windows.
//
// Console calls made:
//   GetConsoleMode, SetConsoleMode on the input handle: every key wait reads
//     the mode afresh and sets it without ENABLE_LINE_INPUT,
//     ENABLE_ECHO_INPUT and ENABLE_VIRTUAL_TERMINAL_INPUT (so an arrow is one
//     event whatever a parent left); ENABLE_PROCESSED_INPUT stays, so Ctrl-C
//     still ends the program. The mode read is put back after the key.
//   SetConsoleCtrlHandler: Ctrl-C, Ctrl-Break, closing the window, logging
//     off and shutting down put the mode back before the program ends.
//   GetNumberOfConsoleInputEvents, PeekConsoleInputW: lines typed ahead.
//   ReadConsoleInputW: the key press.
//   FlushConsoleInputBuffer, WaitForSingleObject: what arrives behind the
//     key, until the input has been quiet for a moment (a paste).
//   GetConsoleScreenBufferInfo, FillConsoleOutputCharacterA,
//     FillConsoleOutputAttribute, SetConsoleCursorPosition: the clear.
//
// The control handler runs on a thread of its own, so the mode and the
// record of it change under one lock that both sides take.

#include <windows.h>

#include <algorithm>
#include <vector>

#include "console/console_handle_windows.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr DWORD modes_off_for_key =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
constexpr wchar_t enter_key_character = L'\r';

HANDLE input_handle() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// Guards the three below, for the main thread and the control handler's.
SRWLOCK mode_lock = SRWLOCK_INIT;
DWORD mode_to_put_back = 0;
bool key_mode_on = false;
// Set once the control handler has run: the program is ending, and no key
// wait may change the mode again behind the handler's back.
bool program_ending = false;

class ModeLock {
 public:
  ModeLock() { AcquireSRWLockExclusive(&mode_lock); }
  ~ModeLock() { ReleaseSRWLockExclusive(&mode_lock); }
  ModeLock(const ModeLock&) = delete;
  ModeLock& operator=(const ModeLock&) = delete;
};

// With mode_lock held.
void put_back_mode() {
  if (!key_mode_on) return;
  key_mode_on = false;
  SetConsoleMode(input_handle(), mode_to_put_back);
}

// Ctrl-C, Ctrl-Break, closing the window, logging off, shutting down: the
// mode goes back first, then the default handler ends the program.
BOOL WINAPI on_console_event(DWORD) {
  const ModeLock lock;
  program_ending = true;
  put_back_mode();
  return FALSE;
}

enum class KeyMode {
  entered,     // the mode is the key-wait mode until put back
  unchanged,   // the mode could not be read or set: the wait goes on in it
  ending,      // the control handler has run: no wait at all
};

KeyMode enter_key_mode() {
  static const bool handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  const ModeLock lock;
  if (program_ending) return KeyMode::ending;
  // Without the handler a Ctrl-C would end the program in the key-wait mode.
  if (!handler_installed) return KeyMode::unchanged;
  DWORD found = 0;
  if (!GetConsoleMode(input_handle(), &found)) return KeyMode::unchanged;
  if (!SetConsoleMode(input_handle(), found & ~modes_off_for_key)) return KeyMode::unchanged;
  mode_to_put_back = found;
  key_mode_on = true;
  return KeyMode::entered;
}

bool is_modifier(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU ||
         key == VK_LWIN || key == VK_RWIN || key == VK_CAPITAL ||
         key == VK_NUMLOCK || key == VK_SCROLL;
}

// How many Enters the console's input queue holds: whole lines typed
// ahead, which line mode will hand over at once.
std::size_t typed_ahead_lines_waiting() {
  DWORD count = 0;
  if (!GetNumberOfConsoleInputEvents(input_handle(), &count) || count == 0) return 0;
  std::vector<INPUT_RECORD> events(count);
  DWORD got = 0;
  if (!PeekConsoleInputW(input_handle(), events.data(), count, &got)) return 0;
  return static_cast<std::size_t>(
      std::count_if(events.begin(), events.begin() + got, [](const INPUT_RECORD& event) {
        return event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
               event.Event.KeyEvent.uChar.UnicodeChar == enter_key_character;
      }));
}

// One look at the queue serves all the lines it shows: looking again for
// each line would cost time quadratic in a long paste. A read takes at most
// one line, so as many reads as Enters seen never wait for a line still
// being typed; a line longer than one read takes several, and the queue is
// looked at again for the lines that are left.
void keep_typed_ahead_lines(Input& typed_ahead) {
  for (std::size_t lines = typed_ahead_lines_waiting(); lines > 0;
       lines = typed_ahead_lines_waiting()) {
    for (; lines > 0; --lines) {
      if (typed_ahead.room() < longest_terminal_line || !typed_ahead.fetch_more()) return;
    }
  }
}

// A paste goes on arriving after its first character has ended the wait,
// in bursts far closer together than this; once the input has been quiet
// this long, it is over. Short enough that the next screen does not seem
// slow to come, even when the key's own release starts the wait again.
constexpr DWORD paste_quiet_ms = 100;

// Keys pressed behind the key were never shown: they must not join the
// next answer, however long a paste goes on.
void drop_input_until_quiet() {
  do {
    FlushConsoleInputBuffer(input_handle());
  } while (WaitForSingleObject(input_handle(), paste_quiet_ms) == WAIT_OBJECT_0);
}

// The next key-down event of a key that is not a modifier alone; false when
// the console cannot be read.
bool read_key_down(KEY_EVENT_RECORD& key) {
  for (;;) {
    INPUT_RECORD event;
    DWORD got = 0;
    if (!ReadConsoleInputW(input_handle(), &event, 1, &got) || got == 0) return false;
    if (event.EventType != KEY_EVENT) continue;
    key = event.Event.KeyEvent;
    if (key.bKeyDown && !is_modifier(key.wVirtualKeyCode)) return true;
  }
}

// An arrow or a function key is one key event. A character outside the
// Basic Multilingual Plane is two, its high surrogate and then its low one:
// the second belongs to the same press.
bool read_one_key() {
  KEY_EVENT_RECORD key;
  if (!read_key_down(key)) return false;
  if (!IS_HIGH_SURROGATE(key.uChar.UnicodeChar)) return true;
  return read_key_down(key);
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
  if (enter_key_mode() == KeyMode::ending) return;
  // Whatever the read gives, the mode goes back: a console that cannot be
  // read has no key to wait for. Lines typed before the wait are in
  // typed_ahead already.
  if (read_one_key()) drop_input_until_quiet();
  restore_terminal();
}

bool typed_end_of_input_ends_line() { return true; }

void restore_terminal() {
  const ModeLock lock;
  put_back_mode();
}

}  // namespace console
