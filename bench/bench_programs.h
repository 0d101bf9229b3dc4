#pragma once
// The built program as the benchmarks start it: in a folder of its own
// holding SERIAL.DAT, and on a pseudo-terminal the benchmark types into.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace verbanum {

inline const std::string register_line = "4,\"XYZ!\",908988\r\n";

// A folder of its own holding SERIAL.DAT, removed with the object.
struct bench_folder {
  bench_folder() {
    char name[] = "/tmp/verbanum-bench-XXXXXX";
    path = mkdtemp(name);
    std::ofstream(path / "SERIAL.DAT", std::ios::binary) << register_line;
  }
  ~bench_folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

inline std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// A program on a pseudo-terminal of 25 x 80 that the benchmark types into.
class pty_program {
 public:
  pty_program(std::vector<std::string> command, const std::filesystem::path& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave_name = ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    std::vector<char*> argv = argv_of(command);
    child_ = fork();
    if (child_ == 0) {
      setsid();
      const int slave = open(slave_name.c_str(), O_RDWR);  // the controlling terminal
      const int nothing = open("/dev/null", O_WRONLY);
      if (slave < 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      dup2(nothing, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~pty_program() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  pty_program(const pty_program&) = delete;
  pty_program& operator=(const pty_program&) = delete;

  bool started() const { return child_ > 0; }

  void type(const std::string& keys) {
    [[maybe_unused]] const ssize_t n = write(master_, keys.data(), keys.size());
  }

  // Reads what the program writes until `text` has come (answering the
  // cursor position request), within five seconds.
  bool read_until(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output_.find(text) == std::string::npos) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }

  // Reads until at least one more byte has come.
  bool read_more() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::size_t before = output_.size();
    while (output_.size() == before) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }

  // Waits for the program's end, reading its last output, within five seconds.
  bool wait_for_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read_some(deadline)) {
    }
    for (;;) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 10);
    }
  }

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char block[4096];
    const ssize_t n = read(master_, block, sizeof block);
    if (n <= 0) return false;  // EIO: the program has closed the terminal
    output_.append(block, static_cast<std::size_t>(n));
    if (!answered_ && output_.find("\x1b[6n") != std::string::npos) {
      answered_ = true;
      type("\x1b[1;1R");
    }
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  std::string output_;
  bool answered_ = false;
};

}  // namespace verbanum
