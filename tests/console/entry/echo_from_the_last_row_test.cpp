// The built program started with the terminal's cursor on its last row, as
// a shell leaves it, on a pseudo-terminal read by libvterm: the entries typed
// there each stand on a row of their own, whether the terminal tells where
// its cursor is or never answers, and whether standard output is the
// terminal or a file.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

struct last_row_case {
  const char* name;
  bool redirected;  // standard output goes to a file, the echo to the terminal
  bool answers;     // the terminal answers the start-up's questions
};

void PrintTo(const last_row_case& c, std::ostream* out) {
  *out << c.name;
}

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// The prompts shown so far: in the file, or on the terminal and in its history.
std::size_t prompts_shown(const terminal_harness& t, const scratch_folder& folder,
                          bool redirected) {
  if (redirected) return count_of(folder.read("screen"), "? ");
  std::size_t n = 0;
  for (const std::string& row : t.history_and_rows()) n += row.starts_with("?") ? 1 : 0;
  return n;
}

// The terminal's rows after the entries 7, 8 and 9, each typed once the
// program waits for it.
std::vector<std::string> rows_after_three_entries(const last_row_case& c) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  terminal_options o;
  o.directory = folder.path().string();
  if (c.redirected) o.stdout_file = (folder / "screen").string();
  o.answer_cursor_request = c.answers;
  o.environment = {{"TERM", "xterm"}};
  o.preset = "\x1b[23;1Hearlier output\x1b[24;1H$ verbanum";
  o.start_row = 25;
  terminal_harness t(o);
  if (!t.start()) return {"not started"};
  std::size_t entries = 0;
  for (std::string_view key : {"7", "8", "9"}) {
    if (!t.wait_until([&] {
          return prompts_shown(t, folder, c.redirected) == entries + 1 && t.waiting_for_keys();
        })) {
      return {"no entry " + std::to_string(entries + 1), t.dump()};
    }
    t.type(std::string(key) + "\r");
    ++entries;
  }
  // With the screen in its file the prompt is there before the terminal
  // has been read to the echo's last line end: that is waited for too.
  if (!t.wait_until([&] {
        return prompts_shown(t, folder, c.redirected) == entries + 1 && t.waiting_for_keys() &&
               (!c.redirected || (t.row_showing("9") != 0 && t.cursor().column == 1));
      })) {
    return {"no entry after 9", t.dump()};
  }
  std::vector<std::string> rows = t.rows();
  // Today's date, whatever it is, shown under the first entry.
  static const std::regex date("[0-9]{2}-[0-9]{2}-[0-9]{4}");
  for (std::string& row : rows) {
    if (std::regex_match(row, date)) row = "MM-DD-YYYY";
  }
  return rows;
}

std::vector<std::string> window_of(std::vector<std::string> bottom_rows) {
  std::vector<std::string> rows(25 - bottom_rows.size());
  rows.insert(rows.end(), bottom_rows.begin(), bottom_rows.end());
  return rows;
}

class entries_from_the_last_row : public ::testing::TestWithParam<last_row_case> {};

TEST_P(entries_from_the_last_row, each_entry_stands_on_its_own_row) {
  const last_row_case& c = GetParam();
  const std::vector<std::string> rows = rows_after_three_entries(c);
  // Standard output redirected: the terminal shows the echo alone, by lines
  // as a terminal of lines does, the shell's lines scrolled up above it.
  const std::vector<std::string> echo_only =
      window_of({"earlier output", "$ verbanum", "7", "8", "9", ""});
  // The whole dialogue, its first line on the last row of the window.
  const std::vector<std::string> dialogue = window_of({
      "earlier output",
      "$ verbanum",
      "VERBANUM",
      "4,\"XYZ!\",908988",
      "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT",
      "? 7",
      "MM-DD-YYYY",
      "LAST RECORD    4",
      "TO CREATE SERIAL# INPUT,1 at a time,3 CAPITAL LETTERs AND END WITH !",
      "? 8",
      "8",
      "? 9",
      "89",
      "?",
      "",
  });
  EXPECT_EQ(rows, c.redirected ? echo_only : dialogue);
}

INSTANTIATE_TEST_SUITE_P(
    echo_from_the_last_row, entries_from_the_last_row,
    ::testing::Values(last_row_case{"output_redirected_terminal_silent", true, false},
                      last_row_case{"output_redirected_terminal_answering", true, true},
                      last_row_case{"full_screen_terminal_silent", false, false},
                      last_row_case{"full_screen_terminal_answering", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verbanum
