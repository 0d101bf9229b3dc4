// The screen on windows of any size, also while they change size: the built
// program on a pseudo-terminal read by libvterm (which cuts its rows on a
// resize and brings rows back from its history when it grows, and here keeps
// the cells it cut and shows them again, as xterm does) and in tmux (which
// rewraps them). The window and its history belong to the
// terminal: after a resize everything it kept must still be there, in order,
// and only an entry in progress is drawn anew, from its first row, at the
// new width, with its prompt and its cursor on its character.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/resize_window.h"

namespace verbanum::testing {
namespace {

// --- The terminal's history and the shell's lines ---------------------------

// 40 refused menu answers, 123 lines of the program after the shell's two,
// then the window lower, higher again and larger: nothing is lost, nothing
// is doubled, the order holds; and the run goes on.
TEST_P(in_both, the_history_and_the_shells_lines_survive_shrinking_and_growing) {
  START_RUN(run, 25, 80);
  std::vector<std::string> transcript = opening(80);
  for (int i = 0; i < 40; ++i) {
    const std::string answer = "x" + std::to_string(i);
    v.type(answer + "\r");
    append(transcript, {"? " + answer, "", "Redo from start"});
  }
  transcript.emplace_back("?");
  ASSERT_EQ(transcript.size(), 2u + 3u + 120u + 1u);
  ASSERT_TRUE(v.keeps(transcript)) << v.dump();

  struct size {
    int rows;
    int columns;
  };
  for (const size s : {size{15, 80}, size{25, 80}, size{40, 120}}) {
    SCOPED_TRACE(std::to_string(s.columns) + "x" + std::to_string(s.rows));
    v.resize(s.rows, s.columns);
    ASSERT_TRUE(v.keeps(transcript)) << v.dump();
    EXPECT_TRUE(v.at_prompt()) << v.dump();
  }
  v.type("y\r");
  transcript.back() = "? y";
  append(transcript, {"", "Redo from start", "?"});
  EXPECT_TRUE(v.keeps(transcript)) << v.dump();
}

// --- An entry in progress ----------------------------------------------------

// Drawn anew at each width with its prompt, the cursor after its last
// character, nothing of its old rows left, the rows above it as the
// terminal keeps them; and edited on.
TEST_P(in_both, an_entry_is_drawn_anew_at_each_width) {
  START_RUN(run, 25, 80);
  const std::string typed = "A" + std::string(49, 'b');
  v.type(typed);
  entry_text e = entry_text::typed(typed);
  ASSERT_TRUE(v.shows_entry(e, "bbbb")) << v.dump();

  for (const int columns : {20, 60, 80, 33, 120}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    v.resize(25, columns);
    ASSERT_TRUE(v.shows_entry(e, "bbbb")) << v.dump();
    const std::vector<std::string> kept = v.kept();
    EXPECT_EQ(kept.front(), "SHELL LINE 1") << v.dump();
    EXPECT_NE(std::find(kept.begin(), kept.end(), "VERBANUM"), kept.end()) << v.dump();
  }
  // Edited at the last width: insert at the start, then on at the end.
  v.type(home + insert + "Z" + end + "cc");
  e.text.insert(2, "Z");
  e.text += "cc";
  e.cursor = e.text.size();
  ASSERT_TRUE(v.shows_entry(e, "bbbb")) << v.dump();
  v.resize(25, 40);
  ASSERT_TRUE(v.shows_entry(e, "bbbb")) << v.dump();
  // Left twice, Del, and two characters over and past the end.
  v.type(left + left + del + "dd");
  e.text = "? Z" + typed + "dd";
  e.cursor = e.text.size();
  ASSERT_TRUE(v.shows_entry(e, "bbbb")) << v.dump();
}

// A two-row entry while the window gets lower and wider at once: the rows
// above stay as the terminal keeps them (tmux joins again the rows of a line
// the program wrapped), the entry takes one row, and the next line follows
// right under it.
TEST_P(in_both, lower_and_wider_at_once) {
  START_RUN(run, 8, 20);
  const std::string typed(30, 'k');
  v.type(typed);
  const entry_text e = entry_text::typed(typed);
  std::vector<std::string> transcript = opening(20);
  append(transcript, layout(e.text, 20));
  ASSERT_TRUE(v.keeps(transcript)) << v.dump();

  v.resize(6, 60);
  ASSERT_TRUE(v.shows_entry(e, "kkkk")) << v.dump();
  if (in_tmux()) {
    transcript = opening(60);
  } else {
    transcript.resize(transcript.size() - 2);
  }
  transcript.push_back(e.text);
  ASSERT_TRUE(v.keeps(transcript)) << v.dump();
  v.type("\r");
  append(transcript, {"", "Redo from start", "?"});
  EXPECT_TRUE(v.keeps(transcript)) << v.dump();
}

// --- Entries taller than the window -------------------------------------------

std::string alphabet_line(std::size_t length) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += alphabet[i % alphabet.size()];
  return line;
}

// The window's rows when it shows the rows of `all` from `first` (from 0)
// on, its bottom row free.
std::vector<std::string> window_from(const std::vector<std::string>& all, int first, int rows) {
  std::vector<std::string> shown;
  for (int i = 0; i < rows - 1; ++i) {
    const int at = first + i;
    shown.push_back(at < static_cast<int>(all.size()) ? all[static_cast<std::size_t>(at)] : "");
  }
  shown.emplace_back();
  return shown;
}

bool window_shows(window_view& v, const std::vector<std::string>& rows, cursor_position at) {
  return v.wait_until([&] { return v.rows() == rows && v.cursor() == at; });
}

// The cursor stands on its character's cell: Home shows the entry from its
// first row with the first character under the cursor, where an overwrite
// shows; End scrolls the window down to the end again.
TEST_P(in_both, the_cursor_of_a_tall_entry_stands_on_its_character) {
  struct small_window {
    int rows;
    int columns;
  };
  for (const small_window w : {small_window{6, 20}, small_window{4, 80}, small_window{10, 20}}) {
    SCOPED_TRACE(std::to_string(w.columns) + "x" + std::to_string(w.rows));
    START_RUN(run, w.rows, w.columns);
    const std::string typed = alphabet_line(250);
    v.type(typed);
    entry_text e = entry_text::typed(typed);
    std::vector<std::string> rows = layout(e.text, w.columns);
    const int last_first = static_cast<int>(rows.size()) - (w.rows - 1);
    ASSERT_GT(last_first, 0);
    const cursor_position at_end{w.rows - 1, e.cell(w.columns).column};
    ASSERT_TRUE(window_shows(v, window_from(rows, last_first, w.rows), at_end)) << v.dump();

    v.type(home);
    ASSERT_TRUE(window_shows(v, window_from(rows, 0, w.rows), {1, 3})) << v.dump();
    v.type("#");
    e.text[2] = '#';
    rows = layout(e.text, w.columns);
    ASSERT_TRUE(window_shows(v, window_from(rows, 0, w.rows), {1, 4})) << v.dump();
    // Inserted at the start: the first row shows it at once.
    v.type(insert + "XY");
    e.text.insert(3, "XY");
    rows = layout(e.text, w.columns);
    ASSERT_TRUE(window_shows(v, window_from(rows, 0, w.rows), {1, 6})) << v.dump();

    v.type(end);
    e.cursor = e.text.size();
    const int first = static_cast<int>(rows.size()) - (w.rows - 1);
    ASSERT_TRUE(
        window_shows(v, window_from(rows, first, w.rows), {w.rows - 1, e.cell(w.columns).column}))
        << v.dump();
    v.type("12\r");
    e.text += "12";
    std::vector<std::string> transcript = layout(e.text, w.columns);
    append(transcript, {"", "Redo from start", "?"});
    const int shown_from = static_cast<int>(transcript.size()) - (w.rows - 1);
    EXPECT_TRUE(window_shows(v, window_from(transcript, shown_from, w.rows), {w.rows - 1, 3}))
        << v.dump();
  }
}

// 250 characters at 20x6, the cursor moved to the start, then a window that
// holds the whole entry: it is drawn from its prompt, where its first row is.
TEST_P(in_both, a_tall_entry_is_whole_again_in_a_larger_window) {
  START_RUN(run, 6, 20);
  const std::string typed = alphabet_line(250);
  v.type(typed + home);
  entry_text e = entry_text::typed(typed);
  e.cursor = 2;
  ASSERT_TRUE(window_shows(v, window_from(layout(e.text, 20), 0, 6), {1, 3})) << v.dump();
  // The rows that scrolled into the history as the entry was typed come
  // back with the window's growth: they are the terminal's and stay.
  v.resize(30, 100);
  ASSERT_TRUE(v.shows_entry(e, "")) << v.dump();
  const auto nothing_below = [&] {
    const std::vector<std::string> rows = v.rows();
    return std::all_of(rows.begin() + v.cursor().row + 2, rows.end(),
                       [](const std::string& row) { return row.empty(); });
  };
  EXPECT_TRUE(nothing_below()) << v.dump();
  v.type("!" + end + "?");
  e.text[2] = '!';
  e.text += '?';
  e.cursor = e.text.size();
  ASSERT_TRUE(v.shows_entry(e, "")) << v.dump();
}

// The letter entry of 150 characters, the window made 60x15, then 25x8,
// where the rows tmux rewraps put the cursor on the bottom row while the
// entry drawn anew just fills the text window, then 80x24 again: each piece
// of the entry is kept once, and the entry is whole on the window.
TEST_P(in_both, an_entry_that_just_fills_a_lower_window_is_kept_once) {
  START_RUN(run, 24, 80);
  v.type("1\r");
  ASSERT_TRUE(v.wait_until([&] {
    const std::vector<std::string> kept = v.kept();
    return kept.size() > 2 && kept.back() == "?" && v.cursor().column == 3 &&
           kept[kept.size() - 2] == instruction;
  })) << v.dump();
  const std::string typed = alphabet_line(150);
  v.type(typed);
  const entry_text e = entry_text::typed(typed);
  const std::string first_row = "? " + typed.substr(0, 23);
  ASSERT_TRUE(v.shows_entry(e, first_row)) << v.dump();
  struct size {
    int rows;
    int columns;
  };
  for (const size s : {size{15, 60}, size{8, 25}, size{24, 80}}) {
    SCOPED_TRACE(std::to_string(s.columns) + "x" + std::to_string(s.rows));
    v.resize(s.rows, s.columns);
    ASSERT_TRUE(v.shows_entry(e, "")) << v.dump();
    const std::vector<std::string> kept = v.kept();
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                            [&](const std::string& row) { return row.starts_with(first_row); }),
              1)
        << v.dump();
  }
  ASSERT_TRUE(v.shows_entry(e, first_row)) << v.dump();
  // And edited on: a character at the start, one at the end.
  v.type(home + insert + "!" + end + "?");
  const entry_text edited = entry_text::typed("!" + typed + "?");
  EXPECT_TRUE(v.shows_entry(edited, first_row)) << v.dump();
}

