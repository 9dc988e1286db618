// Terminal modes, key waits and stops on a POSIX terminal.
//
// Escape sequences written, unless TERM is unset, empty or "dumb":
//   ESC [ H         cursor to the top left corner
//   ESC [ 2 J       erase the whole screen
//   ESC [ ? 2004 h  mark pastes (bracketed paste): asked for the length of a
//                   key wait, where standard output is the keyboard's terminal
//   ESC [ ? 2004 l  marks no more: on every way out of a key wait, the
//                   handlers' included
// Read during a key wait: ESC [ 200 ~ and ESC [ 201 ~ around a marked paste.
// Modes changed for a key wait, and only these: ICANON and ECHO off,
// VMIN 1, VTIME 0. ISIG stays on, so Ctrl-C and Ctrl-Z keep working.
// Modes are set with TCSANOW, never TCSAFLUSH, and only after the lines
// typed ahead have been taken, so those are kept; what is left in the input
// then is a line still being typed, and is discarded with tcflush(TCIFLUSH)
// just before. After the key, what arrives in bursts no further apart than
// paste_burst_gap_ms is read and dropped with it, as a paste, and then the
// modes go back.
//
// Job control. The modes are read and changed only while the program's
// process group is the terminal's foreground, or where the terminal is not
// the controlling terminal of the program's session (`setsid`): there no
// job control applies and the modes are the program's. That check is the
// only guard: every change here is made with SIGTTOU blocked, and from the
// background such a change succeeds, under the shell that reads commands.
// The terminal is written only from the foreground, as under `stty tostop`
// (unless SIGTTOU is ignored): a clear in the background stops the program
// first (SIGTTOU), which covers a start with `&`, and a stop continued into
// the background stops again at once, which covers a write cut by Ctrl-Z
// and then `bg`. It draws its screen only once brought back.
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
// None is restarted (no SA_RESTART). A wait for the keyboard holds the
// handled signals blocked from its catch-up on, and lets them in only
// inside ppoll(): a signal comes before the catch-up or wakes the wait, and
// catch_up() acts on the records in the program's flow. A mode change and
// its record are made with the handled signals blocked, so that no handler
// sees one without the other.

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
constexpr std::string_view paste_marks_on = "\x1b[?2004h";
constexpr std::string_view paste_marks_off = "\x1b[?2004l";
constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";
constexpr std::string_view line_end = "\n";
constexpr char escape = '\x1b';

// How long the bytes of one key may straggle behind its first byte.
constexpr int key_byte_timeout_ms = 100;
// The longest key sequence read; anything longer is cut short.
constexpr std::size_t longest_key = 32;
// The window assumed when the terminal does not tell its size.
constexpr std::size_t default_rows = 24;
constexpr std::size_t default_columns = 80;
// A wait for the keyboard without a deadline.
constexpr int no_timeout = -1;

// The signals whose default action ends the process, less SIGKILL and
// SIGSTOP, which cannot be caught; the real-time signals are added at run
// time.
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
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
termios user_modes;                            // what the key wait found, and puts back
termios key_modes;                             // what it sets
volatile std::sig_atomic_t key_mode_on = 0;    // user_modes are owed
volatile std::sig_atomic_t pastes_marked = 0;  // paste_marks_off is owed
volatile std::sig_atomic_t stop_seen = 0;
volatile std::sig_atomic_t continue_seen = 0;

// The program's flow alone.
bool handlers_installed = false;
bool writes_escapes = true;
bool can_mark_pastes = false;
bool screen_lost = false;                    // the shell may have written on the screen
bool stops_before_background_writes = true;  // SIGTTOU not ignored
sigset_t handled_signals;

// Blocks every handled signal for as long as it lives.
class SignalsHeld {
 public:
  SignalsHeld() { sigprocmask(SIG_BLOCK, &handled_signals, &previous_); }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  // The mask from before, for a wait that lets the signals in.
  const sigset_t& previous() const { return previous_; }

 private:
  sigset_t previous_;
};

// Read once: TERM says only whether the terminal understands escapes.
bool terminal_understands_escapes() {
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
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

bool same_terminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
         first.st_rdev == second.st_rdev;
}

