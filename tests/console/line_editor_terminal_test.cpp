// The line editor of the built program on a pseudo-terminal read by libvterm,
// with the key sequences that xterm and the Linux console send. Each case
// types a letter entry; the entry's row and the word shown after it prove
// the edited line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;

constexpr int rows = 25, columns = 80;

// TODO(screen): move to the shared terminal harness once it lands.
class program_on_terminal {
 public:
  explicit program_on_terminal(const scratch_folder& folder) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.bell = [](void* self) {
      ++static_cast<program_on_terminal*>(self)->bells_;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    // The terminal's answers (the cursor report) go back to the program.
    vterm_output_set_callback(
        vt_,
        [](const char* s, size_t len, void* self) {
          const int fd = static_cast<program_on_terminal*>(self)->master_;
          [[maybe_unused]] ssize_t n = ::write(fd, s, len);
        },
        this);
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(folder.path().c_str()) != 0) _exit(127);
      setenv("LANG", "C.UTF-8", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      execl(VERBANUM_BINARY, VERBANUM_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~program_on_terminal() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (master_ >= 0) close(master_);
    vterm_free(vt_);
  }
  program_on_terminal(const program_on_terminal&) = delete;
  program_on_terminal& operator=(const program_on_terminal&) = delete;

  void send(const std::string& bytes) {
    [[maybe_unused]] ssize_t n = ::write(master_, bytes.data(), bytes.size());
  }

  // Feeds what the program writes to the emulator until `done` holds; false
  // after ten seconds without it.
  bool wait_for(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return done();
      vterm_input_write(vt_, buffer, static_cast<size_t>(n));
    }
    return true;
  }

  // Row `row` (from 1), trailing blanks removed; other than ASCII as '?'.
  std::string row(int row) const {
    std::string line;
    for (int col = 0; col < columns; ++col) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, {row - 1, col}, &cell);
      const uint32_t c = cell.chars[0] == 0 ? ' ' : cell.chars[0];
      line.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  }
  // The first row (from 1) that shows `text` exactly, or 0.
  int row_showing(const std::string& text) const {
    for (int r = 1; r <= rows; ++r) {
      if (row(r) == text) return r;
    }
    return 0;
  }
  int bells() const { return bells_; }

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  int master_ = -1;
  pid_t pid_ = -1;
  int bells_ = 0;
};

const std::string instruction =
    "TO CREATE SERIAL# INPUT,1 at a time,3 CAPITAL LETTERs AND END WITH !";

// A step of a case: bytes to send, then (if given) the entry row to wait for
// before the next step, as a lone Esc needs.
struct step {
  std::string bytes;
  std::string then_row = {};
};

struct editor_case {
  const char* what;
  std::vector<step> xterm;
  std::vector<step> linux_console;
  std::string entry_row;  // the letter entry's row after Enter
};

// Chooses to create a word and waits for the first letter entry; gives its row.
int open_letter_entry(program_on_terminal& program) {
  if (!program.wait_for([&] { return program.row_showing("?") != 0; })) return 0;
  program.send("1\r");
  if (!program.wait_for([&] {
        const int r = program.row_showing(instruction);
        return r != 0 && program.row(r + 1) == "?";
      })) {
    return 0;
  }
  return program.row_showing(instruction) + 1;
}

// Starts the program, asks for a word and types one letter entry.
void run_case(const std::vector<step>& steps, const std::string& entry_row) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  program_on_terminal program(folder);
  ASSERT_NE(open_letter_entry(program), 0);
  for (const step& s : steps) {
    program.send(s.bytes);
    if (!s.then_row.empty()) {
      ASSERT_TRUE(program.wait_for([&] { return program.row_showing(s.then_row) != 0; }))
          << "waiting for " << s.then_row;
    }
  }
  program.send("\r");
  // The word follows the entry: the entry's text with trailing blanks removed.
  std::string word = entry_row.substr(2);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  const bool shown = program.wait_for([&] {
    const int r = program.row_showing(entry_row);
    return r != 0 && program.row(r + 1) == word;
  });
  EXPECT_TRUE(shown) << "screen row after the instruction: "
                     << program.row(program.row_showing(instruction) + 1);
}