// A line of the shell's below the start, longer than the window is made
// narrow: the terminal cuts it (and xterm shows the cells it cut again when
// the window grows) or rewraps it, and the program's lines reach its row
// later. The rows the program draws on are its own to their ends: nothing
// of the shell's line shows behind them.
TEST_P(in_both, a_row_the_program_draws_on_holds_its_text_alone) {
  const std::string stale = std::string(40, '-') + "STALE";
  // Seven rows below the start, where the prompt after the instruction
  // comes; the cursor saved (ESC 7) and put back (ESC 8) around it.
  const std::string below = "\0337\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + stale + "\0338";
  resize_run run(in_tmux(), 24, 80, "", shell_lines + below);
  if (run.skipped()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.started());
  window_view& v = run.view();
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  v.resize(24, 35);
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  v.resize(24, 80);
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  v.type("1\r");
  ASSERT_TRUE(v.wait_until([&] {
    const std::vector<std::string> kept = v.kept();
    return std::find(kept.begin(), kept.end(), instruction) != kept.end();
  })) << v.dump();
  EXPECT_TRUE(v.at_prompt()) << v.dump();
  const std::vector<std::string> kept = v.kept();
  EXPECT_EQ(
      std::count_if(kept.begin(), kept.end(),
                    [](const std::string& row) { return row.find("STALE") != std::string::npos; }),
      0)
      << v.dump();
}

