// The line editor of the built program on a pseudo-terminal read by libvterm,
// with the key sequences that xterm and the Linux console send. Each case
// types a letter entry; the entry's row and the word shown after it prove
// the edited line.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

// How the instruction above each letter entry ends, on any width.
constexpr std::string_view instruction_end = "AND END WITH !";

// A step of a case: bytes to send, then (if given) the entry row to wait for
// before the next step, as a lone Esc needs.
struct step {
  std::string bytes;
  std::string then_row = {};
};

struct editor_case {
  const char* what;
  std::vector<step> xterm;
  std::vector<step> linux_console;
  std::string entry_row;  // the letter entry's row after Enter
};

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The row of a letter entry's "?" just below the instruction, or 0. The
// instruction may take more than one row on a narrow terminal.
int letter_entry_row(const terminal_harness& t) {
  for (int r = 2; r <= t.options().rows; ++r) {
    if (t.row_text(r) == "?" && ends_with(t.row_text(r - 1), instruction_end)) return r;
  }
  return 0;
}

// The built program on a terminal of `rows` x `columns`, in a folder of its
// own with the usual register line, started and taken to its first letter
// entry.
struct program_at_letter_entry {
  scratch_folder folder;
  terminal_harness terminal;
  int entry = 0;  // the letter entry's row, 0 when it never came

  explicit program_at_letter_entry(int rows = 25, int columns = 80, bool xterm_wrap = false)
      : terminal(options(folder, rows, columns, xterm_wrap)) {
    folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
    if (!terminal.start()) return;
    if (!terminal.wait_until([&] { return terminal.row_showing("?") != 0; })) return;
    terminal.type("1\r");
    if (!terminal.wait_until([&] { return letter_entry_row(terminal) != 0; })) return;
    entry = letter_entry_row(terminal);
  }

 private:
  static terminal_options options(const scratch_folder& folder, int rows, int columns,
                                  bool xterm_wrap) {
    terminal_options o;
    o.keeps_wrap_without_autowrap = xterm_wrap;
    o.rows = rows;
    o.columns = columns;
    o.directory = folder.path().string();
    return o;
  }
};

// Starts the program, asks for a word and types one letter entry.
void run_case(const std::vector<step>& steps, const std::string& entry_row) {
  program_at_letter_entry program;
  terminal_harness& t = program.terminal;
  ASSERT_NE(program.entry, 0) << t.dump();
  for (const step& s : steps) {
    t.type(s.bytes);
    if (!s.then_row.empty()) {
      ASSERT_TRUE(t.wait_until([&] { return t.row_showing(s.then_row) != 0; }))
          << "waiting for " << s.then_row << "\n"
          << t.dump();
    }
  }
  t.type("\r");
  // The word follows the entry: the entry's text with trailing blanks removed.
  std::string word = entry_row.substr(2);
  while (!word.empty() && word.back() == ' ') word.pop_back();
  const bool shown = t.wait_until([&] {
    const int r = t.row_showing(entry_row);
    return r != 0 && t.row_text(r + 1) == word;
  });
  EXPECT_TRUE(shown) << "screen row after the instruction: " << t.row_text(program.entry) << "\n"
                     << t.dump();
}