TEST(line_editor_on_a_terminal, keys_of_xterm_and_of_the_linux_console) {
  const editor_case cases[] = {
      {"Home",
       {{"ABC\x1b[H"
         "X"}},
       {{"ABC\x1b[1~"
         "X"}},
       "? XBC"},
      {"End",
       {{"ABC\x1b[H\x1b[F"
         "D"}},
       {{"ABC\x1b[1~\x1b[4~"
         "D"}},
       "? ABCD"},
      {"Left",
       {{"ABC\x1b[D"
         "X"}},
       {{"ABC\x1b[D"
         "X"}},
       "? ABX"},
      {"Right adds a blank at the end",
       {{"AB\x1b[C"
         "C"}},
       {{"AB\x1b[C"
         "C"}},
       "? AB C"},
      {"Ctrl-Left",
       {{"ONE TWO\x1b[1;5D"
         "X"}},
       {{"ONE TWO\x02X"}},
       "? ONE XWO"},
      {"Ctrl-Right",
       {{"ONE TWO\x1b[H\x1b[1;5C"
         "X"}},
       {{"ONE TWO\x1b[1~\x06X"}},
       "? ONE XWO"},
      {"Ctrl-End",
       {{"ABCDEF\x1b[H\x1b[C\x1b[C\x1b[1;5F"}},
       {{"ABCDEF\x1b[1~\x1b[C\x1b[C\x05"}},
       "? AB"},
      {"Esc",
       {{"ABC", "? ABC"}, {"\x1b", "?"}, {"XY"}},
       {{"ABC", "? ABC"}, {"\x1b", "?"}, {"XY"}},
       "? XY"},
      {"Backspace at the start", {{"ABC\x1b[H\x7f"}}, {{"ABC\x1b[1~\x7f"}}, "? BC"},
      {"Backspace",
       {{"ABC\x7f"
         "D"}},
       {{"ABC\x7f"
         "D"}},
       "? ABD"},
      {"Del", {{"ABC\x1b[H\x1b[3~"}}, {{"ABC\x1b[1~\x1b[3~"}}, "? BC"},
      {"Tab at 3", {{"ABC\tX"}}, {{"ABC\tX"}}, "? ABC     X"},
      {"Tab at 8", {{"ABCDEFGH\tX"}}, {{"ABCDEFGH\tX"}}, "? ABCDEFGH        X"},
      {"Ins, typing, Left: overwrite again",
       {{"ABC\x1b[H\x1b[2~XY\x1b[D"
         "Z"}},
       {{"ABC\x1b[1~\x1b[2~XY\x1b[D"
         "Z"}},
       "? XZABC"},
      {"function keys do nothing",
       {{"A\x1bOP\x1b[15~"
         "B"}},
       {{"A\x1b[[A\x1b[[E"
         "B"}},
       "? AB"},
  };
  for (const editor_case& c : cases) {
    {
      SCOPED_TRACE(std::string(c.what) + " (xterm)");
      run_case(c.xterm, c.entry_row);
    }
    {
      SCOPED_TRACE(std::string(c.what) + " (Linux console)");
      run_case(c.linux_console, c.entry_row);
    }
  }
}

TEST(line_editor_on_a_terminal, the_256th_character_is_refused_with_the_bell) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  program_on_terminal program(folder);
  const int entry = open_letter_entry(program);
  ASSERT_NE(entry, 0);
  const int bells_before = program.bells();
  program.send(std::string(255, 'A'));
  ASSERT_TRUE(program.wait_for([&] { return program.row(entry + 3) == std::string(17, 'A'); }));
  program.send("B");
  ASSERT_TRUE(program.wait_for([&] { return program.bells() > bells_before; }));
  program.send(
      "\x1b[D"
      "C\r");
  // The line keeps its 255 characters; the last became C, and no B anywhere.
  ASSERT_TRUE(
      program.wait_for([&] { return program.row(entry + 3) == std::string(16, 'A') + "C"; }));
  EXPECT_EQ(program.row(entry), "? " + std::string(78, 'A'));
  EXPECT_EQ(program.row(entry + 1), std::string(80, 'A'));
  EXPECT_EQ(program.row(entry + 2), std::string(80, 'A'));
}

TEST(line_editor_on_a_terminal, a_line_longer_than_a_row_continues_on_the_next) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  program_on_terminal program(folder);
  const int entry = open_letter_entry(program);
  ASSERT_NE(entry, 0);
  // Insert at the start of a 100-character line: both rows move one right.
  program.send(std::string(100, 'a') +
               "\x1b[H\x1b[2~"
               "Z");
  ASSERT_TRUE(program.wait_for([&] {
    return program.row(entry) == "? Z" + std::string(77, 'a') &&
           program.row(entry + 1) == std::string(23, 'a');
  }));
  // Enter from the first row: the word follows below the entry's last row.
  program.send("\r");
  ASSERT_TRUE(program.wait_for([&] { return program.row(entry + 3) == std::string(21, 'a'); }));
  EXPECT_EQ(program.row(entry + 2), "Z" + std::string(79, 'a'));
}

}  // namespace
}  // namespace verbanum
