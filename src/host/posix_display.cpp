// Standard output and the terminal the program draws on.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <string>

#include "host/posix_terminal.h"

namespace verbanum::host {

namespace {

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the bytes are lost; nothing reports it
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Parses ESC [ row ; column R out of the bytes read so far.
bool parse_report(const std::string& got, int& row, int& column) {
  const std::size_t start = got.rfind("\x1b[");
  if (start == std::string::npos) return false;
  int r = 0, c = 0;
  std::size_t i = start + 2;
  while (i < got.size() && got[i] >= '0' && got[i] <= '9') r = r * 10 + (got[i++] - '0');
  if (i >= got.size() || got[i++] != ';') return false;
  while (i < got.size() && got[i] >= '0' && got[i] <= '9') c = c * 10 + (got[i++] - '0');
  if (i >= got.size() || got[i] != 'R') return false;
  row = r;
  column = c;
  return true;
}

class posix_display final : public display_port {
 public:
  bool output_is_terminal() override { return isatty(STDOUT_FILENO) == 1; }

  terminal_size size() override {
    winsize ws{};
    for (int fd : {STDOUT_FILENO, STDIN_FILENO}) {
      if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 1 && ws.ws_col > 0) {
        return {ws.ws_row, ws.ws_col};
      }
    }
    return {25, 80};
  }

  bool utf8_locale() override {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }

  void write_terminal(std::string_view bytes) override {
    if (isatty(STDOUT_FILENO) == 1) {
      write_all(STDOUT_FILENO, bytes);
    } else if (isatty(STDIN_FILENO) == 1) {
      write_all(STDIN_FILENO, bytes);
    }
  }

  void write_output(std::string_view bytes) override { write_all(STDOUT_FILENO, bytes); }

  cursor_report ask_cursor(int timeout_ms) override {
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return {false, 0, 0};
    write_all(STDOUT_FILENO, "\x1b[6n");
    std::string got;
    const long deadline = now_ms() + timeout_ms;
    for (;;) {
      const long left = deadline - now_ms();
      if (left <= 0) return {false, 0, 0};
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char c = 0;
      if (::read(STDIN_FILENO, &c, 1) != 1) return {false, 0, 0};
      got.push_back(c);
      int row = 0, column = 0;
      if (c == 'R' && parse_report(got, row, column)) return {true, row, column};
    }
  }
};

}  // namespace

display_port& posix_display_port() {
  static posix_display port;
  return port;
}

}  // namespace verbanum::host
