// rxvt-unicode, read back by the Perl extension committed beside this file
// (urxvt/verbanum-readback): commands on a FIFO, the screen in a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/emulator_run.h"

namespace verbanum::testing {

namespace {

std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// Requests go out as text lines on the FIFO, and the one answer is the file that a dump leaves.
// After a failed start commands_ stays -1: command() then does nothing, and read() gives up after
// its three seconds.
class urxvt_run final : public emulator_run {
 public:
  explicit urxvt_run(const emulator_start& start) : emulator_run(start) {
    if (!skip_reason().empty()) return;
    if (!on_path("urxvt")) {
      cannot("rxvt-unicode is not installed");
      return;
    }
    fifo_ = scratch() + "/readback";
    // Made before the launch, because the extension is given its name on the command line.
    mkfifo(fifo_.c_str(), 0600);
    const std::string window_class = "verbanum-urxvt";
    if (!launch({"urxvt", "-name", window_class, "-geometry",
                 std::to_string(start.columns) + "x" + std::to_string(start.rows), "-sl", "2000",
                 "+sb", "-perl-lib", std::string(VERBANUM_SOURCE_DIR) + "/tests/support/urxvt",
                 "-pe", "verbanum-readback", "-xrm", "URxvt.verbanum-readback.fifo: " + fifo_, "-e",
                 "sh", "-c", command_line()},
                window_class)) {
      return;
    }
    // Without blocking, this open fails at once when nobody has the FIFO open for reading, so it
    // also tells whether the extension is running; a blocking open would hang instead.
    commands_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (commands_ < 0) cannot("the rxvt-unicode read-back extension did not start");
  }
  ~urxvt_run() override {
    if (commands_ >= 0) close(commands_);
  }

  void type(std::string_view bytes) override {
    if (bytes.empty()) return;
    static const char digits[] = "0123456789abcdef";
    // Hex keeps a typed newline from ending the command line: "\x1b[A" is sent as "type 1b5b41".
    std::string line = "type ";
    for (const char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      line += digits[b >> 4];
      line += digits[b & 15];
    }
    command(line);
  }

  void resize(int rows, int columns) override {
    command("resize " + std::to_string(rows) + " " + std::to_string(columns));
  }

  std::optional<emulator_screen> read() override {
    // A new name for each dump, so an earlier screen cannot be taken for this one.
    const std::string path = scratch() + "/screen." + std::to_string(++dumps_);
    command("dump " + path);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    // Existence is all that is checked, so the file has to appear under this name already
    // complete.
    while (access(path.c_str(), F_OK) != 0) {
      if (std::chrono::steady_clock::now() > until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ifstream file(path);
    emulator_screen s;
    std::string word;
    // The first line is a word, the cursor's row and column, another word, and the window's rows
    // and columns; both words are dropped.
    file >> word >> s.cursor_row >> s.cursor_column >> word >> s.window_rows >> s.columns;
    std::string line;
    std::getline(file, line);
    while (std::getline(file, line)) {
      if (line.empty()) continue;
      // The first character is a mark, "+" for a row that continues, and the rest is the text. A
      // blank row still has its mark, so it is not skipped as empty.
      s.continues.push_back(line.front() == '+');
      s.rows.push_back(trimmed(line.substr(1)));
    }
    std::remove(path.c_str());
    return s;
  }

 private:
  void command(const std::string& line) {
    if (commands_ < 0) return;
    const std::string bytes = line + "\n";
    // Small writes to a FIFO go in whole; a full one is waited on.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(commands_, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      } else {
        return;  // the emulator has gone
      }
    }
  }

  std::string fifo_;
  int commands_ = -1;
  int dumps_ = 0;
};

}  // namespace

std::unique_ptr<emulator_run> start_rxvt_unicode(const emulator_start& start) {
  return std::make_unique<urxvt_run>(start);
}

}  // namespace verbanum::testing
