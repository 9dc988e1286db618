// Terminal modes, key waits and stops on a POSIX terminal.
//
// Escape sequences written, unless TERM is unset, empty or "dumb", and the
// last four only where standard output is the keyboard's terminal:
//   ESC [ H            cursor to the top left corner
//   ESC [ 2 J          erase the whole screen
//   ESC [ ? 2004 h     mark pastes (bracketed paste): asked at every key wait,
//                      and again whenever it takes the terminal back
//   ESC [ ? 2004 l     marks no more: on every way out of a key wait, the
//                      handlers' included
//   ESC [ ? 2004 $ p   does the terminal mark pastes (DECRQM)? Once a run,
//                      at the first key wait, with echo off
//   ESC [ c            primary device attributes, asked behind it: every
//                      terminal answers, so its answer coming first tells
//                      that the mode query went unanswered (tmux 3.3a)
//   a line end         from the handler of an ending signal, where the cursor
//                      may stand behind text
// Read during a key wait: ESC [ 200 ~ and ESC [ 201 ~ around a marked paste;
// the answers ESC [ ? 2004 ; Ps $ y (Ps 1 or 3: it marks them) and
// ESC [ ? ... c, taken out of the input wherever they come.
// Modes changed for a key wait, and only these: ICANON and ECHO off,
// VMIN 1, VTIME 0. ISIG stays on, so Ctrl-C and Ctrl-Z keep working.
// Modes are set with TCSANOW, never TCSAFLUSH, and only after the lines
// typed ahead have been taken, so those are kept; what is left in the input
// then is a line still being typed, and is discarded with tcflush(TCIFLUSH)
// just before. What came with the key or after it, up to the moment the
// modes go back, is echoed by the program and kept for the next prompt.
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
#include <string>
#include <string_view>

#include "console/key.h"
#include "console/platform_io.h"
#include "console/screen.h"
#include "console/streams.h"
#include "console/terminal.h"
#include "console/utf8.h"
#include "console/window_fit.h"

namespace console {
namespace {

constexpr std::string_view clear_sequence = "\x1b[H\x1b[2J";
constexpr std::string_view paste_marks_on = "\x1b[?2004h";
constexpr std::string_view paste_marks_off = "\x1b[?2004l";
constexpr std::string_view paste_start = "\x1b[200~";
constexpr std::string_view paste_end = "\x1b[201~";
constexpr std::string_view paste_mode_query = "\x1b[?2004$p";
constexpr std::string_view device_attributes_query = "\x1b[c";
constexpr std::string_view answer_start = "\x1b[?";
constexpr std::string_view paste_mode_answer_start = "\x1b[?2004;";
constexpr std::string_view mode_answer_end = "$y";
constexpr std::string_view device_attributes_end = "c";
constexpr char mode_set = '1';
constexpr char mode_always_set = '3';
constexpr std::string_view line_end = "\n";

// How long each byte of a key may straggle behind the one before it, where
// the bytes so far stop inside a key (an Escape sequence, a character).
constexpr int key_byte_timeout_ms = 100;
// How long the answers to the queries may take, after the question. Over
// ssh to this machine's loopback they came after 0.9 ms, through a link of
// 30 +- 25 ms each way after 23 to 100 ms; across the world
// a round trip takes 300 ms. A key wait that ends before they came waits
// for them, once a run; a terminal that answers neither costs the first
// key wait this much after its key.
constexpr int answer_timeout_ms = 1000;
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
bool marks_asked = false;
bool attributes_awaited = false;     // the answer behind the paste mode's is still to come
bool terminal_marks_pastes = false;  // it said so: its marks alone decide
std::chrono::steady_clock::time_point asked_at;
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
  leave_key_mode();  // the handled signals are blocked here already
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
  // Asked again after every stop: the shell may have turned them off.
  if (continued) pastes_marked = 0;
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

// Once a run, in key mode, so that the answers are never echoed: asks
// whether the terminal marks pastes, and for the answer that tells the
// first one unanswered.
void ask_whether_pastes_are_marked() {
  if (!can_mark_pastes || marks_asked) return;
  marks_asked = true;
  attributes_awaited = true;
  asked_at = std::chrono::steady_clock::now();
  write_out(paste_mode_query);
  write_out(device_attributes_query);
}

// Whether `key` is an answer to a query of ask_whether_pastes_are_marked();
// if it is, it is taken.
bool take_answer(std::string_view key) {
  if (!key.starts_with(answer_start)) return false;
  if (key.ends_with(mode_answer_end)) {
    if (key.starts_with(paste_mode_answer_start) &&
        key.size() == paste_mode_answer_start.size() + 1 + mode_answer_end.size()) {
      const char state = key[paste_mode_answer_start.size()];
      terminal_marks_pastes = state == mode_set || state == mode_always_set;
    }
    return true;
  }
  if (!key.ends_with(device_attributes_end)) return false;
  attributes_awaited = false;
  return true;
}

// The keys that `bytes` hold, taken one by one, and the answers among them
// taken out; a key still arriving at the end stays.
void take_answers(std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = key_length(std::string_view(bytes).substr(at));
    if (length == 0) return;
    if (take_answer(std::string_view(bytes).substr(at, length))) {
      bytes.erase(at, length);
    } else {
      at += length;
    }
  }
}

// The keyboard's terminal opened once more, without blocking, for the reads
// of a key wait: input seen by a wait may be gone by the read that follows
// it (Ctrl-Z discards it), and that read must not then wait for a line in
// the modes the stop put back. Standard input where it cannot be opened.
int key_wait_fd() {
  static const int fd = [] {
    const int opened = open("/proc/self/fd/0", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    return opened >= 0 ? opened : standard_input_fd;
  }();
  return fd;
}

enum class Got {
  bytes,  // appended
  quiet,  // nothing came in time
  gone,   // the end of input, or a hang-up
};

// Waits up to `timeout_ms` for the keyboard and appends what has arrived to
// `pending`, less the answers to the program's queries.
Got read_more(Input& keyboard, std::string& pending, int timeout_ms) {
  for (;;) {
    if (wait_for_input(timeout_ms, true) == Waited::quiet) return Got::quiet;
    // A plain read: read_some() would wait out an EAGAIN.
    char chunk[longest_terminal_line];
    const ssize_t got = read(key_wait_fd(), chunk, sizeof chunk);
    if (got == 0) return Got::gone;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == EIO) return Got::gone;  // hung up
      keyboard.fail(IoFailure::system(static_cast<unsigned long>(errno)));
    }
    pending.append(chunk, static_cast<std::size_t>(got));
    if (attributes_awaited) take_answers(pending);
    return Got::bytes;
  }
}

