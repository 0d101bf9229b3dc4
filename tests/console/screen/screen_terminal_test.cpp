// The screen on a real terminal: a pseudo-terminal read by libvterm, driven by
// the screen driver (statements and codes the dialogue cannot produce) and by
// the program itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/terminal_harness.h"

namespace verbanum::testing {
namespace {

namespace fs = std::filesystem;

// Kept apart from the text that follows it because a hex escape takes in every hex digit after it:
// "\x1bc" would be read as one escape, while esc + "c" is two bytes. Many literals below are split
// in two for the same reason. It also has to stay above the constants built from it, which are
// initialised in order of definition.
const std::string esc = "\x1b";

// Each step becomes one argument of the driver, which carries them out in order. Tests set the
// remaining options, such as the preset or the start row, on the result.
terminal_options driver(std::vector<std::string> steps) {
  terminal_options o;
  o.binary = VERBANUM_SCREEN_DRIVER;
  o.arguments = std::move(steps);
  return o;
}

// The separator says what follows the text: 'e' ends the line, 'z' moves to the next print zone
// and 'j' leaves the cursor right behind the text. The bytes travel as hex because an argument
// cannot hold a 0 byte.
std::string text_step(char separator, std::string_view bytes) {
  return std::string("text:") + separator + ":" + hex_of(bytes);
}
// Unlike a text step it has no separator, so the cursor stays where the last byte left it:
// "A\rB\nC" ends at row 3, column 2.
std::string put_step(std::string_view bytes) {
  return "put:" + hex_of(bytes);
}

// n must not be negative: the cast would turn it into a huge length.
std::string repeat(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// A run of the driver to its end.
struct finished_run {
  // The whole run happens during construction, and a failed start skips the wait. Tests assert
  // started before they look at the screen, since without it the rows say nothing about the
  // driver.
  explicit finished_run(terminal_options o) : t(std::move(o)) {
    started = t.start() && t.wait_for_exit();
  }
  // Held as a member so that the screen, the cursor and the captured output can still be read
  // after the driver has exited.
  terminal_harness t;
  bool started;
};

// The bytes of the terminal's whole text window and bottom row, for
// comparing row by row.
std::vector<std::string> first_rows(const terminal_harness& t, int n) {
  std::vector<std::string> rows = t.rows();
  // Cuts the list to n rows; an n beyond the terminal's height would add empty strings, which
  // compare equal to blank rows.
  rows.resize(static_cast<std::size_t>(n));
  return rows;
}

// A working directory holding SERIAL.DAT with the given bytes.
class register_directory {
 public:
  // mkdtemp writes the final name over the X's, so the template has to be a writable array and not
  // a pointer to a literal.
  explicit register_directory(std::string_view serial_dat) {
    char name[] = "/tmp/verbanum-screen-XXXXXX";
    path_ = mkdtemp(name);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before any program can open it. Binary mode keeps the CR LF pairs and control bytes as
    // given.
    std::ofstream(path_ / "SERIAL.DAT", std::ios::binary) << serial_dat;
  }
  // Takes the directory away with everything the program wrote there. Tests declare it before the
  // harness, so it is destroyed after the harness.
  ~register_directory() { fs::remove_all(path_); }
  std::string path() const { return path_.string(); }

 private:
  fs::path path_;
};

// Sets only the directory and leaves the binary at the harness's default, where driver() names
// another one. The directory must outlive the run, as only its path is passed on.
terminal_options program_in(const register_directory& dir) {
  terminal_options o;
  o.directory = dir.path();
  return o;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// --- Output statements, wrapping and print zones --------------------------

struct statement_case {
  // Also becomes the last part of the test's name, so it may hold only letters, digits and
  // underscores and must be unique within its group.
  const char* name;
  std::vector<std::string> steps;
  std::vector<std::string> rows;  // rows 1 onwards
  cursor_position cursor;         // where the terminal's cursor is left
};

// One body serves two groups of cases: the statements with their wrapping and zones, and the
// control codes.
class screen_statements : public ::testing::TestWithParam<statement_case> {};

TEST_P(screen_statements, show_on_the_terminal) {
  const statement_case& c = GetParam();
  finished_run run(driver(c.steps));
  // The assertion ends the test here, before a screen that was never drawn is compared.
  ASSERT_TRUE(run.started) << run.t.error_output();
  // Only as many rows as the case lists are compared. The "" at the end of many lists is therefore
  // a check of its own: it proves that no stray text or extra line follows.
  EXPECT_EQ(first_rows(run.t, static_cast<int>(c.rows.size())), c.rows) << run.t.dump();
  EXPECT_EQ(run.t.cursor(), c.cursor) << run.t.dump();
}

// The last character differs from the rest, so a row whose column 80 was lost or overwritten
// cannot pass for a full one.
const std::string eighty = repeat('x', 79) + "Y";

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// statement_case. A failure then prints the case's name.
void PrintTo(const statement_case& c, std::ostream* os) {
  *os << c.name;
}

// Zones start every 14 columns, counted from 0. "LAST RECORD" fills 11, the zone starts at 14, and
// the number's leading blank puts the digit at 15, which is the terminal's column 16. From 55 the
// next zone is 56; from 56 it would be 70, which leaves only 10 of 80 columns, so a new line
// starts. " 5 " needs three cells and does not fit behind 78. After exactly 80 characters the wrap
// is only pending, so a line end moves down once, not twice.
INSTANTIATE_TEST_SUITE_P(
    screen_terminal, screen_statements,
    ::testing::Values(statement_case{"exactly_the_width_then_line_end_leaves_no_blank_row",
                                     {text_step('e', eighty), text_step('e', "NEXT")},
                                     {eighty, "NEXT", ""},
                                     {3, 1}},
                      statement_case{"one_past_the_width_wraps_the_last_character",
                                     {text_step('e', eighty + "Z"), text_step('e', "NEXT")},
                                     {eighty, "Z", "NEXT", ""},
                                     {4, 1}},
                      statement_case{"last_record_line_puts_the_digit_in_column_16",
                                     {text_step('z', "LAST RECORD"), "double:e:4"},
                                     {"LAST RECORD    4", ""},
                                     {2, 1}},
                      statement_case{"next_zone_from_column_55_still_has_a_zone",
                                     {text_step('z', repeat('x', 55)), text_step('e', "Z")},
                                     {repeat('x', 55) + " Z", ""},
                                     {2, 1}},
                      statement_case{"next_zone_from_column_56_starts_a_new_line",
                                     {text_step('z', repeat('x', 56)), text_step('e', "Z")},
                                     {repeat('x', 56), "Z", ""},
                                     {3, 1}},
                      statement_case{"next_zone_from_column_79_starts_a_new_line",
                                     {text_step('z', repeat('x', 79)), text_step('e', "Z")},
                                     {repeat('x', 79), "Z", ""},
                                     {3, 1}},
                      statement_case{"next_zone_with_the_wrap_pending_moves_down_once",
                                     {text_step('z', eighty), text_step('e', "Z")},
                                     {eighty, "Z", ""},
                                     {3, 1}},
                      statement_case{"a_number_that_does_not_fit_starts_the_next_line",
                                     {text_step('j', repeat('x', 78)), "single:e:5"},
                                     {repeat('x', 78), " 5", ""},
                                     {3, 1}},
                      statement_case{"a_long_text_at_column_0_is_not_preceded_by_a_new_line",
                                     {text_step('e', repeat('y', 100))},
                                     {repeat('y', 80), repeat('y', 20), ""},
                                     {3, 1}},
                      statement_case{"a_long_text_after_column_0_starts_a_new_line",
                                     {text_step('j', "AB"), text_step('e', repeat('y', 100))},
                                     {"AB", repeat('y', 80), repeat('y', 20), ""},
                                     {4, 1}},
                      statement_case{"an_empty_text_is_an_empty_line",
                                     {text_step('e', "A"), text_step('e', ""), text_step('e', "B")},
                                     {"A", "", "B", ""},
                                     {4, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Control codes --------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    screen_terminal_controls, screen_statements,
    ::testing::Values(
        statement_case{"tab_goes_to_the_next_multiple_of_eight",
                       {put_step("A\tB\t\tC")},
                       {"A       B               C"},
                       {1, 26}},
        statement_case{"tab_from_column_73_fills_the_line_and_leaves_the_wrap_pending",
                       {put_step(repeat('x', 72) + "\tB")},
                       {repeat('x', 72), "B"},
                       {2, 2}},
        statement_case{
            "cr_and_lf_each_start_a_new_line", {put_step("A\rB\nC")}, {"A", "B", "C"}, {3, 2}},
        statement_case{"vt_goes_to_the_top_of_the_window",
                       {put_step("AAA\r\r\rBB\x0b"
                                 "C")},
                       {"CAA", "", "", "BB"},
                       {1, 2}},
        statement_case{"code_28_moves_right_and_from_the_last_column_down",
                       {put_step("A\x1c"
                                 "B" +
                                 repeat('x', 77) +
                                 "\x1c"
                                 "C")},
                       {"A B" + repeat('x', 77), "C"},
                       {2, 2}},
        statement_case{"code_29_moves_left_and_from_column_1_up",
                       {put_step("AB\x1d"
                                 "C\r\x1d"
                                 "D")},
                       {"AC" + repeat(' ', 77) + "D", ""},
                       {1, 80}},
        statement_case{"code_29_with_the_wrap_pending_goes_to_the_last_column",
                       {put_step(eighty + "\x1dQ")},
                       {repeat('x', 79) + "Q", ""},
                       {1, 80}},
        statement_case{"codes_29_and_30_stay_on_the_top_row",
                       {put_step("\x1d\x1e"
                                 "A")},
                       {"A"},
                       {1, 2}},
        statement_case{"codes_30_and_31_move_up_and_down",
                       {put_step("A\rB\x1e"
                                 "C\x1f\x1f"
                                 "D")},
                       {"AC", "B", "  D"},
                       {3, 4}},
        statement_case{"form_feed_clears_the_window_and_goes_to_its_top",
                       {put_step("AAA\rBBB\rCCC\x0c"
                                 "D")},
                       {"D", "", ""},
                       {1, 2}},
        statement_case{"one_at_a_time_is_the_same_as_one_text",
                       {"char:" + hex_of(eighty + "Z\tQ\x1d\x1d"
                                                  "R")},
                       {eighty, "Z      RQ"},
                       {2, 9}}),
    [](const auto& info) { return std::string(info.param.name); });

// On 25 rows the window is rows 1 to 24, so move:24:80 stands on its last cell. Code 28 would go
// right and down from there and code 31 down; both must do nothing, and B then lands in that same
// cell.
TEST(screen_terminal, cursor_controls_stay_inside_the_window) {
  terminal_options o = driver({put_step("A"), "move:24:80",
                               put_step("\x1c\x1f"
                                        "B")});
  // ABOVE would turn up on row 22 if anything scrolled, and BOTTOM lies on the row outside the
  // window. In these strings the H ends the cursor position; what follows it is text.
  o.preset = esc + "[25;1HBOTTOM" + esc + "[23;1HABOVE";
  finished_run run(o);
  ASSERT_TRUE(run.started);
  // 28 on the bottom row's last column and 31 on the bottom row stay put; nothing scrolls.
  EXPECT_EQ(run.t.row_text(1), "A") << run.t.dump();
  EXPECT_EQ(run.t.row_text(23), "ABOVE");
  // B fills the window's last cell and leaves the wrap pending, which by itself must not scroll.
  EXPECT_EQ(run.t.row_text(24), repeat(' ', 79) + "B");
  EXPECT_EQ(run.t.row_text(25), "BOTTOM");
}

TEST(screen_terminal, form_feed_leaves_the_bottom_row) {
  terminal_options o =
      driver({put_step("\x0c"
                       "A")});
  // Puts OLD at row 10, column 5, inside the area the form feed clears, and BOTTOM on the row it
  // must spare.
  o.preset = esc + "[10;5HOLD" + esc + "[25;1HBOTTOM";
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.t.row_text(1), "A");
  EXPECT_EQ(run.t.row_text(10), "");
  EXPECT_EQ(run.t.row_text(25), "BOTTOM");
  // Cleared cells take the terminal's own colours.
  EXPECT_EQ(run.t.colours(10, 5).background, -1);
  EXPECT_EQ(run.t.colours(10, 5).foreground, -1);
}

// A shell that left its pen coloured: every cell the program writes or
// clears takes the terminal's own colours, and no colour is ever named.
TEST(screen_terminal, every_cell_takes_the_terminals_own_colours) {
  // The VT sends the cursor back to the top, so MORE is written over TEXT after the key. That
  // covers cells drawn twice as well as cells drawn once.
  terminal_options o = driver({put_step("TEXT\x0b"), "key", text_step('e', "MORE")});
  // Leaves the pen bold, red on blue before the program starts; a cell written or erased without a
  // reset would take these colours.
  o.preset = esc + "[1;31;44m";
  o.rows = 6;
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  // Waits for the text and for the pending read together, so that the key is typed only when the
  // driver has drawn and stands at its key step.
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(1) == "TEXT" && t.waiting_for_input(); }));
  t.type("k");
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.row_text(1), "MORE");
  // Columns 1 and 4 hold the ends of MORE, while 40 and 80 were never given text, so both written
  // and blank cells are checked.
  for (const int column : {1, 4, 40, 80}) {
    EXPECT_EQ(t.colours(1, column).foreground, -1) << column;
    EXPECT_EQ(t.colours(1, column).background, -1) << column;
  }
  EXPECT_EQ(colour_settings(t.output()), std::vector<std::string>{});
  // The preset left the pen coloured, so a default pen at the end shows that the program reset it.
  EXPECT_TRUE(t.modes().pen_default);
}

// Blanks up to the end of a row the program has drawn whole (here after a
// form feed) are erased, never written: a terminal that rewraps its rows
// would carry written blanks along as text.
TEST(screen_terminal, blanks_at_the_end_of_a_row_are_erased) {
  // The driver stops at the key with the row drawn, then blanks columns 3 to 8, which are C to H,
  // the last text on the row.
  terminal_harness t(driver({put_step("\x0c"
                                      "ABCDEFGH"),
                             "key", "move:1:3", put_step("      ")}));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(1) == "ABCDEFGH" && t.waiting_for_input(); }));
  // Marks where the first drawing ends, so that only the bytes sent after the key are searched.
  const std::size_t before = t.output().size();
  t.type("k");
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.row_text(1), "AB");
  std::string after = t.output().substr(before);
  // ESC [ K erases from the cursor to the end of the row; it has to stand in for the six blanks.
  EXPECT_NE(after.find(esc + "[K"), std::string::npos) << hex_of(after);
  // The only blank is the one of the cursor's own look as it is given back.
  after.erase(after.find(esc + "[2 q"), 5);
  EXPECT_EQ(after.find(' '), std::string::npos) << hex_of(after);
}

