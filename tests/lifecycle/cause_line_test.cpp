// The cause on standard error: every fatal end of a run whose standard error
// is not the screen's terminal writes one line there, the message and its
// cause, beside the report on the screen, whose bytes stay as they were. On
// the terminal where the report already stands no such line is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::scratch_folder;

const std::string& start_line = testing::typical_start_line;
const std::string store = testing::keys_storing("A", 5);

// `count` letter entries of `letter`, each closed with CR.
std::string letters_of(int count, char letter = 'Q') {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += std::string(1, letter) + "\r";
  return keys;
}

struct cause_case {
  const char* name;
  std::function<void(const scratch_folder&)> make;  // the register and its folder
  // The shell's command: PROGRAM and ERRORS (standard error's file) stand
  // for their paths; empty for "exec PROGRAM 2> ERRORS".
  std::string command;
  std::string keys;
  int status;
  std::string message;
  std::string cause;
};

bool can_mount() {
  return geteuid() == 0 &&
         std::system("unshare -m sh -c 'mount --bind /dev/null /dev/null' 2>/dev/null") == 0;
}

TEST(cause_line, every_fatal_end_of_a_redirected_run_names_its_cause) {
  const auto register_with = [](const std::string& line) {
    return [line](const scratch_folder& f) { f.write("SERIAL.DAT", line); };
  };
  // The register's folder mounted read-only over itself.
  const std::string read_only_folder =
      "unshare -m sh -c 'mount --bind \"$PWD\" \"$PWD\" && mount -o remount,bind,ro \"$PWD\" && "
      "cd \"$PWD\" && exec PROGRAM 2> ERRORS'";
  // No room for any file the program writes, standard error's file
  // included: that is filled through a FIFO by a cat started before the limit.
  // The soft limit only, which a coverage build lifts to write its counters.
  const std::string no_room =
      "mkfifo ERRORS.fifo && { cat ERRORS.fifo > ERRORS & } && ulimit -S -f 0 && "
      "PROGRAM 2> ERRORS.fifo; status=$?; wait; exit $status";
  const cause_case cases[] = {
      {"no register", [](const scratch_folder&) {}, "", "1\r", 53, "File not found",
       "SERIAL.DAT: no such file in the current folder"},
      {"an empty register", register_with(""), "", "", 62, "Input past end of file",
       "SERIAL.DAT: the file holds no line"},
      {"the keys end first", register_with(start_line), "", "1\rA\r", 62, "Input past end of file",
       "standard input: the input ended before the dialogue did"},
      {"no room for the register", register_with(start_line), no_room, store, 61, "Disk full",
       "SERIAL.DAT: File too large"},
      {"standard input a folder", register_with(start_line), "exec PROGRAM < / 2> ERRORS", "", 57,
       "Device I/O error", "standard input: Is a directory"},
      {"a read-only register",
       [](const scratch_folder& f) {
         f.write("SERIAL.DAT", start_line);
         chmod((f / "SERIAL.DAT").c_str(), 0444);
       },
       "", store, 75, "Path/File access error",
       "SERIAL.DAT: the file is read-only (no write permission for anybody)"},
      {"a path through a file",
       [](const scratch_folder& f) {
         f.write("plain", "x");
         ASSERT_EQ(symlink("plain/SERIAL.DAT", (f / "SERIAL.DAT").c_str()), 0);
       },
       "", "", 76, "Path not found", "SERIAL.DAT: Not a directory"},
      {"a write-protected medium", register_with(start_line), read_only_folder, store, 70,
       "Permission denied", "SERIAL.DAT: Read-only file system"},
      {"an empty letter entry", register_with(start_line), "", "1\rA\r\r", 5,
       "Illegal function call", "a letter entry was empty"},
      {"a last record beyond the double range", register_with("1E400,\"A!\",6500\r\n"), "", "1\r",
       6, "Overflow", "a number in SERIAL.DAT's first line passes the largest double"},
      {"a last record that does not fit its suffix", register_with("7.5%,\"A!\",6500\r\n"), "",
       "1\r", 13, "Type mismatch",
       "a number in SERIAL.DAT's first line does not fit its type suffix (% or &)"},
      {"a record number beyond the single range", register_with("1E39\r\n"), "", "0\r", 6,
       "Overflow", "a number in SERIAL.DAT's first line passes the largest single"},
      {"a serial beyond the double range at the report", register_with("1,\"A!\",1E400\r\n"), "",
       "0\r1\r", 6, "Overflow", "a number in SERIAL.DAT's first line passes the largest double"},
      {"a first line too long to be held twice", register_with(std::string(30493, 'X') + "\r\n"),
       "", "0\r0\r", 14, "Out of string space",
       "SERIAL.DAT's first line is too long to be read: 30,493 characters, where a run can read "
       "30,492 at most at its start"},
      {"a 19th capital letter", register_with(start_line), "", "1\r" + letters_of(19), 6,
       "Overflow",
       "a word of capital letters passes the single range at its 19th letter: 18 at most"},
      {"a 20th place", register_with(start_line), "", "1\r" + letters_of(20, 'q'), 6, "Overflow",
       "a word passes the single range at its 20th place, whatever it holds: 18 capital letters "
       "at most"},
      // The build for a character device, here the test build's PRINTER.DEV.
      {"no printer device", register_with(start_line), "exec PRINTING 2> ERRORS", "0\r1\r", 68,
       "Device unavailable", "PRINTER.DEV: No such file or directory"},
      {"a printer device that is a plain file",
       [](const scratch_folder& f) {
         f.write("SERIAL.DAT", start_line);
         f.write("PRINTER.DEV", "");
       },
       "exec PRINTING 2> ERRORS", "0\r1\r", 68, "Device unavailable",
       "PRINTER.DEV: not a character device"},
  };
  const bool mounts = can_mount();
  for (const cause_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.status == 70 && !mounts) continue;  // needs root and a mount namespace
    scratch_folder folder;
    scratch_folder elsewhere;  // standard error, out of a folder that may take nothing
    c.make(folder);
    const std::string errors = (elsewhere / "errors.txt").string();
    std::string command = c.command.empty() ? "exec PROGRAM 2> ERRORS" : c.command;
    command = std::regex_replace(command, std::regex("PROGRAM"), VERBANUM_BINARY);
    command = std::regex_replace(command, std::regex("PRINTING"), VERBANUM_TEST_PRINTER_BINARY);
    command = std::regex_replace(command, std::regex("ERRORS"), errors);
    const program_result run = run_command_with(folder.path(), c.keys, {"/bin/sh", "-c", command});
    EXPECT_EQ(run.exit_status, c.status) << run.output;
    EXPECT_EQ(elsewhere.read("errors.txt"), "verbanum: " + c.message + ": " + c.cause + "\n");
    // The screen has its report, as it always had, and the cause nowhere.
    EXPECT_TRUE(std::regex_search(
        run.output, std::regex("\r\n" + c.message +
                               " in module VERBANUM at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$")))
        << run.output.substr(run.output.size() > 200 ? run.output.size() - 200 : 0);
    EXPECT_EQ(run.output.find(c.cause), std::string::npos);
  }
}

