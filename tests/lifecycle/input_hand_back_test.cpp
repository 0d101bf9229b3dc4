// Whatever the run did not use of its standard input is left to the next
// reader of the same input, as in `{ verbanum; cat; } < file` or
// `producer | { verbanum; cat; }`: a file read ahead in blocks is put back to
// just after the last key used, a pipe or a FIFO is read one byte per
// request. At every end a LF right after the last CR used is taken too, so
// the next reader starts on the next line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::input_source;
using testing::program_result;
using testing::run_command_with;
using testing::scratch_folder;

struct hand_back_case {
  const char* what;
  std::string keys;  // the keys of the whole run, its last key last
  std::string rest;  // what follows in the input
  int exit_status;
};

// Text that fills more than one block of the program's reads, and more than
// a pipe holds.
std::string long_text() {
  std::string text;
  for (int i = 0; text.size() < 204800; ++i) text += "line " + std::to_string(i) + "\n";
  text.resize(204800);
  return text;
}

const char* name_of(input_source source) {
  switch (source) {
    case input_source::file:
      return "a file";
    case input_source::pipe:
      return "a pipe";
    case input_source::fifo:
      return "a FIFO";
  }
  return "";
}

TEST(input_hand_back, the_next_reader_of_the_input_gets_exactly_what_the_run_did_not_use) {
  const std::string store = testing::keys_storing("AB", 5);
  const std::string store_crlf = testing::keys_storing("AB", 5, "\r\n");
  // An entry of more than a block of keys: the run has read a file in
  // several blocks before its last key.
  const std::string refused_keys = "1\r" + std::string(70000, 'Q') + "\r!\r2\r";
  const hand_back_case cases[] = {
      {"the orderly end", store + "0\r0\r", "after the run\n", 0},
      {"the orderly end, LF line ends", "1\nA\n!\n1\n5\n0\n0\n", "REST\n", 0},
      {"the orderly end, CR LF line ends", store_crlf + "0\r\n0\r\n", "REST\r\n", 0},
      // Only a LF is taken after the last CR, and only one.
      {"the orderly end before a CR", store + "0\r0\r", "\rREST\n", 0},
      {"the orderly end before an empty CR LF line", "0\r\n0\r\n", "\r\nREST\r\n", 0},
      {"the orderly end before 200 KB", store + "0\r0\r", long_text(), 0},
      {"the orderly end, CR LF, before 200 KB", store_crlf + "0\r\n0\r\n", long_text(), 0},
      {"the orderly end after several blocks", refused_keys + "0\r0\r", "after the run\n", 0},
      {"a break", "1\rA\rB\x03", "after the break\n", 130},
      // The last key is not a CR: the LF stays.
      {"a break before a LF", "1\r\nA\r\nB\x03", "\nafter the break\r\n", 130},
      {"a break before 200 KB", store + "1\rA\x03", long_text(), 130},
      {"a fatal error (an empty letter entry)", store + "1\rA\r\r", "after the error\n", 5},
      {"a fatal error, CR LF line ends", store_crlf + "1\r\nA\r\n\r\n", "REST\r\n", 5},
      {"a fatal error before 200 KB", store + "1\rA\r\r", long_text(), 5},
  };
  for (const input_source source : {input_source::file, input_source::pipe, input_source::fifo}) {
    for (const hand_back_case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", from " + name_of(source));
      scratch_folder folder;
      folder.write("SERIAL.DAT", testing::typical_start_line);
      const program_result run = run_command_with(
          folder.path(), c.keys + c.rest,
          {"/bin/sh", "-c", std::string(VERBANUM_BINARY) + " > screen.txt; s=$?; cat; exit $s"}, 20,
          source);
      EXPECT_EQ(run.exit_status, c.exit_status) << folder.read("screen.txt");
      EXPECT_EQ(run.output.size(), c.rest.size());
      EXPECT_TRUE(run.output == c.rest)
          << "the next reader got: " << ::testing::PrintToString(run.output.substr(0, 40));
    }
  }
}

// A writer that keeps its pipe open after the last line, ended by CR alone,
// and waits for the run to end: the run ends without the LF it would take.
TEST(input_hand_back, a_run_from_a_pipe_held_open_ends_without_waiting_for_a_line_feed) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  const int screen = open((folder / "screen.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  const pid_t child = testing::start_command(folder.path(), {VERBANUM_BINARY}, keys[0], screen);
  close(keys[0]);
  close(screen);
  ASSERT_EQ(write(keys[1], "0\r0\r", 4), 4);
  const std::optional<int> status = testing::wait_for_command(child, 5000);
  close(keys[1]);
  ASSERT_TRUE(status.has_value()) << "the run waited for the writer";
  EXPECT_EQ(*status, 0);
}

}  // namespace
}  // namespace verbanum
