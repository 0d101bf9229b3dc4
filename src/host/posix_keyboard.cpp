// Standard input as keys, and the signals that end the run or resize the
// window, taken through a self-pipe where the program waits for input.
// Redirected input that can be seeked comes in large blocks and its unread
// rest is given back at the end; a terminal, a pipe, a FIFO or a socket is
// read one byte per request, so that nothing is taken from it that the run
// does not use: keys typed ahead past the run's last entry reach the shell.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "host/posix_input_peek.h"
#include "host/posix_terminal.h"

namespace verbanum::host {

namespace {

constexpr std::size_t block_size = 65536;
constexpr unsigned char carriage_return = 0x0D, line_feed = 0x0A;
// How long the end of a run waits for the LF of a CR LF whose CR it used,
// when the writer of a pipe sends the two apart.
constexpr int line_feed_wait_ms = 50;

int signal_pipe[2] = {-1, -1};
// The signal bytes in the pipe, so that no byte already read ahead is given
// out before any of them. Counted up in the handler and down as each is read.
std::atomic<int> signals_in_pipe = 0;
static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");
// The resizes put in the pipe, the resizes read from it, and how many of the
// first ones are spent (forget_resizes): those are not given out.
std::atomic<int> resizes_in_pipe = 0;
int resizes_read = 0;
int resizes_spent = 0;

// Keys read while start-up waited for the cursor report: given out first.
std::string typed_ahead;
// The last block read, given out from `next_byte` on.
char block[block_size];
std::size_t block_held = 0;
std::size_t next_byte = 0;
// Whether the last byte given out was a CR: its line's LF is taken at the end.
bool after_carriage_return = false;
// The signal that ends the run, for the calls it cuts short away from the
// key waits; taken back when a key wait gives it out.
volatile sig_atomic_t termination = 0;

// While a signal that ends the run is noted, SIGALRM comes every so often and
// cuts short again whatever call blocks: one begun just after the signal came
// (after its check of the note) does not wait for ever. The timer stops itself
// at its first tick once a key wait has taken the signal.
constexpr long interruption_interval_ns = 50'000'000;
timer_t interruption_timer{};
volatile sig_atomic_t timer_made = 0;
// Set while a caller that watches the note itself holds the ticks off.
volatile sig_atomic_t interruptions_held = 0;

// The terminal is in the program's raw mode: set at the start, given back at the end.
bool terminal_raw = false;
// The break key comes as SIGINT (break_key_as_signal in force), and it came.
std::atomic<int> break_key_signalled = 0;
std::atomic<int> break_key_came = 0;

void set_interruptions(long interval_ns) {
  if (timer_made == 0) return;
  const timespec every{0, interval_ns};
  const itimerspec setting{every, every};
  timer_settime(interruption_timer, 0, &setting, nullptr);
}

extern "C" void note_signal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  const bool ends_run = signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
  // The terminal's own SIGINT is the kernel's; one that a process sends
  // (kill) is the user's, and ends the run quietly as anywhere else. Noted
  // before the signal is: a watch that sees the signal sees the key too.
  if (signal == SIGINT && info != nullptr && info->si_code == SI_KERNEL &&
      break_key_signalled.load() != 0) {
    break_key_came.store(1);
  }
  if (ends_run) termination = signal;
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (::write(signal_pipe[1], &byte, 1) == 1) {
    ++signals_in_pipe;
    if (signal == SIGWINCH) ++resizes_in_pipe;
  }
  if (ends_run && interruptions_held == 0) set_interruptions(interruption_interval_ns);
  errno = saved;
}

// Only cuts the blocking call short: no signal of the run, no event of a key wait.
extern "C" void interrupt_again(int) {
  const int saved = errno;
  if (termination == 0 || interruptions_held != 0) set_interruptions(0);
  errno = saved;
}

// The pipe's next signal byte, or 0 when it held none.
unsigned char take_signal_byte() {
  unsigned char s = 0;
  if (::read(signal_pipe[0], &s, 1) != 1) return 0;
  --signals_in_pipe;
  return s;
}

std::size_t unread() {
  return typed_ahead.size() + (block_held - next_byte);
}

unsigned char next_unread() {
  unsigned char byte;
  if (!typed_ahead.empty()) {
    byte = static_cast<unsigned char>(typed_ahead.front());
    typed_ahead.erase(0, 1);
  } else {
    byte = static_cast<unsigned char>(block[next_byte++]);
  }
  after_carriage_return = byte == carriage_return;
  return byte;
}

void forget_unread() {
  typed_ahead.clear();
  block_held = 0;
  next_byte = 0;
}

// The pipe's next signal byte that is not a spent resize, or 0.
unsigned char take_live_signal_byte() {
  const unsigned char s = take_signal_byte();
  if (s == SIGWINCH && ++resizes_read <= resizes_spent) return 0;
  return s;
}

input_event event_of_signal(unsigned char s) {
  if (s == SIGWINCH) return {input_kind::resize, 0, SIGWINCH};
  termination = 0;
  if (s == SIGINT) return {input_kind::interrupt, 0, SIGINT};
  return {input_kind::terminate, 0, s};
}

class posix_keyboard final : public keyboard_port {
 public:
  // Decided once: the answer holds for the whole run.
  bool input_is_terminal() override {
    if (terminal_ < 0) terminal_ = isatty(STDIN_FILENO) == 1 ? 1 : 0;
    return terminal_ == 1;
  }