// Cells the terminal shows below an entry that the program never drew there
// (a terminal that kept what a narrower window cut shows it again when the
// window grows, wherever its rows went): a resize at the entry takes the rows
// below it with the entry's, so nothing stands under the line being typed.
TEST_P(in_both, a_resize_at_an_entry_leaves_nothing_below_it) {
  const std::string stale = std::string(40, '-') + "STALE";
  // Twelve rows below the start, under where the entry comes.
  std::string rows_down;
  for (int i = 0; i < 12; ++i) rows_down += "\r\n";
  resize_run run(in_tmux(), 24, 80, "", shell_lines + "\0337" + rows_down + stale + "\0338");
  if (run.skipped()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.started());
  window_view& v = run.view();
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  v.type("1\r");
  ASSERT_TRUE(v.wait_until([&] {
    const std::vector<std::string> kept = v.kept();
    return std::find(kept.begin(), kept.end(), instruction) != kept.end();
  })) << v.dump();
  v.type("ABC");
  const entry_text e = entry_text::typed("ABC");
  ASSERT_TRUE(v.shows_entry(e, "")) << v.dump();
  v.resize(24, 79);
  EXPECT_TRUE(v.wait_until([&] {
    const std::vector<std::string> kept = v.kept();
    return std::none_of(kept.begin(), kept.end(), [](const std::string& row) {
      return row.find("STALE") != std::string::npos;
    });
  })) << v.dump();
  ASSERT_TRUE(v.shows_entry(e, "")) << v.dump();
  v.type("D");
  EXPECT_TRUE(v.shows_entry(entry_text::typed("ABCD"), "")) << v.dump();
}

