// The four console operations both programs are written against: clear the
// screen, print, read an integer, wait for a key; and how a program ends.
//
// The programs are interactive when standard input and standard output are
// both terminals (consoles on Windows). Then clrscr() blanks the screen and
// homes the cursor, getch() takes one key press without echo and without
// Enter, and the end of input (Ctrl-D; Ctrl-Z then Enter on Windows) ends
// only the answer it was typed at. Otherwise, whichever stream is a
// terminal, they write a plain transcript: clrscr() writes nothing, getch()
// returns at once, and the end of input is final. Either way output is
// buffered and flushed before every read that must fetch input, before
// every key wait and when the program ends by itself (end_program(), and
// an end on a failure of input or memory); the program ends with its last
// line ended, standard output closed and the terminal as it was found. A
// failed write ends the program with the text not written lost, and a
// signal that ends it loses what the buffer holds, as for any program.
// At a terminal in line mode, a line longer than the terminal keeps is
// said to be cut, and no number cut with it is read.
//
// Every failure ends the program with status 1 and one line on standard
// error that names the program: a read or write failure of the standard
// streams, input that is UTF-16 or UTF-32 text, memory run out (the path
// there allocates nothing), a list that can name no more nodes, and an end
// of input that leaves a request undone. A run in which a line for standard error could not be
// written ends with status 1 too.
#pragma once

#include <optional>
#include <string_view>

#include "console/diagnostics.h"
#include "console/integer.h"

namespace console {

// Readies the console; a program calls it first, before any other call
// here. It looks at the standard streams once (console/streams.h), makes
// memory that runs out end the program without a throw, follows the screen
// wherever a person may be watching, and, where standard output alone is
// a terminal, has a signal that ends the program end the line first.
void start();

// Blanks the screen and homes the cursor when the program is interactive.
void clrscr();

// Appends text to standard output.
void print(std::string_view text);
// Appends an integer in decimal ("%d").
void print_integer(integer value);
// Appends "\n", the integer in decimal and "\n" ("\n%d\n").
void print_integer_line(integer value);

// Prints the prompt and reads an integer; after bad input it tells on
// standard error what is accepted, at once, and shows the prompt again.
// Empty only at the end of input.
std::optional<integer> ask_integer(std::string_view prompt);

// A request that an end of input can leave undone, for the message
// "input ended before <before>; <undone>".
struct Request {
  std::string_view before;
  std::string_view undone;
};

// As ask_integer(), but an end of input that is final (a pipe, a file)
// leaves `request` undone: the program says so and ends with status 1.
// Empty when an end typed at an interactive terminal takes the dialogue
// back.
std::optional<integer> ask_integer_for(std::string_view prompt, const Request& request);

// Says that the end of input left `request` undone and ends the program
// with status 1.
[[noreturn]] void end_undone(const Request& request);

// Says `message` on standard error and ends the program with status 1: the
// way out of a failure that leaves the program nothing else to do.
[[noreturn]] void end_with_failure(std::string_view message);

// Waits for one key press when the program is interactive; otherwise
// returns at once, reads nothing and flushes nothing.
void getch();

// Flushes output, ends the last line, restores the terminal and ends the
// process with `status`, or with status 1 if a line for standard error was
// lost.
[[noreturn]] void end_program(int status);

}  // namespace console
