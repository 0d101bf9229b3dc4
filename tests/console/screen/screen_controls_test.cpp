// The screen's tab and cursor controls where the row ends: the cursor as the
// screen keeps it (its column one past the width while the wrap is pending)
// and the rows a terminal emulator shows for the bytes it was sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen/screen.h"
#include "support/host_double.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::host_double;
using testing::terminal_emulator;

std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

struct control_case {
  const char* what;
  int width;
  int start_row;
  std::string before;  // put first
  std::string control;
  screen_position after;          // the screen's cursor right after `control`
  std::vector<std::string> rows;  // from the start row on, after `control` and then "Q"
};

// Puts `before`, the control and a Q on a 25-row screen of the case's width,
// starting at column 1 of the start row.
void check(const control_case& c) {
  SCOPED_TRACE(c.what);
  host_double host;
  terminal_emulator term(25, c.width);
  host.display.show_on(term);
  host.display.start_cursor = {true, c.start_row, 1};
  host.install();
  screen().put_text(c.before);
  screen().put_text(c.control);
  const screen_position at = screen_cursor();
  EXPECT_EQ(at.row, c.after.row);
  EXPECT_EQ(at.column, c.after.column);
  screen().put_text("Q");
  flush_screen();
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(term.row_text(c.start_row + static_cast<int>(i)), c.rows[i])
        << "row " << c.start_row + static_cast<int>(i) << "\n"
        << term.dump();
  }
  EXPECT_EQ(term.row_text(25), "") << "the bottom row is never written";
}

// A tab puts blanks until the column is one more than a multiple of 8, the
// column one past the width counting as any other.
TEST(screen_controls, tab_puts_blanks_up_to_the_next_stop_on_any_width) {
  const control_case cases[] = {
      {"80 columns, from column 2", 80, 3, "A", "\t", {3, 9}, {"A       Q"}},
      {"80 columns, from a stop",
       80,
       3,
       repeat('x', 8),
       "\t",
       {3, 17},
       {repeat('x', 8) + repeat(' ', 8) + "Q"}},
      {"80 columns, from column 73: the wrap is left pending",
       80,
       3,
       repeat('x', 72),
       "\t",
       {3, 81},
       {repeat('x', 72), "Q"}},
      {"80 columns, at the pending wrap: eight blanks on the next row",
       80,
       3,
       repeat('x', 80),
       "\t",
       {4, 9},
       {repeat('x', 80), repeat(' ', 8) + "Q"}},
      {"20 columns, from column 11",
       20,
       3,
       repeat('x', 10),
       "\t",
       {3, 17},
       {repeat('x', 10) + repeat(' ', 6) + "Q"}},
      {"20 columns, from column 17: on over the next row to column 9",
       20,
       3,
       repeat('x', 16),
       "\t",
       {4, 9},
       {repeat('x', 16), repeat(' ', 8) + "Q"}},
      {"20 columns, from column 18",
       20,
       3,
       repeat('x', 17),
       "\t",
       {4, 9},
       {repeat('x', 17), repeat(' ', 8) + "Q"}},
      {"20 columns, at the pending wrap",
       20,
       3,
       repeat('x', 20),
       "\t",
       {4, 9},
       {repeat('x', 20), repeat(' ', 8) + "Q"}},
      {"20 columns, on the window's bottom row: it scrolls",
       20,
       24,
       repeat('x', 16),
       "\t",
       {24, 9},
       {repeat(' ', 8) + "Q"}},
      {"16 columns, from column 10: the wrap is left pending",
       16,
       3,
       repeat('x', 9),
       "\t",
       {3, 17},
       {repeat('x', 9), "Q"}},
      {"5 columns hold no stop: the row is filled", 5, 3, "AB", "\t", {3, 6}, {"AB", "Q"}},
  };
  for (const control_case& c : cases) check(c);
}

// With the wrap pending after a full row the column stands one past the
// width: 29 goes to the last column. 28 goes on as from the last column, 30
// and 31 change the row and leave the cursor on the last column.
TEST(screen_controls, cursor_controls_from_the_pending_wrap) {
  const std::string full = repeat('x', 79) + "Y";
  const control_case cases[] = {
      {"29 to column 80", 80, 3, full, "\x1d", {3, 80}, {repeat('x', 79) + "Q", ""}},
      {"29 twice to column 79", 80, 3, full, "\x1d\x1d", {3, 79}, {repeat('x', 78) + "QY", ""}},
      {"29 on 20 columns to column 20",
       20,
       3,
       repeat('x', 20),
       "\x1d",
       {3, 20},
       {repeat('x', 19) + "Q", ""}},
      {"28 to column 1 of the next row", 80, 3, full, "\x1c", {4, 1}, {full, "Q"}},
      {"28 on the window's bottom row stays on the last column",
       80,
       24,
       full,
       "\x1c",
       {24, 80},
       {repeat('x', 79) + "Q"}},
      {"30 one row up, on the last column",
       80,
       3,
       "A\r" + full,
       "\x1e",
       {3, 80},
       {"A" + repeat(' ', 78) + "Q", full}},
      {"31 one row down, on the last column",
       80,
       3,
       full,
       "\x1f",
       {4, 80},
       {full, repeat(' ', 79) + "Q"}},
      {"31 on the window's bottom row stays on the last column",
       80,
       24,
       full,
       "\x1f",
       {24, 80},
       {repeat('x', 79) + "Q"}},
  };
  for (const control_case& c : cases) check(c);
}

}  // namespace
}  // namespace verbanum