TEST(line_editor_on_a_terminal, keys_of_xterm_and_of_the_linux_console) {
  const editor_case cases[] = {
      {"Home",
       {{"ABC\x1b[H"
         "X"}},
       {{"ABC\x1b[1~"
         "X"}},
       "? XBC"},
      {"End",
       {{"ABC\x1b[H\x1b[F"
         "D"}},
       {{"ABC\x1b[1~\x1b[4~"
         "D"}},
       "? ABCD"},
      {"Left",
       {{"ABC\x1b[D"
         "X"}},
       {{"ABC\x1b[D"
         "X"}},
       "? ABX"},
      {"Right adds a blank at the end",
       {{"AB\x1b[C"
         "C"}},
       {{"AB\x1b[C"
         "C"}},
       "? AB C"},
      {"Ctrl-Left",
       {{"ONE TWO\x1b[1;5D"
         "X"}},
       {{"ONE TWO\x02X"}},
       "? ONE XWO"},
      {"Ctrl-Right",
       {{"ONE TWO\x1b[H\x1b[1;5C"
         "X"}},
       {{"ONE TWO\x1b[1~\x06X"}},
       "? ONE XWO"},
      {"Ctrl-End",
       {{"ABCDEF\x1b[H\x1b[C\x1b[C\x1b[1;5F"}},
       {{"ABCDEF\x1b[1~\x1b[C\x1b[C\x05"}},
       "? AB"},
      {"Esc",
       {{"ABC", "? ABC"}, {"\x1b", "?"}, {"XY"}},
       {{"ABC", "? ABC"}, {"\x1b", "?"}, {"XY"}},
       "? XY"},
      {"Backspace at the start", {{"ABC\x1b[H\x7f"}}, {{"ABC\x1b[1~\x7f"}}, "? BC"},
      {"Backspace",
       {{"ABC\x7f"
         "D"}},
       {{"ABC\x7f"
         "D"}},
       "? ABD"},
      {"Del", {{"ABC\x1b[H\x1b[3~"}}, {{"ABC\x1b[1~\x1b[3~"}}, "? BC"},
      {"Tab at 3", {{"ABC\tX"}}, {{"ABC\tX"}}, "? ABC     X"},
      {"Tab at 8", {{"ABCDEFGH\tX"}}, {{"ABCDEFGH\tX"}}, "? ABCDEFGH        X"},
      {"Ins, typing, Left: overwrite again",
       {{"ABC\x1b[H\x1b[2~XY\x1b[D"
         "Z"}},
       {{"ABC\x1b[1~\x1b[2~XY\x1b[D"
         "Z"}},
       "? XZABC"},
      {"function keys do nothing",
       {{"A\x1bOP\x1b[15~"
         "B"}},
       {{"A\x1b[[A\x1b[[E"
         "B"}},
       "? AB"},
  };
  for (const editor_case& c : cases) {
    {
      SCOPED_TRACE(std::string(c.what) + " (xterm)");
      run_case(c.xterm, c.entry_row);
    }
    {
      SCOPED_TRACE(std::string(c.what) + " (Linux console)");
      run_case(c.linux_console, c.entry_row);
    }
  }
}

TEST(line_editor_on_a_terminal, the_256th_character_is_refused_with_the_bell) {
  program_at_letter_entry program;
  terminal_harness& t = program.terminal;
  const int entry = program.entry;
  ASSERT_NE(entry, 0) << t.dump();
  const int bells_before = t.bells();
  t.type(std::string(255, 'A'));
  ASSERT_TRUE(t.wait_for_row(entry + 3, std::string(17, 'A'))) << t.dump();
  t.type("B");
  ASSERT_TRUE(t.wait_until([&] { return t.bells() > bells_before; }));
  t.type(
      "\x1b[D"
      "C\r");
  // The line keeps its 255 characters; the last became C, and no B anywhere.
  ASSERT_TRUE(t.wait_for_row(entry + 3, std::string(16, 'A') + "C")) << t.dump();
  EXPECT_EQ(t.row_text(entry), "? " + std::string(78, 'A'));
  EXPECT_EQ(t.row_text(entry + 1), std::string(80, 'A'));
  EXPECT_EQ(t.row_text(entry + 2), std::string(80, 'A'));
}

