// The console's modes and key waits on Windows.
//
// Console calls made:
//   GetConsoleMode, SetConsoleMode on the input handle: every key wait reads
//     the mode afresh, takes the lines typed ahead without ENABLE_ECHO_INPUT
//     (a read echoes them when it hands them over), and then waits for the
//     key without ENABLE_LINE_INPUT, ENABLE_ECHO_INPUT and
//     ENABLE_VIRTUAL_TERMINAL_INPUT (so an arrow is one event whatever a
//     parent left); ENABLE_PROCESSED_INPUT stays, so Ctrl-C still ends the
//     program. The mode read is put back after the key.
//   SetConsoleCtrlHandler: Ctrl-C, Ctrl-Break, closing the window, logging
//     off and shutting down put the mode back before the program ends.
//   GetNumberOfConsoleInputEvents, PeekConsoleInputW, ReadConsoleW (in
//     platform_io_windows.cc): lines typed ahead, and whether a paste is
//     still arriving when the wait begins.
//   FlushConsoleInputBuffer: a line still being typed when the wait begins.
//   ReadConsoleInputW: the key press, the characters that join it, and a
//     paste that comes with it.
//   Sleep, QueryPerformanceCounter: whether a paste goes on arriving, timed
//     finer than the console's timer ticks.
//   GetConsoleScreenBufferInfo, FillConsoleOutputCharacterA,
//     FillConsoleOutputAttribute, SetConsoleCursorPosition: the clear.
//
// The console marks no paste here: it passes a terminal's bracketed-paste
// marks on only to a program that turns ENABLE_VIRTUAL_TERMINAL_INPUT on and
// asks for them with an escape sequence, and these programs do neither. A
// paste at a key wait is told by what comes with the key (console/terminal.h);
// what is no paste stays in the console's input, where the next read takes
// it and echoes it.
//
// The control handler runs on a thread of its own, so the mode and the
// record of it change under one lock that both sides take.

#include <windows.h>

#include <iterator>
#include <vector>

#include "console/console_handle_windows.h"
#include "console/terminal.h"
#include "console/utf8.h"

namespace console {
namespace {

constexpr DWORD modes_off_for_key =
    ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT;
constexpr DWORD modes_off_for_lines_ahead = ENABLE_ECHO_INPUT;
constexpr wchar_t enter_key_character = L'\r';

HANDLE input_handle() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE output_handle() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// Guards the three below, for the main thread and the control handler's.
SRWLOCK mode_lock = SRWLOCK_INIT;
DWORD mode_to_put_back = 0;
bool mode_changed = false;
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
  if (!mode_changed) return;
  mode_changed = false;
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
  entered,    // the mode is the one asked for until put back
  unchanged,  // the mode could not be read or set: the wait goes on in it
  ending,     // the control handler has run: no wait at all
};

// The mode the wait found, without `off`; the one found is read only once
// in a wait, so that it is what goes back.
KeyMode enter_mode_without(DWORD off) {
  static const bool handler_installed = SetConsoleCtrlHandler(on_console_event, TRUE) != 0;
  const ModeLock lock;
  if (program_ending) return KeyMode::ending;
  // Without the handler a Ctrl-C would end the program in the key-wait mode.
  if (!handler_installed) return KeyMode::unchanged;
  DWORD found = mode_to_put_back;
  if (!mode_changed && !GetConsoleMode(input_handle(), &found)) return KeyMode::unchanged;
  if (!SetConsoleMode(input_handle(), found & ~off)) return KeyMode::unchanged;
  mode_to_put_back = found;
  mode_changed = true;
  return KeyMode::entered;
}

bool is_modifier(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_LWIN ||
         key == VK_RWIN || key == VK_CAPITAL || key == VK_NUMLOCK || key == VK_SCROLL;
}

struct InputLook {
  DWORD events = 0;
  std::size_t line_ends = 0;  // Enters: whole lines, which line mode hands over
  bool typing = false;        // a key press that is no modifier alone
};

InputLook look_at_input() {
  InputLook look;
  if (!GetNumberOfConsoleInputEvents(input_handle(), &look.events) || look.events == 0) {
    return look;
  }
  std::vector<INPUT_RECORD> events(look.events);
  DWORD got = 0;
  if (!PeekConsoleInputW(input_handle(), events.data(), look.events, &got)) return look;
  for (DWORD i = 0; i < got; ++i) {
    if (events[i].EventType != KEY_EVENT) continue;
    const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
    if (!key.bKeyDown || is_modifier(key.wVirtualKeyCode)) continue;
    look.typing = true;
    if (key.uChar.UnicodeChar == enter_key_character) ++look.line_ends;
  }
  return look;
}

// Milliseconds on a clock that never goes back. Finer than GetTickCount64,
// whose ticks on Windows (about 16 ms) are nearly as long as a paste's gap.
double now_ms() {
  static const double ticks_per_ms = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(frequency.QuadPart) / 1000;
  }();
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  return static_cast<double>(ticks.QuadPart) / ticks_per_ms;
}

