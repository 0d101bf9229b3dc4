// Two, three and eight operators storing records in one register at once,
// on loop-mounted ext4 and xfs, through a copy renamed over it and in place:
// each store and its read-back are one span under the lock, so every line a
// run reads back after its store is its own record; the register is left
// with one run's closing line, whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/mounted_file_system.h"
#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum::testing {
namespace {

const std::string setpriv = "/usr/bin/setpriv";
constexpr int stores_per_run = 40;

// The record line of the one-letter word `letter`! under `number`.
std::string record_line(int number, char letter) {
  return std::to_string(number) + ",\"" + letter + "!\"," + std::to_string(letter * 100);
}

struct fs_case {
  const char* type;
  const char* make;
  long megabytes;
};

TEST(many_runs, every_read_back_after_a_store_is_the_runs_own_record) {
  const fs_case file_systems[] = {{"ext4", "mkfs.ext4 -q -F {}", 32},
                                  {"xfs", "mkfs.xfs -q -f {}", 300}};
  for (const fs_case& fs_kind : file_systems) {
    mounted_file_system fs(fs_kind.type, fs_kind.make, fs_kind.megabytes, "rw");
    if (!fs.mounted()) {
      std::cout << "[  SKIPPED ] " << fs_kind.type << ": " << fs.reason << "\n";
      continue;
    }
    for (const bool in_place : {false, true}) {
      // In place: runs as nobody in a folder of root's that takes no copy.
      if (in_place && access(setpriv.c_str(), X_OK) != 0) {
        std::cout << "[  SKIPPED ] in place: no setpriv to run the program as nobody\n";
        continue;
      }
      for (const int runs : {2, 3, 8}) {
        SCOPED_TRACE(std::string(fs_kind.type) + (in_place ? ", in place, " : ", a copy, ") +
                     std::to_string(runs) + " runs");
        const std::string folder =
            fs.mount_point + "/r" + std::to_string(runs) + (in_place ? "p" : "c");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string target = folder + "/SERIAL.DAT";
        FILE* out = std::fopen(target.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fputs("4,\"XYZ!\",908988\r\n", out);
        std::fclose(out);
        ASSERT_EQ(chmod(target.c_str(), 0666), 0);
        std::vector<std::string> command;
        if (in_place) command = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
        command.emplace_back(VERBANUM_BINARY);
        std::vector<program_result> results(static_cast<std::size_t>(runs));
        std::vector<std::thread> threads;
        for (int r = 0; r < runs; ++r) {
          threads.emplace_back([&, r] {
            results[static_cast<std::size_t>(r)] = run_command_with(
                folder,
                keys_storing_records(static_cast<char>('A' + r), stores_per_run, 1000 * (r + 1)),
                command, 300);
          });
        }
        for (std::thread& t : threads) t.join();
        std::vector<std::string> closing_heads;
        for (int r = 0; r < runs; ++r) {
          const program_result& run = results[static_cast<std::size_t>(r)];
          const char letter = static_cast<char>('A' + r);
          EXPECT_EQ(run.exit_status, 0) << run.output.substr(0, 2000);
          const std::vector<std::string> lines = read_back_lines(run.output);
          ASSERT_EQ(lines.size(), static_cast<std::size_t>(stores_per_run));
          int others = 0;
          for (int n = 0; n < stores_per_run; ++n) {
            if (lines[static_cast<std::size_t>(n)] != record_line(1000 * (r + 1) + n, letter))
              ++others;
          }
          EXPECT_EQ(others, 0) << "run " << letter << " read back other lines";
          const int last = 1000 * (r + 1) + stores_per_run - 1;
          closing_heads.push_back(std::to_string(last) + ",\"" + record_line(last, letter));
        }
        // One run's closing line, whole: its newest record first.
        std::string left;
        if (FILE* in = std::fopen(target.c_str(), "rb")) {
          char chunk[4096];
          for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;)
            left.append(chunk, n);
          std::fclose(in);
        }
        bool one_runs = false;
        for (const std::string& head : closing_heads) one_runs |= left.rfind(head, 0) == 0;
        EXPECT_TRUE(one_runs) << left.substr(0, 200);
        EXPECT_EQ(left.find("\r\n"), left.size() - 2);
        EXPECT_EQ(left.rfind("\"\r\n"), left.size() - 3);
      }
    }
  }
}

}  // namespace
}  // namespace verbanum::testing