void write_out(std::string_view text) {
  static_cast<void>(write_all(standard_output_fd, text.data(), text.size()));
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

// With the handled signals blocked, in key mode: after a drawing, if any,
// so that the drawing starts with its clear.
void mark_pastes() {
  if (!can_mark_pastes || pastes_marked != 0) return;
  pastes_marked = 1;
  write_out(paste_marks_on);
}

// Both with the handled signals blocked, or in a handler. Off the
// foreground the terminal is the shell's, and so are its modes: the
// record goes without a change.
void put_back_modes() {
  if (key_mode_on != 0 && modes_are_ours()) tcsetattr(standard_input_fd, TCSANOW, &user_modes);
  key_mode_on = 0;
}

void unmark_pastes() {
  if (pastes_marked != 0 && modes_are_ours()) write_out(paste_marks_off);
  pastes_marked = 0;
}

void leave_key_mode() {
  put_back_modes();
  unmark_pastes();
}

void draw_screen_again() {
  winsize window{};
  const bool sized =
      ioctl(standard_output_fd, TIOCGWINSZ, &window) == 0 && window.ws_row > 0 && window.ws_col > 0;
  if (writes_escapes) write_out(clear_sequence);
  write_out(fit_to_window(screen_copy(), sized ? window.ws_row : default_rows,
                          sized ? window.ws_col : default_columns));
}

void on_ending_signal(int signal_number) {
  restore_terminal();
  // Set up only where standard output is a terminal: the line is ended
  // from the foreground, or wherever standard input is no terminal to tell.
  if (!cursor_at_line_start() && modes_are_ours()) write_out(line_end);
  // SA_RESETHAND has put back the default action: the signal raised again
  // and let in ends the program here, as it would have without the
  // handler. (Left blocked, it would wait for the end of a ppoll() whose
  // caller then sets the key-wait modes again.)
  raise(signal_number);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
}

template <typename Visit>
void for_each_ending_signal(Visit visit) {
  for (int signal_number : ending_signals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
}

bool ending_signal_pending() {
  sigset_t pending;
  sigpending(&pending);
  bool found = false;
  for_each_ending_signal([&](int s) { found = found || sigismember(&pending, s) == 1; });
  return found;
}

// The other handled signals stay blocked while the program is stopped
// here; the SIGCONT that ends the stop is handled before this returns. A
// stop that the kernel discards (an orphaned process group, as when the
// program leads its own session) returns at once, with no continue
// recorded.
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
  // Continued into the background (bg), the program stops again at once,
  // as `stty tostop` would stop it at its next write there, unless
  // SIGTTOU is ignored, a signal waits to end it, or the kernel discards
  // the stop.
  for (;;) {
    const std::sig_atomic_t continues_before = continue_seen;
    raise(signal_number);
    if (continue_seen == continues_before || !stops_before_background_writes || modes_are_ours() ||
        ending_signal_pending()) {
      break;
    }
  }
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  sigaction(signal_number, &handled, nullptr);
  errno = saved_errno;
}

// Counts, so that a stop handler can tell whether it was continued.
void on_continue_signal(int) { continue_seen = continue_seen + 1; }

void install(int signal_number, void (*handler)(int), int flags,
             const sigset_t& blocked = handled_signals) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  if (current.sa_handler == SIG_IGN) return;  // as under nohup
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  action.sa_mask = blocked;
  sigaction(signal_number, &action, nullptr);
}

void install_ending_handlers() {
  for_each_ending_signal([](int s) { install(s, on_ending_signal, SA_RESETHAND); });
}

void install_handlers_once() {
  if (handlers_installed) return;
  handlers_installed = true;
  writes_escapes = terminal_understands_escapes();
  struct sigaction on_ttou {};
  sigaction(SIGTTOU, nullptr, &on_ttou);
  stops_before_background_writes = on_ttou.sa_handler != SIG_IGN;
  // The marks are asked of the terminal that is read.
  can_mark_pastes = writes_escapes && same_terminal(standard_input_fd, standard_output_fd);
  sigemptyset(&handled_signals);
  for_each_ending_signal([](int s) { sigaddset(&handled_signals, s); });
  for (int s : stop_signals) sigaddset(&handled_signals, s);
  sigaddset(&handled_signals, SIGCONT);
  install_ending_handlers();
  // The continue that ends a stop is recorded within its handler, before
  // the wait it interrupted sees either: when ppoll() returns, the mask it
  // puts back would hold the SIGCONT for later.
  sigset_t all_but_continue = handled_signals;
  sigdelset(&all_but_continue, SIGCONT);
  for (int s : stop_signals) install(s, on_stop_signal, 0, all_but_continue);
  install(SIGCONT, on_continue_signal, 0);
}

