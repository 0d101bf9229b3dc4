// Where an entry's rows went when the window changed size: the ways of a
// terminal that cuts its rows (xterm, libvterm) and of one that rewraps its
// lines (tmux), the entry's rows being one line. The rewrapped cases are
// tmux 3.3a's own answers, noted from its cursor after resizing a pane that
// showed such a line.
#include "console/screen/entry_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace verbanum {
namespace {

// The rows after a resize for a terminal whose way is `way` so far, which
// the report may change.
resized_rows rows_after_resize(const shown_entry& shown, int width, bool answered, int column,
                               terminal_rewrap& way) {
  terminal_profile profile;
  profile.rewrap = way;
  resize_reading reading{};
  const resized_rows rows =
      verbanum::rows_after_resize(shown, width, {answered, column, false}, profile, reading);
  way = profile.rewrap;
  return rows;
}

TEST(entry_layout, cells_and_the_cursor_after_the_last_character) {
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

// An entry of `length` letters from column 1 of a window `from` wide, the
// cursor at `cursor`, the window made `to` wide.
struct resize_case {
  const char* name;
  std::size_t length;
  std::size_t cursor;
  int from, to;
  terminal_rewrap way;  // as learned at start-up
  int above;            // the entry's rows above the cursor's, expected
  int column;           // the cursor's column, expected (tmux 3.3a's own answer)
};

// The parameter's name in test lists and failure messages.
void PrintTo(const resize_case& c, std::ostream* out) {
  *out << c.name;
}

class rows_after_a_resize : public ::testing::TestWithParam<resize_case> {};

TEST_P(rows_after_a_resize, follow_the_way_of_the_terminal) {
  const resize_case& c = GetParam();
  const std::string text(c.length, 'b');
  const int last_row = static_cast<int>((c.length + static_cast<std::size_t>(c.from) - 1) /
                                        static_cast<std::size_t>(c.from)) -
                       1;
  terminal_rewrap way = c.way;
  const resized_rows rows =
      rows_after_resize({text, {1, c.from}, c.cursor, last_row}, c.to, true, c.column, way);
  EXPECT_EQ(rows.above_cursor, c.above);
  EXPECT_EQ(rows.cursor_column, c.column);
  EXPECT_EQ(rows.start_column, 1);
  EXPECT_EQ(way, c.way);
}

constexpr auto rewraps = terminal_rewrap::rewraps, cuts = terminal_rewrap::cuts;

INSTANTIATE_TEST_SUITE_P(
    entry_rows, rows_after_a_resize,
    ::testing::Values(
        // 91 cells on two rows of 80, the cursor after them, at 40 columns:
        // tmux lays the line out in three rows, the cursor on the third.
        resize_case{"rewrapped_two_rows_into_three", 91, 91, 80, 40, rewraps, 2, 12},
        resize_case{"cut_two_rows_stay_two", 91, 91, 80, 40, cuts, 1, 12},
        // Two full rows, the wrap pending after the last cell: at the end of
        // the fourth row of 40, also pending.
        resize_case{"rewrapped_full_rows_keep_the_wrap_pending", 160, 160, 80, 40, rewraps, 3, 41},
        resize_case{"cut_full_rows_put_the_cursor_on_the_last_column", 160, 160, 80, 40, cuts, 1,
                    40},
        // On the last character, and inside the line.
        resize_case{"rewrapped_cursor_on_the_last_character", 160, 159, 80, 40, rewraps, 3, 40},
        resize_case{"rewrapped_cursor_inside", 91, 44, 80, 40, rewraps, 1, 5},
        // Wider: three rows of 40 become two of 80.
        resize_case{"rewrapped_into_fewer_rows", 91, 91, 40, 80, rewraps, 1, 12},
        resize_case{"rewrapped_into_fewer_rows_cursor_inside", 91, 84, 40, 80, rewraps, 1, 5},
        // The last row ends on the new width, or one cell past it.
        resize_case{"rewrapped_ending_on_the_last_column", 90, 90, 80, 30, rewraps, 2, 31},
        resize_case{"rewrapped_one_cell_on_a_row_of_its_own", 91, 91, 80, 30, rewraps, 3, 2}),
    [](const ::testing::TestParamInfo<resize_case>& info) { return std::string(info.param.name); });

TEST(entry_layout, the_column_a_terminal_reports_tells_its_way_where_it_can) {
  const std::string text(91, 'b');
  const shown_entry shown{text, {1, 80}, 44, 1};
  // At 40 columns the cursor on cell 45 stands in column 5 rewrapped, in
  // column 40 cut.
  terminal_rewrap way = terminal_rewrap::not_seen;
  EXPECT_EQ(rows_after_resize(shown, 40, true, 5, way).above_cursor, 1);
  EXPECT_EQ(way, terminal_rewrap::rewraps);
  way = terminal_rewrap::not_seen;
  EXPECT_EQ(rows_after_resize(shown, 40, true, 40, way).above_cursor, 0);
  EXPECT_EQ(way, terminal_rewrap::cuts);
  // Where both ways put it in the same column, or with no answer, the rows
  // are taken as cut, and the way stays unknown.
  const shown_entry at_end{text, {1, 80}, 91, 1};
  way = terminal_rewrap::not_seen;
  EXPECT_EQ(rows_after_resize(at_end, 40, true, 12, way).above_cursor, 1);
  EXPECT_EQ(way, terminal_rewrap::not_seen);
  EXPECT_EQ(rows_after_resize(shown, 40, false, 0, way).above_cursor, 0);
  EXPECT_EQ(way, terminal_rewrap::not_seen);
}

// konsole's own answers: 152 cells on two rows of 80 (a prompt and 150
// letters), the cursor 5 left of the end (row 2, column 68). At 40 columns
// the two rows are one, the cursor's, its column cut; at 100 the same. A
// change of height alone keeps the rows.
TEST(entry_layout, a_terminal_that_rewraps_above_its_cursor_joins_the_entry_into_its_row) {
  const std::string text(152, 'b');
  const shown_entry shown{text, {1, 80}, 147, 1};
  for (const int width : {40, 100}) {
    terminal_profile profile;
    profile.rewrap = terminal_rewrap::rewraps_above_cursor;
    resize_reading reading{};
    const resized_rows rows =
        rows_after_resize(shown, width, {true, std::min(68, width), false}, profile, reading);
    EXPECT_EQ(reading, resize_reading::rewrapped_above_cursor) << width;
    EXPECT_EQ(rows.above_cursor, 0) << width;
    EXPECT_EQ(rows.below_cursor, 0) << width;
    EXPECT_EQ(rows.start_column, 1) << width;
    EXPECT_EQ(rows.cursor_column, std::min(68, width)) << width;
  }
  // On the entry's first row with a row below it, and at the width it had.
  const shown_entry on_first{text, {1, 80}, 20, 1};
  terminal_profile profile;
  profile.rewrap = terminal_rewrap::rewraps_above_cursor;
  resize_reading reading{};
  EXPECT_EQ(rows_after_resize(on_first, 40, {true, 21, false}, profile, reading).below_cursor, 1);
  EXPECT_EQ(rows_after_resize(shown, 80, {true, 68, false}, profile, reading).above_cursor, 1);
}

// 138 cells on two rows of 80, the cursor after them, then 17 columns
// through 3 in a burst: a cutting terminal leaves the cursor in column 3,
// where a rewrap at 17 would also put it, and on its row, which a rewrap
// would have taken seven rows down. Such a report teaches nothing, and the
// rows stay where they were; moved down as a rewrap moves them, it is one.
TEST(entry_layout, a_rewrapped_column_on_a_row_a_rewrap_would_have_moved_tells_nothing) {
  const std::string text(138, 'b');
  const shown_entry shown{text, {1, 80}, 138, 1};
  for (const terminal_rewrap before : {terminal_rewrap::not_seen, terminal_rewrap::cuts}) {
    terminal_profile profile;
    profile.rewrap = before;
    resize_reading reading{};
    const resized_rows rows =
        rows_after_resize(shown, 17, {true, 3, false, true, 18}, profile, reading);
    EXPECT_EQ(profile.rewrap, before);
    EXPECT_EQ(rows.above_cursor, 1);
  }
  // No room for the rows a rewrap adds: it had to scroll, and the row tells nothing.
  terminal_profile profile;
  resize_reading reading{};
  EXPECT_EQ(rows_after_resize(shown, 17, {true, 3, false, true, 5}, profile, reading).above_cursor,
            8);
  EXPECT_EQ(profile.rewrap, terminal_rewrap::rewraps);
  // The row moved: a rewrap.
  profile.rewrap = terminal_rewrap::not_seen;
  EXPECT_EQ(
      rows_after_resize(shown, 17, {true, 3, false, false, 18}, profile, reading).above_cursor, 8);
  EXPECT_EQ(profile.rewrap, terminal_rewrap::rewraps);
  EXPECT_EQ(cut_cursor_column(shown, 17), 17);
  EXPECT_EQ(cut_cursor_column(shown, 80), 59);
}

TEST(entry_layout, a_blank_end_is_no_cell_a_rewrapping_terminal_keeps) {
  // 30 letters and 50 blanks, the cursor after them: the blanks were erased,
  // not written, so tmux puts the cursor after the letters, on the first row.
  const std::string text = std::string(30, 'b') + std::string(50, ' ');
  terminal_rewrap way = terminal_rewrap::rewraps;
  const resized_rows rows = rows_after_resize({text, {1, 80}, 80, 0}, 40, true, 31, way);
  EXPECT_EQ(rows.above_cursor, 0);
  EXPECT_EQ(rows.cursor_column, 31);
}

}  // namespace
}  // namespace verbanum
