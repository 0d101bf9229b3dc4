// Where an entry's rows went when the window changed size: the ways of a
// terminal that cuts its rows (xterm, libvterm) and of one that rewraps each
// row (tmux). The rewrapped cases are tmux 3.3's own answers, noted from its
// cursor report after resizing a pane that showed the rows.
#include "console/entry/entry_rows.h"

#include <gtest/gtest.h>

#include <string>

namespace verbanum {
namespace {

TEST(entry_rows, cells_and_the_cursor_after_the_last_character) {
  const entry_layout at80{1, 80};
  EXPECT_EQ(cell_of(at80, 0).row, 0);
  EXPECT_EQ(cell_of(at80, 79).column, 80);
  EXPECT_EQ(cell_of(at80, 80).row, 1);
  EXPECT_EQ(cell_of(at80, 80).column, 1);
  // Just after a full row the cursor shows on its last column.
  EXPECT_EQ(cursor_cell_of(at80, 80, 80).row, 0);
  EXPECT_EQ(cursor_cell_of(at80, 80, 80).column, 80);
  EXPECT_EQ(cursor_cell_of(at80, 80, 81).row, 1);
  EXPECT_EQ(first_position_of_row({8, 80}, 1), 73);
  EXPECT_EQ(first_position_of_row({8, 80}, 0), -7);
}

struct resize_case {
  const char* name;
  std::string text;  // from column 1 at 80 columns
  std::size_t cursor;
  int width;         // the new width
  int column;        // the column the terminal reports
  int above, below;  // the rows expected
  terminal_rewrap seen_after;
};

class rows_after_a_resize : public ::testing::TestWithParam<resize_case> {};

TEST_P(rows_after_a_resize, follow_the_way_the_reported_column_tells) {
  const resize_case& c = GetParam();
  const int last_row = static_cast<int>((c.text.size() + 79) / 80) - 1;
  terminal_rewrap seen = terminal_rewrap::not_seen;
  const resized_rows rows =
      rows_after_resize({c.text, {1, 80}, c.cursor, last_row}, c.width, true, c.column, seen);
  EXPECT_EQ(rows.above_cursor, c.above);
  EXPECT_EQ(rows.below_cursor, c.below);
  EXPECT_EQ(rows.start_column, 1);
  EXPECT_EQ(seen, c.seen_after);
}

const std::string b40(40, 'b'), b52 = "? " + std::string(50, 'b'), b170 = std::string(170, 'b');

INSTANTIATE_TEST_SUITE_P(
    cases, rows_after_a_resize,
    ::testing::Values(
        // 40 cells, the cursor after them, at 20 columns: tmux puts it past
        // the end of the second row (column 21); xterm on the last column.
        resize_case{"rewrapped_cursor_past_the_last_row", b40, 40, 20, 21, 1, 0,
                    terminal_rewrap::rewraps},
        resize_case{"cut_cursor_on_the_last_column", b40, 40, 20, 20, 0, 0, terminal_rewrap::cuts},
        // On a cell of the second rewrapped row.
        resize_case{"rewrapped_cursor_inside", b40, 29, 20, 10, 1, 0, terminal_rewrap::rewraps},
        resize_case{"rewrapped_cursor_at_a_row_start", b40, 20, 20, 1, 1, 0,
                    terminal_rewrap::rewraps},
        // "? " and 50 characters at 20 columns: three rows, the cursor on the third.
        resize_case{"rewrapped_entry_of_three_rows", b52, 52, 20, 13, 2, 0,
                    terminal_rewrap::rewraps},
        // 170 characters on three rows: the cursor on the third row's 11th
        // column is there both ways, so the rows below the cursor's row are
        // taken as they were (no rows of the screen above the entry taken).
        resize_case{"both_ways_alike_takes_the_fewer_rows", b170, 170, 40, 11, 2, 0,
                    terminal_rewrap::not_seen},
        // A wider window changes no row either way.
        resize_case{"wider", b52, 10, 120, 11, 0, 0, terminal_rewrap::not_seen}),
    [](const ::testing::TestParamInfo<resize_case>& info) { return std::string(info.param.name); });

TEST(entry_rows, the_way_once_seen_holds_where_the_column_fits_both) {
  const std::string text(170, 'b');
  const shown_entry shown{text, {1, 80}, 170, 2};
  terminal_rewrap seen = terminal_rewrap::rewraps;
  // Three rows of 80, 80 and 10 at 40 columns: 2 + 2 rows above the cursor's.
  EXPECT_EQ(rows_after_resize(shown, 40, true, 11, seen).above_cursor, 4);
  seen = terminal_rewrap::cuts;
  EXPECT_EQ(rows_after_resize(shown, 40, true, 11, seen).above_cursor, 2);
  // Without an answer too.
  seen = terminal_rewrap::rewraps;
  EXPECT_EQ(rows_after_resize(shown, 40, false, 0, seen).above_cursor, 4);
}

TEST(entry_rows, blanks_at_a_row_end_are_no_cells_a_terminal_rewraps) {
  // 30 characters and 50 blanks on the first row: they were erased, not
  // written, so a terminal that rewraps keeps it one row at 40 columns.
  const std::string text = std::string(30, 'b') + std::string(50, ' ') + "cc";
  terminal_rewrap seen = terminal_rewrap::rewraps;
  const resized_rows rows = rows_after_resize({text, {1, 80}, 82, 1}, 40, true, 3, seen);
  EXPECT_EQ(rows.above_cursor, 1);
  EXPECT_EQ(seen, terminal_rewrap::rewraps);
}

}  // namespace
}  // namespace verbanum