void count_dropped(std::string_view text, PasteDropped& dropped) {
  for (const char c : text) {
    // One for each byte that starts a character or is ASCII: continuation
    // bytes are not counted.
    if (!is_utf8_continuation(c)) dropped.add_character(c == '\n');
  }
}

// Whether what came with a key, `after_key`, leaves it a key: where the
// marks decide, always; elsewhere unless it holds a paste's line ends.
bool leaves_a_key(std::string_view after_key) {
  return terminal_marks_pastes || static_cast<std::size_t>(std::count(
                                      after_key.begin(), after_key.end(), '\n')) < paste_line_ends;
}

// `pending` starts with a paste's start mark: drops the paste up to its end
// mark, which may come split between two reads; what follows the end mark
// stays pending. A paste that pauses for paste_pause_ms before its end mark
// is over. Returns whether the input is gone.
bool drop_marked_paste(Input& keyboard, std::string& pending, PasteDropped& dropped) {
  pending.erase(0, paste_start.size());
  for (;;) {
    const std::size_t end = pending.find(paste_end);
    if (end != std::string::npos) {
      count_dropped(std::string_view(pending).substr(0, end), dropped);
      pending.erase(0, end + paste_end.size());
      return false;
    }
    std::size_t mark_begun = std::min(pending.size(), paste_end.size() - 1);
    while (mark_begun > 0 &&
           !paste_end.starts_with(std::string_view(pending).substr(pending.size() - mark_begun))) {
      --mark_begun;
    }
    count_dropped(std::string_view(pending).substr(0, pending.size() - mark_begun), dropped);
    pending.erase(0, pending.size() - mark_begun);
    const Got got = read_more(keyboard, pending, paste_pause_ms);
    if (got != Got::bytes) {
      count_dropped(pending, dropped);
      pending.clear();
      return got == Got::gone;
    }
  }
}

// Drops `pending`, a paste, and what follows it with pauses of
// paste_pause_ms or less. Returns whether the input is gone.
bool drop_unmarked_paste(Input& keyboard, std::string& pending, PasteDropped& dropped) {
  for (;;) {
    count_dropped(pending, dropped);
    pending.clear();
    const Got got = read_more(keyboard, pending, paste_pause_ms);
    if (got != Got::bytes) return got == Got::gone;
  }
}