// 250 characters at 20x6, then the window as low and wider: the entry
// now fits the window and is drawn whole from its top row, the cursor after
// its last character.
TEST_P(in_both, a_tall_entry_that_fits_a_wider_window_is_drawn_whole) {
  START_RUN(run, 6, 20);
  const std::string typed = alphabet_line(250);
  v.type(typed);
  const entry_text e = entry_text::typed(typed);
  ASSERT_TRUE(v.shows_entry(e, "")) << v.dump();
  v.resize(6, 100);
  ASSERT_TRUE(v.shows_entry(e, "")) << v.dump();
  if (in_tmux()) {
    // tmux takes back from its history the rows that the entry's fewer
    // rows leave room for: the menu stands right above it again.
    EXPECT_EQ(v.rows()[static_cast<std::size_t>(v.cursor().row - 4)], menu) << v.dump();
  } else {
    EXPECT_EQ(v.cursor().row, 3) << v.dump();
  }
}

// --- An end by a signal -------------------------------------------------------

// "? 123", the cursor moved back to its start, then SIGTERM: the line ends
// after the whole entry, so that the shell's next words stand on their own row.
TEST_P(in_both, a_signal_at_an_entry_ends_the_line_after_the_whole_entry) {
  // The shell stays, so that tmux keeps the pane as it is.
  resize_run run(in_tmux(), 25, 80, "echo \"[ended $?]\"; exec sleep 60");
  if (run.skipped()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.started());
  window_view& v = run.view();
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  const int row = v.cursor().row;
  v.type("123" + home);
  ASSERT_TRUE(v.wait_until([&] {
    return v.cursor() == cursor_position{row, 3} &&
           v.rows()[static_cast<std::size_t>(row - 1)] == "? 123";
  })) << v.dump();
  if (in_tmux()) {
    // The shell tells of the signal and then runs the command after.
    run.tmux().signal(SIGTERM);
    ASSERT_TRUE(v.wait_until([&] {
      const std::vector<std::string> rows = v.rows();
      return std::find(rows.begin() + row, rows.end(), "[ended 143]") != rows.end();
    })) << v.dump();
    EXPECT_EQ(v.rows()[static_cast<std::size_t>(row - 1)], "? 123") << v.dump();
    return;
  }
  terminal_harness& t = run.harness();
  t.signal(SIGTERM);
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().signal, SIGTERM);
  EXPECT_EQ(t.row_text(row), "? 123");
  EXPECT_EQ(t.cursor(), (cursor_position{row + 1, 1}));
  EXPECT_EQ(colour_settings(t.output()), std::vector<std::string>{});
}

