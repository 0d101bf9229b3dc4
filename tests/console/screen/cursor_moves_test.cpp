// The cursor put where the screen has it, from every kind of place to every
// other: along a row both ways by one, a few and many columns, to column 1,
// up and down by one and by many rows, across the window, onto and off the
// last column and the rows of text. The screen picks the shortest form for
// each (BS, CR, CUB, CUF, a rewrite of cells already shown, CUU, CUD, line
// feeds or CUP); libvterm shows whether it lands, and that no cell changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen/screen.h"
#include "support/host_double.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::cursor_position;
using testing::host_double;
using testing::terminal_emulator;

TEST(cursor_moves, land_on_the_cell_the_screen_has_and_change_no_cell) {
  host_double host;
  terminal_emulator term(25, 80);
  host.display.show_on(term);
  host.install();
  // Text on some rows for moves that write cells again, blanks on others.
  for (int row = 1; row <= 24; row += 3) {
    move_screen_cursor({row, 1});
    std::string text;
    for (int i = 0; i < 80; ++i) text.push_back(static_cast<char>('a' + (row + i) % 26));
    put_display_glyphs(text);
  }
  set_cursor_look(cursor_look::underline);
  flush_screen();
  const std::vector<std::string> rows = term.rows();

  const cursor_position places[] = {
      {10, 40}, {10, 39}, {10, 37}, {10, 33}, {10, 1},  {10, 2},  {10, 5},  {10, 60}, {10, 80},
      {10, 79}, {9, 79},  {11, 79}, {12, 1},  {4, 1},   {4, 2},   {5, 30},  {20, 30}, {24, 80},
      {1, 1},   {1, 80},  {2, 1},   {24, 1},  {13, 41}, {13, 45}, {13, 44}, {7, 44},  {16, 3},
      {16, 78}, {15, 2},  {22, 70}, {3, 11},  {8, 12},  {8, 13},  {24, 2},  {1, 2},   {1, 1},
  };
  for (const cursor_position& to : places) {
    SCOPED_TRACE(std::to_string(to.row) + "," + std::to_string(to.column));
    move_screen_cursor({to.row, to.column});
    flush_screen();
    EXPECT_EQ(term.cursor(), to);
    EXPECT_EQ(term.rows(), rows) << term.dump();
  }
}

}  // namespace
}  // namespace verbanum
