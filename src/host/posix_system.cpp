// The clock, pauses and the end of the process.
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "host/ports.h"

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

  [[noreturn]] void exit_process(int status) override { _exit(status); }

  [[noreturn]] void end_by_signal(int signal) override {
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
  }
};

system_port& posix_system_port() {
  static posix_system port;
  return port;
}

}  // namespace verbanum::host
