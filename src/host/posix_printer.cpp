// The printer device over POSIX: a parallel printer (lp) or any other
// character device, a terminal put into raw mode first.
#include <fcntl.h>
#include <linux/lp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/posix_terminal.h"
#include "ports/printer_port.h"

namespace verbanum::host {

namespace {

constexpr unsigned parallel_printer_major = 6;

class posix_printer final : public printer_port {
 public:
  void use(const std::string& device) { device_ = device; }

  // A signal that ends the run cuts a blocking open or write short (the
  // printer's output stopped, say) and is not waited out. A device that
  // cannot be had is named with the system's reason.
  bool open(printer_failure& failure) override {
    if (termination_noted()) return false;
    while ((handle_ = ::open(device_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0 &&
           errno == EINTR && !termination_noted()) {
    }
    if (handle_ < 0) return refused(failure, std::strerror(errno));
    struct stat facts {};
    if (fstat(handle_, &facts) != 0) return give_back(failure, std::strerror(errno));
    if (!S_ISCHR(facts.st_mode)) return give_back(failure, "not a character device");
    parallel_ = major(facts.st_rdev) == parallel_printer_major;
    if (isatty(handle_) == 1) {
      if (tcgetattr(handle_, &found_) != 0) return give_back(failure, std::strerror(errno));
      termios settings = found_;
      cfmakeraw(&settings);
      if (tcsetattr(handle_, TCSANOW, &settings) != 0) {
        return give_back(failure, std::strerror(errno));
      }
      restore_ = true;
    }
    return true;
  }

  bool send(unsigned char byte, printer_failure& failure) override {
    ssize_t taken = -1;
    errno = EINTR;
    while (!termination_noted() && (taken = ::write(handle_, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (taken == 1) return true;
    failure = {};
    failure.error = taken < 0 ? errno : 0;
    int status = 0;
    if (parallel_ && ioctl(handle_, LPGETSTATUS, &status) == 0) {
      failure.paper_out = (status & LP_POUTPA) != 0;
      failure.off_line = (status & LP_PSELECD) == 0;
      failure.fault = (status & LP_PERRORP) == 0;  // the error line is active low
    }
    return false;
  }

  // A terminal gets back the settings it had; at once, not once the bytes
  // still on their way have gone out. Every byte went out at its write:
  // nothing is left to hand over.
  bool close(printer_failure&) override {
    if (restore_) tcsetattr(handle_, TCSANOW, &found_);
    restore_ = false;
    if (handle_ >= 0) ::close(handle_);
    handle_ = -1;
    return true;
  }

 private:
  bool refused(printer_failure& failure, const char* reason) const {
    failure = {};
    failure.cause = device_ + ": " + reason;
    return false;
  }

  bool give_back(printer_failure& failure, const char* reason) {
    refused(failure, reason);
    restore_ = false;
    ::close(handle_);
    handle_ = -1;
    return false;
  }

  std::string device_;
  int handle_ = -1;
  bool parallel_ = false;
  termios found_{};
  bool restore_ = false;
};

}  // namespace

printer_port& device_printer_port(const std::string& device) {
  static posix_printer printer;
  printer.use(device);
  return printer;
}

}  // namespace verbanum::host
