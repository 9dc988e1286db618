// console_probe LOG PROGRAM [ARGUMENT...]: runs PROGRAM in this console and
// writes to the file LOG what happens to the console's input mode meanwhile,
// for the Wine console tests, which cannot ask the console themselves.
//
// PROGRAM starts from an input mode a careless parent might leave: the
// current one with virtual-terminal input on and insert mode off, so that
// "put back" means put back exactly. LOG gets one line for each event:
//   start MODE      the mode PROGRAM starts with
//   mode MODE       the mode changed to MODE while PROGRAM runs
//   set MODE        the mode was set to MODE at the test's request
//   typed COUNT     COUNT key events were put in the console's input at the
//                   test's request
//   now MODE        the mode as it is when the test asked for it
//   end STATUS MODE PROGRAM ended with STATUS and left MODE
// MODE in hexadecimal. A test asks for a mode change by writing MODE in
// hexadecimal to the file LOG.set; the probe sets it, then deletes the file.
// A test types by writing UTF-8 text to the file LOG.type: the probe puts
// the key presses of all of it into the console's input in one call, so
// that the program finds them there at once, as lines typed ahead (a line
// end is Enter, U+001A is Ctrl-Z), then deletes the file. A test writes key
// events as a keyboard gives them, modifiers and releases included, to the
// file LOG.keys: one event a line, "DOWN KEY CHARACTER STATE" in hexadecimal
// (DOWN 1 for a press, 0 for a release; KEY the virtual key; STATE the
// control-key state); the probe puts all of them into the console's input
// in one call and logs "typed" as for LOG.type. A test that must
// know the mode as it is now, not as it was when last logged (a mode and
// its change back may both fall between two looks), creates the file
// LOG.ask; the probe logs the mode and deletes the file.
// The probe itself survives Ctrl-C, so it sees what PROGRAM left behind.
// Status 2 when the probe itself could not do its work.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr DWORD watch_interval_ms = 2;
constexpr std::size_t longest_mode_request = 32;
constexpr wchar_t ctrl_z = 0x1a;

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE log_file = INVALID_HANDLE_VALUE;
std::string mode_request_path;
std::string type_request_path;
std::string ask_request_path;
std::string keys_request_path;
CRITICAL_SECTION log_lock;
volatile LONG program_running = 1;

void log_line(const char* event, DWORD mode) {
  char line[64];
  const int size =
      std::snprintf(line, sizeof line, "%s 0x%lx\n", event, static_cast<unsigned long>(mode));
  EnterCriticalSection(&log_lock);
  DWORD written = 0;
  WriteFile(log_file, line, static_cast<DWORD>(size), &written, nullptr);
  LeaveCriticalSection(&log_lock);
}

BOOL WINAPI survive(DWORD) { return TRUE; }

// The whole of a request file, if there is one; false when there is none
// yet. A test renames a request into place once written, so what is there is
// complete. The caller deletes the file once it has done what it asks: a
// test waits for that.
bool take_request(const std::string& path, std::string& text) {
  const HANDLE request = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  if (request == INVALID_HANDLE_VALUE) return false;
  text.clear();
  char piece[4096];
  DWORD got = 0;
  bool read = true;
  while ((read = ReadFile(request, piece, sizeof piece, &got, nullptr) != 0) && got > 0) {
    text.append(piece, got);
  }
  CloseHandle(request);
  return read;
}

// Sets the mode a test asked for, if it asked; true when it did.
bool serve_mode_request() {
  std::string text;
  if (!take_request(mode_request_path, text) || text.size() > longest_mode_request) return false;
  const auto mode = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 16));
  SetConsoleMode(input, mode);
  DeleteFileA(mode_request_path.c_str());
  log_line("set", mode);
  return true;
}

// The virtual key a keyboard gives for `c`, as far as the tests type it;
// 0 for the rest, which the console takes by its character alone.
WORD virtual_key_of(wchar_t c) {
  if (c >= L'a' && c <= L'z') return static_cast<WORD>(c - L'a' + L'A');
  if ((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L' ') return c;
  if (c == L'-') return VK_OEM_MINUS;
  if (c == L'\r') return VK_RETURN;
  if (c == ctrl_z) return 'Z';
  return 0;
}

void add_press(std::vector<INPUT_RECORD>& events, wchar_t c) {
  if (c == L'\n') c = L'\r';
  INPUT_RECORD event{};
  event.EventType = KEY_EVENT;
  KEY_EVENT_RECORD& key = event.Event.KeyEvent;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtual_key_of(c);
  key.uChar.UnicodeChar = c;
  key.dwControlKeyState = c == ctrl_z ? LEFT_CTRL_PRESSED : 0;
  key.bKeyDown = TRUE;
  events.push_back(event);
  key.bKeyDown = FALSE;
  events.push_back(event);
}

// Puts `events` into the console's input in one call, then ends the request.
void write_events(const std::vector<INPUT_RECORD>& events, const std::string& request_path) {
  DWORD written = 0;
  WriteConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &written);
  DeleteFileA(request_path.c_str());
  log_line("typed", written);
}

