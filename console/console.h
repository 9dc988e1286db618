// The four console operations both programs are written against: clear the
// screen, print, read an integer, wait for a key.
//
// On a terminal: clrscr() blanks the screen and homes the cursor, getch()
// takes one key press without echo and without Enter, and output reaches
// the screen before the program waits. Off a terminal (pipes, files): clrscr()
// writes nothing and getch() returns at once without reading, so a scripted
// run gives a plain-text transcript. Either way output is buffered and
// flushed before every read that must fetch input, before every key wait
// and at every exit, and the terminal is left as it was found.
#pragma once

#include <optional>
#include <string_view>

#include "console/input.h"
#include "console/integer.h"

namespace console {

// Blanks the screen and homes the cursor when standard output is a terminal.
void clrscr();

// Appends text to standard output.
void print(std::string_view text);
// Appends an integer in decimal ("%d").
void print_integer(integer value);
// Appends "\n", the integer in decimal and "\n" ("\n%d\n").
void print_integer_line(integer value);

// Reads the next integer from standard input, as Input::read_integer does:
// a number, bad input (the rest of its line already discarded) or the end
// of input. The first end met at a terminal moves the cursor to a fresh line,
// where the Enter that was not typed would have put it.
ReadResult read_integer();

// Prints the prompt and reads an integer; after bad input it tells on
// standard error what is accepted and shows the prompt again. Empty only at
// the end of input.
std::optional<integer> ask_integer(std::string_view prompt);

// Waits for one key press when standard input is a terminal; otherwise, or
// at the end of input, returns at once and reads nothing.
void getch();

// Flushes standard output, then writes one line to standard error.
void report(std::string_view line);

// Flushes output, restores the terminal and ends the process.
[[noreturn]] void end_program(int status);

}  // namespace console
