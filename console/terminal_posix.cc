// Terminal modes, key waits and stops on a POSIX terminal.
//
// Escape sequences written, unless TERM is unset, empty or "dumb":
//   ESC [ H         cursor to the top left corner
//   ESC [ 2 J       erase the whole screen
//   ESC [ ? 2004 h  mark pastes (bracketed paste): asked for the length of a
//                   key wait, where standard output is the keyboard's terminal
//   ESC [ ? 2004 l  marks no more: on every way out of a key wait, the
//                   handlers' included
//   a line end      from the handler of an ending signal, where the cursor
//                   may stand behind text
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
// (unless SIGTTOU is ignored): before every write of standard output, and
// before a clear, a program in the background stops (SIGTTOU) until it is
// continued in the foreground. That covers a start with `&`, and a write
// cut by Ctrl-Z and then resumed by `bg`. It draws its screen only once
// brought back.
//
// Signals, handled once the program is interactive (at its first clear),
// or the ending ones alone from the start where only standard output is a
// terminal; a signal ignored at start stays ignored. A handler restores,
// stops or ends, and sets a flag; every decision is the program's flow's:
//   an ending signal (every one that can be caught): puts the modes back,
//     ends the line when the cursor may stand behind text, and ends the
//     program by the same signal;
//   a stop (SIGTSTP from Ctrl-Z, SIGTTIN and SIGTTOU from the background):
//     puts the modes back, records the stop, and stops by the same signal;
//   SIGCONT: counts the continue.
// What a handler writes, it writes to a descriptor of its own, opened
// non-blocking at setup: a write the terminal does not take at once (its
// output held by Ctrl-S, a reader that stopped reading) is given up, never
// waited for, so that no handler blocks.
// None is restarted (no SA_RESTART). A wait for the keyboard holds the
// handled signals blocked from its catch-up on, and lets them in only
// inside ppoll(): a signal comes before the catch-up or wakes the wait, and
// catch_up() acts on the records in the program's flow. A mode change and
// its record are made with the handled signals blocked, so that no handler
// sees one without the other.

#include <fcntl.h>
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
#include "console/streams.h"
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
volatile std::sig_atomic_t stop_seen = 0;      // set by a stop, cleared by catch_up()
volatile std::sig_atomic_t continues = 0;      // how many SIGCONTs came

// Set up in the program's flow before the handlers are installed, and only
// read after that, by the handlers too.
bool handlers_installed = false;
bool writes_escapes = true;
bool can_mark_pastes = false;
bool stops_before_background_writes = true;  // SIGTTOU not ignored
sigset_t ending_signal_set;
sigset_t handled_signals;
// The terminal of standard output, opened again non-blocking, for the
// handlers' writes; -1 where it could not be, and then they write nothing.
int handler_output_fd = -1;

// The program's flow alone.
bool screen_lost = false;                  // the shell may have written on the screen
std::sig_atomic_t continues_acted_on = 0;  // `continues` as catch_up() last saw it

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