// With the handled signals blocked: acts on the records; during a key
// wait, also sets its modes again where a stop, a discarded stop or the
// shell has put others. Returns whether the terminal is the program's:
// false in the background.
bool catch_up(bool in_key_wait) {
  const bool stopped = stop_seen != 0;
  const bool continued = continue_seen != 0;
  stop_seen = 0;
  continue_seen = 0;
  if (stopped && continued) screen_lost = true;
  if (!modes_are_ours()) {
    if (continued) {
      key_mode_on = 0;  // the shell has put its own modes
      pastes_marked = 0;
      screen_lost = true;
    }
    return false;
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
  if (in_key_wait && key_mode_on != 0) mark_pastes();
  return true;
}

// Whether input (a line, or an end of input, which has no bytes) waits to
// be read now.
bool input_waiting() {
  pollfd watch{standard_input_fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&watch, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

enum class Waited {
  input,       // to be read: bytes, the end of input, or a hang-up
  quiet,       // nothing came in time
  background,  // the terminal is the shell's: a read stops the program
};

// Waits for the keyboard in the foreground, acting on every stop and
// continue before it looks and on every one that comes while it waits:
// the handled signals get in only during ppoll(). Signals do not stretch
// the deadline: a storm of them would make the wait last for ever.
Waited wait_for_input(int timeout_ms, bool in_key_wait) {
  using std::chrono::nanoseconds;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  SignalsHeld held;
  for (;;) {
    if (!catch_up(in_key_wait)) return Waited::background;
    timespec left{};
    if (timeout_ms != no_timeout) {
      const auto rest =
          std::max(nanoseconds(deadline - std::chrono::steady_clock::now()), nanoseconds(0));
      left.tv_sec = static_cast<time_t>(rest.count() / 1'000'000'000);
      left.tv_nsec = static_cast<long>(rest.count() % 1'000'000'000);
    }
    pollfd watch{standard_input_fd, POLLIN, 0};
    const int ready =
        ppoll(&watch, 1, timeout_ms == no_timeout ? nullptr : &left, &held.previous());
    if (ready > 0) return Waited::input;
    if (ready == 0) return Waited::quiet;
    if (errno != EINTR) return Waited::input;  // the read tells what is wrong
  }
}

// Pasted text as it comes, in pieces: its bytes and lines, and the marks
// around a paste the terminal marks, which may be split between two reads.
class PasteScan {
 public:
  void take(std::string_view bytes) {
    for (const char c : bytes) take_byte(c);
  }
  bool in_marked_paste() const { return in_marked_paste_; }
  // Bytes taken, the marks left out.
  std::size_t text_size() const { return text_size_; }
  // A last line without its line end counts as one.
  std::size_t lines() const { return lines_ + (line_open_ ? 1 : 0); }

 private:
  void take_byte(char c) {
    if (held_size_ == 0 && c != escape) {
      take_text(c);
      return;
    }
    held_[held_size_++] = c;
    const std::string_view held(held_, held_size_);
    if (held == paste_start || held == paste_end) {
      in_marked_paste_ = held == paste_start;
      held_size_ = 0;
    } else if (!paste_start.starts_with(held) && !paste_end.starts_with(held)) {
      held_size_ = 0;  // no mark after all: the bytes held are text
      for (const char text : held) take_text(text);
    }
  }
  void take_text(char c) {
    ++text_size_;
    if (c == '\n') ++lines_;
    line_open_ = c != '\n';
  }

  std::size_t text_size_ = 0;
  std::size_t lines_ = 0;
  bool line_open_ = false;
  bool in_marked_paste_ = false;
  char held_[paste_start.size()];
  std::size_t held_size_ = 0;
};

// Reads the bytes of one key into `key`, and at most one byte behind it,
// that does not belong to it. Returns how many it read, 0 when the input
// ended or is gone (a hang-up).
std::size_t read_one_key(Input& keyboard, char (&key)[longest_key]) {
  std::size_t length = 0;
  while (length < longest_key) {
    if (wait_for_input(length == 0 ? no_timeout : key_byte_timeout_ms, true) == Waited::quiet) {
      return length;
    }
    const ReadOutcome got = read_some(standard_input_fd, key + length, 1);
    switch (got.kind) {
      case ReadOutcome::Kind::interrupted:
        if (length > 0) return length;
        continue;
      case ReadOutcome::Kind::failed:
        if (got.failure == IoFailure::system(EIO)) return 0;
        keyboard.fail(got.failure);
      case ReadOutcome::Kind::end_of_input:
        return 0;
      case ReadOutcome::Kind::data:
        break;
    }
    ++length;
    if (scan_key(std::string_view(key, length)) != KeyScan::incomplete) return length;
  }
  return length;
}

// The length of the key that `bytes` start with.
std::size_t key_length(std::string_view bytes) {
  for (std::size_t length = 1; length < bytes.size(); ++length) {
    const KeyScan scan = scan_key(bytes.substr(0, length));
    if (scan == KeyScan::complete) return length;
    if (scan == KeyScan::overran) return length - 1;
  }
  return bytes.size();
}

// Reads into `scan` what comes with gaps of paste_burst_gap_ms or less (and
// all of a marked paste, however slow), until a gap, or until the input
// ended or is gone.
void drop_paste(PasteScan& scan) {
  char chunk[longest_terminal_line];
  for (;;) {
    const int gap = scan.in_marked_paste() ? no_timeout : paste_burst_gap_ms;
    if (wait_for_input(gap, true) != Waited::input) return;
    const ReadOutcome got = read_some(standard_input_fd, chunk, sizeof chunk);
    if (got.kind == ReadOutcome::Kind::interrupted) continue;
    if (got.kind != ReadOutcome::Kind::data) return;
    scan.take(std::string_view(chunk, got.size));
  }
}

// Input from the last look to the change of the modes was not echoed; it
// came as the gap closed, and so with the paste. In line mode the terminal
// hands it over as one line, and counts no other bytes (none of a line
// being typed).
void drop_what_came_unechoed(PasteScan& scan) {
  if (typed_bytes_waiting() == 0) return;
  char chunk[longest_terminal_line];
  const ReadOutcome got = read_some(standard_input_fd, chunk, sizeof chunk);
  if (got.kind == ReadOutcome::Kind::data) scan.take(std::string_view(chunk, got.size));
}

// As `stty tostop` would have it: in the background the program stops
// before it writes, and the clear that follows is the screen drawn again.
// Where SIGTTOU is ignored, or the kernel discards the stop (an orphaned
// process group), it goes on.
void stop_while_in_background() {
  if (modes_are_ours() || !stops_before_background_writes) return;
  raise(SIGTTOU);
  SignalsHeld held;
  stop_seen = 0;
  continue_seen = 0;
  screen_lost = false;
}

}  // namespace

void clear_screen(Output& out) {
  install_handlers_once();
  stop_while_in_background();
  if (writes_escapes) {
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

void catch_up_with_signals() {
  if (handlers_installed) static_cast<void>(wait_for_input(no_timeout, false));
}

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
  while (input_waiting()) {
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

std::size_t wait_for_key_press(Input& keyboard) {
  install_handlers_once();
  {
    SignalsHeld held;
    termios found;
    if (modes_are_ours()) {
      if (tcgetattr(standard_input_fd, &found) != 0) return 0;
      // A line still being typed; gone before the modes change, so that
      // no key pressed once they have is lost with it.
      tcflush(standard_input_fd, TCIFLUSH);
      enter_key_mode(found);
      mark_pastes();
    }
  }
  PasteScan pasted;
  char key[longest_key];
  bool paste = false;
  // Bytes behind the key within a paste's gap: the key was the paste's
  // first character. A marked paste without text is no key either.
  while (!paste) {
    const std::size_t length = read_one_key(keyboard, key);
    if (length == 0) break;
    const std::string_view got(key, length);
    pasted.take(got);
    drop_paste(pasted);
    paste = got == paste_start ? pasted.text_size() > 0 : pasted.text_size() > key_length(got);
    if (got != paste_start) break;
  }
  SignalsHeld held;
  const bool in_key_mode = key_mode_on != 0 && modes_are_ours();
  put_back_modes();
  // Before the write that may wait (output held by Ctrl-S): lines typed
  // during it are echoed, and are typed ahead of the next read.
  PasteScan late;
  if (in_key_mode) drop_what_came_unechoed(late);
  unmark_pastes();
  return (paste ? pasted.lines() : 0) + late.lines();
}

bool typed_end_of_input_ends_line() { return false; }

void restore_terminal() {
  if (!handlers_installed) return;
  SignalsHeld held;
  leave_key_mode();
}

}  // namespace console
