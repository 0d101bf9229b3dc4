// Standard input as keys, and the signals that end the run or resize the
// window, taken through a self-pipe where the program waits for input.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "host/posix_terminal.h"

namespace verbanum::host {

namespace {

int signal_pipe[2] = {-1, -1};
std::string typed_ahead;  // given out before anything is read

extern "C" void note_signal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);
  errno = saved;
}

class posix_keyboard final : public keyboard_port {
 public:
  bool input_is_terminal() override { return isatty(STDIN_FILENO) == 1; }

  bool start() override {
    if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaction(s, &action, nullptr);
    // A closed standard output loses bytes silently; a full disk is an error
    // of the write, not the end of the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    if (tcgetattr(STDIN_FILENO, &saved_) == 0) {
      saved_valid_ = true;
      termios raw = saved_;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
      raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      // TCSANOW: keys typed before the program started are kept for its first entry.
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    return true;
  }

  void restore() override {
    if (saved_valid_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
  }

  unsigned char erase_character() override {
    if (saved_valid_ && saved_.c_cc[VERASE] != _POSIX_VDISABLE) return saved_.c_cc[VERASE];
    return 0x7F;
  }

  input_event read_input(int timeout_ms) override {
    if (!typed_ahead.empty()) {
      const auto byte = static_cast<unsigned char>(typed_ahead.front());
      typed_ahead.erase(0, 1);
      return {input_kind::byte, byte, 0};
    }
    for (;;) {
      pollfd p[2] = {{signal_pipe[0], POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
      const int ready = poll(p, 2, timeout_ms);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return {input_kind::timeout, 0, 0};
      if (p[0].revents & POLLIN) {
        unsigned char s = 0;
        if (::read(signal_pipe[0], &s, 1) == 1) {
          if (s == SIGINT) return {input_kind::interrupt, 0, SIGINT};
          if (s == SIGWINCH) return {input_kind::resize, 0, SIGWINCH};
          return {input_kind::terminate, 0, s};
        }
      }
      if (p[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        unsigned char byte = 0;
        const ssize_t n = ::read(STDIN_FILENO, &byte, 1);
        if (n == 1) return {input_kind::byte, byte, 0};
        if (n < 0 && errno == EINTR) continue;
        return {input_kind::end_of_input, 0, 0};
      }
    }
  }

  bool input_waiting() override {
    if (!typed_ahead.empty()) return true;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
  }

  void discard_input() override {
    typed_ahead.clear();
    if (saved_valid_) {
      tcflush(STDIN_FILENO, TCIFLUSH);
      return;
    }
  }

 private:
  termios saved_{};
  bool saved_valid_ = false;
};

}  // namespace

void keep_typed_ahead(std::string_view keys) {
  typed_ahead.append(keys);
}

keyboard_port& posix_keyboard_port() {
  static posix_keyboard port;
  return port;
}

}  // namespace verbanum::host
