// The four console operations both programs are written against: clear the
// screen, print, read an integer, wait for a key.
//
// The programs are interactive when standard input and standard output are
// both terminals (consoles on Windows). Then clrscr() blanks the screen and
// homes the cursor, getch() takes one key press without echo and without
// Enter, output reaches the screen before the program waits, and the end of
// input (Ctrl-D; Ctrl-Z then Enter on Windows) ends only the answer it was
// typed at. Otherwise, whichever stream is a terminal, they write a plain
// transcript: clrscr() writes nothing, getch() returns at once, and the end
// of input is final. Either way output is buffered and flushed before every
// read that must fetch input, before every key wait and at every exit, and
// the terminal is left as it was found.
#pragma once

#include <optional>
#include <string_view>

#include "console/integer.h"
#include "console/read_result.h"

namespace console {

// The program's name, which starts every line it writes on standard error;
// each program defines it once.
extern const char program_name[];

// Blanks the screen and homes the cursor when the program is interactive.
void clrscr();

// Appends text to standard output.
void print(std::string_view text);
// Appends an integer in decimal ("%d").
void print_integer(integer value);
// Appends "\n", the integer in decimal and "\n" ("\n%d\n").
void print_integer_line(integer value);

// Reads the next integer from standard input: a number, bad input (told
// as soon as it is known; the rest of its line is discarded by the next
// read) or the end of input. An end typed at an interactive terminal moves
// the cursor to a fresh line, where the Enter that was not typed would have
// put it. Input that is UTF-16 text is refused: the program ends with
// status 1 and a line on standard error that says so.
ReadResult read_integer();

// Prints the prompt and reads an integer; after bad input it tells on
// standard error what is accepted, at once, and shows the prompt again.
// Empty only at the end of input.
std::optional<integer> ask_integer(std::string_view prompt);

// Whether an end of input ends all input, as in a pipe or a file, where
// every later read ends too. When the program is interactive it is not
// final: it closes only the answer it was typed at.
bool end_of_input_is_final();

// Waits for one key press when the program is interactive; otherwise
// returns at once, reads nothing and flushes nothing.
void getch();

// Flushes standard output, then writes "<program>: <message>" and a line
// end on standard error. On a terminal whose cursor stands behind text, a
// line end on standard output comes first, so the message starts a line of
// its own; after it the cursor counts as at a line's start.
void report(std::string_view message);

// Reports what could not be done and ends the program with status 1, as
// end_program() does.
[[noreturn]] void end_with_failure(std::string_view message);

// Flushes output, ends the last line on a terminal, restores the terminal
// and ends the process.
[[noreturn]] void end_program(int status);

}  // namespace console
