// Reads and writes on Windows handles behind C runtime descriptors. Pipes
// and files carry raw bytes, so a transcript is byte for byte the one
// written on Linux. The console is read and written in UTF-16 (ReadConsoleW,
// WriteConsoleW) and the program sees UTF-8 on both sides: a console line
// holds the characters typed, not the console code page's nearest match for
// them (a full-width digit is no digit, as in a pipe), and a system message
// in any language reaches the screen as the system wrote it. Lines a key
// wait took from the console ahead of the reads are handed over first.

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "console/console_handle_windows.h"
#include "console/platform_io.h"
#include "console/utf8.h"

namespace console {
namespace {

// Large console writes can fail outright on older Windows; pipes and files
// don't mind the pieces.
constexpr std::size_t largest_piece = 32 * 1024;
// A console piece is cut in UTF-8 and sent in UTF-16, which may take twice
// the bytes: half the size keeps the console's share at largest_piece.
constexpr std::size_t largest_console_piece = largest_piece / 2;
// Older Windows fails a console read larger than its console buffer, which
// would look like a broken input; a longer line arrives in several reads.
// This caps the UTF-8 bytes one console read hands over.
constexpr std::size_t largest_console_read = 4 * 1024;
// One UTF-16 unit becomes at most three UTF-8 bytes (a surrogate pair, two
// units, becomes four).
constexpr std::size_t most_utf8_bytes_per_unit = 3;
constexpr std::size_t console_read_units = largest_console_read / most_utf8_bytes_per_unit;
// A read taken ahead leaves room for a high surrogate carried in front of it.
constexpr std::size_t held_read_units = console_read_units - 1;
// Lines typed ahead of key waits, as many as a person pastes: half a million
// characters. The console itself holds ten times as much for them.
constexpr std::size_t held_capacity = std::size_t{1} << 19;
constexpr std::size_t largest_read = std::size_t{1} << 30;
// Ctrl-Z at the start of a console line means the end of input.
constexpr wchar_t console_end_of_input = 0x1a;

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A finished writer shows on a pipe as a broken pipe; a file may say so too.
bool is_end_of_input(DWORD error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF;
}

// The console's line as the program reads it: the UTF-8 of one console read
// not yet handed over (the caller had less room), and a high surrogate that
// ended a read whose low half is still in the console. A process has one
// console, so one record serves every read of it.
struct ConsoleLine {
  char held[largest_console_read];
  std::size_t held_begin = 0;
  std::size_t held_end = 0;
  wchar_t high_surrogate = 0;  // 0: none carried
  bool at_line_start = true;
};
ConsoleLine console_line;

// The console reads that key waits made ahead of the program's reads, oldest
// first: each is its length, then its units. A read of no units is an end
// of input.
struct HeldReads {
  wchar_t units[held_capacity];
  std::size_t begin = 0;
  std::size_t end = 0;
};
HeldReads held_reads;

// The oldest read held, moved to `units`, which has room for
// held_read_units; false when none is held.
bool take_held_read(wchar_t* units, DWORD& got) {
  HeldReads& held = held_reads;
  if (held.begin == held.end) return false;
  got = held.units[held.begin++];
  std::memcpy(units, held.units + held.begin, got * sizeof(wchar_t));
  held.begin += got;
  if (held.begin == held.end) held.begin = held.end = 0;
  return true;
}

// Was not echoed when it was held; now is, where its prompt stands.
void echo_held(const wchar_t* units, DWORD count) {
  const HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!is_console(screen)) return;
  static constexpr wchar_t line_end[] = L"\r\n";
  // Ctrl-Z shows as the line end that its Enter gives.
  if (count == 0 || units[0] == console_end_of_input) {
    units = line_end;
    count = 2;
  }
  for (DWORD sent = 0, written = 0; sent < count; sent += written) {
    if (!WriteConsoleW(screen, units + sent, count - sent, &written, nullptr) || written == 0) {
      return;
    }
  }
}

// One ReadConsoleW; Ctrl-C cuts a console line read short, with nothing
// read, while its handler ends the program on another thread: that is
// neither data nor an end of input, and the read is made again.
bool read_console_once(HANDLE handle, wchar_t* units, DWORD room, DWORD& got, DWORD& error) {
  for (;;) {
    got = 0;
    SetLastError(ERROR_SUCCESS);
    const bool ok = ReadConsoleW(handle, units, room, &got, nullptr) != 0;
    error = GetLastError();
    if (got == 0 && error == ERROR_OPERATION_ABORTED) continue;
    return ok;
  }
}

ReadOutcome hand_over_held(char* data, std::size_t size) {
  const std::size_t count = std::min(size, console_line.held_end - console_line.held_begin);
  std::memcpy(data, console_line.held + console_line.held_begin, count);
  console_line.held_begin += count;
  return ReadOutcome::bytes(count);
}

ReadOutcome read_console(HANDLE handle, char* data, std::size_t size) {
  ConsoleLine& line = console_line;
  if (line.held_begin < line.held_end) return hand_over_held(data, size);
  wchar_t units[console_read_units];
  DWORD count = 0;
  if (line.high_surrogate != 0) units[count++] = std::exchange(line.high_surrogate, 0);
  DWORD got = 0;
  if (take_held_read(units + count, got)) {
    echo_held(units + count, got);
  } else {
    DWORD error = ERROR_SUCCESS;
    if (!read_console_once(handle, units + count, console_read_units - count, got, error)) {
      return ReadOutcome::failed_with(IoFailure::system(error));
    }
  }
  if (got == 0 && count == 0) return ReadOutcome::end();
  count += got;
  const bool starts_line = std::exchange(line.at_line_start, units[count - 1] == L'\n');
  if (starts_line && units[0] == console_end_of_input) return ReadOutcome::end();
  if (count > 1 && IS_HIGH_SURROGATE(units[count - 1])) line.high_surrogate = units[--count];
  // A lone surrogate becomes U+FFFD, which no number contains.
  const int converted = WideCharToMultiByte(CP_UTF8, 0, units, static_cast<int>(count), line.held,
                                            sizeof line.held, nullptr, nullptr);
  if (converted <= 0) return ReadOutcome::failed_with(IoFailure::system(GetLastError()));
  line.held_begin = 0;
  line.held_end = static_cast<std::size_t>(converted);
  return hand_over_held(data, size);
}

// The end of the piece that starts at `begin`: at most largest_console_piece
// bytes, cut in front of a character, never inside one.
std::size_t console_piece_end(const char* data, std::size_t begin, std::size_t size) {
  std::size_t end = std::min(size, begin + largest_console_piece);
  while (end < size && end > begin + 1 && is_utf8_continuation(data[end])) --end;
  return end;
}

// What a caller writes is whole UTF-8 characters (all the programs print is
// ASCII, and a diagnostic is one write); a stray byte shows as U+FFFD.
WriteOutcome write_console(HANDLE handle, const char* data, std::size_t size) {
  std::vector<wchar_t> wide(std::min(size, largest_console_piece));
  std::size_t done = 0;
  while (done < size) {
    const std::size_t end = console_piece_end(data, done, size);
    const int units = MultiByteToWideChar(CP_UTF8, 0, data + done, static_cast<int>(end - done),
                                          wide.data(), static_cast<int>(wide.size()));
    if (units <= 0) return WriteOutcome::failed_after(done, IoFailure::system(GetLastError()));
    for (DWORD sent = 0; sent < static_cast<DWORD>(units);) {
      DWORD written = 0;
      if (!WriteConsoleW(handle, wide.data() + sent, static_cast<DWORD>(units) - sent, &written,
                         nullptr)) {
        return WriteOutcome::failed_after(done, IoFailure::system(GetLastError()));
      }
      if (written == 0) return WriteOutcome::failed_after(done, IoFailure::stalled());
      sent += written;
    }
    done = end;
  }
  return WriteOutcome::all(done);
}

}  // namespace