// Appends what came with the key (`rest` holds the key): what has arrived
// by now and, where the marks do not decide, what follows within
// paste_burst_gap_ms, for as long as it may still hold the second line end
// that makes a paste of it and fits the reads it is for.
void read_what_came_with_key(Input& keyboard, std::string& rest, std::size_t key_size) {
  const int gap = terminal_marks_pastes ? 0 : paste_burst_gap_ms;
  while (leaves_a_key(std::string_view(rest).substr(key_size)) && rest.size() < Input::capacity &&
         read_more(keyboard, rest, gap) == Got::bytes) {
  }
}

// The answers to the queries are never the next prompt's: a key pressed
// before they came waits for them, up to answer_timeout_ms after the
// question. A terminal that answers neither is taken to mark no paste.
void wait_for_answers(Input& keyboard, std::string& rest) {
  while (attributes_awaited) {
    const auto waited = std::chrono::steady_clock::now() - asked_at;
    const auto left = std::chrono::milliseconds(answer_timeout_ms) -
                      std::chrono::duration_cast<std::chrono::milliseconds>(waited);
    if (left.count() <= 0 ||
        read_more(keyboard, rest, static_cast<int>(left.count())) != Got::bytes) {
      attributes_awaited = false;
    }
  }
}

// Input from the last look to the change of the modes was not echoed: in
// line mode the terminal hands it over as one line, and counts no other
// bytes (none of a line being typed).
void take_what_came_unechoed(std::string& rest) {
  if (typed_bytes_waiting() == 0) return;
  char chunk[longest_terminal_line];
  const ReadOutcome got = read_some(standard_input_fd, chunk, sizeof chunk);
  if (got.kind == ReadOutcome::Kind::data) rest.append(chunk, got.size);
}

// What is typed after the key is typed ahead, a paste among it too, as a
// paste after the wait would be, without its marks.
void remove_paste_marks(std::string& rest) {
  for (const std::string_view mark : {paste_start, paste_end}) {
    for (std::size_t at; (at = rest.find(mark)) != std::string::npos;) rest.erase(at, mark.size());
  }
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
    dropped += lines_in(taken);  // a line cut by Ctrl-D typed behind it too
  }
  return dropped;
}

std::size_t wait_for_key_press(Input& keyboard, void (*tell_dropped)(const PasteDropped&)) {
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
      ask_whether_pastes_are_marked();
    }
  }
  std::string pending;  // read and not yet taken
  bool key_pressed = false;
  bool gone = false;
  while (!key_pressed && !gone) {
    if (pending.empty()) {
      gone = read_more(keyboard, pending, no_timeout) == Got::gone;
      continue;
    }
    std::size_t length = key_length(pending);
    while (length == 0) {  // the rest of the key is on its way
      const Got got = read_more(keyboard, pending, key_byte_timeout_ms);
      gone = got == Got::gone;
      if (pending.empty()) break;  // what waited was an answer
      length = got == Got::bytes ? key_length(pending) : pending.size();
    }
    const std::string_view key = std::string_view(pending).substr(0, length);
    if (key.empty() || key == paste_end) {  // the end of a paste already over
      pending.erase(0, length);
      continue;
    }
    PasteDropped dropped;
    if (key == paste_start) {
      gone = drop_marked_paste(keyboard, pending, dropped) || gone;
    } else if (!gone) {
      read_what_came_with_key(keyboard, pending, length);
      if (leaves_a_key(std::string_view(pending).substr(length))) {
        pending.erase(0, length);
        key_pressed = true;
      } else {
        gone = drop_unmarked_paste(keyboard, pending, dropped);
      }
    }
    if (!dropped.empty()) tell_dropped(dropped);
  }
  wait_for_answers(keyboard, pending);
  {
    SignalsHeld held;
    const bool in_key_mode = key_mode_on != 0 && terminal_is_ours();
    put_back_modes();
    // Before the write that may wait (output held by Ctrl-S): lines typed
    // during it are echoed, and are typed ahead of the next read.
    if (in_key_mode) take_what_came_unechoed(pending);
    unmark_pastes();
  }
  if (!key_pressed) return 0;
  remove_paste_marks(pending);
  if (pending.empty()) return 0;
  // As every write of standard output: from the foreground only, so that
  // an echo that Ctrl-Z cut and `bg` resumed waits for `fg`.
  const std::string echo = as_echoed(pending, echoes_control_as_caret());
  static_cast<void>(
      write_all(standard_output_fd, echo.data(), echo.size(), stop_until_in_foreground));
  return keyboard.keep(pending);
}

bool typed_end_of_input_ends_line() { return false; }

void restore_terminal() {
  if (!handlers_installed) return;
  SignalsHeld held;
  leave_key_mode();
}

}  // namespace console