TEST(screen_terminal, bell_rings_and_takes_no_cell) {
  finished_run run(driver({put_step("A\aB"), "bell"}));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.t.row_text(1), "AB");
  // One ring comes from the code inside the text, the other from the bell step.
  EXPECT_EQ(run.t.bells(), 2);
}

// --- Scrolling and the start position -------------------------------------

TEST(screen_terminal, the_window_scrolls_and_the_bottom_row_is_never_touched) {
  terminal_options o = driver({text_step('e', "FIRST"), text_step('e', "SECOND")});
  o.preset = esc + "[1;1HTOP" + esc + "[25;1HBOTTOM";
  // Row 24 is the window's last, so each of the two line ends scrolls. FIRST goes from 24 to 23 to
  // 22 and SECOND from 24 to 23, while TOP leaves the screen at the first scroll.
  o.start_row = 24;
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(first_rows(run.t, 1), std::vector<std::string>{""}) << run.t.dump();
  EXPECT_EQ(run.t.row_text(22), "FIRST") << run.t.dump();
  EXPECT_EQ(run.t.row_text(23), "SECOND");
  EXPECT_EQ(run.t.row_text(24), "");
  EXPECT_EQ(run.t.row_text(25), "BOTTOM");
  EXPECT_EQ(run.t.cursor(), (cursor_position{24, 1}));
  // The row scrolled in has the terminal's own colours, like every other.
  EXPECT_EQ(run.t.colours(24, 40).background, -1);
  EXPECT_EQ(run.t.colours(24, 40).foreground, -1);
}

