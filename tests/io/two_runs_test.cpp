// Two operators storing records in one register at the same time, through a
// copy renamed over it, in place, and one each way in a sticky folder: the runs may overwrite each
// other's line, but no line is ever read back torn or left torn. Each read-back line and the last
// line left are checked against the lines the runs can write: a record line of a word with its one
// serial, or a closing line whose history is made of such lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::keys_storing_records;
using testing::program_result;
using testing::read_back_lines;
using testing::run_command_with;
using testing::scratch_folder;

const std::string& old_line = testing::typical_start_record;
const std::string setpriv = "/usr/bin/setpriv";
constexpr int records_per_run = 25;
constexpr int rounds = 4;

// The lines two runs can write, the serial of each word learnt from a run
// of its own: a record line, or a closing line whose history is lines of
// either kind, the newest first, with nothing between them.
class line_oracle {
 public:
  explicit line_oracle(std::map<std::string, std::string> serials) : serials_(std::move(serials)) {}

  bool whole_line(std::string_view line) const {
    for (std::size_t end : line_ends(line)) {
      if (end == line.size()) return true;
    }
    return false;
  }

 private:
  // Where a line that begins `text` can end.
  std::vector<std::size_t> line_ends(std::string_view text) const {
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (digits == 0 || text.substr(digits, 2) != ",\"") return {};
    const std::size_t inside = digits + 2;
    if (inside < text.size() && text[inside] >= 'A' && text[inside] <= 'Z') {
      const std::size_t quote = text.find('"', inside);
      if (quote == std::string_view::npos || text.substr(quote, 2) != "\",") return {};
      const auto serial = serials_.find(std::string(text.substr(inside, quote - inside)));
      if (serial == serials_.end() ||
          text.substr(quote + 2, serial->second.size()) != serial->second)
        return {};
      return {quote + 2 + serial->second.size()};
    }
    std::vector<std::size_t> ends;
    for (std::size_t quote = text.find('"', inside); quote != std::string_view::npos;
         quote = text.find('"', quote + 1)) {
      if (history(text.substr(inside, quote - inside))) ends.push_back(quote + 1);
    }
    return ends;
  }
  bool history(std::string_view text) const {
    for (std::size_t end : line_ends(text)) {
      if (end == text.size() || history(text.substr(end))) return true;
    }
    return false;
  }
  std::map<std::string, std::string> serials_;
};

std::string serial_of(char letter) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", old_line + "\r\n");
  const program_result run =
      run_command_with(folder.path(), keys_storing_records(letter, 1, 1), {VERBANUM_BINARY});
  const std::vector<std::string> lines = read_back_lines(run.output);
  if (lines.size() != 1) return "";
  return lines[0].substr(lines[0].rfind(',') + 1);
}

// Who runs each of the two, and the folder: root's run makes copies in a
// folder of its own; nobody's runs write in place in a folder of root's that
// takes no copy, or in a sticky folder where root's copies take the name
// from under them.
struct way_case {
  const char* name;
  bool as_nobody[2];
  mode_t folder_mode;
};

TEST(two_runs, no_line_is_read_back_or_left_torn) {
  const way_case ways[] = {{"a copy renamed over it", {false, false}, 0700},
                           {"in place", {true, true}, 0755},
                           {"a copy and in place, a sticky folder", {false, true}, 01777}};
  const line_oracle oracle({{"XYZ!", "908988"}, {"A!", serial_of('A')}, {"B!", serial_of('B')}});
  ASSERT_TRUE(oracle.whole_line(old_line));
  for (const way_case& way : ways) {
    SCOPED_TRACE(way.name);
    const bool in_place = way.as_nobody[0] && way.as_nobody[1];
    if ((way.as_nobody[0] || way.as_nobody[1]) &&
        (geteuid() != 0 || access(setpriv.c_str(), X_OK) != 0)) {
      std::cout << "[  SKIPPED ] " << way.name << ": only root runs the program as nobody\n";
      continue;
    }
    std::vector<std::string> commands[2];
    for (int run = 0; run < 2; ++run) {
      if (way.as_nobody[run]) {
        commands[run] = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
      }
      commands[run].emplace_back(VERBANUM_BINARY);
    }
    int read_back = 0;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round + 1));
      scratch_folder folder;
      folder.write("SERIAL.DAT", old_line + "\r\n");
      struct stat before {};
      ASSERT_EQ(stat((folder / "SERIAL.DAT").c_str(), &before), 0);
      chmod((folder / "SERIAL.DAT").c_str(), 0666);
      chmod(folder.path().c_str(), way.folder_mode);
      program_result runs[2];
      std::thread other([&] {
        runs[1] = run_command_with(folder.path(), keys_storing_records('B', records_per_run, 2000),
                                   commands[1], 60);
      });
      runs[0] = run_command_with(folder.path(), keys_storing_records('A', records_per_run, 1000),
                                 commands[0], 60);
      other.join();
      for (const program_result& run : runs) {
        EXPECT_EQ(run.exit_status, 0) << run.output;
        const std::vector<std::string> lines = read_back_lines(run.output);
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(records_per_run));
        for (const std::string& line : lines) {
          EXPECT_TRUE(oracle.whole_line(line)) << "read back: " << line;
          ++read_back;
        }
      }
      // One closing line, whole, and nothing behind it.
      const std::string left = folder.read("SERIAL.DAT");
      ASSERT_GE(left.size(), 2u);
      EXPECT_EQ(left.find("\r\n"), left.size() - 2) << left;
      EXPECT_TRUE(oracle.whole_line(std::string_view(left).substr(0, left.size() - 2))) << left;
      EXPECT_EQ(left.rfind("\"\r\n"), left.size() - 3) << left;
      struct stat after {};
      ASSERT_EQ(stat((folder / "SERIAL.DAT").c_str(), &after), 0);
      if (in_place) {
        EXPECT_EQ(after.st_ino, before.st_ino);
      }
      // No copy of either stays behind.
      const auto names = std::filesystem::directory_iterator(folder.path());
      EXPECT_EQ(std::distance(begin(names), end(names)), 1);
    }
    EXPECT_EQ(read_back, 2 * rounds * records_per_run);
  }
}

}  // namespace
}  // namespace verbanum