// Keys that arrive together are placed in runs of up to 16, each run whole or
// refused whole: 20 keys typed at once after 240 are a run of 16 that does not
// fit (one bell) and a run of 4 that does. Placed one by one, 15 would fit;
// as one run of 20, none.
TEST(line_editor_on_a_terminal, keys_typed_ahead_are_placed_in_runs_of_up_to_16) {
  program_at_letter_entry program;
  terminal_harness& t = program.terminal;
  const int entry = program.entry;
  ASSERT_NE(entry, 0) << t.dump();
  t.type(std::string(240, 'A'));
  ASSERT_TRUE(t.wait_for_row(entry + 3, "AA")) << t.dump();
  const int bells_before = t.bells();
  t.type(std::string(20, 'B'));
  ASSERT_TRUE(t.wait_for_row(entry + 3, "AABBBB")) << t.dump();
  t.type("\r");
  // The word shown after the entry is the whole line again, on four rows.
  ASSERT_TRUE(t.wait_for_row(entry + 7, "BBBB")) << t.dump();
  EXPECT_EQ(t.bells(), bells_before + 1);
  EXPECT_EQ(t.row_text(entry + 3), "AABBBB");
}

// An Esc that is the last key of what arrived together waits for a following
// byte and, with none, erases the line.
TEST(line_editor_on_a_terminal, a_lone_esc_after_keys_typed_together_erases_the_line) {
  program_at_letter_entry program;
  terminal_harness& t = program.terminal;
  const int entry = program.entry;
  ASSERT_NE(entry, 0) << t.dump();
  t.type("DE");
  ASSERT_TRUE(t.wait_for_row(entry, "? DE")) << t.dump();
  t.type("ABC\x1b");
  ASSERT_TRUE(t.wait_for_row(entry, "?")) << t.dump();
  t.type("XY\r");
  ASSERT_TRUE(t.wait_for_row(entry + 1, "XY")) << t.dump();
  EXPECT_EQ(t.row_text(entry), "? XY");
}

TEST(line_editor_on_a_terminal, a_line_longer_than_a_row_continues_on_the_next) {
  program_at_letter_entry program;
  terminal_harness& t = program.terminal;
  const int entry = program.entry;
  ASSERT_NE(entry, 0) << t.dump();
  // Insert at the start of a 100-character line: both rows move one right.
  t.type(std::string(100, 'a') +
         "\x1b[H\x1b[2~"
         "Z");
  ASSERT_TRUE(t.wait_until([&] {
    return t.row_text(entry) == "? Z" + std::string(77, 'a') &&
           t.row_text(entry + 1) == std::string(23, 'a');
  })) << t.dump();
  // Enter from the first row: the word follows below the entry's last row.
  t.type("\r");
  ASSERT_TRUE(t.wait_for_row(entry + 3, std::string(21, 'a'))) << t.dump();
  EXPECT_EQ(t.row_text(entry + 2), "Z" + std::string(79, 'a'));
}

// xterm keeps the wrap pending after the last column's character even with
// autowrap off; the row's first continuation must not take it up, or the
// character written again to join the rows lands on the row below.
TEST(line_editor_on_a_terminal, a_row_joined_at_a_terminal_keeping_the_wrap_shows_each_cell_once) {
  program_at_letter_entry program(25, 80, true);
  terminal_harness& t = program.terminal;
  const int entry = program.entry;
  ASSERT_NE(entry, 0) << t.dump();
  std::string line;
  for (char tens = 'A'; tens <= 'I'; ++tens) line += std::string(1, tens) + "123456789";
  line.resize(85);
  t.type(line);
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(entry + 1).ends_with("I1234"); })) << t.dump();
  EXPECT_EQ(t.row_text(entry + 1), line.substr(78)) << t.dump();
  // Home, End, Q added; Home, W over the first character.
  t.type("\x1b[H\x1b[FQ\x1b[HW");
  line += 'Q';
  line[0] = 'W';
  ASSERT_TRUE(t.wait_until([&] {
    return t.row_text(entry) == "? " + line.substr(0, 78) &&
           t.row_text(entry + 1) == line.substr(78);
  })) << t.dump();
  EXPECT_EQ(t.cursor(), (testing::cursor_position{entry, 4})) << t.dump();
  t.type("\r");
  ASSERT_TRUE(t.wait_for_row(entry + 3, line.substr(80))) << t.dump();
  EXPECT_EQ(t.row_text(entry + 2), line.substr(0, 80)) << t.dump();
}

