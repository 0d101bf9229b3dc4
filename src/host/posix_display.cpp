// Standard output and the terminal the program draws on: standard output when
// it is a terminal, else the terminal of standard input (the echo of a run
// whose output is redirected).
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host/posix_terminal.h"

namespace verbanum::host {

namespace {

// The first error that lost bytes of standard output, 0 for none. A reader
// that has gone needs nothing (EPIPE, or ECONNRESET from a socket), and a
// signal that cut a write short ends the run by that signal (EINTR).
int output_failure = 0;
// Standard output's reader has gone.
bool output_reader_gone = false;

bool reader_gone(int error) {
  return error == EPIPE || error == ECONNRESET;
}

// A descriptor set non-blocking by whoever gave it to the program is waited
// on until it takes more, as a blocking one would be.
bool wait_until_writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  for (;;) {
    const int ready = poll(&p, 1, -1);
    if (ready > 0) return true;
    if (ready < 0 && errno == EINTR && !termination_noted()) continue;
    return false;
  }
}

// Standard output (1) or the echo's terminal (0) whose writing a signal cut
// short: its reader has stalled, and the run is ending; nothing more is
// waited for there.
bool cut_short[2] = {false, false};

void write_all(int fd, std::string_view bytes) {
  // Standard output that was closed when the program started writes nowhere:
  // everything for it is lost.
  if (fd == STDOUT_FILENO && standard_output_closed()) {
    if (output_failure == 0) output_failure = EBADF;
    return;
  }
  bool* stalled = fd == STDOUT_FILENO || fd == STDIN_FILENO ? &cut_short[fd] : nullptr;
  if (stalled != nullptr && *stalled) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // Output that blocks is not waited out once a signal has ended the run.
    // A terminal that stops the program's writes while it is in the
    // background (SIGTTOU, tostop) takes none of them: the stop comes first,
    // and what the screen shows is drawn anew when the program continues.
    if (n < 0 && errno == EINTR && !termination_noted()) {
      if (isatty(fd) == 1 && tcgetpgrp(fd) != getpgrp()) return;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_until_writable(fd)) continue;
      // The signal that ends the run cut the wait short.
      if (stalled != nullptr) *stalled = true;
      return;
    }
    if (n < 0 && errno == EINTR && stalled != nullptr) *stalled = true;
    if (n < 0 && fd == STDOUT_FILENO && reader_gone(errno)) output_reader_gone = true;
    if (n <= 0) {
      // The bytes are lost and the run goes on; its end tells of redirected output.
      if (n < 0 && fd == STDOUT_FILENO && output_failure == 0 && !reader_gone(errno) &&
          errno != EINTR) {
        output_failure = errno;
      }
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

struct standard_streams {
  bool output_is_terminal;
  bool input_is_terminal;
  int terminal_fd;  // the terminal drawn on, -1 for none
};

// Decided once, at the first question (start-up): the answers hold for the
// whole run, and no write asks again.
const standard_streams& streams() {
  static const standard_streams found = [] {
    standard_streams s{};
    s.output_is_terminal = isatty(STDOUT_FILENO) == 1;
    s.input_is_terminal = isatty(STDIN_FILENO) == 1;
    s.terminal_fd = s.output_is_terminal ? STDOUT_FILENO : s.input_is_terminal ? STDIN_FILENO : -1;
    return s;
  }();
  return found;
}

int terminal_fd() {
  return streams().terminal_fd;
}

// Bytes held for standard output (the terminal or redirected output, in the
// order written) and for the terminal of standard input (the echo of a run
// whose output is redirected). They go out together where the program waits
// or ends, or once this much is held.
constexpr std::size_t large_collection = 16384;
std::string held_for_output;
std::string held_for_echo;

void write_held(int fd, std::string& held) {
  if (held.empty()) return;
  write_all(fd, held);
  held.clear();
}

void hold(std::string& held, std::string_view bytes) {
  held.append(bytes);
  if (held.size() >= large_collection) {
    write_held(&held == &held_for_output ? STDOUT_FILENO : STDIN_FILENO, held);
  }
}

bool same_terminal(int a, int b) {
  struct stat sa {
  }, sb{};
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

// The terminal's answers among the bytes read while waiting for one: a
// cursor report (ESC [ row ; column R), a secondary device attributes reply
// (ESC [ > kind ; version ; ... c) and an XTVERSION reply (ESC P > | text
// ESC \). Every answer found is taken out of the bytes; what is left was typed.
struct answers {
  int reports = 0;  // cursor reports found, the last one's place below
  int row = 0, column = 0;
  terminal_identity* identity = nullptr;  // where the other replies go, if asked
};

// The number at `i`, up to 9999; false when there is no digit there.
bool read_number(const std::string& got, std::size_t& i, int& n) {
  const std::size_t first = i;
  n = 0;
  while (i < got.size() && got[i] >= '0' && got[i] <= '9') {
    if (n < 10000) n = n * 10 + (got[i] - '0');
    ++i;
  }
  return i > first;
}

// The length of the answer at `at` (an ESC), 0 for none, -1 while it may
// still be coming.
long answer_at(const std::string& got, std::size_t at, answers& found) {
  std::size_t i = at + 1;
  if (i >= got.size()) return -1;
  if (got[i] == 'P') {
    if (++i >= got.size()) return -1;
    if (got[i] != '>') return 0;
    const std::size_t end = got.find("\x1b\\", i);
    if (end == std::string::npos) return got.size() - at < 256 ? -1 : 0;
    if (found.identity != nullptr && got.compare(i, 2, ">|") == 0) {
      found.identity->version_text = got.substr(i + 2, end - i - 2);
    }
    return static_cast<long>(end + 2 - at);
  }
  if (got[i] != '[') return 0;
  if (++i >= got.size()) return -1;
  if (got[i] == '>') {
    int kind = 0, version = -1;
    if (!read_number(got, ++i, kind)) return i >= got.size() ? -1 : 0;
    while (i < got.size() && got[i] == ';') {
      int n = 0;
      if (!read_number(got, ++i, n) && i < got.size() && got[i] != ';' && got[i] != 'c') return 0;
      if (version < 0) version = n;
    }
    if (i >= got.size()) return -1;
    if (got[i] != 'c') return 0;
    if (found.identity != nullptr) {
      found.identity->device_kind = kind;
      found.identity->device_version = version;
    }
    return static_cast<long>(i + 1 - at);
  }
  // A row above the window (libvterm reports one when a resize took its
  // cursor's row off the top) is still the answer.
  const bool above = got[i] == '-';
  if (above && ++i >= got.size()) return -1;
  int row = 0, column = 0;
  if (!read_number(got, i, row)) return i >= got.size() ? -1 : 0;
  if (above) row = -row;
  if (i >= got.size()) return -1;
  if (got[i++] != ';') return 0;
  if (!read_number(got, i, column)) return i >= got.size() ? -1 : 0;
  if (i >= got.size()) return -1;
  if (got[i] != 'R') return 0;
  ++found.reports;
  found.row = row;
  found.column = column;
  return static_cast<long>(i + 1 - at);
}

// Takes the complete answers out of `got`; one still coming stays.
void take_answers(std::string& got, answers& found) {
  for (std::size_t at = got.find('\x1b'); at != std::string::npos; at = got.find('\x1b', at)) {
    const long length = answer_at(got, at, found);
    if (length > 0) {
      got.erase(at, static_cast<std::size_t>(length));
    } else {
      ++at;
    }
  }
}

// Cursor reports asked for and not yet given: one that comes late (a slow
// link) is taken as the answer it is, wherever it turns up.
int reports_awaited = 0;

class posix_display final : public display_port {
 public:
  bool output_is_terminal() override { return streams().output_is_terminal; }
  bool terminal_present() override { return terminal_fd() >= 0; }

  // A window of one row is a size like any other (0 rows or columns: none told).
  terminal_size size() override {
    winsize ws{};
    for (int fd : {terminal_fd(), STDOUT_FILENO, STDIN_FILENO}) {
      if (fd >= 0 && ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        return {ws.ws_row, ws.ws_col};
      }
    }
    return {25, 80};
  }

  // The locale's codeset, asked without changing the program's own locale.
  bool utf8_locale() override {
    const locale_t chosen = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (chosen == nullptr) return false;
    const char* codeset = nl_langinfo_l(CODESET, chosen);
    const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    freelocale(chosen);
    return utf8;
  }

  std::string locale_glyph(char32_t glyph) override { return locale_glyph_bytes(glyph); }

  bool cursor_addressing() override { return terminfo_ansi_screen(); }

  entry_controls controls() override { return terminfo_controls(); }

  bool locale_c1_controls() override { return utf8_locale() || host::locale_c1_controls(); }

  std::string terminal_control(const std::string& capability) override {
    return terminfo_string(capability);
  }

  void write_terminal(std::string_view bytes) override {
    const int fd = terminal_fd();
    if (fd == STDOUT_FILENO) hold(held_for_output, bytes);
    if (fd == STDIN_FILENO) hold(held_for_echo, bytes);
  }

  void write_output(std::string_view bytes) override { hold(held_for_output, bytes); }

  int output_error() override { return streams().output_is_terminal ? 0 : output_failure; }

  bool reader_gone() override { return !streams().output_is_terminal && output_reader_gone; }

  void write_error(std::string_view bytes) override { write_all(STDERR_FILENO, bytes); }

  // The screen is drawn on standard output when that is a terminal; with it
  // redirected the screen is its file, and the terminal of the keys' echo is
  // not the screen.
  bool error_on_screen() override {
    return streams().output_is_terminal && isatty(STDERR_FILENO) == 1 &&
           same_terminal(STDERR_FILENO, STDOUT_FILENO);
  }

  bool error_on_echo() override {
    return !streams().output_is_terminal && terminal_fd() >= 0 && isatty(STDERR_FILENO) == 1 &&
           same_terminal(STDERR_FILENO, terminal_fd());
  }

  void flush() override {
    write_held(STDIN_FILENO, held_for_echo);
    write_held(STDOUT_FILENO, held_for_output);
  }

  cursor_report ask_cursor(int timeout_ms) override { return ask(timeout_ms, nullptr); }

  // The device attributes first and the cursor report last: a terminal
  // answers in order, and every one answers the cursor report, so once it has
  // come no other answer is still on its way. Only a terminal whose device
  // attributes name no one is asked its version, in a second round.
  cursor_report ask_cursor_and_identity(int timeout_ms, terminal_identity& identity) override {
    identity = {};
    identity.tmux_variable = std::getenv("TMUX") != nullptr;
    identity.screen_variable = std::getenv("STY") != nullptr;
    identity.vte_variable = std::getenv("VTE_VERSION") != nullptr;
    const cursor_report at = ask(timeout_ms, &identity, "\x1b[>c");
    constexpr int vt100 = 0, vt220 = 1;
    const bool told =
        identity.device_kind >= 0 && identity.device_kind != vt100 && identity.device_kind != vt220;
    // A terminal that gave no device attributes at all is not asked more.
    if (!at.answered || identity.device_kind < 0 || told) return at;
    const cursor_report again = ask(timeout_ms, &identity, "\x1b[>0q");
    return again.answered ? again : at;
  }

  bool report_awaited() override { return reports_awaited > 0; }

  bool take_late_report() override {
    if (reports_awaited == 0) return false;
    --reports_awaited;
    return true;
  }

 private:
  // The answer comes back as input of the terminal drawn on: standard input
  // when that is the same terminal (already raw), else the terminal itself,
  // switched out of line mode and echo for the wait. `before` goes out ahead
  // of the cursor report's question, its answers going to `identity`.
  cursor_report ask(int timeout_ms, terminal_identity* identity, std::string_view before = {}) {
    const int fd = terminal_fd();
    if (fd < 0 || !cursor_addressing()) return {false, 0, 0};
    // The question follows everything written before it.
    flush();
    const int answer_fd =
        fd == STDIN_FILENO || (streams().input_is_terminal && same_terminal(fd, STDIN_FILENO))
            ? STDIN_FILENO
            : fd;
    termios saved{};
    const bool switched = tcgetattr(answer_fd, &saved) == 0 && (saved.c_lflag & (ICANON | ECHO));
    if (switched) {
      termios quiet = saved;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      quiet.c_cc[VMIN] = 1;
      quiet.c_cc[VTIME] = 0;
      tcsetattr(answer_fd, TCSANOW, &quiet);
    }
    std::string question(before);
    question += "\x1b[6n";
    const cursor_report report = wait_for_report(fd, answer_fd, timeout_ms, question, identity);
    if (switched) tcsetattr(answer_fd, TCSANOW, &saved);
    return report;
  }

  // The terminal is read a byte at a time, so that nothing typed after the
  // report is taken from it: what came before the answers is kept as keys
  // when it is standard input, and what came after stays for whoever reads
  // the terminal next, the shell included. Reports of earlier questions that
  // came late are passed over.
  static cursor_report wait_for_report(int fd, int answer_fd, int timeout_ms,
                                       std::string_view question, terminal_identity* identity) {
    write_all(fd, question);
    const int awaited = ++reports_awaited;
    const bool keys = answer_fd == STDIN_FILENO;
    std::string got;
    answers found;
    found.identity = identity;
    const long deadline = now_ms() + timeout_ms;
    for (;;) {
      const long left = deadline - now_ms();
      if (left <= 0) break;
      pollfd p{answer_fd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) continue;
      char byte = 0;
      const ssize_t n = ::read(answer_fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got.push_back(byte);
      take_answers(got, found);
      if (found.reports >= awaited) {
        reports_awaited = 0;
        if (keys) keep_typed_ahead(got);
        return {true, found.row, found.column};
      }
    }
    if (keys) keep_typed_ahead(got);
    // Fewer answers than questions: the earlier ones were lost, and the last
    // one that came is taken for this question's.
    if (found.reports > 0) {
      reports_awaited = 0;
      return {true, found.row, found.column};
    }
    reports_awaited = awaited;
    return {false, 0, 0};
  }
};

}  // namespace

display_port& posix_display_port() {
  static posix_display port;
  return port;
}

}  // namespace verbanum::host
