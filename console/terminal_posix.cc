// Terminal modes and key waits on a POSIX terminal.
//
// Escape sequences written:
//   ESC [ H    cursor to the top left corner
//   ESC [ 2 J  erase the whole screen
// Modes changed for a key wait, and only these: ICANON and ECHO off,
// VMIN 1, VTIME 0. ISIG stays on, so Ctrl-C and Ctrl-Z keep working.
// Modes are set with TCSANOW, never TCSAFLUSH, so typed-ahead input is kept.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <string_view>

#include "console/diagnostics.h"
#include "console/key.h"
#include "console/platform_io.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J";

// How long the bytes of one key may straggle behind its first byte.
constexpr int key_byte_timeout_ms = 100;
// A terminal delivers at most this much as one line (Linux: 4096).
constexpr std::size_t longest_terminal_line = 4096;
// The longest key sequence kept; anything longer is cut short.
constexpr std::size_t longest_key = 32;

constexpr int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGQUIT,
                                  SIGPIPE, SIGABRT, SIGSEGV, SIGBUS,
                                  SIGFPE,  SIGILL};

termios found_modes;
termios key_modes;
bool modes_known = false;
volatile std::sig_atomic_t key_mode_on = 0;

void apply_key_mode() {
  key_mode_on = 1;
  tcsetattr(input_fd, TCSANOW, &key_modes);
}

void on_ending_signal(int signal_number) {
  restore_terminal();
  // SA_RESETHAND has put back the default action and SA_NODEFER lets the
  // signal through at once, so this ends the program as the signal would.
  raise(signal_number);
}

struct sigaction action_of(void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  return action;
}

void on_stop_signal(int);
void install_stop_handler() {
  const struct sigaction stop = action_of(on_stop_signal);
  sigaction(SIGTSTP, &stop, nullptr);
}

void on_stop_signal(int) {
  const int saved_errno = errno;
  const bool was_waiting = key_mode_on != 0;
  restore_terminal();

  const struct sigaction stop_by_default = action_of(SIG_DFL);
  sigaction(SIGTSTP, &stop_by_default, nullptr);
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT

  install_stop_handler();
  if (was_waiting) apply_key_mode();
  errno = saved_errno;
}

// A program stopped some other way (SIGSTOP) comes back to whatever modes
// the shell left: a key wait in progress sets its own again.
void on_continue_signal(int) {
  const int saved_errno = errno;
  if (key_mode_on != 0) apply_key_mode();
  errno = saved_errno;
}

// Keeps any signal that was ignored when the program started ignored, as a
// program run under nohup expects.
void install_handler_unless_ignored(int signal_number,
                                    const struct sigaction& action) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  if (current.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
}

void install_signal_handlers() {
  const struct sigaction ending =
      action_of(on_ending_signal, SA_RESETHAND | SA_NODEFER);
  for (int signal_number : ending_signals) {
    install_handler_unless_ignored(signal_number, ending);
  }
  install_handler_unless_ignored(SIGTSTP, action_of(on_stop_signal));
  const struct sigaction resume = action_of(on_continue_signal);
  sigaction(SIGCONT, &resume, nullptr);
}

// Saves the modes the first time, works out the key-wait modes from them
// and installs the handlers that put them back. False if the terminal won't
// tell its modes.
bool prepare_key_mode() {
  if (modes_known) return true;
  if (tcgetattr(input_fd, &found_modes) != 0) return false;
  key_modes = found_modes;
  key_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  key_modes.c_cc[VMIN] = 1;
  key_modes.c_cc[VTIME] = 0;
  modes_known = true;
  install_signal_handlers();
  return true;
}

bool input_arrives_within(int timeout_ms) {
  pollfd watch{input_fd, POLLIN, 0};
  for (;;) {
    int ready = poll(&watch, 1, timeout_ms);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
  }
}

// In line mode the terminal reports input only once a whole line (or an
// end of input) is there, so this takes typed-ahead lines and nothing that
// is still being typed.
void keep_typed_ahead_lines(Input& typed_ahead) {
  while (typed_ahead.room() >= longest_terminal_line &&
         input_arrives_within(0)) {
    if (!typed_ahead.fetch_more()) return;
  }
}

// One byte of a key; false at the end of input. A read error ends the
// program, as for every read of standard input.
bool read_key_byte(char* byte) {
  const ReadOutcome got = read_some(input_fd, byte, 1);
  if (got.kind == ReadOutcome::Kind::failed) end_on_read_failure(got.failure);
  return got.kind == ReadOutcome::Kind::data;
}

void read_one_key(Input& typed_ahead) {
  char key[longest_key];
  std::size_t length = 0;
  if (!read_key_byte(key)) return;
  length = 1;
  for (;;) {
    const KeyScan scan = scan_key(std::string_view(key, length));
    if (scan == KeyScan::complete) return;
    if (scan == KeyScan::overran) {
      typed_ahead.unread(key[length - 1]);
      return;
    }
    if (length == longest_key || !input_arrives_within(key_byte_timeout_ms)) {
      return;
    }
    if (!read_key_byte(key + length)) return;
    ++length;
  }
}

}  // namespace

bool standard_input_is_terminal() {
  static const bool is_terminal = isatty(STDIN_FILENO) == 1;
  return is_terminal;
}

bool standard_output_is_terminal() {
  static const bool is_terminal = isatty(STDOUT_FILENO) == 1;
  return is_terminal;
}

void clear_screen(Output& out) { out.print(clear_sequence); }

void wait_for_key_press(Input& typed_ahead) {
  keep_typed_ahead_lines(typed_ahead);
  if (typed_ahead.at_end() || !prepare_key_mode()) return;
  apply_key_mode();
  read_one_key(typed_ahead);
  restore_terminal();
}

bool typed_end_of_input_ends_line() { return false; }

void restore_terminal() {
  if (key_mode_on == 0) return;
  tcsetattr(input_fd, TCSANOW, &found_modes);
  key_mode_on = 0;
}

}  // namespace console