// How often the input is looked at while a paste may still be arriving.
constexpr DWORD paste_poll_ms = 5;

// Whether the console's input comes to hold other than `events` events
// within `ms`: input goes on arriving.
bool input_changes_within(DWORD events, int ms) {
  const double end = now_ms() + ms;
  for (;;) {
    DWORD now = 0;
    if (!GetNumberOfConsoleInputEvents(input_handle(), &now)) return false;
    if (now != events) return true;
    if (now_ms() >= end) return false;
    Sleep(paste_poll_ms);
  }
}

// One look at the input serves all the lines it shows: looking again for
// each line would cost time quadratic in a long paste. Input that goes on
// arriving, in bursts closer together than paste_burst_gap_ms, was typed
// ahead too: a paste under way when the wait begins. What is left once the input
// is quiet is a line still being typed, and goes. Returns how many lines
// there was no room for.
std::size_t take_typed_ahead_lines() {
  bool took_lines = false;
  std::size_t dropped = 0;
  for (;;) {
    const InputLook look = look_at_input();
    if (look.line_ends > 0) {
      const LinesTaken taken = take_console_lines(input_handle(), look.line_ends, dropped == 0);
      dropped += taken.dropped;
      took_lines = true;
      if (taken.failed) break;
      continue;
    }
    if (!look.typing && !took_lines) break;
    if (!input_changes_within(look.events, paste_burst_gap_ms)) break;
  }
  FlushConsoleInputBuffer(input_handle());
  return dropped;
}

bool is_press(const INPUT_RECORD& event) {
  return event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
         !is_modifier(event.Event.KeyEvent.wVirtualKeyCode);
}

// The next key-down event of a key that is not a modifier alone; false when
// the console cannot be read.
bool read_key_down(KEY_EVENT_RECORD& key) {
  for (;;) {
    INPUT_RECORD event;
    DWORD got = 0;
    if (!ReadConsoleInputW(input_handle(), &event, 1, &got) || got == 0) return false;
    if (is_press(event)) {
      key = event.Event.KeyEvent;
      return true;
    }
  }
}

// The code point that `events` give from `at` on, a surrogate pair joined
// (its halves are two presses); `at` moves past it. 0 for a press without a
// character, or a high surrogate whose low one has not come.
char32_t character_at(const INPUT_RECORD* events, DWORD count, DWORD& at) {
  const wchar_t unit = events[at++].Event.KeyEvent.uChar.UnicodeChar;
  if (!IS_HIGH_SURROGATE(unit)) return unit;
  while (at < count && !is_press(events[at])) ++at;
  if (at == count) return 0;
  const wchar_t low = events[at++].Event.KeyEvent.uChar.UnicodeChar;
  return 0x10000 + ((static_cast<char32_t>(unit) - 0xd800) << 10) +
         (static_cast<char32_t>(low) - 0xdc00);
}

// The events that wait in the console's input, as far as `events` holds.
DWORD peek_input(INPUT_RECORD (&events)[256]) {
  DWORD got = 0;
  if (!PeekConsoleInputW(input_handle(), events, std::size(events), &got)) return 0;
  return got;
}

