// The program run by an interactive shell with job control, as a user runs
// it: stopped and continued (`kill -TSTP` on its job, then `fg`), and with
// its screen going to a pipe (`verbanum | tee log`) while the keys come from
// the terminal. The terminal is the shell's whenever the program does not
// hold it, and the screen, the register and the terminal's settings are
// whole at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/tmux_session.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::tmux_session;

const std::string& start_line = testing::typical_start_record;
const std::string closing_line = "5,\"5,\"ABC!\",676664.94,\"XYZ!\",908988\"\r\n";

// The number of the first row showing `text` (trailing blanks aside) at or
// after row `from`, 0 for none.
int row_of(const std::vector<std::string>& rows, const std::string& text, int from = 1) {
  for (int i = from; i <= static_cast<int>(rows.size()); ++i) {
    if (rows[static_cast<std::size_t>(i - 1)] == text) return i;
  }
  return 0;
}

bool shows(tmux_session& s, const std::string& text, int from = 1) {
  return s.wait_until([&] { return row_of(s.rows(), text, from) != 0; });
}

// The program's job, all of it (a pipeline's tee too), gets `signal`, as
// the terminal's suspend key would send it.
void signal_the_job(tmux_session& s, int signal) {
  if (const pid_t program = s.program(); program > 0) kill(-getpgid(program), signal);
}

bool waits_for_keys(tmux_session& s) {
  return s.wait_until([&] {
    const pid_t program = s.program();
    return program > 0 && testing::process_waits_for_keys(program);
  });
}

TEST(job_control, a_stop_gives_the_terminal_back_and_fg_takes_it_again) {
  if (!tmux_session::available()) GTEST_SKIP() << "tmux cannot be run here";
  for (const std::string pipe : {"", " | tee log"}) {
    SCOPED_TRACE(pipe.empty() ? "the screen on the terminal" : "the screen through tee");
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line + "\r\n");
    tmux_session s(24, 80, folder.path().string(), VERBANUM_BINARY, tmux_session::with_shell{});
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.wait_until([&] { return s.rows()[0] == "$"; })) << s.dump();
    s.type("stty -g > before.txt; clear\r");
    ASSERT_TRUE(s.wait_until([&] { return folder.exists("before.txt") && s.rows()[0] == "$"; }))
        << s.dump();
    s.type(std::string(VERBANUM_BINARY) + pipe + "\r");
    ASSERT_TRUE(shows(s, "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT")) << s.dump();
    ASSERT_TRUE(waits_for_keys(s)) << s.dump();
    s.type("1\rA\r");
    ASSERT_TRUE(shows(s, "? A") && waits_for_keys(s)) << s.dump();
    s.type("B");
    ASSERT_TRUE(shows(s, "? B") && waits_for_keys(s)) << s.dump();
    signal_the_job(s, SIGTSTP);
    ASSERT_TRUE(s.wait_until([&] {
      const std::vector<std::string> rows = s.rows();
      for (const std::string& row : rows) {
        if (row.starts_with("[1]+  Stopped")) return row_of(rows, "$") != 0;
      }
      return false;
    })) << s.dump();
    // Stopped, the terminal is the shell's as it was before the run.
    EXPECT_EQ(s.pane_format("#{wrap_flag} #{cursor_flag} #{scroll_region_upper} "
                            "#{scroll_region_lower} #{keypad_flag}"),
              "1 1 0 23 0");
    s.type("stty -g | cmp -s - before.txt && echo STOPPED-SAME\r");
    ASSERT_TRUE(shows(s, "STOPPED-SAME")) << s.dump();
    s.type("fg\r");
    // Continued, the entry stands again below the shell's lines, its
    // cursor after the B, and the keys are the program's.
    const int fg_row = row_of(s.rows(), "$ fg");
    ASSERT_NE(fg_row, 0) << s.dump();
    ASSERT_TRUE(shows(s, "? B", fg_row) && waits_for_keys(s)) << s.dump();
    EXPECT_EQ(s.cursor(), (testing::cursor_position{row_of(s.rows(), "? B", fg_row), 4}))
        << s.dump();
    EXPECT_EQ(s.pane_format("#{wrap_flag}"), pipe.empty() ? "0" : "1");
    s.type("\rC\r!\r1\r5\r0\r0\r");
    ASSERT_TRUE(s.wait_until([&] { return row_of(s.rows(), "$", fg_row) != 0; })) << s.dump();
    s.type("echo rc=$?\r");
    ASSERT_TRUE(shows(s, "rc=0", fg_row)) << s.dump();
    EXPECT_EQ(folder.read("SERIAL.DAT"), closing_line);
    s.type("stty -g | cmp -s - before.txt && echo AFTER-SAME\r");
    ASSERT_TRUE(shows(s, "AFTER-SAME")) << s.dump();
    EXPECT_EQ(s.pane_format("#{wrap_flag} #{scroll_region_lower}"), "1 23");
    if (!pipe.empty()) {
      EXPECT_NE(folder.read("log").find("\r\nTHANKS FOR USING VERBANUM\r\n"), std::string::npos);
    }
  }
}

