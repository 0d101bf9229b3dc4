// A terminal that goes away during an entry (its window closed, its pane
// killed, the pty's master end gone) is a hang-up, however it shows: the run
// ends by SIGHUP, quietly, with no "Input past end of file" and no cause
// line. And signals ignored when the run starts (nohup, `trap ''`, a shell's
// background job) stay ignored, so such a batch run is not cut short.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::scratch_folder;

const std::string start_line = "4,\"XYZ!\",908988\r\n";

// Waits at most `timeout_ms` for `child`: the signal that ended it, or
// -(its exit status + 1); 0 when it still runs (it is killed then).
int end_of(pid_t child, int timeout_ms) {
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) {
      return WIFSIGNALED(status) ? WTERMSIG(status) : -(WEXITSTATUS(status) + 1);
    }
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return 0;
}

bool waits_for_keys(pid_t process) {
  for (int waited = 0; waited < 10000; waited += 10) {
    if (testing::process_waits_for_keys(process)) return true;
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  return false;
}

TEST(hang_up, a_terminal_gone_during_an_entry_ends_the_run_by_sighup) {
  struct gone_case {
    const char* name;
    std::string command;  // run by sh with the terminal as its standard input
  };
  const gone_case cases[] = {
      // Not the program's controlling terminal: no SIGHUP comes, only the end of input.
      {"the screen in a file", "exec \"$0\" > screen.txt 2> errors.txt"},
      // Its controlling terminal: SIGHUP comes, and the end of input with it.
      {"the screen on the terminal", "exec setsid -c \"$0\" 2> errors.txt"},
  };
  for (const gone_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line);
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    const pid_t child = testing::start_command(
        folder.path(), {"/bin/sh", "-c", c.command, VERBANUM_BINARY}, slave, slave);
    close(slave);
    ASSERT_TRUE(waits_for_keys(child));
    ASSERT_EQ(write(master, "1\rAB", 4), 4);
    ASSERT_TRUE(waits_for_keys(child));
    close(master);  // the terminal goes
    EXPECT_EQ(end_of(child, 5000), SIGHUP);
    EXPECT_EQ(folder.read("errors.txt"), "");
    if (folder.exists("screen.txt")) {
      EXPECT_EQ(folder.read("screen.txt").find("Input past end of file"), std::string::npos);
    }
    EXPECT_EQ(folder.read("SERIAL.DAT"), start_line);
  }
}

// Whether `signal` is ignored by `process`, as /proc tells.
bool ignores(pid_t process, int signal) {
  std::ifstream status("/proc/" + std::to_string(process) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigIgn:")) {
      const unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      return (mask >> (signal - 1)) & 1U;
    }
  }
  return false;
}

TEST(hang_up, signals_ignored_at_the_start_stay_ignored) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line);
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  const int screen = open((folder / "screen.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const pid_t child = testing::start_command(
      folder.path(), {"/bin/sh", "-c", "trap '' HUP INT TERM TSTP; exec \"$0\"", VERBANUM_BINARY},
      keys[0], screen);
  close(keys[0]);
  close(screen);
  ASSERT_EQ(write(keys[1], "1\rA\r!\r1\r5\r", 11), 11);
  ASSERT_TRUE(waits_for_keys(child));
  for (const int sig : {SIGHUP, SIGINT, SIGTERM, SIGTSTP}) {
    EXPECT_TRUE(ignores(child, sig)) << "signal " << sig;
    kill(child, sig);
  }
  ASSERT_EQ(write(keys[1], "0\r0\r", 4), 4);
  close(keys[1]);
  EXPECT_EQ(end_of(child, 5000), -1) << "not the orderly end";
  EXPECT_EQ(folder.read("SERIAL.DAT"), "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n");
}

}  // namespace
}  // namespace verbanum
