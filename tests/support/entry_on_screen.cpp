#include "support/entry_on_screen.h"

#include <algorithm>

namespace verbanum::testing {

std::vector<std::string> rows_of(const std::string& text, int width) {
  std::vector<std::string> rows;
  const auto w = static_cast<std::size_t>(std::max(width, 1));
  for (std::size_t at = 0; at < text.size(); at += w) {
    std::string row = text.substr(at, w);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  if (rows.empty()) rows.emplace_back();
  return rows;
}

std::string entry_fault(const emulator_screen& s, const entry_in_progress& e, bool rewraps) {
  const std::string text = "? " + e.line;
  const std::size_t cursor = e.cursor + 2;
  const int width = std::max(s.columns, 1);
  const auto w = static_cast<std::size_t>(width);
  // After the last character at a row's end the cursor stays on that row.
  const bool at_edge = cursor == text.size() && cursor % w == 0;
  const int cell_row = static_cast<int>(cursor / w) - (at_edge ? 1 : 0);
  const int cell_column = at_edge ? width : static_cast<int>(cursor % w) + 1;
  // kitty and tmux show a wrap pending after a row's last character one
  // column past the last.
  const bool pending = at_edge && s.cursor_column == width + 1;
  if (s.cursor_column != cell_column && !pending) {
    return "the cursor is not on its character's column";
  }
  if (s.cursor_row < 1 || s.cursor_row > s.window_rows) return "the cursor is off the window";
  const std::vector<std::string> expected = rows_of(text, width);
  const int count = static_cast<int>(expected.size());
  const int first = s.cursor_row - cell_row;  // on the window, from 1; maybe above it
  const int history = static_cast<int>(s.rows.size()) - s.window_rows;
  const int text_rows = std::max(s.window_rows - 1, 1);
  if (count <= text_rows && first < 1 && !rewraps) return "an entry that fits is not whole";
  for (int i = 0; i < count; ++i) {
    const int at = history + first - 1 + i;  // in `rows`
    if (first + i > text_rows) {
      if (first + i <= s.cursor_row) return "the cursor's row is below the text window";
      break;
    }
    if (at < 0) {
      if (count <= text_rows) return "the entry's first rows are lost";
      continue;
    }
    // Above a window too low for the entry the history holds what it held
    // when the program last had to draw the cursor's row at the top.
    if (first + i < 1 && count > text_rows) continue;
    if (s.rows[static_cast<std::size_t>(at)] != expected[static_cast<std::size_t>(i)]) {
      return "row " + std::to_string(first + i) + " is not the entry's row " +
             std::to_string(i + 1);
    }
    // Where both rows are on the text window (the bottom row is not the
    // program's to draw on): in a window too low for the entry the program
    // may have to draw its cursor's row anew, apart from the rest.
    if (rewraps && i + 1 < count && first + i >= 1 && first + i + 1 <= text_rows &&
        !s.continues[static_cast<std::size_t>(at)] &&
        std::any_of(s.continues.begin(), s.continues.end(), [](bool c) { return c; })) {
      return "the entry's row " + std::to_string(i + 1) + " is not joined to the next";
    }
  }
  // The rows below it, the bottom row too, are blank.
  for (int row = std::max(std::min(first + count, text_rows + 1), 1); row <= s.window_rows; ++row) {
    if (!s.row(row).empty()) return "row " + std::to_string(row) + " below the entry is not blank";
  }
  // Nothing of the entry as it was stands anywhere else: its first row, at
  // this width, is there once where the entry fits, in everything the
  // emulator keeps (on the window alone after a window too low for it).
  const std::vector<std::string> shown = e.history_may_hold_copies ? s.window() : s.rows;
  if (count <= text_rows && expected.front().size() >= 12 && !e.window_may_show_copies &&
      std::count(shown.begin(), shown.end(), expected.front()) > 1) {
    return "the entry's first row stands twice";
  }
  return "";
}

bool entry_stands(emulator_run& run, const entry_in_progress& e, bool rewraps, std::string& fault,
                  int timeout_ms) {
  std::string shown;
  const bool stands = run.wait_until(
      [&](const emulator_screen& s) {
        fault = entry_fault(s, e, rewraps);
        shown = s.dump();
        return fault.empty();
      },
      timeout_ms);
  fault += "\n" + shown;
  return stands;
}

}  // namespace verbanum::testing