const std::string letters_89 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The letter entry of 89 characters (two rows with its prompt), the window
// made narrower: tmux rewraps the first row into two, and the entry's first
// row must not stand twice (nor its start be taken from the cursor's column).
TEST_P(in_each, a_narrowed_two_row_entry_stands_once) {
  for (const int columns : {40, 60}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    START_RUN(run, 25, 80);
    v.type("1\r");
    ASSERT_TRUE(v.wait_until([&] {
      const std::vector<std::string> kept = v.kept();
      return !kept.empty() && kept.back() == "?" && v.cursor().column == 3 &&
             std::find(kept.begin(), kept.end(), instruction) != kept.end();
    })) << v.dump();
    v.type(letters_89);
    const entry_text e = entry_text::typed(letters_89);
    std::string fault;
    ASSERT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
    v.resize(25, columns);
    EXPECT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
    const std::vector<std::string> rows = v.rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), layout(e.text, columns)[0]), 1) << v.dump();
  }
}

// An entry that fits the window after a resize is drawn whole, the window
// scrolled up as far as its rows need, whatever its cursor's place: after
// Home, shrunk to 40x12; grown to 100x30 with the cursor inside; narrowed
// to 30 columns with the cursor ten characters from the end.
TEST_P(in_each, an_entry_that_fits_is_drawn_whole_after_the_resize) {
  struct scene {
    const char* name;
    std::string keys_after;  // after the 150 letters
    std::size_t cursor;      // in the entry's text, its prompt included
    int rows, columns;
  };
  const std::string typed = alphabet_line(150);
  std::string ten_left;
  for (int i = 0; i < 10; ++i) ten_left += left;
  for (const scene& s : {scene{"home_shrunk", home, 2, 12, 40},
                         scene{"inside_grown", home + "\x1b[C\x1b[C\x1b[C", 5, 30, 100},
                         scene{"near_the_end_narrowed", ten_left, 142, 25, 30}}) {
    SCOPED_TRACE(s.name);
    resize_run run(in_tmux(), 25, 80, "", shell_lines + lines_of_seq(30));
    if (run.skipped()) GTEST_SKIP() << "tmux or screen is not installed";
    ASSERT_TRUE(run.started());
    window_view& v = run.view();
    ASSERT_TRUE(v.at_prompt()) << v.dump();
    v.type(typed + s.keys_after);
    entry_text e = entry_text::typed(typed);
    e.cursor = s.cursor;
    std::string fault;
    ASSERT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
    v.resize(s.rows, s.columns);
    EXPECT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
  }
}

