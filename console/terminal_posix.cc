// Terminal modes and key waits on a POSIX terminal.
//
// Escape sequences written:
//   ESC [ H    cursor to the top left corner
//   ESC [ 2 J  erase the whole screen
// Modes changed for a key wait, and only these: ICANON and ECHO off,
// VMIN 1, VTIME 0. ISIG stays on, so Ctrl-C and Ctrl-Z keep working.
// Modes are set with TCSANOW, never TCSAFLUSH, so lines typed ahead are
// kept; once the key has been read and the modes are back, the input that
// came after the key is discarded with tcflush(TCIFLUSH).
//
// Signals: every signal that ends the program by default and can be caught
// restores the modes and then ends the program by the same signal; SIGTSTP
// restores them, stops, and sets the key-wait modes again afterwards;
// SIGCONT sets them again after a stop by SIGSTOP. Each change of the modes
// and the flag that records it happen with all these signals blocked.

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
// The longest key sequence read; anything longer is cut short.
constexpr std::size_t longest_key = 32;

// The signals whose default action ends the process, less SIGKILL and
// SIGSTOP, which cannot be caught; the real-time signals are added at run
// time.
constexpr int ending_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,   SIGABRT, SIGBUS,
    SIGFPE,  SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE,   SIGALRM, SIGTERM,
    SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The modes the key wait found and puts back, and the ones it sets.
termios user_modes;
termios key_modes;
volatile std::sig_atomic_t key_mode_on = 0;

sigset_t handled_signals;
bool handlers_installed = false;

// Blocks every signal with a handler here for as long as it lives, so that
// no handler runs between a change of the modes and its record.
class SignalsHeld {
 public:
  SignalsHeld() { sigprocmask(SIG_BLOCK, &handled_signals, &previous_); }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// Takes `found` as the modes to put back and works out the key-wait modes
// from it.
void adopt_user_modes(const termios& found) {
  user_modes = found;
  key_modes = found;
  key_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  key_modes.c_cc[VMIN] = 1;
  key_modes.c_cc[VTIME] = 0;
}

// These two run with the handled signals blocked, or inside a handler that
// blocks them.
void enter_key_mode() {
  key_mode_on = 1;
  tcsetattr(input_fd, TCSANOW, &key_modes);
}

void leave_key_mode() {
  if (key_mode_on == 0) return;
  tcsetattr(input_fd, TCSANOW, &user_modes);
  key_mode_on = 0;
}

// After a stop the modes are what the shell or the user left: those are
// the ones to put back later, unless they are still the key-wait modes (a
// stop that nobody answered by changing them).
void resume_key_mode() {
  termios now;
  if (tcgetattr(input_fd, &now) == 0 && !same_modes(now, key_modes)) {
    adopt_user_modes(now);
  }
  enter_key_mode();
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
  action.sa_mask = handled_signals;
  return action;
}

void on_stop_signal(int);
void install_stop_handler() {
  const struct sigaction stop = action_of(on_stop_signal);
  sigaction(SIGTSTP, &stop, nullptr);
}

// Runs with the handled signals blocked; the SIGCONT that ends the stop
// is handled once this returns, and finds the key-wait modes already set.
void on_stop_signal(int) {
  const int saved_errno = errno;
  const bool was_waiting = key_mode_on != 0;
  leave_key_mode();

  const struct sigaction stop_by_default = action_of(SIG_DFL);
  sigaction(SIGTSTP, &stop_by_default, nullptr);
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
  raise(SIGTSTP);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &just_stop, nullptr);
  install_stop_handler();

  if (was_waiting) resume_key_mode();
  errno = saved_errno;
}

// A program stopped some other way (SIGSTOP) comes back to whatever modes
// the shell left: a key wait in progress sets its own again.
void on_continue_signal(int) {
  const int saved_errno = errno;
  if (key_mode_on != 0) resume_key_mode();
  errno = saved_errno;
}

template <typename Visit>
void for_each_ending_signal(Visit visit) {
  for (int signal_number : ending_signals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
}

// Keeps any signal that was ignored when the program started ignored, as a
// program run under nohup expects.
void install_handler_unless_ignored(int signal_number,
                                    const struct sigaction& action) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  if (current.sa_handler != SIG_IGN) sigaction(signal_number, &action, nullptr);
}

void install_signal_handlers_once() {
  if (handlers_installed) return;
  handlers_installed = true;
  sigemptyset(&handled_signals);
  for_each_ending_signal([](int s) { sigaddset(&handled_signals, s); });
  sigaddset(&handled_signals, SIGTSTP);
  sigaddset(&handled_signals, SIGCONT);

  const struct sigaction ending =
      action_of(on_ending_signal, SA_RESETHAND | SA_NODEFER);
  for_each_ending_signal(
      [&ending](int s) { install_handler_unless_ignored(s, ending); });
  install_handler_unless_ignored(SIGTSTP, action_of(on_stop_signal));
  const struct sigaction resume = action_of(on_continue_signal);
  sigaction(SIGCONT, &resume, nullptr);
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

// Reads the bytes of one key; a byte that does not belong to it came after
// it, and goes with the rest of what came after.
void read_one_key() {
  char key[longest_key];
  std::size_t length = 0;
  while (length < longest_key) {
    if (length > 0 && !input_arrives_within(key_byte_timeout_ms)) return;
    if (!read_key_byte(key + length)) return;
    ++length;
    if (scan_key(std::string_view(key, length)) != KeyScan::incomplete) return;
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
  if (typed_ahead.at_end()) return;
  install_signal_handlers_once();
  {
    SignalsHeld held;
    termios found;
    if (tcgetattr(input_fd, &found) != 0) return;
    adopt_user_modes(found);
    enter_key_mode();
  }
  read_one_key();
  SignalsHeld held;
  leave_key_mode();
  // Echo is back on first, so a key that lands in between is at least shown
  // before it is dropped.
  tcflush(input_fd, TCIFLUSH);
}

bool typed_end_of_input_ends_line() { return false; }

void restore_terminal() {
  if (!handlers_installed) return;
  SignalsHeld held;
  leave_key_mode();
}

}  // namespace console
