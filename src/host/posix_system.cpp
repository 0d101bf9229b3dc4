// The clock, pauses and the end of the process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>

#include "host/coverage_counters.h"
#include "host/posix_notes.h"
#include "host/posix_terminal.h"
#include "ports/ports.h"

namespace verbanum::host {

class posix_system final : public system_port {
 public:
  calendar_date today() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }

  void pause_briefly(int milliseconds) override {
    timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
  }

  [[noreturn]] void exit_process(int status) override {
    write_notes();
    write_coverage_counters();
    _exit(status);
  }

  [[noreturn]] void end_by_signal(int signal) override {
    write_notes();
    write_coverage_counters();
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
  }
};

namespace {
bool output_was_closed = false;
}  // namespace

// A closed standard handle would be taken by the next file the program
// opens: its signal watch, or SERIAL.DAT receiving the screen's text.
void open_missing_standard_handles() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == STDOUT_FILENO) output_was_closed = true;
    // Standard input opened for writing only: every read of it fails as the
    // closed handle's would (EBADF), so it is no empty input.
    const int null = open("/dev/null", O_WRONLY);
    // The lowest free number is the one closed; any other is given back.
    if (null >= 0 && null != fd) close(null);
  }
}

bool standard_output_closed() {
  return output_was_closed;
}

system_port& posix_system_port() {
  static posix_system port;
  return port;
}

}  // namespace verbanum::host
