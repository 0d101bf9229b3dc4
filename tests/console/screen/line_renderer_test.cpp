// The screen on a terminal without cursor addressing, through the host
// double: exactly the bytes it gets when output comes in bursts, when the
// cursor goes back up and when data holds control codes.
#include <gtest/gtest.h>

#include <string>

#include "console/screen/screen.h"
#include "support/host_double.h"

namespace verbanum {
namespace {

struct dumb_host {
  testing::host_double host;
  explicit dumb_host(int columns = 80) {
    host.display.addressing = false;
    host.display.start_cursor = {false, 0, 0};
    host.display.dimensions = {25, columns};
    host.install();
  }
  const std::string& bytes() {
    flush_screen();
    return host.display.terminal_bytes;
  }
};

// Far more lines than the window holds, drawn at one flush: each once, in order.
TEST(line_renderer, a_burst_of_lines_goes_out_line_by_line) {
  dumb_host dumb;
  std::string expected;
  for (int i = 1; i <= 100; ++i) {
    const std::string line = "LINE " + std::to_string(i);
    screen().put_text(line);
    screen().end_line();
    expected += line + "\r\n";
  }
  EXPECT_EQ(dumb.bytes(), expected);
}

// A line longer than the width goes on on the next line; the cursor sent
// back to a line already left (as the echo of a long entry sends it) writes
// that line anew below, as it now is, the cursor back on its cell. Its last
// column stays unwritten until the cursor gets there: a glyph there would
// take the cursor past the last column (xenl), from where a backspace goes
// where each terminal likes.
TEST(line_renderer, lines_left_behind_are_written_anew_below) {
  dumb_host dumb(10);
  screen().put_text("0123456789ABCDE");
  EXPECT_EQ(dumb.bytes(), "0123456789\r\nABCDE");
  move_screen_cursor({1, 1});
  put_display_glyphs("X");
  EXPECT_EQ(dumb.bytes(), "0123456789\r\nABCDE\r\nX12345678" + std::string(8, '\b'));
}

// Data codes are glyphs, never controls: only the bell code rings.
TEST(line_renderer, codes_are_glyphs_and_the_bell_rings) {
  dumb_host dumb;
  put_display_glyphs("\x1b[2J\x08");
  screen().put_char(7);
  EXPECT_EQ(dumb.bytes(), "\u2190[2J\u25d8\a");
}

}  // namespace
}  // namespace verbanum