// Types what a test asked for, if it asked, all in one call.
void serve_type_request() {
  std::string text;
  if (!take_request(type_request_path, text) || text.empty()) return;
  std::wstring wide(text.size(), L'\0');
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        wide.data(), static_cast<int>(wide.size()));
  std::vector<INPUT_RECORD> events;
  for (int i = 0; i < units; ++i) add_press(events, wide[static_cast<std::size_t>(i)]);
  write_events(events, type_request_path);
}

// Writes the key events a test asked for, if it asked, all in one call.
void serve_keys_request() {
  std::string text;
  if (!take_request(keys_request_path, text) || text.empty()) return;
  std::vector<INPUT_RECORD> events;
  const char* at = text.c_str();
  for (;;) {
    char* end = nullptr;
    const unsigned long down = std::strtoul(at, &end, 16);
    if (end == at) break;
    INPUT_RECORD event{};
    event.EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = event.Event.KeyEvent;
    key.bKeyDown = down != 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = static_cast<WORD>(std::strtoul(end, &end, 16));
    key.uChar.UnicodeChar = static_cast<wchar_t>(std::strtoul(end, &end, 16));
    key.dwControlKeyState = static_cast<DWORD>(std::strtoul(end, &end, 16));
    events.push_back(event);
    at = end;
  }
  write_events(events, keys_request_path);
}

// Tells the mode as it is now, if a test asked.
void serve_ask_request() {
  std::string text;
  if (!take_request(ask_request_path, text)) return;
  DWORD now = 0;
  GetConsoleMode(input, &now);
  DeleteFileA(ask_request_path.c_str());
  log_line("now", now);
}

DWORD WINAPI watch(void*) {
  DWORD last = 0;
  GetConsoleMode(input, &last);
  while (program_running) {
    DWORD now = 0;
    if (GetConsoleMode(input, &now) && now != last) log_line("mode", now);
    last = now;
    if (serve_mode_request()) GetConsoleMode(input, &last);
    serve_type_request();
    serve_keys_request();
    serve_ask_request();
    Sleep(watch_interval_ms);
  }
  return 0;
}

std::string command_line(int count, char** words) {
  std::string line;
  for (int i = 0; i < count; ++i) {
    if (i > 0) line += ' ';
    line += '"';
    line += words[i];
    line += '"';
  }
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: console_probe LOG PROGRAM [ARGUMENT...]\n", stderr);
    return 2;
  }
  InitializeCriticalSection(&log_lock);
  input = GetStdHandle(STD_INPUT_HANDLE);
  log_file = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  mode_request_path = std::string(argv[1]) + ".set";
  type_request_path = std::string(argv[1]) + ".type";
  ask_request_path = std::string(argv[1]) + ".ask";
  keys_request_path = std::string(argv[1]) + ".keys";
  DWORD found = 0;
  if (log_file == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &found)) return 2;
  const DWORD careless = (found | ENABLE_VIRTUAL_TERMINAL_INPUT | ENABLE_EXTENDED_FLAGS) &
                         ~static_cast<DWORD>(ENABLE_INSERT_MODE);
  if (!SetConsoleMode(input, careless)) return 2;
  DWORD start = 0;
  if (!GetConsoleMode(input, &start)) return 2;
  log_line("start", start);
  SetConsoleCtrlHandler(survive, TRUE);

  std::string line = command_line(argc - 2, argv + 2);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION program{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &program)) {
    return 2;
  }
  const HANDLE watcher = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
  WaitForSingleObject(program.hProcess, INFINITE);
  InterlockedExchange(&program_running, 0);
  if (watcher != nullptr) WaitForSingleObject(watcher, INFINITE);
  DWORD status = 0;
  DWORD left = 0;
  if (!GetExitCodeProcess(program.hProcess, &status) || !GetConsoleMode(input, &left)) {
    return 2;
  }
  char event[32];
  std::snprintf(event, sizeof event, "end %lu", static_cast<unsigned long>(status));
  log_line(event, left);
  return 0;
}
