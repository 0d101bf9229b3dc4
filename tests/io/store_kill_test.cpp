// The whole program killed at every system call of a run that stores a
// record and then ends, by the end choice or by a slip at the next entry
// (both write the closing line): SERIAL.DAT always holds a whole line, the
// old one, the record line or the closing line,
// and the next run reads and ends normally. strace stops the program with
// SIGKILL at the n-th call of each kind. Both ways of writing the register
// are killed: the copy renamed over it, and the file written in place in a
// folder that takes no new file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::scratch_folder;

const std::string strace = "/usr/bin/strace";
const std::string& old_line = testing::typical_start_line;
const std::string new_line = "5,\"A!\",6500\r\n";
// After the store, the end choice writes the closing line; so does the end
// that a slip at the next letter entry makes (Enter alone: error 5).
const std::string store_keys[] = {testing::keys_storing("A", 5) + testing::keys_ending(),
                                    testing::keys_storing("A", 5) + "1\r\r"};
const std::string closing_line = "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n";

using call = std::pair<std::string, int>;  // a system call's name and its count so far

struct store_trace {
  std::map<std::string, int> counts;  // how often the run makes each call
  // How often it made each before it opened SERIAL.DAT for writing.
  std::map<std::string, int> before_store;
  std::set<call> while_named;  // the calls made while a copy has its name
};

// The way of writing the register, and who runs the program.
struct store_way {
  const char* name;
  bool in_place;
};

// A folder holding the old line; in place: a folder of mode 0555 (it takes
// no new file) whose SERIAL.DAT its unprivileged user may write.
void prepare(const scratch_folder& folder, const store_way& way) {
  folder.write("SERIAL.DAT", old_line);
  if (!way.in_place) return;
  chmod((folder / "SERIAL.DAT").c_str(), 0666);
  chmod(folder.path().c_str(), 0555);
}

// strace and its options, then the program, run as the way's user.
std::vector<std::string> traced(const store_way& way, std::vector<std::string> options) {
  std::vector<std::string> command = {strace};
  if (way.in_place) options.insert(options.end(), {"-u", "nobody"});
  command.insert(command.end(), options.begin(), options.end());
  command.emplace_back(VERBANUM_BINARY);
  return command;
}

// The program alone, as the way's user.
std::vector<std::string> as_user(const store_way& way) {
  if (!way.in_place) return {VERBANUM_BINARY};
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VERBANUM_BINARY};
}

store_trace trace_of_a_store(const store_way& way, const std::string& keys) {
  scratch_folder folder;
  prepare(folder, way);
  // strace itself writes the trace, also into a folder of mode 0555.
  const std::string trace = (folder.path() / "trace").string();
  run_command_with(folder.path(), keys, traced(way, {"-o", trace}));
  store_trace result;
  std::istringstream lines(folder.read("trace"));
  const std::regex call_name("^([a-z_0-9]+)\\(");
  bool named = false;
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (!std::regex_search(line, m, call_name)) continue;
    const std::string name = m[1];
    if (result.before_store.empty() && line.find("\"SERIAL.DAT\", O_WRONLY") != std::string::npos) {
      result.before_store = result.counts;
    }
    const int n = ++result.counts[name];
    if (name.rfind("rename", 0) == 0) {
      // A kill as the rename begins still finds the named copy.
      if (named) result.while_named.insert({name, n});
      named = false;
    } else if (named) {
      result.while_named.insert({name, n});
    }
    if (name == "linkat" && line.find(" = 0") != std::string::npos) named = true;
  }
  return result;
}

// Whether the folder's file system makes unnamed files.
bool makes_unnamed_files(const scratch_folder& folder) {
  const int handle = open(folder.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (handle < 0) return false;
  close(handle);
  return true;
}

std::vector<std::string> others_than_the_register(const scratch_folder& folder) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    if (entry.path().filename() != "SERIAL.DAT") others.push_back(entry.path().filename());
  }
  return others;
}

// The first line of the file with its CR LF, or all of it when it has none.
std::string first_line(const std::string& bytes) {
  const auto end = bytes.find("\r\n");
  return end == std::string::npos ? bytes : bytes.substr(0, end + 2);
}

TEST(store_kill, a_store_killed_at_any_system_call_leaves_a_whole_register) {
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  const store_way ways[] = {{"a copy renamed over it", false}, {"written in place", true}};
  for (const auto& [way, keys] :
       {std::pair{ways[0], store_keys[0]}, std::pair{ways[1], store_keys[0]},
        std::pair{ways[0], store_keys[1]}, std::pair{ways[1], store_keys[1]}}) {
    SCOPED_TRACE(std::string(way.name) +
                 (keys == store_keys[0] ? ", the end choice" : ", error 5"));
    if (way.in_place && geteuid() != 0) {
      std::cout
          << "[  SKIPPED ] written in place: strace runs the program as nobody only as root\n";
      continue;
    }
    const store_trace trace = trace_of_a_store(way, keys);
    const bool stores =
        way.in_place ? trace.counts.count("pwrite64") > 0 : trace.counts.count("rename") > 0;
    if (!stores) GTEST_SKIP() << "strace cannot trace here (ptrace refused)";
    int kills = 0;
    for (const auto& [name, count] : trace.counts) {
      if (name == "execve" || name == "exit_group") continue;
      // Up to its first store, a run in place is the same as the other.
      const auto store_starts = trace.before_store.find(name);
      const int first =
          way.in_place && store_starts != trace.before_store.end() ? store_starts->second + 1 : 1;
      for (int n = first; n <= count; ++n) {
        SCOPED_TRACE(name + " #" + std::to_string(n));
        scratch_folder folder;
        prepare(folder, way);
        const program_result killed = run_command_with(
            folder.path(), keys,
            traced(way, {"-o", "/dev/null", "-e",
                         "inject=" + name + ":signal=KILL:when=" + std::to_string(n)}));
        EXPECT_TRUE(killed.end_signal == SIGKILL || killed.exit_status == 128 + SIGKILL)
            << killed.exit_status;
        const std::string left = folder.read("SERIAL.DAT");
        if (way.in_place) {
          // Written in place, a longer old line may still stand behind the
          // new one until the file is cut: the first line is whole.
          const std::string line = first_line(left);
          EXPECT_TRUE(line == old_line || line == new_line || line == closing_line) << left;
        } else {
          EXPECT_TRUE(left == old_line || left == new_line || left == closing_line) << left;
          // Unnamed until just before the rename, a killed run's copy is gone.
          if (makes_unnamed_files(folder) && trace.while_named.count({name, n}) == 0) {
            EXPECT_EQ(others_than_the_register(folder), std::vector<std::string>{});
          }
        }
        // A later run is not tripped by anything the killed one left behind,
        // and clears a copy it left.
        const program_result next = run_command_with(folder.path(), "0\r0\r", as_user(way));
        EXPECT_EQ(next.exit_status, 0) << next.output;
        EXPECT_EQ(others_than_the_register(folder), std::vector<std::string>{});
        ++kills;
      }
    }
    EXPECT_GT(kills, 20);
    EXPECT_FALSE(trace.before_store.empty());
  }
}

}  // namespace
}  // namespace verbanum