// The cursor starts on row 25, outside the window. One scroll makes room and takes EARLIER from 24
// to 23; the line end after HELLO scrolls again, which gives rows 22 and 23.
TEST(screen_terminal, a_start_on_the_last_row_scrolls_once_before_the_first_character) {
  terminal_options o = driver({"move:24:1", text_step('e', "HELLO")});
  o.preset = esc + "[24;1HEARLIER" + esc + "[25;1H$ run";
  o.start_row = 25;
  o.start_column = 6;
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.t.row_text(22), "EARLIER") << run.t.dump();
  EXPECT_EQ(run.t.row_text(23), "HELLO");
  EXPECT_EQ(run.t.row_text(24), "");
  EXPECT_EQ(run.t.row_text(25), "$ run");
}

// The cursor really stands on row 3, but the program cannot learn that and assumes row 24, column
// 1. HELLO is written there and its line end scrolls it to 23.
TEST(screen_terminal, with_no_answer_to_the_position_request_the_start_is_the_last_row) {
  terminal_options o = driver({"report", text_step('e', "HELLO")});
  o.answer_cursor_request = false;
  o.preset = esc + "[25;1H$ run";
  o.start_row = 3;
  finished_run run(o);
  ASSERT_TRUE(run.started);
  // The report step writes to standard error, so it does not disturb the screen. Its cursor counts
  // from 1 and its column from 0.
  EXPECT_EQ(run.t.error_output(), "cursor 24 1 column 0 scrolls 0\n");
  EXPECT_EQ(run.t.row_text(23), "HELLO") << run.t.dump();
  EXPECT_EQ(run.t.row_text(25), "$ run");
}

