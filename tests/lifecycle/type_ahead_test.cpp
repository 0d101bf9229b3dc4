// Keys typed ahead of the program are the next reader's: the run never reads
// a byte past the key that ends it, whatever came in the same burst, and
// once its last answer is read the terminal maps CR to LF again, so that a
// shell reading lines (dash, a script's `read`) gets the keys typed after
// it as lines.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/program_run.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

const std::string& start_line = testing::typical_start_record;

// The program run by dash, which then reads one line and shows it.
terminal_options run_by_dash(const scratch_folder& folder, const std::string& program,
                             const std::string& redirection = "") {
  terminal_options options;
  options.directory = folder.path().string();
  options.binary = "/bin/dash";
  options.arguments = {
      "-c", "\"$0\" " + redirection + "; echo \"rc=$?\"; IFS= read -r line; echo \"got [$line]\"",
      program};
  return options;
}

// Whether the program the shell runs waits for keys.
bool program_waits_for_keys(const terminal_harness& t) {
  const pid_t program = testing::first_child(t.process());
  return program > 0 && testing::process_waits_for_keys(program);
}

// Whether the process is blocked writing with the printer's device open.
bool writes_to(pid_t process, const testing::pseudo_terminal& printer) {
  if (process <= 0) return false;
  const std::string proc = "/proc/" + std::to_string(process);
  std::ifstream calls(proc + "/syscall");
  long number = -1;
  if (!(calls >> number) || number != SYS_write) return false;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", ignored)) {
    if (std::filesystem::read_symlink(entry.path(), ignored) == printer.device()) return true;
  }
  return false;
}

// The whole burst arrives at once; its last key ends the run and the rest
// is the shell's, at each end that has no key wait to drop it.
TEST(type_ahead, the_bytes_after_the_last_key_of_a_burst_reach_the_shell) {
  struct burst_case {
    const char* name;
    std::string redirection;  // of the program's standard output
    std::string burst;        // typed at the menu, the last key of the run in it
    int status;
  };
  const burst_case cases[] = {
      {"the orderly end", "", "0\r0\r", 0},
      {"the orderly end, the screen in a file", "> screen.txt", "0\r0\r", 0},
      {"a break, the screen in a file", "> screen.txt", "12\x03", 130},
      {"a fatal error, the screen in a file", "> screen.txt", "1\r\r", 5},
  };
  for (const burst_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line + "\r\n");
    terminal_harness t(run_by_dash(folder, VERBANUM_BINARY, c.redirection));
    const std::string before = t.stty_settings();
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_until([&] { return program_waits_for_keys(t); })) << t.dump();
    // The CR typed in raw mode ends no line of dash's: the LF does.
    t.type(c.burst + "echo TYPEAHEAD\r");
    const std::string ended = "rc=" + std::to_string(c.status);
    ASSERT_TRUE(t.wait_until([&] { return t.row_showing(ended) != 0; })) << t.dump();
    t.type("\n");
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    EXPECT_NE(t.output().find("got [echo TYPEAHEAD"), std::string::npos) << t.dump();
    EXPECT_EQ(t.stty_settings(), before);
    EXPECT_EQ(folder.read("SERIAL.DAT").substr(0, 1),
              c.status == 0 ? "4" : start_line.substr(0, 1));
  }
}

// Keys that come right behind the terminal's answer to start-up's question,
// in one read's reach, are not taken with it: the shell gets what the run
// did not use.
TEST(type_ahead, the_keys_behind_the_terminals_answer_stay_on_the_terminal) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  terminal_options options = run_by_dash(folder, VERBANUM_BINARY);
  options.answer_cursor_request = false;
  terminal_harness t(options);
  ASSERT_TRUE(t.start());
  // The program waits for its answer in a poll of the terminal alone.
  ASSERT_TRUE(t.wait_until([&] { return t.output().find("\x1b[6n") != std::string::npos; }))
      << t.dump();
  t.type("\x1b[1;1R0\r0\recho TYPEAHEAD\r");
  ASSERT_TRUE(t.wait_until([&] { return t.row_showing("rc=0") != 0; })) << t.dump();
  t.type("\n");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_NE(t.output().find("got [echo TYPEAHEAD"), std::string::npos) << t.dump();
}

// The last answer read, the run goes on printing its report (here onto a
// printer that has stopped taking bytes): keys typed meanwhile arrive with
// the terminal's own CR-to-LF mapping, and dash runs them as a line once the
// run has ended, with no Enter typed again.
TEST(type_ahead, keys_typed_after_the_last_answer_reach_dash_as_lines) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  testing::pseudo_terminal printer(false);
  ASSERT_TRUE(printer.ready());
  ASSERT_EQ(symlink(printer.device().c_str(), (folder / "PRINTER.DEV").c_str()), 0);
  ASSERT_TRUE(printer.stop_output());
  terminal_harness t(run_by_dash(folder, VERBANUM_TEST_PRINTER_BINARY));
  const std::string before = t.stty_settings();
  const tcflag_t line_ends = t.settings().c_iflag & (ICRNL | INLCR | IGNCR);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return program_waits_for_keys(t); })) << t.dump();
  t.type("0\r");
  ASSERT_TRUE(t.wait_for_text("PRESS 1")) << t.dump();
  ASSERT_TRUE(t.wait_until([&] { return program_waits_for_keys(t); })) << t.dump();
  t.type("1\r");
  ASSERT_TRUE(t.wait_until([&] { return writes_to(testing::first_child(t.process()), printer); }))
      << t.dump();
  EXPECT_EQ(t.settings().c_iflag & (ICRNL | INLCR | IGNCR), line_ends);
  EXPECT_EQ(t.settings().c_lflag & ICANON, 0u) << "only the line ends come back early";
  t.type("echo TYPEAHEAD\r");
  // The stalled report is given up by a signal; the store was done before it.
  kill(testing::first_child(t.process()), SIGTERM);
  ASSERT_TRUE(t.wait_until([&] { return t.row_showing("rc=143") != 0; })) << t.dump();
  ASSERT_TRUE(t.wait_for_exit()) << "dash still waits for the end of its line\n" << t.dump();
  EXPECT_NE(t.output().find("got [echo TYPEAHEAD]"), std::string::npos) << t.dump();
  EXPECT_EQ(t.stty_settings(), before);
  EXPECT_EQ(folder.read("SERIAL.DAT").substr(0, 4), "4,\"4");
}

}  // namespace
}  // namespace verbanum