// The limit the cause of a first line too long names is the longest line a
// run reads at its start.
TEST(cause_line, a_first_line_of_the_limit_the_cause_names_is_read) {
  scratch_folder folder;
  const std::string longest(30492, 'X');
  folder.write("SERIAL.DAT", longest + "\r\n");
  const program_result run = run_command_with(folder.path(), "0\r0\r", {VERBANUM_BINARY});
  EXPECT_EQ(run.exit_status, 0) << run.output.substr(run.output.size() - 200);
  EXPECT_NE(run.output.find("THANKS FOR USING VERBANUM"), std::string::npos);
}

// Where standard error is the screen's terminal the line comes once the
// screen is given back, after the key wait, below the program's last screen
// and before the shell's next words; a terminal run whose standard error
// goes elsewhere gets the line there, and its screen is the same up to it.
TEST(cause_line, at_a_terminal_the_line_follows_the_key_wait) {
  std::vector<std::string> screens;
  for (const bool error_on_screen : {true, false}) {
    SCOPED_TRACE(error_on_screen);
    scratch_folder folder;  // no SERIAL.DAT
    testing::terminal_options options;
    options.directory = folder.path().string();
    if (error_on_screen) {
      options.binary = "/bin/sh";
      options.arguments = {"-c", "\"$0\" 2>&1; echo \"rc=$?\"", VERBANUM_BINARY};
    }
    testing::terminal_harness t(options);
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_until([&] {
      const pid_t program = error_on_screen ? testing::first_child(t.process()) : t.process();
      return t.output().find("Hit any key") != std::string::npos && program > 0 &&
             testing::process_waits_in_poll(program);
    })) << t.dump();
    t.type("x");
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    const std::string line =
        "verbanum: File not found: SERIAL.DAT: no such file in the current folder";
    if (error_on_screen) {
      EXPECT_EQ(t.status().code, 0);
      EXPECT_EQ(t.row_text(5), "Hit any key to return to system") << t.dump();
      EXPECT_EQ(t.row_text(6), line) << t.dump();
      EXPECT_EQ(t.row_text(7), "rc=53") << t.dump();
      EXPECT_EQ(t.error_output(), "");
      screens.push_back(t.output().substr(0, t.output().find(line)));
    } else {
      EXPECT_EQ(t.status().code, 53);
      EXPECT_EQ(t.output().find("verbanum:"), std::string::npos) << t.dump();
      EXPECT_EQ(t.error_output(), line + "\n");
      screens.push_back(t.output());
    }
  }
  EXPECT_EQ(screens[0], screens[1]);
}

