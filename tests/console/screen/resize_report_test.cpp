// What a resize takes from the terminal's cursor report. A report of a cell
// outside the window it was asked for tells of a screen the terminal has
// not laid out anew yet (tmux, for a moment after a burst of resizes): taken
// as it is, the program's next lines went over its last ones.
#include <gtest/gtest.h>

#include "console/screen/screen.h"
#include "support/host_double.h"

namespace verbanum {
namespace {

using testing::host_double;

TEST(resize_report, one_outside_the_window_is_asked_again) {
  host_double host;
  host.install();
  host.display.dimensions = {8, 30};
  // Row 15, column 32 of the old 25 x 80 screen, then the new screen's
  // bottom row: the cursor comes up into the text window above it.
  host.display.reports = {{true, 15, 32}, {true, 8, 2}};
  const screen_resize at = resize_screen();
  EXPECT_TRUE(host.display.reports.empty());
  EXPECT_EQ(at.row, 7);
  EXPECT_EQ(at.column, 2);
  EXPECT_EQ(screen_cursor().row, 7);
}

}  // namespace
}  // namespace verbanum