TEST(screen_terminal, the_start_cursor_is_where_the_terminal_has_it) {
  terminal_options o = driver({"report", text_step('j', "AB"), "report"});
  o.start_row = 7;
  // Column 12 of the terminal is column 11 for the statements, so zones and wrapping count from
  // where the shell left the cursor. Two characters later the pair is 14 and 13.
  o.start_column = 12;
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.t.error_output(),
            "cursor 7 12 column 11 scrolls 0\ncursor 7 14 column 13 scrolls 0\n");
  EXPECT_EQ(run.t.row_text(7), repeat(' ', 11) + "AB");
}

TEST(screen_terminal, another_size_follows_the_same_rules) {
  terminal_options o = driver({text_step('e', repeat('x', 40) + "Z"), text_step('z', "A"),
                               text_step('z', "B"), text_step('e', "C")});
  // The window is rows 1 to 4. The 41 characters starting on row 4 scroll once at the wrap and
  // once at the line end. B stands at column 14, and the next zone, 28 to 41, does not fit 40
  // columns, so C starts a new line. That makes four scrolls in all, and the row of x's is gone.
  o.rows = 5;
  o.columns = 40;
  o.start_row = 4;
  o.preset = esc + "[5;1HBOTTOM";
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.t.rows(), (std::vector<std::string>{"Z", "A             B", "C", "", "BOTTOM"}))
      << run.t.dump();
}

