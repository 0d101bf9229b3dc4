// The whole program killed at every system call of a run that stores a
// record: SERIAL.DAT always holds the old line or the new one, whole, and
// the next run reads and ends normally. strace stops the program with
// SIGKILL at the n-th call of each kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/program_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::run_program_with;
using testing::scratch_folder;

const std::string strace = "/usr/bin/strace";
const std::string old_line = "4,\"XYZ!\",908988\r\n";
const std::string new_line = "5,\"A!\",6500\r\n";
const std::string store_keys = "1\rA\r!\r1\r5\r0\r0\r";
// After the store, the end choice writes the closing line.
const std::string closing_line = "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n";

// How often the run makes each system call, from a trace of it.
std::map<std::string, int> calls_of_a_store() {
  scratch_folder folder;
  folder.write("SERIAL.DAT", old_line);
  const std::string trace = (folder.path() / "trace").string();
  run_command_with(folder.path(), store_keys, {strace, "-o", trace, VERBANUM_BINARY});
  std::map<std::string, int> calls;
  std::istringstream lines(folder.read("trace"));
  const std::regex call("^([a-z_0-9]+)\\(");
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, m, call)) ++calls[m[1]];
  }
  return calls;
}

TEST(store_kill, a_store_killed_at_any_system_call_leaves_a_whole_register) {
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const std::map<std::string, int> calls = calls_of_a_store();
  if (calls.count("rename") == 0) GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
  int kills = 0;
  for (const auto& [name, count] : calls) {
    if (name == "execve" || name == "exit_group") continue;
    for (int n = 1; n <= count; ++n) {
      SCOPED_TRACE(name + " #" + std::to_string(n));
      scratch_folder folder;
      folder.write("SERIAL.DAT", old_line);
      const program_result killed = run_command_with(
          folder.path(), store_keys,
          {strace, "-o", "/dev/null", "-e",
           "inject=" + name + ":signal=KILL:when=" + std::to_string(n), VERBANUM_BINARY});
      EXPECT_TRUE(killed.end_signal == SIGKILL || killed.exit_status == 128 + SIGKILL)
          << killed.exit_status;
      const std::string left = folder.read("SERIAL.DAT");
      EXPECT_TRUE(left == old_line || left == new_line || left == closing_line) << left;
      // A later run is not tripped by anything the killed one left behind.
      const program_result next = run_program_with(folder.path(), "0\r0\r");
      EXPECT_EQ(next.exit_status, 0) << next.output;
      ++kills;
    }
  }
  EXPECT_GT(kills, 20);
}

}  // namespace
}  // namespace verbanum
