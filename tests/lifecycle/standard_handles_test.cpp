// Standard input, output or error closed when the program starts: each is
// opened on /dev/null first, so that nothing the program opens takes its
// number. Closed input is input at its end; closed output is redirected
// output that goes nowhere.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::scratch_folder;

const std::string start_line = "4,\"XYZ!\",908988\r\n";

program_result run_with_closed(const scratch_folder& folder, const std::string& closing,
                               const std::string& keys) {
  return run_command_with(folder.path(), keys,
                          {"/bin/sh", "-c", "exec \"$0\" " + closing, VERBANUM_BINARY});
}

TEST(standard_handles, closed_input_is_input_at_its_end) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line);
  const program_result run = run_with_closed(folder, "<&-", "");
  EXPECT_EQ(run.exit_status, 62) << run.output;
  EXPECT_NE(run.output.find("Input past end of file in module VERBANUM"), std::string::npos)
      << run.output;
  EXPECT_EQ(folder.read("SERIAL.DAT"), start_line);
}

TEST(standard_handles, closed_output_runs_as_redirected) {
  for (const std::string closing : {">&-", ">&- 2>&-"}) {
    SCOPED_TRACE(closing);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line);
    const program_result run = run_with_closed(folder, closing, "1\rA\r!\r1\r5\r0\r0\r");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.output, "");
    // The register holds its closing line, and none of the screen's text.
    EXPECT_EQ(folder.read("SERIAL.DAT"), "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n");
  }
}

}  // namespace
}  // namespace verbanum
