// A file given as standard input is read ahead in blocks, and every end of
// the run puts it back to just after the last key used: a program reading
// the same open file next, as in `{ verbanum; cat; } < file`, goes on
// exactly where the run stopped.
#include <gtest/gtest.h>

#include <string>

#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::scratch_folder;

struct hand_back_case {
  const char* what;
  std::string keys;  // the keys of the whole run, its last key last
  std::string rest;  // what follows in the file
  int exit_status;
};

// Text that fills more than one block of the program's reads.
std::string long_text() {
  std::string text;
  for (int i = 0; text.size() < 200000; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

TEST(input_hand_back, the_next_reader_of_the_file_gets_exactly_what_follows_the_last_key) {
  const std::string store = "1\rA\rB\r!\r1\r5\r";
  // An entry of more than a block of keys: the run has read the file in
  // several blocks before its last key.
  const std::string refused_keys = "1\r" + std::string(70000, 'Q') + "\r!\r2\r";
  const hand_back_case cases[] = {
      {"the orderly end", store + "0\r0\r", "after the run\n", 0},
      {"the orderly end, LF line ends", "0\n0\n", "after the run\n", 0},
      // The entry ends at the CR: its LF is the first byte after the run.
      {"the orderly end, CR LF line ends", "0\r\n0\r", "\nafter the run\n", 0},
      {"the orderly end before a long rest", store + "0\r0\r", long_text(), 0},
      {"the orderly end after several blocks", refused_keys + "0\r0\r", "after the run\n", 0},
      {"a break", "1\rA\rB\x03", "after the break\n", 130},
      {"a fatal error (an empty letter entry)", store + "1\rA\r\r", "after the error\n", 5},
  };
  for (const hand_back_case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch_folder folder;
    folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
    const program_result run = run_command_with(
        folder.path(), c.keys + c.rest,
        {"/bin/sh", "-c", std::string(VERBANUM_BINARY) + " > screen.txt; s=$?; cat; exit $s"});
    EXPECT_EQ(run.exit_status, c.exit_status) << folder.read("screen.txt");
    EXPECT_EQ(run.output, c.rest);
  }
}

}  // namespace
}  // namespace verbanum
