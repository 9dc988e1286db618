// Terminal modes, key waits and stops on a POSIX terminal.
//
// Escape sequences written, unless TERM is unset, empty or "dumb":
//   ESC [ H    cursor to the top left corner
//   ESC [ 2 J  erase the whole screen
// Modes changed for a key wait, and only these: ICANON and ECHO off,
// VMIN 1, VTIME 0. ISIG stays on, so Ctrl-C and Ctrl-Z keep working.
// Modes are set with TCSANOW, never TCSAFLUSH, and only after the lines
// typed ahead have been taken, so those are kept; what is left in the input
// then is a line still being typed, and is discarded with tcflush(TCIFLUSH)
// just before, as is the input that came after the key once the modes are
// back.
//
// The modes are read and changed only while the program's process group is
// the terminal's foreground (tcgetpgrp): from the background a change would
// stop the program by SIGTTOU, or, with SIGTTOU ignored, change the modes
// under the shell that reads commands there.
//
// Signals: every signal that ends the program by default and can be caught
// restores the modes and then ends the program by the same signal. The
// stops that can be caught, SIGTSTP (Ctrl-Z) and SIGTTIN and SIGTTOU (a read
// of the terminal, or a change of its modes, from the background), restore
// them and stop by the same signal. A signal ignored at start stays ignored.
// SIGCONT, in the foreground, sets the key-wait modes again during a wait
// and, after a stop, draws the screen again from the copy kept in
// console/screen.h; in the background it gives up the record of modes to
// restore, which the shell has replaced. Each change of the modes and the
// flag that records it happen with all these signals blocked; the drawing
// is done with the ending signals let through.

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "console/diagnostics.h"
#include "console/key.h"
#include "console/platform_io.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace console {
namespace {

constexpr int input_fd = STDIN_FILENO;
constexpr int output_fd = STDOUT_FILENO;
constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J";
constexpr std::string_view line_end = "\n";

// How long the bytes of one key may straggle behind its first byte.
constexpr int key_byte_timeout_ms = 100;
// The longest key sequence read; anything longer is cut short.
constexpr std::size_t longest_key = 32;
// The window assumed when the terminal does not tell its size.
constexpr std::size_t default_rows = 24;
constexpr std::size_t default_columns = 80;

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
// The key-wait modes are on the terminal, and user_modes are owed to it.
volatile std::sig_atomic_t key_mode_on = 0;
// A key wait is in progress: in the foreground it wants its modes.
volatile std::sig_atomic_t key_wait_on = 0;
// The program has been stopped or run in the background since the screen
// was last drawn: the shell's lines may be on it.
volatile std::sig_atomic_t screen_lost = 0;

sigset_t handled_signals;
sigset_t ending_signal_set;
bool handlers_installed = false;
bool can_clear = true;

// The stops that can be caught (SIGSTOP cannot), and the continue.
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
sigset_t stop_and_continue;

// Blocks every signal with a handler here (or those of `held`) for as long
// as it lives, so that no handler runs between a change of the modes and
// its record.
class SignalsHeld {
 public:
  explicit SignalsHeld(const sigset_t& held = handled_signals) {
    sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// Read once: TERM says only whether the terminal understands the clear.
bool terminal_understands_clear() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

bool in_foreground() { return tcgetpgrp(input_fd) == getpgrp(); }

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

// These three run with the handled signals blocked, or inside a handler
// that blocks them; the first two only in the foreground.
void enter_key_mode() {
  key_mode_on = 1;
  tcsetattr(input_fd, TCSANOW, &key_modes);
}

// The modes found now are what the shell or the user left: those are the
// ones to put back later, unless they are still the key-wait modes (a stop
// and a resume that nobody answered by changing them). Modes changed under
// a key wait also tell of a stop the program did not see (SIGSTOP, and a
// shell that took the terminal meanwhile), so the screen is drawn again.
void resume_key_mode() {
  termios now;
  if (tcgetattr(input_fd, &now) != 0) return;
  if (!same_modes(now, key_modes)) {
    adopt_user_modes(now);
    screen_lost = 1;
  }
  enter_key_mode();
}

// Off the foreground the terminal is someone else's, and so are its modes:
// the record is dropped without a change.
void leave_key_mode() {
  if (key_mode_on == 0) return;
  if (in_foreground()) tcsetattr(input_fd, TCSANOW, &user_modes);
  key_mode_on = 0;
}

void write_out(std::string_view text) {
  static_cast<void>(write_all(output_fd, text.data(), text.size()));
}

// Only while the program blocks for input, when the copy is what the
// screen showed; in the foreground, or it waits for the next time there.
void draw_screen_again() {
  // Not drawn twice at once, nor stopped halfway; an ending signal may
  // still end the program during the drawing.
  SignalsHeld held(stop_and_continue);
  if (!in_foreground()) {
    screen_lost = 1;
    return;
  }
  winsize window{};
  const bool sized = ioctl(output_fd, TIOCGWINSZ, &window) == 0 &&
                     window.ws_row > 0 && window.ws_col > 0;
  const std::size_t rows = sized ? window.ws_row : default_rows;
  const std::size_t columns = sized ? window.ws_col : default_columns;
  if (can_clear) write_out(clear_sequence);
  write_out(screen_tail(rows, columns));
}

void on_ending_signal(int signal_number) {
  restore_terminal();
  // SA_RESETHAND has put back the default action, and the signal, blocked
  // while this runs, is raised again: it ends the program as soon as this
  // returns, as it would have without the handler.
  raise(signal_number);
}

struct sigaction action_of(void (*handler)(int), int flags = 0) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = handled_signals;
  return action;
}

// Runs with the handled signals blocked; the SIGCONT that ends the stop is
// handled once this returns. The read that a SIGTTIN interrupted fails with
// EINTR and is made again: still in the background, it stops once more.
void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  leave_key_mode();
  screen_lost = 1;