// --- Glyphs and what reaches the terminal ---------------------------------

// Code page 437's glyphs for the codes that never act as controls, in order:
// 1-6, 8, 14-27, 127, 128-255.
const std::string glyphs_low = "☺☻♥♦♣♠◘♫☼►◄↕‼¶§▬↨↑↓→←";
// Begins with the glyph for 127, so its order matches the last loop of glyph_codes(). The closing
// no-break space is code 255.
const std::string glyphs_high =
    "⌂ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌"
    "█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

// 26 ends a file, so a register line cannot hold it.
std::string glyph_codes(bool with_26 = true) {
  std::string codes;
  // Left out are 0, shown as a blank, 7, the bell, and 9 to 13, which move the cursor or clear the
  // window.
  for (int c : {1, 2, 3, 4, 5, 6, 8}) codes.push_back(static_cast<char>(c));
  // Stops at 27 because 28 to 31 move the cursor. With 26 the string has 7 + 14 + 129 = 150 codes,
  // without it 149; either way the glyphs take two rows of 80.
  for (int c = 14; c <= 27; ++c) {
    if (c != 26 || with_26) codes.push_back(static_cast<char>(c));
  }
  for (int c = 127; c <= 255; ++c) codes.push_back(static_cast<char>(c));
  return codes;
}

// The shown rows of a text put from column 1, as the terminal holds them.
std::string joined_rows(const terminal_harness& t, int first, int count) {
  std::string all;
  for (int row = first; row < first + count; ++row) {
    // Joins the cells with no row ends between them, so a text that wraps reads as one string. A
    // glyph takes several bytes of UTF-8, so callers compare sizes in bytes, not cells.
    for (int column = 1; column <= t.options().columns; ++column) all += t.cell_text(row, column);
  }
  return all;
}

TEST(screen_terminal, every_code_that_is_no_control_shows_its_glyph) {
  // The 0 byte is built by count because a literal would end at it. The bar marks the end of the
  // text; its code, 124, is not among the glyph codes.
  finished_run run(driver({put_step(glyph_codes()), put_step(std::string(1, '\0') + "|")}));
  ASSERT_TRUE(run.started);
  const std::string shown = joined_rows(run.t, 1, 2);
  // The blank at the end belongs to the 0 byte, which shows no glyph but still takes a cell.
  EXPECT_EQ(shown.substr(0, shown.find('|')), glyphs_low + glyphs_high + " ") << run.t.dump();
}

TEST(screen_terminal, outside_utf8_only_printable_ascii_is_drawn_as_itself) {
  terminal_options o =
      driver({put_step("A\x01\x80~\x7f"
                       "B")});
  // LC_ALL overrides the other locale variables, so the run is outside UTF-8 whatever the tester's
  // own environment says.
  o.environment = {{"LC_ALL", "C"}, {"LANG", "C"}};
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.t.row_text(1), "A??~?B");
  // The loop variable is unsigned on purpose: where char is signed, bytes from 0x80 up would be
  // negative and pass the comparison.
  for (unsigned char byte : run.t.output()) EXPECT_LT(byte, 0x80);
}

// The modes of a terminal no program has touched; the cursor with the look
// that TERM's entry (xterm-256color) gives back, a steady block, where the
// program drew on it, else libvterm's own blinking block.
void expect_terminal_as_found(terminal_harness& t, bool drawn_on = true) {
  const terminal_modes m = t.modes();
  EXPECT_EQ(m.title, "");
  EXPECT_EQ(m.icon_name, "");
  EXPECT_TRUE(m.cursor_visible);
  EXPECT_EQ(m.cursor_blink, !drawn_on);
  EXPECT_EQ(m.cursor_shape, 1);
  EXPECT_FALSE(m.alternate_screen);
  EXPECT_FALSE(m.reverse_video);
  EXPECT_EQ(m.mouse, 0);
  EXPECT_TRUE(m.pen_default);
  // Searches everything that was sent, so a colour that was set and later reset would be found
  // too.
  EXPECT_EQ(colour_settings(t.output()), std::vector<std::string>{});
  const probed_modes p = t.probe_modes();
  EXPECT_TRUE(p.autowrap);
  EXPECT_TRUE(p.full_scrolling_region);
  EXPECT_FALSE(p.insert_mode);
}

// Escape sequences that would change the terminal if they reached it.
const std::string hostile = esc + "]0;PWNED" + esc + "\\" + esc + "]1;ICON" + esc + "\\" + esc +
                            "[?7h" + esc + "[?25h" + esc + "[5 q" + esc + "[31;44m" + esc +
                            "[?1049h" + esc + "[?5h" + esc + "[4h" + esc + "[?1000h" + esc + "[2J" +
                            esc + "[6n" + esc + "c" +
                            "\x9b"
                            "1m" +
                            esc + "[5;5r";