// The rows below an entry after a resize are blank to the window's bottom
// row, the one outside the text window included: no copy of an entry row a
// terminal made in its rewrap stays there, after End, nor after Enter.
TEST_P(in_each, nothing_stale_stays_below_the_entry) {
  struct scene {
    int rows, columns, length;
  };
  for (const scene s : {scene{12, 40, 150}, scene{6, 20, 250}}) {
    SCOPED_TRACE(std::to_string(s.columns) + "x" + std::to_string(s.rows));
    resize_run run(in_tmux(), 25, 80, "", shell_lines + lines_of_seq(20));
    if (run.skipped()) GTEST_SKIP() << "tmux or screen is not installed";
    ASSERT_TRUE(run.started());
    window_view& v = run.view();
    ASSERT_TRUE(v.at_prompt()) << v.dump();
    const std::string typed = alphabet_line(static_cast<std::size_t>(s.length));
    v.type(typed + home);
    entry_text e = entry_text::typed(typed);
    e.cursor = 2;
    std::string fault;
    ASSERT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
    v.resize(s.rows, s.columns);
    EXPECT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
    v.type(end);
    e.cursor = e.text.size();
    EXPECT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
    v.type("\r");
    ASSERT_TRUE(v.wait_until([&] {
      const std::vector<std::string> rows = v.rows();
      return rows[static_cast<std::size_t>(s.rows - 2)] == "?";
    })) << v.dump();
    // The entry's last row, the blank line, the message, the new prompt.
    const std::vector<std::string> rows = v.rows();
    EXPECT_EQ(rows[static_cast<std::size_t>(s.rows - 3)], "Redo from start") << v.dump();
    EXPECT_EQ(rows[static_cast<std::size_t>(s.rows - 1)], "") << v.dump();
    EXPECT_EQ(rows[static_cast<std::size_t>(s.rows - 5)], layout(e.text, s.columns).back())
        << v.dump();
  }
}

// A window of two rows leaves one row of text window, too few for the
// entry: the lines above it go into the terminal's history as the entry
// takes that row, none is erased, and growing the window shows the menu's
// line just above the entry again.
TEST_P(in_each, a_two_row_window_keeps_the_line_above_the_entry) {
  START_RUN(run, 25, 80);
  const std::string typed = alphabet_line(150);
  v.type(typed);
  const entry_text e = entry_text::typed(typed);
  std::string fault;
  ASSERT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
  v.resize(2, 80);
  v.resize(25, 80);
  EXPECT_TRUE(entry_stands(v, e, rewraps(), fault)) << fault;
  const std::vector<std::string> kept = v.kept();
  const std::vector<std::string> rows = layout(e.text, 80);
  const auto at = std::search(kept.begin(), kept.end(), rows.begin(), rows.end());
  ASSERT_TRUE(at != kept.end() && at != kept.begin()) << v.dump();
  EXPECT_EQ(*(at - 1), menu) << v.dump();
  EXPECT_EQ(std::count(kept.begin(), kept.end(), std::string(menu)), 1) << v.dump();
}

INSTANTIATE_TEST_SUITE_P(screen_resize, in_both, ::testing::Bool(), terminal_name);
INSTANTIATE_TEST_SUITE_P(screen_resize, in_each,
                         ::testing::Values(terminal_kind::libvterm, terminal_kind::tmux,
                                           terminal_kind::gnu_screen),
                         terminal_kind_name);

// --- libvterm alone -------------------------------------------------------------

// A terminal whose cursor report the test gives itself.
terminal_options answered_by_hand(const scratch_folder& folder) {
  terminal_options o;
  o.directory = folder.path().string();
  o.answer_cursor_request = false;
  return o;
}

// Starts the run, makes the window 30 x 8 while start-up waits for the
// cursor report, then answers it.
bool resized_during_the_start_ups_wait(terminal_harness& t) {
  if (!t.start()) return false;
  if (!t.wait_until([&] { return t.output().find("\x1b[6n") != std::string::npos; })) return false;
  t.resize(8, 30);
  t.type("\x1b[1;1R");
  return true;
}

// A window resized while start-up waits for the cursor report: the first
// lines are laid out at the new width.
TEST(screen_resize, during_the_start_ups_wait_for_the_cursor_report) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", record_line + "\r\n");
  terminal_harness t(answered_by_hand(folder));
  ASSERT_TRUE(resized_during_the_start_ups_wait(t)) << t.dump();
  std::vector<std::string> rows{"VERBANUM", record_line};
  append(rows, layout(menu, 30));
  rows.emplace_back("?");
  rows.resize(8);
  ASSERT_TRUE(t.wait_until([&] { return t.rows() == rows; })) << t.dump();
  EXPECT_EQ(t.cursor(), (cursor_position{5, 3}));
}