  const struct sigaction stop_by_default = action_of(SIG_DFL);
  struct sigaction handled {};
  sigaction(signal_number, &stop_by_default, &handled);
  sigset_t just_stop;
  sigemptyset(&just_stop);
  sigaddset(&just_stop, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_stop, nullptr);
  raise(signal_number);  // stopped here until SIGCONT
  sigprocmask(SIG_BLOCK, &just_stop, nullptr);
  sigaction(signal_number, &handled, nullptr);
  errno = saved_errno;
}

// Every stop ends here, but a SIGCONT may also come while the program runs:
// only a stop it saw (Ctrl-Z, a read or write from the background), a time
// in the background or modes changed under a key wait count as a screen
// lost to the shell.
void on_continue_signal(int) {
  const int saved_errno = errno;
  if (!in_foreground()) {
    leave_key_mode();
    screen_lost = 1;
    errno = saved_errno;
    return;
  }
  if (key_wait_on != 0) resume_key_mode();
  if (screen_lost != 0) {
    screen_lost = 0;
    sigprocmask(SIG_UNBLOCK, &ending_signal_set, nullptr);
    draw_screen_when_settled();
  }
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

void prepare_terminal_once() {
  if (handlers_installed) return;
  handlers_installed = true;
  can_clear = terminal_understands_clear();
  sigemptyset(&ending_signal_set);
  for_each_ending_signal([](int s) { sigaddset(&ending_signal_set, s); });
  sigemptyset(&stop_and_continue);
  for (int s : stop_signals) sigaddset(&stop_and_continue, s);
  sigaddset(&stop_and_continue, SIGCONT);
  handled_signals = ending_signal_set;
  for (int s : stop_signals) sigaddset(&handled_signals, s);
  sigaddset(&handled_signals, SIGCONT);

  const struct sigaction ending = action_of(on_ending_signal, SA_RESETHAND);
  for_each_ending_signal(
      [&ending](int s) { install_handler_unless_ignored(s, ending); });
  const struct sigaction stop = action_of(on_stop_signal);
  for (int s : stop_signals) install_handler_unless_ignored(s, stop);
  const struct sigaction resume = action_of(on_continue_signal);
  sigaction(SIGCONT, &resume, nullptr);
  set_screen_drawing(draw_screen_again);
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

void clear_screen(Output& out) {
  prepare_terminal_once();
  keep_screen_copy();
  if (can_clear) {
    out.print(clear_sequence);
  } else if (!cursor_at_line_start()) {
    out.print(line_end);
  }
}

void wait_for_key_press(Input& typed_ahead) {
  keep_typed_ahead_lines(typed_ahead);
  prepare_terminal_once();
  {
    SignalsHeld held;
    key_wait_on = 1;
    if (in_foreground()) {
      termios found;
      if (tcgetattr(input_fd, &found) != 0) {
        key_wait_on = 0;
        return;
      }
      // A line still being typed; gone before the modes change, so that
      // no key pressed once they have is lost with it.
      tcflush(input_fd, TCIFLUSH);
      adopt_user_modes(found);
      enter_key_mode();
    }
  }
  mark_screen_settled();
  read_one_key();
  SignalsHeld held;
  key_wait_on = 0;
  leave_key_mode();
  // Echo is back on first, so a key that lands in between is at least shown
  // before it is dropped.
  if (in_foreground()) tcflush(input_fd, TCIFLUSH);
}

bool typed_end_of_input_ends_line() { return false; }

void restore_terminal() {
  if (!handlers_installed) return;
  SignalsHeld held;
  leave_key_mode();
}

}  // namespace console
