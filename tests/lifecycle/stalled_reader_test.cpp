// A batch run whose screen goes to a reader that stops reading, or that
// goes away: the first signal ends a run blocked writing its screen (or
// waiting in poll for a non-blocking output to take more), as it ends every
// other wait; and a run whose reader has gone ends in order at its next
// read of input instead of going on through an input that never ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::scratch_folder;

const std::string start_line = "4,\"XYZ!\",908988\r\n";

// The system call `process` is in, -1 when it runs or has gone.
long system_call_of(pid_t process) {
  std::ifstream calls("/proc/" + std::to_string(process) + "/syscall");
  long number = -1;
  if (!(calls >> number)) return -1;
  return number;
}

bool blocked_in(pid_t process, long call) {
  const long deadline_ms = 10000;
  for (long waited = 0; waited < deadline_ms; waited += 10) {
    if (system_call_of(process) == call) return true;
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
  }
  return false;
}

TEST(stalled_reader, the_first_signal_ends_a_run_blocked_on_its_screen) {
  std::string keys;
  for (int n = 0; n < 3000; ++n) keys += "1\rA\r!\r1\r5\r";
  keys += "0\r0\r";
  for (const bool non_blocking : {false, true}) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(non_blocking ? "a non-blocking output" : "a blocking output") +
                   ", signal " + std::to_string(sig));
      scratch_folder folder;
      folder.write("SERIAL.DAT", start_line);
      folder.write("keys", keys);
      int screen[2];
      ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
      if (non_blocking) {
        ASSERT_EQ(fcntl(screen[1], F_SETFL, O_NONBLOCK), 0);
      }
      const int input = open((folder / "keys").c_str(), O_RDONLY | O_CLOEXEC);
      const pid_t child =
          testing::start_command(folder.path(), {VERBANUM_BINARY}, input, screen[1]);
      close(input);
      close(screen[1]);
#ifdef SYS_poll
      const long waits_in = non_blocking ? SYS_poll : SYS_write;
#else
      const long waits_in = non_blocking ? SYS_ppoll : SYS_write;
#endif
      // The reader never reads: the pipe fills and the program waits on it.
      ASSERT_TRUE(blocked_in(child, waits_in));
      kill(child, sig);
      const std::optional<int> status = testing::wait_for_command(child, 2000);
      close(screen[0]);
      ASSERT_TRUE(status.has_value()) << "still blocked 2 s after one signal";
      // The break's status for SIGINT at the entry it was cut off at.
      if (sig == SIGINT) {
        EXPECT_TRUE(*status == -1 || *status == 130) << *status;
      } else {
        EXPECT_EQ(*status, -1);
      }
      // The register holds one whole line, never a torn one: after the
      // stores, the closing line of the records stored and the earlier runs.
      const std::string line = folder.read("SERIAL.DAT");
      const bool closing = line.starts_with("5,\"5,\"A!\",6500") &&
                           line.ends_with("\"A!\",65004,\"XYZ!\",908988\"\r\n");
      EXPECT_TRUE(line == start_line || closing) << line;
    }
  }
}

// `yes | verbanum | head -n 3`: once head has gone, the run ends in order
// at its next read of input, with status 0 and the register whole.
TEST(stalled_reader, a_run_whose_reader_has_gone_ends_in_order) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line);
  int keys[2], screen[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t yes = testing::start_command(folder.path(), {"/usr/bin/yes"}, nothing, keys[1]);
  close(nothing);
  close(keys[1]);
  const pid_t child = testing::start_command(folder.path(), {VERBANUM_BINARY}, keys[0], screen[1]);
  close(keys[0]);
  close(screen[1]);
  char first[16];
  ASSERT_GT(read(screen[0], first, sizeof first), 0);
  close(screen[0]);  // the reader goes
  const std::optional<int> status = testing::wait_for_command(child, 5000);
  kill(yes, SIGTERM);
  testing::wait_for_command(yes, 5000);
  ASSERT_TRUE(status.has_value()) << "the run went on through the endless input";
  EXPECT_EQ(*status, 0);
  // Whole: the line it held, or the closing line around it.
  const std::string line = folder.read("SERIAL.DAT");
  EXPECT_TRUE(line == start_line || line == "4,\"4,\"XYZ!\",908988\"\r\n") << line;
}

}  // namespace
}  // namespace verbanum
