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
//   end STATUS MODE PROGRAM ended with STATUS and left MODE
// MODE in hexadecimal. A test asks for a mode change by writing MODE in
// hexadecimal to the file LOG.set; the probe sets it, then deletes the file.
// The probe itself survives Ctrl-C, so it sees what PROGRAM left behind.
// Status 2 when the probe itself could not do its work.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr DWORD watch_interval_ms = 2;
constexpr std::size_t longest_request = 32;

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE log_file = INVALID_HANDLE_VALUE;
std::string request_path;
CRITICAL_SECTION log_lock;
volatile LONG program_running = 1;

void log_line(const char* event, DWORD mode) {
  char line[64];
  const int size = std::snprintf(line, sizeof line, "%s 0x%lx\n", event,
                                 static_cast<unsigned long>(mode));
  EnterCriticalSection(&log_lock);
  DWORD written = 0;
  WriteFile(log_file, line, static_cast<DWORD>(size), &written, nullptr);
  LeaveCriticalSection(&log_lock);
}

BOOL WINAPI survive(DWORD) { return TRUE; }

// Sets the mode a test asked for, if it asked; true when it did.
bool serve_request() {
  const HANDLE request = CreateFileA(request_path.c_str(), GENERIC_READ, 0, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (request == INVALID_HANDLE_VALUE) return false;
  char text[longest_request + 1] = {};
  DWORD got = 0;
  const BOOL read = ReadFile(request, text, longest_request, &got, nullptr);
  CloseHandle(request);
  if (!read || got == 0) return false;  // still being written: next round
  const auto mode = static_cast<DWORD>(std::strtoul(text, nullptr, 16));
  SetConsoleMode(input, mode);
  DeleteFileA(request_path.c_str());
  log_line("set", mode);
  return true;
}

DWORD WINAPI watch(void*) {
  DWORD last = 0;
  GetConsoleMode(input, &last);
  while (program_running) {
    DWORD now = 0;
    if (GetConsoleMode(input, &now) && now != last) log_line("mode", now);
    last = now;
    if (serve_request()) GetConsoleMode(input, &last);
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
  log_file = CreateFileA(argv[1], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  request_path = std::string(argv[1]) + ".set";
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
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &program)) {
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