// The glyphs of the control codes that keys place (Ctrl-A, D, O, P, Q, S, V,
// W, X, Y, Z): sent to the terminal as those bytes, SI would switch its
// character set and CAN and SUB would cut off the next escape sequence.
const std::string placed_control_glyphs = "☺♦☼►◄‼▬↨↑↓→";
// The same codes typed as Ctrl keys.
const std::string placed_control_keys = "\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a";

TEST(line_editor_on_a_terminal, characters_with_control_codes_show_as_their_glyphs) {
  const std::string home = "\x1b[H", left = "\x1b[D", insert = "\x1b[2~";
  struct glyph_case {
    const char* what;
    std::string typed;
    std::vector<std::string> entry_rows;  // from the entry's row down
    int cursor_row;                       // from the entry's row, 0 for it
    int cursor_column;
  };
  const glyph_case cases[] = {
      {"typed as glyphs", placed_control_glyphs, {"? " + placed_control_glyphs}, 0, 14},
      {"typed as Ctrl keys", placed_control_keys, {"? " + placed_control_glyphs}, 0, 14},
      {"inserted before other characters", "AB" + home + insert + "↨\x18", {"? ↨↑AB"}, 0, 5},
      {"overwritten after Left",
       placed_control_glyphs + left + left + "X",
       {"? ☺♦☼►◄‼▬↨↑X→"},
       0,
       13},
      {"across the right edge",
       std::string(76, 'a') + "\x18\x1a\x0f▬",
       {"? " + std::string(76, 'a') + "↑→", "☼▬"},
       1,
       3},
  };
  for (const glyph_case& c : cases) {
    SCOPED_TRACE(c.what);
    program_at_letter_entry program;
    terminal_harness& t = program.terminal;
    ASSERT_NE(program.entry, 0) << t.dump();
    const std::vector<std::string> before = t.rows();
    const int bells = t.bells();
    t.type(c.typed);
    const testing::cursor_position at{program.entry + c.cursor_row, c.cursor_column};
    ASSERT_TRUE(t.wait_until([&] {
      return t.row_text(program.entry) == c.entry_rows.front() && t.cursor() == at;
    })) << t.dump();
    // Nothing moved elsewhere, nothing rang, and no other row was written.
    std::vector<std::string> expected = before;
    for (std::size_t i = 0; i < c.entry_rows.size(); ++i) {
      expected[static_cast<std::size_t>(program.entry - 1) + i] = c.entry_rows[i];
    }
    EXPECT_EQ(t.rows(), expected) << t.dump();
    EXPECT_EQ(t.bells(), bells);
  }
}

// The glyphs of the codes the screen acts on: 7 the bell, 13 and 10 new
// lines, 9 a tab, 11 the window's top row, 12 a cleared window, 28 to 31
// cursor moves; and of 3, which no key places either.
const std::string screen_control_glyphs = "•♪○◙♂♀∟↔▲▼♥";

TEST(line_editor_on_a_terminal, glyphs_of_codes_no_key_places_are_refused_with_the_bell) {
  program_at_letter_entry program;
  terminal_harness& t = program.terminal;
  ASSERT_NE(program.entry, 0) << t.dump();
  const std::vector<std::string> before = t.rows();
  const int bells = t.bells();
  t.type("A" + screen_control_glyphs + "B");
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(program.entry) == "? AB"; })) << t.dump();
  EXPECT_EQ(t.bells(), bells + 11);
  EXPECT_EQ(t.cursor(), (testing::cursor_position{program.entry, 5}));
  std::vector<std::string> expected = before;
  expected[static_cast<std::size_t>(program.entry - 1)] = "? AB";
  EXPECT_EQ(t.rows(), expected) << t.dump();
}