// Whether the program may change the modes and write: in the foreground,
// or on a terminal without job control for this session (tcgetpgrp fails
// with ENOTTY).
bool terminal_is_ours() {
  const pid_t foreground = tcgetpgrp(standard_input_fd);
  return foreground == -1 ? errno == ENOTTY : foreground == getpgrp();
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// In the program's flow, with the handled signals blocked: waits for the
// terminal to take all of `text`, with the ending signals let in, so that
// one ends the program even while Ctrl-S holds the output. (Their handler
// only puts back what the records say is owed.)
void write_out(std::string_view text) {
  sigset_t held;
  sigprocmask(SIG_UNBLOCK, &ending_signal_set, &held);
  static_cast<void>(write_all(standard_output_fd, text.data(), text.size()));
  sigprocmask(SIG_SETMASK, &held, nullptr);
}

// From a handler, or on a way out: what the terminal does not take at once
// is given up.
void write_without_waiting(std::string_view text) {
  if (handler_output_fd < 0) return;
  [[maybe_unused]] const ssize_t given_up_or_written =
      write(handler_output_fd, text.data(), text.size());
}

// In the program's flow, at setup. O_NONBLOCK belongs to the open file, so
// the shell's descriptors of the terminal stay as they are.
void open_handler_output() {
  if (handler_output_fd >= 0) return;
  const char* name = ttyname(standard_output_fd);
  if (name != nullptr) handler_output_fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Blocks (SIG_BLOCK) or unblocks (SIG_UNBLOCK) `signal_number` alone.
void change_mask(int how, int signal_number) {
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(how, &just_this, nullptr);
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
  if (key_mode_on != 0 && terminal_is_ours()) tcsetattr(standard_input_fd, TCSANOW, &user_modes);
  key_mode_on = 0;
}

void unmark_pastes(void (*write_marks)(std::string_view) = write_out) {
  if (pastes_marked != 0 && terminal_is_ours()) write_marks(paste_marks_off);
  pastes_marked = 0;
}

// The way out, from a handler or an exit: never waits for the terminal.
void leave_key_mode() {
  put_back_modes();
  unmark_pastes(write_without_waiting);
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
  // During a write the cursor may stand anywhere in it (console/screen.h):
  // a write cut short still gets its line ended.
  if (!cursor_at_line_start() && terminal_is_ours()) write_without_waiting(line_end);
  // SA_RESETHAND has put back the default action: the signal raised again
  // and let in ends the program here, as it would have without the
  // handler. (Left blocked, it would wait for the end of a ppoll() whose
  // caller then sets the key-wait modes again.)
  raise(signal_number);
  change_mask(SIG_UNBLOCK, signal_number);
}

template <typename Visit>
void for_each_ending_signal(Visit visit) {
  for (int signal_number : ending_signals) visit(signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    visit(signal_number);
  }
}

// The other handled signals stay blocked while the program is stopped
// here; the SIGCONT that ends the stop is handled before this returns. A
// stop that the kernel discards (an orphaned process group, as when the
// program leads its own session) returns at once, with no continue
// recorded.
// Continued into the background (bg), it returns all the same: the flow
// stops again before it writes there (stop_until_in_foreground()).
void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  leave_key_mode();
  stop_seen = 1;
  struct sigaction stop_by_default {};
  stop_by_default.sa_handler = SIG_DFL;
  struct sigaction handled {};
  sigaction(signal_number, &stop_by_default, &handled);
  change_mask(SIG_UNBLOCK, signal_number);
  raise(signal_number);
  change_mask(SIG_BLOCK, signal_number);
  sigaction(signal_number, &handled, nullptr);
  errno = saved_errno;
}

// A count, so that the flow can tell whether a stop it raised was
// continued.
void on_continue_signal(int) { continues = continues + 1; }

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

// Handles every ending signal. The handled set, which each handler
// blocks, is the ending signals, and with job control the stops and
// SIGCONT too.
void handle_ending_signals(bool with_job_control) {
  open_handler_output();
  sigemptyset(&ending_signal_set);
  for_each_ending_signal([](int s) { sigaddset(&ending_signal_set, s); });
  handled_signals = ending_signal_set;
  if (with_job_control) {
    for (int s : stop_signals) sigaddset(&handled_signals, s);
    sigaddset(&handled_signals, SIGCONT);
  }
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
  handle_ending_signals(true);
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
  const bool continued = continues != continues_acted_on;
  stop_seen = 0;
  continues_acted_on = continues;
  if (stopped && continued) screen_lost = true;
  if (!terminal_is_ours()) {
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
        keyboard.fail(got.failure);  // [[noreturn]]: no fall through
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

}  // namespace

void stop_until_in_foreground() {
  if (!handlers_installed || !stops_before_background_writes) return;
  while (!terminal_is_ours()) {
    const std::sig_atomic_t continues_before = continues;
    raise(SIGTTOU);
    // An orphaned process group: the kernel discarded the stop.
    if (continues == continues_before) return;
  }
}

void clear_screen(Output& out) {
  install_handlers_once();
  if (!terminal_is_ours()) {
    stop_until_in_foreground();
    // The clear that follows is the screen drawn again.
    SignalsHeld held;
    stop_seen = 0;
    continues_acted_on = continues;
    screen_lost = false;
  }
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

void wait_for_typed_input() {
  if (handlers_installed) static_cast<void>(wait_for_input(no_timeout, false));
}

bool terminal_in_line_mode() {
  termios modes;
  return tcgetattr(standard_input_fd, &modes) == 0 && (modes.c_lflag & ICANON) != 0;
}

void end_line_on_ending_signals() { handle_ending_signals(false); }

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
    if (terminal_is_ours()) {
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
  const bool in_key_mode = key_mode_on != 0 && terminal_is_ours();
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