LinesTaken take_console_lines(HANDLE input, std::size_t lines, bool keep) {
  HeldReads& held = held_reads;
  if (held.begin > 0) {
    std::memmove(held.units, held.units + held.begin, (held.end - held.begin) * sizeof(wchar_t));
    held.end -= held.begin;
    held.begin = 0;
  }
  LinesTaken taken;
  std::size_t line_start = held.end;
  wchar_t dropped[held_read_units];
  while (lines > 0) {
    keep = keep && held_capacity - held.end > held_read_units;
    wchar_t* units = keep ? held.units + held.end + 1 : dropped;
    DWORD got = 0;
    DWORD error = ERROR_SUCCESS;
    if (!read_console_once(input, units, held_read_units, got, error)) {
      held.end = line_start;
      taken.failed = true;
      break;
    }
    const bool line_ends = got == 0 || units[got - 1] == L'\n';
    if (keep) {
      held.units[held.end] = static_cast<wchar_t>(got);
      held.end += 1 + got;
    } else if (held.end > line_start) {
      held.end = line_start;  // no line is kept in part
    }
    if (line_ends) {
      --lines;
      if (keep) {
        line_start = held.end;
      } else {
        ++taken.dropped;
      }
    }
  }
  return taken;
}

// No signal handler cuts a write here: the hook runs once, before it.
WriteOutcome write_all(int fd, const char* data, std::size_t size,
                       BeforeEachWrite before_each_write) {
  if (before_each_write != nullptr) before_each_write();
  const HANDLE handle = handle_of(fd);
  if (is_console(handle)) return write_console(handle, data, size);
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
  if (is_console(handle)) return read_console(handle, data, size);
  const auto wanted = static_cast<DWORD>(std::min(size, largest_read));
  DWORD got = 0;
  if (!ReadFile(handle, data, wanted, &got, nullptr)) {
    const DWORD error = GetLastError();
    if (is_end_of_input(error)) return ReadOutcome::end();
    return ReadOutcome::failed_with(IoFailure::system(error));
  }
  if (got == 0) return ReadOutcome::end();
  return ReadOutcome::bytes(got);
}

// _close() closes the handle beneath; the system's reason is its last error.
std::optional<IoFailure> close_descriptor(int fd) {
  if (_close(fd) == 0) return std::nullopt;
  return IoFailure::system(GetLastError());
}

std::string describe(const IoFailure& failure) {
  if (failure.cause == IoFailure::Cause::no_progress) return "no byte was written";
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(failure.code), 0, text,
                                sizeof text / sizeof text[0], nullptr);
  // The system's texts end with a full stop and a line end; the line the
  // program writes has its own end.
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                        text[length - 1] == L' ' || text[length - 1] == L'.')) {
    --length;
  }
  std::string said(length * most_utf8_bytes_per_unit, '\0');
  const int converted = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), said.data(),
                                            static_cast<int>(said.size()), nullptr, nullptr);
  said.resize(converted > 0 ? static_cast<std::size_t>(converted) : 0);
  if (said.empty()) return "system error " + std::to_string(failure.code);
  return said;
}

}  // namespace console