// With standard output redirected the screen is drawn in its file: the
// terminal that gives the keys and takes their echo is not the screen, and
// standard error there gets the line, a whole line of its own, before the
// shell's next words.
TEST(cause_line, the_line_reaches_the_keys_terminal_when_only_standard_output_is_redirected) {
  struct terminal_case {
    const char* name;
    bool register_present;
    std::string keys;  // typed once the program reads keys
    int status;
    std::string line;
  };
  const terminal_case cases[] = {
      {"no register", false, "", 53,
       "verbanum: File not found: SERIAL.DAT: no such file in the current folder"},
      {"an empty letter entry", true, "1\rA\r\r", 5,
       "verbanum: Illegal function call: a letter entry was empty"},
  };
  for (const terminal_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    if (c.register_present) folder.write("SERIAL.DAT", start_line);
    testing::terminal_options options;
    options.directory = folder.path().string();
    options.stdout_file = (folder / "out.txt").string();
    options.binary = "/bin/sh";
    // Standard error the terminal of standard input, and the shell writes there too.
    options.arguments = {"-c", "\"$0\" 2>&0; echo \"rc=$?\" >&0", VERBANUM_BINARY};
    testing::terminal_harness t(options);
    ASSERT_TRUE(t.start());
    if (!c.keys.empty()) {
      // Typed once the line discipline no longer echoes: what shows is the program's echo.
      ASSERT_TRUE(t.wait_until([&] { return (t.settings().c_lflag & ICANON) == 0; }));
      t.type(c.keys);
    }
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    EXPECT_EQ(t.status().code, 0);
    const int at = t.row_showing(c.line);
    EXPECT_NE(at, 0) << t.dump();
    if (at != 0) {
      EXPECT_EQ(t.row_text(at + 1), "rc=" + std::to_string(c.status)) << t.dump();
    }
    EXPECT_EQ(t.error_output(), "");
    // The screen in its file has the report, and the cause nowhere.
    const std::string screen = folder.read("out.txt");
    EXPECT_NE(screen.find(" in module VERBANUM at address "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("verbanum:"), std::string::npos) << screen;
  }
}

}  // namespace
}  // namespace verbanum