std::string as_shown(std::string_view bytes) {
  // Translates only the two bytes of the hostile string that are not printable ASCII, 27 and 0x9b.
  // Another control byte would pass through unchanged and could not match the screen.
  std::string out;
  for (char c : bytes) {
    if (c == '\x1b') {
      out += "←";
    } else if (c == '\x9b') {
      out += "¢";
    } else {
      out += c;
    }
  }
  return out;
}

TEST(screen_terminal, a_register_line_of_escapes_and_control_bytes_shows_as_glyphs) {
  // BEL acts on the screen; CR, LF, 0 and 26 cannot stand in a register line.
  // Blanks up to the end of its row put the glyphs on rows of their own.
  const std::size_t hostile_cells = (hostile.size() + 79) / 80 * 80;
  // The hostile string is 89 bytes, one cell each, which rounds up to 160 cells: 71 blanks follow
  // it and the glyphs start on a fresh row. With the banner on row 1, the string takes rows 2 and
  // 3 and the glyphs rows 4 and 5.
  const std::string line =
      hostile + std::string(hostile_cells - hostile.size(), ' ') + glyph_codes(false) + "\a";
  register_directory dir(line + "\r\n");
  terminal_harness t(program_in(dir));
  // Taken before the start, to be compared with the settings after the exit.
  const termios before = t.settings();
  ASSERT_TRUE(t.start());
  // The menu comes after the register line, so once it is there the line has been drawn in full.
  ASSERT_TRUE(t.wait_for_text("1 TO CREATE")) << t.dump() << t.error_output();
  EXPECT_EQ(t.row_text(1), "VERBANUM");
  const std::string first = as_shown(hostile);
  const int hostile_rows = static_cast<int>((hostile.size() + 79) / 80);
  EXPECT_EQ(joined_rows(t, 2, hostile_rows).substr(0, first.size()), first) << t.dump();
  std::string glyphs = glyphs_low + glyphs_high;
  // glyph_codes(false) left out code 26, so its arrow has to go from the expected text as well.
  // The size is taken from the string because the arrow is more than one byte.
  glyphs.erase(glyphs.find("→"), std::string("→").size());
  EXPECT_EQ(joined_rows(t, 2 + hostile_rows, 2).substr(0, glyphs.size()), glyphs) << t.dump();
  EXPECT_EQ(t.bells(), 1);
  EXPECT_EQ(t.modes().title, "");
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(t.colours(2, column).foreground, -1) << column;
    EXPECT_EQ(t.colours(2, column).background, -1) << column;
  }
  // Only the program's own start-up questions went out, before its first
  // line: no answer was asked by the data.
  const std::string& out = t.output();
  // Starts at the banner because the program may send this request itself before it. Any later one
  // could only come from the register line.
  EXPECT_EQ(out.find(esc + "[6n", out.find("VERBANUM")), std::string::npos);
  EXPECT_EQ(out.find(esc + "[>", out.find("VERBANUM")), std::string::npos);
  // Searched from the very start: the program itself sends no title or other operating system
  // command either.
  EXPECT_EQ(out.find(esc + "]"), std::string::npos);

  // The two zeros answer the menu and then the print question, after which the program ends by
  // itself with code 0.
  t.type("0\r");
  ASSERT_TRUE(t.wait_for_text("PRINT PRESS 1")) << t.dump();
  t.type("0\r");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 0);
  EXPECT_EQ(settings_difference(before, t.settings()), "");
  expect_terminal_as_found(t);
}

// --- The program's own lines ----------------------------------------------

TEST(screen_terminal, last_record_line_of_the_dialogue) {
  // The first field, 4, is the number that the LAST RECORD line has to show.
  register_directory dir("4,\"XYZ!\",908988\r\n");
  terminal_harness t(program_in(dir));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_text("1 TO CREATE")) << t.dump();
  t.type("1\r");
  ASSERT_TRUE(t.wait_for_text("LAST RECORD")) << t.dump();
  const std::vector<std::string> rows = t.rows();
  // Counts from 1 like the terminal's rows, hence the row - 1 when indexing. The wait above has
  // already seen the text that the loop looks for.
  int row = 1;
  while (rows[static_cast<std::size_t>(row - 1)].rfind("LAST RECORD", 0) != 0) ++row;
  EXPECT_EQ(t.row_text(row), "LAST RECORD    4");
  EXPECT_EQ(t.cell_text(row, 16), "4");
  EXPECT_EQ(t.colours(row, 16).foreground, -1);
  EXPECT_EQ(t.colours(row, 16).background, -1);
}