  bool start() override {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    sigevent on_tick{};
    on_tick.sigev_notify = SIGEV_SIGNAL;
    on_tick.sigev_signo = SIGALRM;
    if (timer_create(CLOCK_MONOTONIC, &on_tick, &interruption_timer) != 0) return false;
    timer_made = 1;
    struct sigaction action {};
    // Neither handler runs inside the other: a tick that finds no signal
    // noted cannot stop the timer just after a signal has started it.
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH, SIGALRM}) sigaddset(&action.sa_mask, s);
    // No SA_RESTART: a call that blocks (a printer write, the opening of a
    // FIFO) returns with EINTR, so the signal is not lost behind it.
    action.sa_flags = SA_SIGINFO;
    action.sa_sigaction = note_signal;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaction(s, &action, nullptr);
    action.sa_flags = 0;
    action.sa_handler = interrupt_again;
    sigaction(SIGALRM, &action, nullptr);
    // A closed standard output loses bytes silently; a full disk is an error
    // of the write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (input_is_terminal() && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      saved_valid_ = true;
      termios raw = saved_;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
      raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      // TCSANOW: keys typed before the program started are kept for its first entry.
      terminal_raw = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    } else if (!input_is_terminal()) {
      seekable_ = lseek(STDIN_FILENO, 0, SEEK_CUR) >= 0;
    }
    return true;
  }

  // The terminal's settings as found; a file read ahead goes back to just
  // after the last byte used, so that whatever reads it next goes on there,
  // and that starts on the line after the last one used.
  void restore() override {
    // The terminal's own settings come back only after the program's last bytes.
    display().flush();
    // The wait for the output to drain is cut short by any signal (a resize,
    // the timer of an ending run): the settings are asked for again.
    if (saved_valid_) {
      terminal_raw = false;
      // TCSADRAIN: keys typed ahead are left for whatever reads the terminal next.
      while (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_) != 0 && errno == EINTR) {
      }
    }
    if (seekable_ && unread() > 0) {
      lseek(STDIN_FILENO, -static_cast<off_t>(unread()), SEEK_CUR);
      forget_unread();
    }
    if (!input_is_terminal() && after_carriage_return) take_line_feed();
    after_carriage_return = false;
  }

  unsigned char erase_character() override {
    if (saved_valid_ && saved_.c_cc[VERASE] != _POSIX_VDISABLE) return saved_.c_cc[VERASE];
    return 0x7F;
  }

  input_event read_input(int timeout_ms) override {
    none_waiting_ = false;
    if (unread() > 0) {
      if (signals_in_pipe > 0) {
        if (const unsigned char s = take_live_signal_byte()) return event_of_signal(s);
      }
      return {input_kind::byte, next_unread(), 0};
    }
    // Whatever the display holds goes out before the wait.
    display().flush();
    for (;;) {
      pollfd p[2] = {{signal_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      const int ready = poll(p, 2, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return {input_kind::timeout, 0, 0};
      if (p[0].revents & POLLIN) {
        if (const unsigned char s = take_live_signal_byte()) return event_of_signal(s);
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(STDIN_FILENO, block, reads_in_blocks() ? block_size : 1);
        if (n < 0 && errno == EINTR) continue;
        // A read that fails (a folder, a descriptor open for writing only, a
        // failing device) is no end of the input.
        if (n < 0) return {input_kind::input_error, 0, 0, errno};
        if (n == 0) return {input_kind::end_of_input, 0, 0};
        block_held = static_cast<std::size_t>(n);
        next_byte = 0;
        return {input_kind::byte, next_unread(), 0};
      }
    }
  }

  // What a read brought and no request gave out yet; at a terminal, also a
  // key that the terminal holds, looked for once after each read.
  bool input_waiting() override {
    if (unread() > 0) return true;
    if (!input_is_terminal() || none_waiting_) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const bool waiting = poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    none_waiting_ = !waiting;
    return waiting;
  }

  int noted_signal() override { return termination; }

  void forget_resizes() override { resizes_spent = resizes_in_pipe; }
  bool resize_noted() override { return resizes_in_pipe > std::max(resizes_read, resizes_spent); }

  std::string terminal_key_sequence(const std::string& capability) override {
    return terminfo_string(capability);
  }

  int locale_character(std::string_view bytes, char32_t& character) override {
    return host::locale_character(bytes, character);
  }

  void discard_input() override {
    // Redirected input keeps its bytes: dropping them would lose keys that a
    // file holds, not keys typed too early.
    if (!input_is_terminal()) return;
    forget_unread();
    none_waiting_ = false;
    if (saved_valid_) tcflush(STDIN_FILENO, TCIFLUSH);
  }

 private:
  // Only a seekable input can be given back what was read ahead of use.
  bool reads_in_blocks() const { return seekable_; }

  // The LF of the last CR LF used, so that the next reader of the input does
  // not start with a lone LF; any other byte stays where it is.
  void take_line_feed() {
    unsigned char byte = 0;
    if (seekable_) {
      const off_t at = lseek(STDIN_FILENO, 0, SEEK_CUR);
      if (at >= 0 && pread(STDIN_FILENO, &byte, 1, at) == 1 && byte == line_feed) {
        lseek(STDIN_FILENO, 1, SEEK_CUR);
      }
    } else if (peek_input_byte(STDIN_FILENO, line_feed_wait_ms, byte) && byte == line_feed) {
      [[maybe_unused]] const ssize_t taken = ::read(STDIN_FILENO, &byte, 1);
    }
  }

  termios saved_{};
  bool saved_valid_ = false;
  bool seekable_ = false;
  int terminal_ = -1;  // not yet asked
  // The terminal was found to hold no key since the last read.
  bool none_waiting_ = false;
};

}  // namespace

bool termination_noted() {
  return termination != 0;
}

ticks_held::ticks_held() {
  interruptions_held = 1;
  set_interruptions(0);
}

// A signal noted while the ticks were held starts them now.
ticks_held::~ticks_held() {
  interruptions_held = 0;
  if (termination != 0) set_interruptions(interruption_interval_ns);
}

namespace {

// Settings made at once: neither what the terminal holds nor what it is still
// to show is dropped or waited for.
bool set_terminal_now(const termios& settings) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

break_key_as_signal::break_key_as_signal() {
  // The terminal sends the signal to its foreground process group: the
  // program's own job, as a shell with job control runs it. Not where the
  // program is a member of another's group (a script's), whose leader the
  // signal could end, nor where the group is not the foreground or the
  // terminal not the program's, which would send it elsewhere or nowhere:
  // the wait then has no break key.
  if (!terminal_raw || getpgrp() != getpid() || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (tcgetattr(STDIN_FILENO, &before_) != 0) return;
  termios signalled = before_;
  signalled.c_lflag |= ISIG | NOFLSH;
  signalled.c_cc[VINTR] = 0x03;
  signalled.c_cc[VQUIT] = _POSIX_VDISABLE;
  signalled.c_cc[VSUSP] = _POSIX_VDISABLE;
  break_key_signalled.store(1);
  in_force_ = set_terminal_now(signalled);
  if (!in_force_) break_key_signalled.store(0);
}

break_key_as_signal::~break_key_as_signal() {
  if (!in_force_) return;
  // Once the run has given the terminal back, its own settings stay.
  if (terminal_raw) set_terminal_now(before_);
  // Kept on until the terminal no longer sends it: a key typed as the
  // settings changed is noted all the same.
  break_key_signalled.store(0);
}

bool break_key_noted() {
  return break_key_came.load() != 0;
}

void take_break_key() {
  if (break_key_came.exchange(0) == 0) return;
  // Not noted again while the pipe is gone through.
  sigset_t noted, before;
  sigemptyset(&noted);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&noted, s);
  pthread_sigmask(SIG_BLOCK, &noted, &before);
  std::string kept;
  int ending = 0;
  while (signals_in_pipe > 0) {
    const unsigned char s = take_signal_byte();
    if (s == 0) break;
    if (s == SIGINT) continue;
    kept.push_back(static_cast<char>(s));
    if (s != SIGWINCH) ending = s;
  }
  for (const char s : kept) {
    if (::write(signal_pipe[1], &s, 1) == 1) ++signals_in_pipe;
  }
  if (termination == SIGINT) termination = ending;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void keep_typed_ahead(std::string_view keys) {
  // After whatever an earlier read brought and no key wait gave out yet.
  typed_ahead.append(block + next_byte, block_held - next_byte);
  block_held = 0;
  next_byte = 0;
  typed_ahead.append(keys);
}

keyboard_port& posix_keyboard_port() {
  static posix_keyboard port;
  return port;
}

}  // namespace verbanum::host
