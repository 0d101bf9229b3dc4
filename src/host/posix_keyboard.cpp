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
#include "host/posix_keyboard_state.h"
#include "host/posix_terminal.h"

namespace verbanum::host {

using namespace detail;

namespace {

constexpr std::size_t block_size = 65536;
constexpr unsigned char carriage_return = 0x0D, line_feed = 0x0A;
// How long the end of a run waits for the LF of a CR LF whose CR it used,
// when the writer of a pipe sends the two apart.
constexpr int line_feed_wait_ms = 50;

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

// A run started in the background (`verbanum &`) waits, stopped as any
// reader of the terminal is, until `fg` brings it to the foreground: only
// there does it take the terminal and ask it questions, whose answers would
// else be typed into the shell. Where the stop cannot be had (SIGTTIN
// ignored, a job whose shell has gone) the run goes on.
void wait_for_the_foreground() {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
    if (isatty(fd) != 1) continue;
    const pid_t foreground = tcgetpgrp(fd);
    if (foreground < 0 || foreground == getpgrp()) return;
    struct sigaction found {};
    if (sigaction(SIGTTIN, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
    raise(SIGTTIN);
    return;
  }
}

// What is left of `timeout_ms` counted from `start`; -1, no limit, stays.
int time_left(const timespec& start, int timeout_ms) {
  if (timeout_ms < 0) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long spent =
      (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1'000'000L;
  return static_cast<int>(std::max(0L, timeout_ms - spent));
}

// The program's raw mode made from the terminal's settings.
termios raw_of(const termios& settings) {
  termios raw = settings;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool in_foreground() {
  return tcgetpgrp(STDIN_FILENO) == getpgrp();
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
  if (s == SIGTSTP || s == SIGTTIN || s == SIGTTOU) return {input_kind::stop, 0, s};
  if (s == SIGCONT) return {input_kind::continued, 0, SIGCONT};
  // A SIGINT at an entry is the break, and its key wait waits on; SIGTERM
  // and SIGHUP stay noted to the end, so that no write or wait of the end
  // (the screen's last bytes to a reader that has stalled) blocks for ever.
  if (s == SIGINT) {
    if (termination == SIGINT) termination = 0;
    return {input_kind::interrupt, 0, SIGINT};
  }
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
    wait_for_the_foreground();
    if (!start_signal_watch()) return false;
    if (input_is_terminal() && tcgetattr(STDIN_FILENO, &saved_) == 0) {
      saved_valid_ = true;
      // TCSANOW: keys typed before the program started are kept for its
      // first entry. A run started in the background is stopped by this
      // (SIGTTOU) and takes raw mode once continued in the foreground.
      const termios raw = raw_of(saved_);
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

  // A stop gives the terminal back only where the program leads it: a job
  // in the background would be stopped again by changing its settings.
  void stop(int signal) override {
    display().flush();
    if (terminal_raw && in_foreground()) {
      terminal_raw = false;
      while (tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_) != 0 && errno == EINTR) {
      }
    }
    struct sigaction stopping {
    }, noting{};
    stopping.sa_handler = SIG_DFL;
    sigemptyset(&stopping.sa_mask);
    sigaction(signal, &stopping, &noting);
    raise(signal);
    // Here once continued.
    sigaction(signal, &noting, nullptr);
  }

  void take_again() override {
    if (!input_is_terminal() || terminal_raw || !in_foreground()) return;
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    saved_valid_ = true;
    terminal_raw = set_terminal_now(raw_of(saved_));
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
    if (timeout_ms < 0 && input_is_terminal()) return read_key();
    // Within a key (an escape sequence) the terminal is looked at again.
    burst_ = true;
    // The timer's ticks cut the wait short again and again while a signal
    // that ends the run is noted: the time limit is kept all the same.
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      pollfd p[2] = {{signal_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      const int ready = poll(p, 2, time_left(start, timeout_ms));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return {input_kind::timeout, 0, 0};
      if (p[0].revents & POLLIN) {
        if (const unsigned char s = take_live_signal_byte()) return event_of_signal(s);
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = ::read(STDIN_FILENO, block, reads_in_blocks() ? block_size : 1);
        if (n < 0 && errno == EINTR) continue;
        if (hung_up(n, p[1].revents)) {
          termination = 0;
          return {input_kind::terminate, 0, SIGHUP};
        }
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
  // key that the terminal holds, looked for once after each read, but only
  // within a key (an escape sequence) or a burst (a paste, whose keys are
  // then placed in runs): keys typed one at a time cost their read and their
  // echo's write, and no look.
  bool input_waiting() override {
    if (unread() > 0) return true;
    if (!input_is_terminal() || none_waiting_) return false;
    if (!burst_) {
      none_waiting_ = true;
      return false;
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const bool waiting = poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
    none_waiting_ = !waiting;
    return waiting;
  }

  int noted_signal() override { return termination; }

  // Only the line-end mapping comes back here: the rest of the settings wait
  // for the program's last bytes, as at every end.
  void keys_done() override {
    if (!terminal_raw) return;
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0) return;
    constexpr tcflag_t line_ends = ICRNL | INLCR | IGNCR;
    now.c_iflag = (now.c_iflag & ~line_ends) | (saved_.c_iflag & line_ends);
    set_terminal_now(now);
  }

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
  // A key at a terminal, waited for without limit: one read that blocks,
  // which every signal noted cuts short (the timer sees to one that came
  // just before it began), and no poll.
  input_event read_key() {
    for (;;) {
      if (signals_in_pipe > 0) {
        if (const unsigned char s = take_live_signal_byte()) return event_of_signal(s);
        continue;
      }
      reading_keys = 1;
      if (signals_in_pipe > 0) {
        reading_keys = 0;
        continue;
      }
      const ssize_t n = ::read(STDIN_FILENO, block, 1);
      const int error = errno;
      reading_keys = 0;
      if (n < 0 && error == EINTR) continue;
      if (hung_up(n, error == EIO ? POLLHUP : 0)) {
        termination = 0;
        return {input_kind::terminate, 0, SIGHUP};
      }
      if (n < 0) return {input_kind::input_error, 0, 0, error};
      if (n == 0) return {input_kind::end_of_input, 0, 0};
      // Keys closer together than any typist's: a paste, a burst.
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC, &t);
      const long now_us = t.tv_sec * 1'000'000L + t.tv_nsec / 1000;
      burst_ = now_us - last_key_us_ < burst_gap_us;
      last_key_us_ = now_us;
      block_held = 1;
      next_byte = 0;
      return {input_kind::byte, next_unread(), 0};
    }
  }

  // A terminal that has hung up (closed, its pane killed, its master gone)
  // reads as the end of input or fails with EIO: that is its hang-up, also
  // where its SIGHUP comes late or not at all, unless hang-ups are ignored.
  bool hung_up(ssize_t n, short events) {
    if (!input_is_terminal() || (n != 0 && !(n < 0 && errno == EIO && (events & POLLHUP)))) {
      return false;
    }
    // EIO is also a read in the background with SIGTTIN ignored: no hang-up.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (n < 0 && foreground >= 0 && foreground != getpgrp()) return false;
    struct sigaction found {};
    return sigaction(SIGHUP, nullptr, &found) != 0 || found.sa_handler != SIG_IGN;
  }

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
  // The last byte came within a key or hard on the key before (within
  // burst_gap_us, closer than any typist's keys).
  static constexpr long burst_gap_us = 5000;
  bool burst_ = true;
  long last_key_us_ = 0;
};

}  // namespace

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