TEST(screen_terminal, register_lines_of_the_width_and_one_more) {
  for (const int length : {80, 81}) {
    SCOPED_TRACE(length);
    // The E marks the last character: it must close row 2 at length 80 and stand alone on row 3 at
    // length 81.
    const std::string line = repeat('7', length - 1) + "E";
    register_directory dir(line + "\r\n");
    terminal_harness t(program_in(dir));
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for_text("1 TO CREATE")) << t.dump();
    EXPECT_EQ(t.row_text(2), line.substr(0, 80));
    // The banner is on row 1 and the line starts on row 2. At 80 characters the pending wrap and
    // the line end make one move, so the menu follows on row 3 with no blank row between; at 81 it
    // is row 4.
    const int menu_row = length == 80 ? 3 : 4;
    if (length == 81) {
      EXPECT_EQ(t.row_text(3), "E");
    }
    EXPECT_EQ(t.row_text(menu_row).rfind("1 TO CREATE", 0), 0u) << t.dump();
  }
}

TEST(screen_terminal, the_dialogue_started_on_the_last_row_keeps_the_bottom_row) {
  register_directory dir("4,\"XYZ!\",908988\r\n");
  terminal_options o = program_in(dir);
  o.preset = esc + "[24;1Hearlier output" + esc + "[25;1H$ verbanum";
  o.start_row = 25;
  o.start_column = 12;
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  // The question mark is the last thing drawn before the program waits, so all scrolling is done
  // by then.
  ASSERT_TRUE(t.wait_for_row(24, "?")) << t.dump();
  // One scroll before the banner, one for each of its three lines.
  EXPECT_EQ(t.row_text(20), "earlier output") << t.dump();
  // The banner starts in the column the terminal's cursor stood in.
  EXPECT_EQ(t.row_text(21), repeat(' ', 11) + "VERBANUM");
  EXPECT_EQ(t.row_text(22), "4,\"XYZ!\",908988");
  // rfind with position 0 finds the text only at the start of the row, so the rest of the menu
  // line is left open.
  EXPECT_EQ(t.row_text(23).rfind("1 TO CREATE", 0), 0u);
  EXPECT_EQ(t.row_text(25), "$ verbanum");
  // The dialogue is still waiting for an answer, so a signal ends it; only the fact that it exits
  // is checked.
  t.signal(SIGTERM);
  EXPECT_TRUE(t.wait_for_exit());
}

// --- Giving the terminal back ---------------------------------------------

// The program's looks are steady, the terminal's own blinks: a steady
// cursor shown means the program has drawn and waits.
bool shows_a_steady_cursor(terminal_harness& t) {
  return t.wait_until([&] { return t.modes().cursor_visible && !t.modes().cursor_blink; });
}

TEST(screen_terminal, the_terminal_is_given_back_as_it_was_found) {
  // The look changes once more after the key, so the restore has to undo a later look than the one
  // checked while the driver waits.
  terminal_harness t(driver({put_step("A"), "look:b", "key", "look:u", put_step("B")}));
  const std::string stty_before = t.stty_settings();
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(shows_a_steady_cursor(t)) << t.dump();
  // While it runs: the half block (a steady block) is shown at the cursor.
  EXPECT_EQ(t.modes().cursor_shape, 1);
  EXPECT_FALSE(t.modes().cursor_blink);
  EXPECT_EQ(t.cursor(), (cursor_position{1, 2}));
  t.type("k");
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.row_text(1), "AB");
  // Behind the B, with no line end added: the cursor is left where the output stopped.
  EXPECT_EQ(t.cursor(), (cursor_position{1, 3}));
  EXPECT_EQ(t.stty_settings(), stty_before);
  expect_terminal_as_found(t);
}

TEST(screen_terminal, the_underline_look_is_a_steady_underline) {
  terminal_harness t(driver({put_step("A"), "look:u", "key"}));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(shows_a_steady_cursor(t)) << t.dump();
  // libvterm numbers the shapes 1 for a block and 2 for an underline.
  EXPECT_EQ(t.modes().cursor_shape, 2);
  EXPECT_FALSE(t.modes().cursor_blink);
  t.type("k");
  ASSERT_TRUE(t.wait_for_exit());
}

// --- Small output ---------------------------------------------------------

std::size_t count_of(const std::string& in, const std::string& what) {
  std::size_t n = 0;
  // Moves on by one character after each match, so overlapping matches count: "aa" is found twice
  // in "aaa".
  for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
  return n;
}

TEST(screen_terminal, lines_in_sequence_need_one_cursor_position) {
  std::vector<std::string> steps;
  // Twenty lines fit into the window without scrolling, so nothing but the order of the lines
  // decides how the cursor moves.
  for (int i = 0; i < 20; ++i) steps.push_back(text_step('e', "LINE " + std::to_string(i)));
  finished_run run(driver(steps));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.t.row_text(20), "LINE 19");
  // Only the one the restore gives: setting the scrolling region puts the
  // cursor at the start, the top left, and lines follow on by themselves.
  EXPECT_EQ(count_of(run.t.output(), "H"), 1u) << hex_of(run.t.output());
  // Found as one run of bytes, which shows that no cursor movement was sent between the
  // characters.
  EXPECT_NE(run.t.output().find("LINE 7"), std::string::npos);
}