// The resize during start-up's wait is done with once the size is taken
// after the wait: no second question and no second prompt at the first key
// wait.
TEST(screen_resize, during_the_start_ups_wait_is_handled_once) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", record_line + "\r\n");
  terminal_harness t(answered_by_hand(folder));
  ASSERT_TRUE(resized_during_the_start_ups_wait(t)) << t.dump();
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(5) == "?" && t.waiting_for_keys(); }))
      << t.dump();
  EXPECT_EQ(count_of(t.output(), "\x1b[6n"), 1u) << hex_of(t.output());
  t.type("AB");
  EXPECT_TRUE(t.wait_for_row(5, "? AB")) << t.dump();
}

// A cursor report that comes after the wait for it ran out (a slow link) is
// the answer it is, wherever it turns up among the keys: not F3 with Ctrl
// (ESC [ 1 ; 5 R for row 1), no bell, nothing typed.
TEST(screen_resize, a_cursor_report_after_its_wait_is_no_key) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", record_line + "\r\n");
  terminal_options o;
  o.directory = folder.path().string();
  o.answer_cursor_request = false;
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(24) == "?" && t.waiting_for_keys(); }))
      << t.dump();
  t.type("\x1b[1;5R");
  t.type("AB");
  ASSERT_TRUE(t.wait_for_row(24, "? AB")) << t.dump();
  EXPECT_EQ(t.bells(), 0);
  // Only the one report asked for is taken: F3 with Ctrl rings from then on.
  t.type("\x1b[1;5R");
  EXPECT_TRUE(t.wait_until([&] { return t.bells() == 1; })) << t.dump();
}

// Without a cursor report the cursor's row is taken to be where it was.
TEST(screen_resize, with_no_cursor_report_the_entry_stays_on_its_row) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", record_line + "\r\n");
  terminal_options o;
  o.directory = folder.path().string();
  o.answer_cursor_request = false;
  o.start_row = 1;
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  // No report at the start either: the program starts on the last row.
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(24) == "?" && t.cursor().column == 3; }))
      << t.dump();
  const std::string typed(70, 'm');
  t.type(typed);
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(24) == "? " + typed; })) << t.dump();
  // Cut to 40 columns on its row, the entry is drawn from there and the
  // window scrolls on to its second row.
  resize_window(t, 25, 40);
  const std::vector<std::string> entry = layout("? " + typed, 40);
  ASSERT_TRUE(t.wait_until([&] {
    return t.row_text(23) == entry[0] && t.row_text(24) == entry[1] &&
           t.cursor() == cursor_position{24, 33};
  })) << t.dump();
  EXPECT_EQ(t.row_text(22), menu.substr(0, 40));
}

// Resizes while a fatal report waits for its key: nothing is painted, the
// terminal keeps what it keeps, in order, also when it grows again.
TEST(screen_resize, several_resizes_during_the_key_wait_paint_nothing) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", record_line + "\r\n");
  terminal_options o;
  o.directory = folder.path().string();
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_text("1 TO CREATE")) << t.dump();
  t.type("1\r");
  ASSERT_TRUE(t.wait_for_text("END WITH !")) << t.dump();
  // An empty letter entry ends the run with a fatal error and the key wait.
  t.type("\r");
  ASSERT_TRUE(t.wait_until([&] {
    return t.row_showing("Hit any key to return to system") != 0 && t.waiting_for_input();
  })) << t.dump();
  const std::vector<std::string> before = without_blank_end(t.history_and_rows());

  // One after another, faster than the program may take them.
  t.resize(20, 80);
  t.resize(16, 80);
  resize_window(t, 12, 80);
  ASSERT_TRUE(t.wait_until([&] {
    return without_blank_end(t.history_and_rows()) == before && t.waiting_for_input();
  })) << t.dump();
  resize_window(t, 25, 80);
  ASSERT_TRUE(t.wait_until([&] {
    return without_blank_end(t.history_and_rows()) == before && t.waiting_for_input();
  })) << t.dump();
  const int report_row = t.row_showing("Hit any key to return to system");
  t.type("k");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  // The key's line end follows the report where the terminal kept it.
  EXPECT_EQ(t.cursor(), (cursor_position{report_row + 1, 1})) << t.dump();
  EXPECT_EQ(t.status().code, 5);
  EXPECT_EQ(colour_settings(t.output()), std::vector<std::string>{});
}

