// The Windows console as the reads, the writes and the key waits share it:
// whether a handle is a console, the one test they all make (a pipe, a file
// or a handle that is not open is not a console), and the lines a key wait
// takes from the console's input ahead of the reads.
//
// A key wait takes the lines typed ahead of it out of the console's input,
// so that its key is not taken from among them; the reads of standard input
// then hand them over, in their order and each as the console gave it,
// before they read the console again: an end of input among them (Ctrl-Z,
// Enter) ends the read it reaches, and the lines behind it serve the reads
// after. The key wait takes them with echo off, and a read echoes each line
// as it hands it over, so that it shows behind the prompt it answers.
#pragma once

#include <windows.h>

#include <cstddef>

namespace console {

inline bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

struct LinesTaken {
  std::size_t dropped = 0;  // there was no room for them, or keep was false
  bool failed = false;      // the console could not be read: the rest are left
};

// Reads `lines` whole lines from `input`, a console in line mode that holds
// at least that many, and keeps them for the reads; a line there is no room
// for is dropped whole, and so is every line after it, as all are when
// `keep` is false. The room is fixed: half a million characters.
LinesTaken take_console_lines(HANDLE input, std::size_t lines, bool keep);

}  // namespace console
