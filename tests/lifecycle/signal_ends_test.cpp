// A signal that ends the run ends it promptly wherever the program is, not
// only at a key wait: in a write to a printer that blocks, in a read that
// never ends, in the opening of a FIFO. Each time quietly, by that signal,
// with the terminal (and the printer's terminal) given back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>

#include "support/program_run.h"
#include "support/pseudo_terminal.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::pseudo_terminal;
using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

const std::string& start_line = testing::typical_start_record;

struct blocked_case {
  const char* name;
  // Makes the folder and drives the program until it is about to block.
  std::function<void(const scratch_folder&, pseudo_terminal&, terminal_harness&)> drive;
  // Whether the program is stuck where the case means.
  std::function<bool(const pseudo_terminal&, const terminal_harness&)> stuck;
};

bool settings_equal(const termios& a, const termios& b) {
  return testing::settings_difference(a, b).empty();
}

TEST(signal_ends, a_signal_ends_the_run_wherever_it_is_stuck) {
  const blocked_case cases[] = {
      {"the printer's output blocks",
       [](const scratch_folder& folder, pseudo_terminal& printer, terminal_harness& t) {
         folder.write("SERIAL.DAT", start_line + "\r\n");
         ASSERT_EQ(symlink(printer.device().c_str(), (folder / "PRINTER.DEV").c_str()), 0);
         ASSERT_TRUE(printer.stop_output());
         ASSERT_TRUE(t.start());
         ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
         t.type("0\r");
         ASSERT_TRUE(t.wait_for_text("PRESS 1")) << t.dump();
         t.type("1\r");
       },
       [](const pseudo_terminal& printer, const terminal_harness& t) {
         return t.system_call() == SYS_write && t.has_open(printer.device());
       }},
      {"SERIAL.DAT never ends",
       [](const scratch_folder& folder, pseudo_terminal&, terminal_harness& t) {
         // Its zero bytes are all dropped: the line never ends.
         ASSERT_EQ(symlink("/dev/zero", (folder / "SERIAL.DAT").c_str()), 0);
         ASSERT_TRUE(t.start());
       },
       [](const pseudo_terminal&, const terminal_harness& t) { return t.has_open("/dev/zero"); }},
      {"SERIAL.DAT is a FIFO no one writes",
       [](const scratch_folder& folder, pseudo_terminal&, terminal_harness& t) {
         ASSERT_EQ(mkfifo((folder / "SERIAL.DAT").c_str(), 0644), 0);
         ASSERT_TRUE(t.start());
       },
       [](const pseudo_terminal&, const terminal_harness& t) {
         // Where the kernel shows it, the opening waits for a writer.
         const std::string waits_in = t.wait_channel();
         return t.system_call() == SYS_openat &&
                (waits_in == "wait_for_partner" || waits_in.empty() || waits_in == "0");
       }},
  };
  for (const blocked_case& c : cases) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      scratch_folder folder;
      pseudo_terminal printer(false);
      ASSERT_TRUE(printer.ready());
      const termios printer_before = printer.settings();
      terminal_options options;
      options.directory = folder.path().string();
      options.binary = VERBANUM_TEST_PRINTER_BINARY;
      terminal_harness t(options);
      const std::string before = t.stty_settings();
      c.drive(folder, printer, t);
      if (::testing::Test::HasFatalFailure()) return;
      ASSERT_TRUE(t.wait_until([&] { return c.stuck(printer, t); })) << t.dump();
      t.signal(sig);
      ASSERT_TRUE(t.wait_for_exit(1000)) << "still running a second after the signal";
      EXPECT_EQ(t.status().signal, sig);
      EXPECT_EQ(t.output().find(" in module "), std::string::npos) << "reported as an error";
      EXPECT_EQ(t.stty_settings(), before);
      EXPECT_TRUE(t.modes().cursor_visible);
      EXPECT_TRUE(settings_equal(printer.settings(), printer_before))
          << testing::settings_difference(printer_before, printer.settings());
    }
  }
}

// A terminal used as the printer keeps its own settings once the run is over.
TEST(signal_ends, a_terminal_as_printer_gets_its_settings_back) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  pseudo_terminal printer(false);
  ASSERT_TRUE(printer.ready());
  ASSERT_EQ(symlink(printer.device().c_str(), (folder / "PRINTER.DEV").c_str()), 0);
  const termios before = printer.settings();
  ASSERT_NE(before.c_lflag & ICANON, 0u) << "the test needs a terminal not in raw mode";
  const testing::program_result run =
      testing::run_program_with(folder.path(), "0\r1\r", VERBANUM_TEST_PRINTER_BINARY);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(printer.sent_so_far().find("RECORD#"), std::string::npos);
  EXPECT_TRUE(settings_equal(printer.settings(), before))
      << testing::settings_difference(before, printer.settings());
}

}  // namespace
}  // namespace verbanum