TEST(screen_terminal, a_redraw_sends_only_what_changed) {
  // The second text differs from the first only in its eighth character, so seven of the eight
  // cells already hold what is asked for.
  terminal_harness t(driver(
      {put_step("ABCDEFGH"), "look:u", "key", "move:1:1", put_step("ABCDEFGX"), "move:1:3"}));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_row(1, "ABCDEFGH"));
  ASSERT_TRUE(shows_a_steady_cursor(t));
  const std::size_t before = t.output().size();
  t.type("k");
  ASSERT_TRUE(t.wait_for_exit());
  EXPECT_EQ(t.row_text(1), "ABCDEFGX");
  const std::string after = t.output().substr(before);
  // A, B and C are unchanged and must not be sent again; the single X below is the one cell that
  // differs.
  EXPECT_EQ(after.find("ABC"), std::string::npos) << hex_of(after);
  EXPECT_EQ(count_of(after, "X"), 1u);
}

// --- Redirected standard output -------------------------------------------

class redirected_output : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/verbanum-out-XXXXXX";
    // mkstemp creates the file as well as naming it. Only the name is needed here, so the
    // descriptor is closed at once.
    const int fd = mkstemp(name);
    close(fd);
    path_ = name;
  }
  void TearDown() override { unlink(path_.c_str()); }
  std::string path_;
};

// In the file CR and LF each become CR LF, the 0 byte vanishes and the tab stays a tab but counts
// to column 8. After "\tX" the column is 9, so five blanks lead to the zone at 14. Numbers and
// zones still start new lines as on 80 columns, but the 81 characters stay in one piece.
TEST_F(redirected_output, writes_bytes_and_counts_the_column) {
  terminal_options o = driver({
      text_step('e', "A\tB" + std::string(1, '\0') + "C\rD\nE"),
      text_step('z', "LAST RECORD"),
      "double:e:4",
      text_step('z', "\tX"),
      text_step('e', "Y"),
      text_step('j', "\x07\x0b"),
      "report",
      text_step('j', repeat('x', 79)),
      "single:e:5",
      text_step('z', repeat('y', 56)),
      text_step('e', "Z"),
      text_step('e', repeat('w', 81)),
      "echo:" + hex_of("typed"),
  });
  o.stdout_file = path_;
  // The echo is nevertheless expected on row 3: it is drawn where the cursor stands, though the
  // report counts from row 1.
  o.start_row = 3;
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(read_file(path_),
            "A\tBC\r\nD\r\nE\r\n"
            "LAST RECORD    4 \r\n"
            "\tX     Y\r\n"
            "\x07\x0b" +
                repeat('x', 79) + "\r\n 5 \r\n" + repeat('y', 56) + "\r\nZ\r\n" + repeat('w', 81) +
                "\r\n");
  // BEL counts one, VT sets the column to 0. The echo's terminal is not
  // asked where its cursor is: the echo counts its lines from the first.
  EXPECT_EQ(run.t.error_output(), "cursor 1 1 column 0 scrolls 0\n");
  // Nothing but the echo is drawn on the terminal of standard input.
  EXPECT_EQ(run.t.row_text(3), "typed") << run.t.dump();
  EXPECT_EQ(run.t.row_text(1), "");
  EXPECT_EQ(run.t.bells(), 0);
  // Passes false because the screen was not drawn here, so the cursor keeps libvterm's blinking
  // look.
  expect_terminal_as_found(run.t, false);
}

TEST(redirected_output_refused, loses_its_bytes_without_a_word) {
  terminal_options o = driver({text_step('e', "LOST"), "plain:" + hex_of("\r\nREPORT\r\n")});
  // Every write to this device fails for lack of space. Both the statement and the plain output
  // meet that, and the run must still end with code 0 and print no error.
  o.stdout_file = "/dev/full";
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_TRUE(run.t.status().exited);
  EXPECT_EQ(run.t.status().code, 0);
  EXPECT_EQ(run.t.error_output(), "");
}

// --- Plain output for the reports -----------------------------------------

TEST(screen_terminal, plain_output_returns_and_feeds_lines) {
  // Here CR only returns to column 1, so the h overwrites the H, and LF only moves down, so the !
  // lands in column 2. In a put step each of them would start a new line. From row 23 the last LF
  // scrolls once, which leaves the three lines on rows 22 to 24.
  terminal_options o = driver({put_step("12"), "plain:" + hex_of("*Break*\r\nHit\rh\n!")});
  o.start_row = 23;
  o.preset = esc + "[25;1HBOTTOM";
  finished_run run(o);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.t.row_text(22), "12*Break*") << run.t.dump();
  EXPECT_EQ(run.t.row_text(23), "hit");
  EXPECT_EQ(run.t.row_text(24), " !");
  EXPECT_EQ(run.t.row_text(25), "BOTTOM");
}

}  // namespace
}  // namespace verbanum::testing
