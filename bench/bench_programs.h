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
#include <string_view>
#include <vector>

namespace verbanum {

inline const std::string register_line = "4,\"XYZ!\",908988\r\n";

// The first prompt is shown when the cursor, hidden while the screen is
// drawn, is shown again after the menu's last words.
inline const std::string menu_end = "CHOOSE TO PRINT";
inline const std::string cursor_shown = "\x1b[?25h";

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
  // terminal's questions), within five seconds.
  bool read_until(const std::string& text) { return read_until(text, ""); }

  // Reads until `text` has come and `then` after it: a prompt is shown once
  // the cursor shown after its text has come.
  bool read_until(const std::string& text, const std::string& then) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const std::size_t at = output_.find(text);
      if (at != std::string::npos && output_.find(then, at + text.size()) != std::string::npos) {
        return true;
      }
      if (!read_some(deadline)) return false;
    }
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
    answer_questions();
    return true;
  }

  // Answers the questions the program asks, in their order, as a terminal
  // naming itself an xterm would: its device attributes and the cursor's
  // place, at the top left. A question cut by the end of a read is answered
  // when its rest has come.
  void answer_questions() {
    static constexpr std::string_view attributes = "\x1b[>c", cursor = "\x1b[6n";
    for (;;) {
      const std::size_t a = output_.find(attributes, asked_);
      const std::size_t c = output_.find(cursor, asked_);
      if (a == std::string::npos && c == std::string::npos) break;
      if (a < c) {
        type("\x1b[>41;367;0c");
        asked_ = a + attributes.size();
      } else {
        type("\x1b[1;1R");
        asked_ = c + cursor.size();
      }
    }
    // The longest question less a byte may still be coming.
    if (output_.size() > asked_ + 3) asked_ = output_.size() - 3;
  }

  int master_ = -1;
  pid_t child_ = -1;
  std::string output_;
  std::size_t asked_ = 0;  // where the questions not yet answered may start
};

}  // namespace verbanum