// The word A♪B typed in one entry: the ♪ rings and stays out of the word, so
// the record line is whole and reads back whole at the next turn.
TEST(line_editor_on_a_terminal, a_word_typed_with_the_glyph_of_cr_is_stored_without_it) {
  program_at_letter_entry program;
  terminal_harness& t = program.terminal;
  ASSERT_NE(program.entry, 0) << t.dump();
  const int bells = t.bells();
  t.type("A♪B\r");
  ASSERT_TRUE(t.wait_for_row(program.entry + 1, "AB")) << t.dump();
  EXPECT_EQ(t.bells(), bells + 1);
  EXPECT_EQ(t.row_text(program.entry), "? AB");
  t.type("!\r");
  ASSERT_TRUE(t.wait_for_text("OK INPUT 1 OR 2 TO TRY AGAIN")) << t.dump();
  t.type("1\r");
  ASSERT_TRUE(t.wait_for_text("RECORD#")) << t.dump();
  t.type("7\r");
  ASSERT_TRUE(t.wait_until([&] { return t.row_showing("7,\"AB!\",6500") != 0; })) << t.dump();
  EXPECT_EQ(program.folder.read("SERIAL.DAT"), "7,\"AB!\",6500\r\n");
}

// Terminals on which the entry wraps, or reaches the window's bottom row
// and scrolls it while the operator types.
struct geometry {
  const char* what;
  int rows;
  int columns;
};
const geometry narrow_and_low_terminals[] = {
    {"40 columns, mid-screen", 25, 40},
    {"40 columns, on the window's bottom row", 10, 40},
    {"80 columns, on the window's bottom row", 9, 80},
};

// The rows "? " and the typed line take, `width` characters each.
std::vector<std::string> rows_of(const std::string& line, int width) {
  const std::string all = "? " + line;
  std::vector<std::string> out;
  for (std::size_t at = 0; at < all.size(); at += static_cast<std::size_t>(width)) {
    out.push_back(all.substr(at, static_cast<std::size_t>(width)));
  }
  return out;
}

// Where the terminal's cursor stands for position `at` of a line whose first
// row is `first`. At the end of the line a position just past the right edge
// shows on the last column, the wrap being left pending.
testing::cursor_position cursor_at(int first, std::size_t at, bool at_end, int width) {
  const int offset = 2 + static_cast<int>(at);
  if (at_end && offset % width == 0) return {first + offset / width - 1, width};
  return {first + offset / width, offset % width + 1};
}

// The first row of a line of `rows` rows that started on `entry`: on the
// window's bottom the window has scrolled up to make room.
int first_row(int entry, int rows, const terminal_harness& t) {
  return std::min(entry, t.options().rows - 1 - (rows - 1));
}

// Waits until `expected` stands from row `first` on and the cursor at `at`.
bool shows(terminal_harness& t, int first, const std::vector<std::string>& expected,
           testing::cursor_position at) {
  return t.wait_until([&] {
    for (std::size_t i = 0; i < expected.size(); ++i) {
      if (t.row_text(first + static_cast<int>(i)) != expected[i]) return false;
    }
    return t.cursor() == at;
  });
}

// Runs `check` at the first letter entry on each of those terminals.
void at_entry_on_each(
    const std::function<void(terminal_harness& t, int entry, const geometry& g)>& check) {
  for (const geometry& g : narrow_and_low_terminals) {
    SCOPED_TRACE(g.what);
    program_at_letter_entry program(g.rows, g.columns);
    ASSERT_NE(program.entry, 0) << program.terminal.dump();
    check(program.terminal, program.entry, g);
  }
}