// A key press: an arrow or a function key is one key event; a character is
// its grapheme cluster (console/utf8.h), whose characters come together, a
// character outside the Basic Multilingual Plane as two events, its high
// surrogate and then its low one, which belongs to the same press however
// late it comes. False when the console cannot be read.
bool read_one_key(KEY_EVENT_RECORD& key) {
  if (!read_key_down(key)) return false;
  char32_t first = key.uChar.UnicodeChar;
  if (IS_HIGH_SURROGATE(key.uChar.UnicodeChar)) {
    const wchar_t high = key.uChar.UnicodeChar;
    if (!read_key_down(key)) return false;
    first = 0x10000 + ((static_cast<char32_t>(high) - 0xd800) << 10) +
            (static_cast<char32_t>(key.uChar.UnicodeChar) - 0xdc00);
  }
  if (first == 0) return true;
  GraphemeCluster cluster(first);
  INPUT_RECORD events[256];
  const DWORD count = peek_input(events);
  DWORD joined = 0;  // the events up to the cluster's last character
  for (DWORD at = 0; at < count;) {
    if (!is_press(events[at])) {
      ++at;
      continue;
    }
    const char32_t next = character_at(events, count, at);
    if (next == 0 || !cluster.take(next)) break;
    joined = at;
  }
  DWORD got = 0;
  return joined == 0 || ReadConsoleInputW(input_handle(), events, joined, &got);
}

void count_pressed(const INPUT_RECORD& event, PasteDropped& pasted) {
  const wchar_t unit = event.Event.KeyEvent.uChar.UnicodeChar;
  if (is_press(event) && unit != 0 && !IS_LOW_SURROGATE(unit)) {
    pasted.add_character(unit == enter_key_character);
  }
}

// Whether what came with `key`, looked at while it goes on arriving in
// bursts paste_burst_gap_ms apart or closer, holds paste_line_ends line
// ends among its presses. If it does, the key is counted into `pasted`.
bool paste_came_with(const KEY_EVENT_RECORD& key, PasteDropped& pasted) {
  INPUT_RECORD events[256];
  DWORD count = 0;
  std::size_t line_ends = 0;
  do {
    count = peek_input(events);
    line_ends = 0;
    for (DWORD at = 0; at < count; ++at) {
      if (is_press(events[at]) &&
          events[at].Event.KeyEvent.uChar.UnicodeChar == enter_key_character) {
        ++line_ends;
      }
    }
  } while (line_ends < paste_line_ends && count < std::size(events) &&
           input_changes_within(count, paste_burst_gap_ms));
  if (line_ends < paste_line_ends) return false;
  pasted.add_character(key.uChar.UnicodeChar == enter_key_character);
  return true;
}

// Reads and counts a paste, for as long as it goes on arriving.
void drop_paste(PasteDropped& pasted) {
  do {
    INPUT_RECORD events[256];
    DWORD got = 0;
    DWORD waiting = 0;
    while (GetNumberOfConsoleInputEvents(input_handle(), &waiting) && waiting > 0 &&
           ReadConsoleInputW(input_handle(), events, std::size(events), &got)) {
      for (DWORD i = 0; i < got; ++i) count_pressed(events[i], pasted);
    }
  } while (input_changes_within(0, paste_pause_ms));
}

}  // namespace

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

// The console echoes a line when a read takes it, so no line waits that it
// has shown.
std::size_t typed_bytes_waiting() { return 0; }

bool echoes_control_as_caret() { return false; }

void wait_for_typed_input() {}

void stop_until_in_foreground() {}

bool terminal_in_line_mode() { return false; }

void end_line_on_ending_signals() {}

// The reads of standard input take the lines typed ahead from where the
// console's reads keep them (console_handle_windows.h), after what
// `keyboard` holds already. The mode without echo stays on until the key
// wait that follows.
std::size_t keep_typed_ahead_lines(Input&) {
  // Taken with echo on, the lines would show twice.
  if (enter_mode_without(modes_off_for_lines_ahead) != KeyMode::entered) return 0;
  return take_typed_ahead_lines();
}

std::size_t wait_for_key_press(Input&, void (*tell_dropped)(const PasteDropped&)) {
  if (enter_mode_without(modes_off_for_key) == KeyMode::ending) return 0;
  // Whatever the read gives, the mode goes back: a console that cannot be
  // read has no key to wait for.
  for (;;) {
    KEY_EVENT_RECORD key;
    PasteDropped pasted;
    if (!read_one_key(key) || !paste_came_with(key, pasted)) break;
    drop_paste(pasted);
    tell_dropped(pasted);
  }
  restore_terminal();
  return 0;
}

bool typed_end_of_input_ends_line() { return true; }

void restore_terminal() {
  const ModeLock lock;
  put_back_mode();
}

}  // namespace console
