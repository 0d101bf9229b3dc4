// Standard input, output or error closed when the program starts: each is
// opened on /dev/null first, so that nothing the program opens takes its
// number. Closed input is input that cannot be read, as `cat <&-` finds it;
// closed output is output that cannot be written.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::scratch_folder;

const std::string& start_line = testing::typical_start_line;

program_result run_with_closed(const scratch_folder& folder, const std::string& closing,
                               const std::string& keys) {
  return run_command_with(folder.path(), keys,
                          {"/bin/sh", "-c", "exec \"$0\" " + closing, VERBANUM_BINARY});
}

// Descriptor 0 is still kept from SERIAL.DAT: a store after the first
// entry would otherwise write the register into standard input's place.
TEST(standard_handles, closed_input_is_a_device_error_not_an_empty_input) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line);
  const program_result run = run_with_closed(folder, "<&- 2> errors.txt", "");
  EXPECT_EQ(run.exit_status, 57) << run.output;
  EXPECT_NE(run.output.find("Device I/O error in module VERBANUM"), std::string::npos)
      << run.output;
  EXPECT_EQ(folder.read("errors.txt"),
            "verbanum: Device I/O error: standard input: Bad file descriptor\n");
  EXPECT_EQ(folder.read("SERIAL.DAT"), start_line);
}

// A closed standard output loses all the screen's text: the run goes on as
// with any output that cannot be written and ends with 57 and one line on
// standard error; an answer to the command line ends with 1. The register
// never takes the closed descriptor's place.
TEST(standard_handles, closed_output_is_lost_output) {
  struct closed_case {
    std::string closing;
    std::string keys;
    int status;
    std::string error_line;
  };
  const std::string lost = "verbanum: cannot write the screen output: Bad file descriptor\n";
  const closed_case cases[] = {
      {">&- 2> errors.txt", "1\rA\r!\r1\r5\r0\r0\r", 57, lost},
      {">&- 2>&-", "1\rA\r!\r1\r5\r0\r0\r", 57, ""},
      {"--help >&- 2> errors.txt", "", 1, "verbanum: cannot write the help: Bad file descriptor\n"},
      {"--version >&- 2> errors.txt", "", 1,
       "verbanum: cannot write the version: Bad file descriptor\n"},
  };
  for (const closed_case& c : cases) {
    SCOPED_TRACE(c.closing);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line);
    const program_result run = run_with_closed(folder, c.closing, c.keys);
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(folder.read("errors.txt"), c.error_line);
    // The register holds its closing line, and none of the screen's text.
    EXPECT_EQ(folder.read("SERIAL.DAT"),
              c.keys.empty() ? start_line : "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n");
  }
}

}  // namespace
}  // namespace verbanum
