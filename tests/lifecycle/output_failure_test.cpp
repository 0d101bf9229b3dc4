// Redirected standard output that cannot be written: the run goes on (those
// bytes are lost), and where it would end with status 0 it says so in one
// line on standard error and ends with 61 for a full disk or 57 for any other
// error. A reader that has gone is no error. The register is kept whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::scratch_folder;

const std::string& start_line = testing::typical_start_line;
const std::string one_store = "1\rA\r!\r1\r5\r0\r0\r";
const std::string closing_line = "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n";
const std::string reason = "verbanum: cannot write the screen output: ";

struct failure_case {
  const char* what;
  std::string command;  // sh runs it, with the program as $0
  std::string keys;
  int exit_status;
  std::string error_line;  // standard error, whole
  std::string serial_dat;  // SERIAL.DAT afterwards
};

// Turns enough to write more than the two blocks of 512 bytes allowed below.
std::string many_turns() {
  std::string keys;
  for (int i = 0; i < 20; ++i) keys += "1\rA\r!\r2\r";
  return keys;
}

TEST(output_failure, lost_output_is_reported_where_the_run_would_succeed) {
  const failure_case cases[] = {
      {"a full device", "exec \"$0\" > /dev/full", one_store, 61,
       reason + "No space left on device\n", closing_line},
      // The file size limit (ulimit -f counts blocks of 512 bytes in dash)
      // stops standard output, and not the small register. Only the soft
      // limit, which the coverage build lifts to write its counters.
      {"a file past its size limit", "ulimit -S -f 2; exec \"$0\" > screen.txt",
       many_turns() + "0\r0\r", 61, reason + "File too large\n", "4,\"4,\"XYZ!\",908988\"\r\n"},
      {"a descriptor open for reading only", "exec \"$0\" 1< /dev/null", one_store, 57,
       reason + "Bad file descriptor\n", closing_line},
      // A fatal error keeps its own status and report, and its line on
      // standard error names its cause, not the lost output.
      {"a fatal error", "exec \"$0\" > /dev/full", "1\rA\r\r", 5,
       "verbanum: Illegal function call: a letter entry was empty\n", start_line},
      {"a break", "exec \"$0\" > /dev/full", "1\rA\x03", 130, "", start_line},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line);
    const program_result run = run_command_with(
        folder.path(), c.keys, {"/bin/sh", "-c", c.command + " 2> errors.txt", VERBANUM_BINARY});
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(folder.read("errors.txt"), c.error_line);
    EXPECT_EQ(folder.read("SERIAL.DAT"), c.serial_dat);
  }
}

// A pipe whose reader has gone before the run writes: nobody is left to
// read, so nothing is lost that anyone would have had, and the run ends in
// order at its first read of keys, the register as it was.
TEST(output_failure, a_reader_that_has_gone_is_no_error) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line);
  folder.write("keys.txt", one_store);
  int screen[2];
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  close(screen[0]);
  const int keys = open((folder / "keys.txt").c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t child = testing::start_command(
      folder.path(), {"/bin/sh", "-c", "exec \"$0\" 2> errors.txt", VERBANUM_BINARY}, keys,
      screen[1]);
  close(keys);
  close(screen[1]);
  const std::optional<int> status = testing::wait_for_command(child, 20000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(folder.read("errors.txt"), "");
  EXPECT_EQ(folder.read("SERIAL.DAT"), start_line);
}

}  // namespace
}  // namespace verbanum
