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
// just before. After the key, input is discarded until it has been quiet
// for paste_quiet_ms, and then the modes go back.
//
// Job control. The modes are read and changed only while the program's
// process group is the terminal's foreground, or where the terminal is not
// the controlling terminal of the program's session (`setsid`): there no
// job control applies and the modes are the program's. That check is the
// only guard: every change here is made with SIGTTOU blocked, and from the
// background such a change succeeds, under the shell that reads commands.
//
// Signals, handled once the program is interactive (at its first clear),
// or the ending ones alone from the start where only standard output is a
// terminal; a signal ignored at start stays ignored. A handler does one
// thing:
//   an ending signal (every one that can be caught): puts the modes back,
//     ends the line when the cursor stands behind text, and ends the
//     program by the same signal;
//   a stop (SIGTSTP from Ctrl-Z, SIGTTIN and SIGTTOU from the background):
//     puts the modes back, records the stop, and stops by the same signal;
//   SIGCONT: records the continue.
// None is restarted (no SA_RESTART), so a read of the keyboard returns
// early, and catch_up_with_signals() acts on the records in the program's
// flow. A mode change and its record are made with the handled signals
// blocked, so that no handler sees one without the other.

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "console/key.h"
#include "console/platform_io.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "console/window_fit.h"

namespace console {
namespace {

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
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Shared with the handlers.
termios user_modes;  // what the key wait found, and puts back
termios key_modes;   // what it sets
volatile std::sig_atomic_t key_mode_on = 0;  // user_modes are owed
volatile std::sig_atomic_t stop_seen = 0;
volatile std::sig_atomic_t continue_seen = 0;

// The program's flow alone.
bool handlers_installed = false;
bool can_clear = true;
bool screen_lost = false;  // the shell may have written on the screen
sigset_t handled_signals;

// Blocks every handled signal for as long as it lives.
class SignalsHeld {
 public:
  SignalsHeld() { sigprocmask(SIG_BLOCK, &handled_signals, &previous_); }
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

// In the foreground, or on a terminal without job control for this
// session (tcgetpgrp fails with ENOTTY).
bool modes_are_ours() {
  const pid_t foreground = tcgetpgrp(standard_input_fd);
  return foreground == -1 ? errno == ENOTTY : foreground == getpgrp();
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag &&
         a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

// With the handled signals blocked, and only where the modes are ours:
// takes `found` as the modes to put back and sets the key-wait modes.
void enter_key_mode(const termios& found) {
  user_modes = found;
  key_modes = found;
  key_modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  key_modes.c_cc[VMIN] = 1;
  key_modes.c_cc[VTIME] = 0;
  key_mode_on = 1;
  tcsetattr(standard_input_fd, TCSANOW, &key_modes);
}

// With the handled signals blocked, or in a handler. Off the foreground
// the terminal is the shell's, and so are its modes: the record goes
// without a change.
void leave_key_mode() {
  if (key_mode_on == 0) return;
  if (modes_are_ours()) tcsetattr(standard_input_fd, TCSANOW, &user_modes);
  key_mode_on = 0;
}

void write_out(std::string_view text) {
  static_cast<void>(write_all(standard_output_fd, text.data(), text.size()));
}

void draw_screen_again() {
  winsize window{};
  const bool sized = ioctl(standard_output_fd, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 &&
                     window.ws_col > 0;
  if (can_clear) write_out(clear_sequence);
  write_out(fit_to_window(screen_copy(), sized ? window.ws_row : default_rows,
                          sized ? window.ws_col : default_columns));
}

void on_ending_signal(int signal_number) {
  restore_terminal();
  // Handled only where standard output is a terminal: this one.
  if (!cursor_at_line_start()) write_out(line_end);
  // SA_RESETHAND has put back the default action, and the signal, blocked
  // while this runs, is raised again: it ends the program as soon as this
  // returns, as it would have without the handler.
  raise(signal_number);
}

// The handled signals stay blocked while the program is stopped here; the
// SIGCONT that ends the stop is handled once this returns. A stop that the
// kernel discards (an orphaned process group, as when the program leads
// its own session) returns at once, with no continue recorded.
void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  leave_key_mode();
  stop_seen = 1;
  struct sigaction stop_by_default {};
  stop_by_default.sa_handler = SIG_DFL;
  struct sigaction handled {};
  sigaction(signal_number, &stop_by_default, &handled);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  sigaction(signal_number, &handled, nullptr);
  errno = saved_errno;
}

void on_continue_signal(int) { continue_seen = 1; }

template <typename Visit>
void for_each_ending_signal(Visit visit) {
  for (int signal_number : ending_signals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
}

void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return;  // as under nohup
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = handled_signals;
  sigaction(signal_number, &action, nullptr);
}

void install_ending_handlers() {
  for_each_ending_signal([](int s) { install(s, on_ending_signal, SA_RESETHAND); });
}

void install_handlers_once() {
  if (handlers_installed) return;
  handlers_installed = true;
  can_clear = terminal_understands_clear();
  sigemptyset(&handled_signals);
  for_each_ending_signal([](int s) { sigaddset(&handled_signals, s); });
  for (int s : stop_signals) sigaddset(&handled_signals, s);
  sigaddset(&handled_signals, SIGCONT);
  install_ending_handlers();
  for (int s : stop_signals) install(s, on_stop_signal, 0);
  install(SIGCONT, on_continue_signal, 0);
}

// Acts on the records; during a key wait, also sets its modes again where
// a stop, a discarded stop or the shell has put others.
void catch_up(bool in_key_wait) {
  if (!handlers_installed) return;
  SignalsHeld held;
  const bool stopped = stop_seen != 0;
  const bool continued = continue_seen != 0;
  stop_seen = 0;
  continue_seen = 0;
  if (stopped && continued) screen_lost = true;
  if (!modes_are_ours()) {
    if (continued) {
      key_mode_on = 0;  // the shell has put its own modes
      screen_lost = true;
    }
    return;
  }
  termios now;
  if (in_key_wait && tcgetattr(standard_input_fd, &now) == 0) {
    if (same_modes(now, key_modes)) {
      // Nobody put other modes meanwhile (dash has no line editor): the
      // user's are still the ones owed.
      key_mode_on = 1;
    } else {
      // Other modes under a key wait tell of a stop no handler saw
      // (SIGSTOP) and a shell that took the terminal meanwhile.
      if (key_mode_on != 0 && continued) screen_lost = true;
      enter_key_mode(now);
    }
  }
  if (screen_lost) {
    screen_lost = false;
    draw_screen_again();
  }
}

// A signal does not make the wait start again: a storm of them would make
// it last for ever.
bool input_arrives_within(int timeout_ms) {
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(timeout_ms);
  pollfd watch{standard_input_fd, POLLIN, 0};
  for (int left = timeout_ms;;) {
    const int ready = poll(&watch, 1, left);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return false;
    const auto rest =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    left = static_cast<int>(std::max<milliseconds::rep>(rest.count(), 0));
  }
}

// Reads the bytes of one key; a byte that does not belong to it came after
// it, and goes with the rest of what came after.
void read_one_key(Input& keyboard) {
  char key[longest_key];
  std::size_t length = 0;
  while (length < longest_key) {
    if (length == 0) catch_up(true);
    if (length > 0 && !input_arrives_within(key_byte_timeout_ms)) return;
    const ReadOutcome got = read_some(standard_input_fd, key + length, 1);
    switch (got.kind) {
      case ReadOutcome::Kind::interrupted:
        if (length > 0) return;
        continue;
      case ReadOutcome::Kind::failed:
        keyboard.fail(got.failure);
      case ReadOutcome::Kind::end_of_input:
        return;
      case ReadOutcome::Kind::data:
        break;
    }
    ++length;
    if (scan_key(std::string_view(key, length)) != KeyScan::incomplete) return;
  }
}

// Keys pressed behind the key were never shown: they must not join the
// next answer, however long a paste goes on.
void discard_input_until_quiet() {
  do {
    tcflush(standard_input_fd, TCIFLUSH);
  } while (input_arrives_within(paste_quiet_ms));
}

}  // namespace

void clear_screen(Output& out) {
  install_handlers_once();
  if (can_clear) {
    out.print(clear_sequence);
  } else if (!cursor_at_line_start()) {
    out.print(line_end);
  }
}

// In line mode FIONREAD counts the bytes of whole lines, as reads give them.
std::size_t typed_bytes_waiting() {
  int waiting = 0;
  return ioctl(standard_input_fd, FIONREAD, &waiting) == 0 && waiting > 0
             ? static_cast<std::size_t>(waiting)
             : 0;
}

bool echoes_control_as_caret() {
  termios modes;
  return tcgetattr(standard_input_fd, &modes) == 0 && (modes.c_lflag & ECHOCTL) != 0;
}

void catch_up_with_signals() { catch_up(false); }

void end_line_on_ending_signals() {
  sigemptyset(&handled_signals);
  for_each_ending_signal([](int s) { sigaddset(&handled_signals, s); });
  install_ending_handlers();
}

// In line mode the terminal reports input only once a whole line (or an
// end of input) is there, and a read takes one line, so this takes
// typed-ahead lines and nothing that is still being typed. A line there is
// no room for is read and dropped: the terminal showed it, so the screen
// notes it, and the count tells the user.
std::size_t keep_typed_ahead_lines(Input& keyboard) {
  std::size_t dropped = 0;
  while (input_arrives_within(0)) {
    if (keyboard.room() >= longest_terminal_line) {
      if (!keyboard.fetch_more()) break;
      continue;
    }
    char line[longest_terminal_line];
    const ReadOutcome got = read_some(standard_input_fd, line, sizeof line);
    if (got.kind == ReadOutcome::Kind::failed) keyboard.fail(got.failure);
    if (got.kind == ReadOutcome::Kind::end_of_input) break;
    if (got.kind != ReadOutcome::Kind::data) continue;
    const std::string_view taken(line, got.size);
    note_echo(taken, echoes_control_as_caret());
    // A line cut by Ctrl-D typed behind it counts too.
    dropped += static_cast<std::size_t>(std::count(taken.begin(), taken.end(), '\n')) +
               (taken.back() != '\n' ? 1 : 0);
  }
  return dropped;
}

void wait_for_key_press(Input& keyboard) {
  install_handlers_once();
  {
    SignalsHeld held;
    termios found;
    if (modes_are_ours()) {
      if (tcgetattr(standard_input_fd, &found) != 0) return;
      // A line still being typed; gone before the modes change, so that
      // no key pressed once they have is lost with it.
      tcflush(standard_input_fd, TCIFLUSH);
      enter_key_mode(found);
    }
  }
  read_one_key(keyboard);
  if (modes_are_ours()) discard_input_until_quiet();
  SignalsHeld held;
  leave_key_mode();
  // Echo is back on first, so a key that lands in between is at least
  // shown before it is dropped.
  if (modes_are_ours()) tcflush(standard_input_fd, TCIFLUSH);
}

bool typed_end_of_input_ends_line() { return false; }

void restore_terminal() {
  if (!handlers_installed) return;
  SignalsHeld held;
  leave_key_mode();
}

}  // namespace console
