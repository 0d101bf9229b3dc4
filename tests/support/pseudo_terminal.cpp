/*
 * Opens both ends of a pseudo-terminal: the program under test opens the slave by its device name,
 * while the test types and reads at the master. The constructor stops at the first step that fails
 * and leaves the slave unopened, which callers see through ready(). Reading relies on order: a
 * marker written to the slave comes out of the master after the bytes written before it.
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace verbanum::testing {

namespace {
// A byte the program under test never sends in these tests.
constexpr char marker = '\x7F';
}  // namespace

pseudo_terminal::pseudo_terminal(bool raw) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  const char* name = ptsname(master_);
  if (name == nullptr) return;
  device_ = name;
  slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Raw from the start, so the marker below passes as it is even when the
  // program never opens the device.
  termios settings{};
  if (raw && slave_ >= 0 && tcgetattr(slave_, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(slave_, TCSANOW, &settings);
  }
}

pseudo_terminal::~pseudo_terminal() {
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

termios pseudo_terminal::settings() const {
  termios now{};
  tcgetattr(slave_, &now);
  return now;
}

bool pseudo_terminal::stop_output() {
  return tcflow(slave_, TCOOFF) == 0;
}

void pseudo_terminal::type(const std::string& bytes) {
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    timed_out = true;
  }
}

std::string pseudo_terminal::sent_so_far() {
  if (write(slave_, &marker, 1) != 1) {
    timed_out = true;
    return "";
  }
  std::string got;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd wait{master_, POLLIN, 0};
    // Waits 100 ms at a time so that the ten-second limit is checked in between; one read may end
    // before the marker, so the bytes gather in got.
    if (poll(&wait, 1, 100) <= 0) continue;
    char chunk[256];
    const ssize_t n = read(master_, chunk, sizeof chunk);
    if (n <= 0) continue;
    got.append(chunk, static_cast<std::size_t>(n));
    const auto at = got.find(marker);
    if (at != std::string::npos) return got.substr(0, at);
  }
  timed_out = true;
  return "";
}

}  // namespace verbanum::testing
