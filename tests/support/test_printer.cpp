/*
 * Makes a pseudo-terminal and links its device into the folder as PRINTER.DEV, so that what is
 * written to the link can be read at the master end. Raw mode is set before the link exists, so
 * the line discipline doesn't alter bytes, such as turning a newline into carriage return and
 * newline.
 */
#include "support/test_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

namespace verbanum::testing {

test_printer::test_printer(const std::filesystem::path& folder) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  const char* device = ptsname(master_);
  // Held open here too, so that the device outlives the program's close.
  slave_ = open(device, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  tcgetattr(slave_, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  std::filesystem::create_symlink(device, folder / "PRINTER.DEV");
}

test_printer::~test_printer() {
  close(slave_);
  close(master_);
}

std::string test_printer::received() {
  std::string bytes;
  char buffer[1024];
  for (;;) {
    pollfd p{master_, POLLIN, 0};
    // The zero timeout drains only what is queued; bytes returned once are not returned again.
    if (poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return bytes;
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace verbanum::testing