// --- Output statements after a resize ---------------------------------------

TEST(screen_resize, wrapping_and_zones_follow_the_new_width) {
  terminal_options o;
  o.binary = VERBANUM_SCREEN_DRIVER;
  o.arguments = {"text:e:" + hex_of(std::string(60, 'A')),
                 "text:e:" + hex_of(std::string(30, 'B')),
                 "key",
                 "text:z:" + hex_of(std::string(20, 'x')),
                 "text:e:" + hex_of("Z"),
                 "text:z:" + hex_of("LAST RECORD"),
                 "double:e:4",
                 "text:e:" + hex_of(std::string(41, 'y'))};
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(2) == std::string(30, 'B'); }));
  ASSERT_TRUE(t.wait_until([&] { return t.waiting_for_input(); }));
  resize_window(t, 10, 40);
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(1) == std::string(40, 'A'); })) << t.dump();
  t.type("k");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  // From column 20 of 40 no whole zone is left: the next item starts a line.
  EXPECT_EQ(t.rows(), (std::vector<std::string>{std::string(40, 'A'), std::string(30, 'B'),
                                                std::string(20, 'x'), "Z", "LAST RECORD    4",
                                                std::string(40, 'y'), "y", "", "", ""}))
      << t.dump();
  EXPECT_EQ(t.cursor(), (cursor_position{8, 1}));
}

// --- The terminal's history -------------------------------------------------

TEST(screen_scrollback, a_burst_longer_than_the_window_reaches_the_history_row_by_row) {
  // Blanks to the end of each row of 40 put the next part on a row of its own.
  std::string line = "L1";
  for (int i = 2; i <= 21; ++i) {
    line.resize((line.size() + 39) / 40 * 40, ' ');
    line += "L" + std::to_string(i);
  }
  scratch_folder folder;
  folder.write("SERIAL.DAT", line + "\r\n");
  terminal_options o;
  o.rows = 10;
  o.columns = 40;
  o.directory = folder.path().string();
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  std::vector<std::string> transcript{"VERBANUM"};
  for (int i = 1; i <= 21; ++i) transcript.push_back("L" + std::to_string(i));
  append(transcript, layout(menu, 40));
  transcript.emplace_back("?");
  const std::vector<std::string> window =
      window_from(transcript, static_cast<int>(transcript.size()) - 9, 10);
  ASSERT_TRUE(t.wait_until([&] { return t.rows() == window; })) << t.dump();
  const std::vector<std::string> history(transcript.begin(), transcript.end() - 9);
  EXPECT_EQ(t.scrollback(), history);
}

TEST(screen_scrollback, a_row_changed_since_it_was_drawn_leaves_as_it_was_changed) {
  terminal_options o;
  o.binary = VERBANUM_SCREEN_DRIVER;
  o.rows = 10;
  o.columns = 40;
  o.arguments = {"text:e:" + hex_of("FIRST"), "text:e:" + hex_of("SECOND"), "key",
                 "put:" + hex_of("\x0b"
                                 "CHANGED" +
                                 std::string(12, '\n')),
                 "text:e:" + hex_of("END")};
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(2) == "SECOND" && t.waiting_for_input(); }));
  t.type("k");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  // VT to the top row, CHANGED over FIRST, then down to the bottom and four
  // rows further, and one more for the line end after END.
  EXPECT_EQ(t.scrollback(), (std::vector<std::string>{"CHANGED", "SECOND", "", "", ""}));
  EXPECT_EQ(t.row_text(8), "END") << t.dump();
}

}  // namespace
}  // namespace verbanum::testing