TEST(line_editor_on_a_terminal, a_wrapped_line_is_edited_in_its_cells_also_as_the_window_scrolls) {
  at_entry_on_each([](terminal_harness& t, int entry, const geometry& g) {
    const int w = g.columns;

    std::string line(100, 'a');
    t.type(line);
    std::vector<std::string> expected = rows_of(line, w);
    const int first = first_row(entry, static_cast<int>(expected.size()), t);
    ASSERT_TRUE(shows(t, first, expected, cursor_at(first, line.size(), true, w))) << t.dump();
    // What stood above the entry went up with it.
    EXPECT_TRUE(ends_with(t.row_text(first - 1), instruction_end)) << t.dump();

    t.type("\x1b[H");
    ASSERT_TRUE(shows(t, first, expected, cursor_at(first, 0, false, w))) << t.dump();
    // Insert at the start: every row of the line moves one right.
    t.type(
        "\x1b[2~"
        "Z");
    line.insert(0, "Z");
    expected = rows_of(line, w);
    ASSERT_TRUE(shows(t, first, expected, cursor_at(first, 1, false, w))) << t.dump();
    t.type("\x1b[F");
    ASSERT_TRUE(shows(t, first, expected, cursor_at(first, line.size(), true, w))) << t.dump();
    // Ctrl-Left goes back over the one word to the start of the line.
    t.type("\x1b[1;5D");
    ASSERT_TRUE(shows(t, first, expected, cursor_at(first, 0, false, w))) << t.dump();

    // Enter: the word follows below the entry's last row, then the next entry.
    t.type("\r");
    std::vector<std::string> after = expected;
    for (std::size_t at = 0; at < line.size(); at += static_cast<std::size_t>(w)) {
      after.push_back(line.substr(at, static_cast<std::size_t>(w)));
    }
    after.emplace_back("?");
    const int top = first_row(first, static_cast<int>(after.size()), t);
    ASSERT_TRUE(shows(t, top, after, {top + static_cast<int>(after.size()) - 1, 3})) << t.dump();
    EXPECT_EQ(t.row_text(g.rows), "") << "the bottom row is outside the text window";
  });
}

TEST(line_editor_on_a_terminal, a_line_ending_at_the_right_edge_grows_onto_a_new_row) {
  at_entry_on_each([](terminal_harness& t, int entry, const geometry& g) {
    const int w = g.columns;

    // "? " and the line fill two rows exactly: the wrap is left pending.
    const std::string filled(static_cast<std::size_t>(2 * w - 2), 'b');
    t.type(filled);
    const int two_rows = first_row(entry, 2, t);
    ASSERT_TRUE(shows(t, two_rows, rows_of(filled, w), {two_rows + 1, w})) << t.dump();

    // One more character opens the third row.
    t.type("X");
    const int first = first_row(entry, 3, t);
    ASSERT_TRUE(shows(t, first, rows_of(filled + "X", w), {first + 2, 2})) << t.dump();
    EXPECT_TRUE(ends_with(t.row_text(first - 1), instruction_end)) << t.dump();

    struct edit {
      const char* keys;
      std::string line;
      std::size_t cursor;
    };
    std::string overwritten = filled;
    overwritten.back() = 'Y';
    const edit edits[] = {
        {"\x7f", filled, filled.size()},  // Backspace takes the X back off
        {"\x1b[H", filled, 0},
        {"\x1b[F", filled, filled.size()},
        {"\x1b[DY", overwritten, overwritten.size()},           // Left, and Y over the last b
        {"\x1b[C", overwritten + " ", overwritten.size() + 1},  // Right at the end adds a blank
        {"\x1b[H\x1b[FQ", overwritten + " Q", overwritten.size() + 2},
    };
    for (const edit& e : edits) {
      SCOPED_TRACE(::testing::PrintToString(std::string(e.keys)));
      t.type(e.keys);
      std::vector<std::string> expected = rows_of(e.line, w);
      expected.resize(3);  // the third row stays, blank once the line is shorter
      while (!expected.back().empty() && expected.back().back() == ' ') expected.back().pop_back();
      ASSERT_TRUE(
          shows(t, first, expected, cursor_at(first, e.cursor, e.cursor == e.line.size(), w)))
          << t.dump();
    }
    EXPECT_EQ(t.row_text(g.rows), "") << "the bottom row is outside the text window";
  });
}

}  // namespace
}  // namespace verbanum