// Started in the background (`verbanum &`), the run neither draws nor asks
// the terminal anything (its answers would be typed into the shell): it
// waits, stopped, until `fg`, and then runs as if started there.
TEST(job_control, a_run_started_in_the_background_waits_for_fg) {
  if (!tmux_session::available()) GTEST_SKIP() << "tmux cannot be run here";
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  tmux_session s(24, 80, folder.path().string(), VERBANUM_BINARY, tmux_session::with_shell{});
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_until([&] { return s.rows()[0] == "$"; })) << s.dump();
  s.type(std::string(VERBANUM_BINARY) + " &\r");
  ASSERT_TRUE(s.wait_until([&] {
    const pid_t program = s.program();
    std::ifstream status("/proc/" + std::to_string(program) + "/stat");
    std::string pid, name, state;
    return program > 0 && (status >> pid >> name >> state) && state == "T";
  })) << s.dump();
  s.type("echo shell-line\r");
  ASSERT_TRUE(shows(s, "shell-line")) << s.dump();
  EXPECT_EQ(row_of(s.rows(), "VERBANUM"), 0) << s.dump();
  EXPECT_EQ(s.pane_format("#{wrap_flag}"), "1");
  s.type("fg\r");
  ASSERT_TRUE(shows(s, "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT") && waits_for_keys(s))
      << s.dump();
  s.type("0\r0\r");
  ASSERT_TRUE(shows(s, "THANKS FOR USING VERBANUM")) << s.dump();
  const std::vector<std::string> rows = s.rows();
  // No answer to a question of the terminal's typed into the shell (the
  // rows naming the program may hold those letters in its path).
  for (const std::string& row : rows) {
    if (row.find(VERBANUM_BINARY) != std::string::npos) continue;
    EXPECT_EQ(row.find("0c"), std::string::npos) << s.dump();
  }
  EXPECT_EQ(folder.read("SERIAL.DAT"), "4,\"4,\"XYZ!\",908988\"\r\n");
}

// Standard output through tee: the terminal shows tee's lines and the
// program's echo together, so the echo moves by lines alone and the
// terminal keeps its autowrap: a register line longer than a row wraps as
// tee wrote it, and the farewell, the shell's status and its prompt follow
// in order.
TEST(job_control, through_tee_the_terminal_shows_every_line_in_order) {
  if (!tmux_session::available()) GTEST_SKIP() << "tmux cannot be run here";
  scratch_folder folder;
  const std::string long_line = "7,\"" + std::string(140, 'W') + "!\",1.234568E+19";
  folder.write("SERIAL.DAT", long_line + "\r\n");
  tmux_session s(24, 80, folder.path().string(), VERBANUM_BINARY, tmux_session::with_shell{});
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_until([&] { return s.rows()[0] == "$"; })) << s.dump();
  s.type("clear; " + std::string(VERBANUM_BINARY) + " | tee log; echo rc=$?\r");
  ASSERT_TRUE(shows(s, "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT")) << s.dump();
  ASSERT_TRUE(waits_for_keys(s)) << s.dump();
  EXPECT_EQ(s.pane_format("#{wrap_flag} #{scroll_region_lower}"), "1 23");
  s.type("0\r");
  ASSERT_TRUE(shows(s, "TO NOT PRINT PRESS 0,TO PRINT PRESS 1") && waits_for_keys(s)) << s.dump();
  s.type("0\r");
  ASSERT_TRUE(shows(s, "rc=0")) << s.dump();
  const std::vector<std::string> rows = s.rows();
  const std::vector<std::string> expected = {"VERBANUM",
                                             long_line.substr(0, 80),
                                             long_line.substr(80),
                                             "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT",
                                             "? 0",
                                             "0",
                                             "TO NOT PRINT PRESS 0,TO PRINT PRESS 1",
                                             "? 0",
                                             "0",
                                             "THANKS FOR USING VERBANUM",
                                             "rc=0",
                                             "$"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[i], expected[i]) << "row " << i + 1 << "\n" << s.dump();
  }
  EXPECT_EQ(folder.read("SERIAL.DAT").substr(0, 4), "7,\"7");
}

// The keys' terminal gets no control sequence at all while the screen goes
// to a file, and has its modes exactly as before the run.
TEST(job_control, the_echo_beside_a_redirected_screen_is_lines_alone) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  testing::terminal_options options;
  options.directory = folder.path().string();
  options.stdout_file = (folder / "screen.txt").string();
  testing::terminal_harness t(options);
  const std::string before = t.stty_settings();
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return t.waiting_for_keys(); }));
  t.type("1\rABC");
  ASSERT_TRUE(t.wait_for_row(2, "ABC")) << t.dump();
  // An edit inside the line: backspaces and the rest of the line.
  t.type("\x1b[D\x1b[DX");
  ASSERT_TRUE(t.wait_for_row(2, "AXC")) << t.dump();
  t.type("\r!\r2\r0\r0\r");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 0);
  EXPECT_EQ(t.output().find('\x1b'), std::string::npos)
      << ::testing::PrintToString(t.output().substr(0, 80));
  EXPECT_EQ(t.stty_settings(), before);
  const testing::probed_modes modes = t.probe_modes();
  EXPECT_TRUE(modes.autowrap);
  EXPECT_TRUE(modes.full_scrolling_region);
}

}  // namespace
}  // namespace verbanum
