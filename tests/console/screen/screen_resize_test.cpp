// The screen on windows of any size, also while they change size: the built
// program on a pseudo-terminal read by libvterm (which cuts its cells on a
// resize, as xterm does) and in tmux (which rewraps them). After every resize
// the terminal must show exactly what the program's model holds: the cells
// kept from the top left, cut or padded, rows gone at the top only as far as
// the cursor's row needs, and an entry in progress laid out anew at the new
// width. The tests hold their own picture of that and compare every row.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/tmux_session.h"

namespace verbanum::testing {
namespace {

constexpr std::string_view instruction =
    "TO CREATE SERIAL# INPUT,1 at a time,3 CAPITAL LETTERs AND END WITH !";
constexpr std::string_view menu = "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT";
const std::string home = "\x1b[H", end = "\x1b[F", left = "\x1b[D", insert = "\x1b[2~",
                  del = "\x1b[3~";

std::string trimmed(std::string row) {
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

// The rows `text` takes when drawn from column 1, `width` at a time.
std::vector<std::string> layout(std::string_view text, int width) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at < text.size(); at += static_cast<std::size_t>(width)) {
    rows.push_back(trimmed(std::string(text.substr(at, static_cast<std::size_t>(width)))));
  }
  if (rows.empty()) rows.emplace_back();
  return rows;
}

// The terminal's rows after a resize to `rows` x `columns` as the program
// paints them: the text window's cells kept from the top left, cut or
// padded, rows leaving at the top only as far as `cursor_row` must stay in
// view; the bottom row cleared. `shift` tells how many rows left.
std::vector<std::string> resized(const std::vector<std::string>& before, int cursor_row, int rows,
                                 int columns, int& shift) {
  const int window = rows - 1;
  shift = std::max(0, cursor_row - window);
  const int old_window = static_cast<int>(before.size()) - 1;
  std::vector<std::string> after;
  for (int row = 1; row <= window; ++row) {
    const int from = row + shift;
    after.push_back(from <= old_window ? trimmed(before[static_cast<std::size_t>(from - 1)].substr(
                                             0, static_cast<std::size_t>(columns)))
                                       : "");
  }
  after.emplace_back();  // the bottom row
  return after;
}

// A letter entry ("? " at column 1) in progress on the program's screen:
// what the terminal shows around it, and the typed line laid out from its
// row at the present width. Only used where the whole line fits the window.
struct entry_picture {
  std::vector<std::string> around;  // every row, the entry's rows blank
  int row;
  std::string line;
  std::size_t cursor = 0;
  int width;

  std::vector<std::string> expected() const {
    std::vector<std::string> rows = around;
    const std::vector<std::string> entry = layout("? " + line, width);
    for (std::size_t i = 0; i < entry.size(); ++i) {
      rows.at(static_cast<std::size_t>(row - 1) + i) = entry[i];
    }
    return rows;
  }
  cursor_position expected_cursor() const {
    const int offset = 2 + static_cast<int>(cursor);
    if (cursor == line.size() && offset % width == 0) return {row + offset / width - 1, width};
    return {row + offset / width, offset % width + 1};
  }
  void resize(int rows, int columns) {
    int shift = 0;
    around = resized(around, expected_cursor().row, rows, columns, shift);
    row -= shift;
    width = columns;
  }
  // The line and its cursor after an edit.
  void edit(std::string new_line, std::size_t new_cursor) {
    line = std::move(new_line);
    cursor = new_cursor;
  }
};

// Resizes the terminal and waits until the program has painted it anew: the
// picture libvterm leaves may look like the program's, and a key typed at
// the same moment as the resize may be taken before it.
void resize_and_wait(terminal_harness& t, int rows, int columns) {
  const std::size_t before = t.bytes_written();
  t.resize(rows, columns);
  t.wait_until([&] { return t.bytes_written() > before; });
}

// The window under test, libvterm's or tmux's.
class window_view {
 public:
  virtual ~window_view() = default;
  virtual void type(std::string_view keys) = 0;
  virtual void resize(int rows, int columns) = 0;
  virtual std::vector<std::string> rows() = 0;
  virtual cursor_position cursor() = 0;
  virtual bool wait_until(const std::function<bool()>& condition) = 0;
  virtual std::string dump() = 0;

  bool shows(const std::vector<std::string>& rows, cursor_position at) {
    return wait_until([&] { return this->rows() == rows && cursor() == at; });
  }
  bool shows(const entry_picture& e) { return shows(e.expected(), e.expected_cursor()); }

  // The letter entry of the first word: its row, or 0.
  int go_to_letter_entry(int width) {
    const auto at_prompt = [&](int r) {
      const std::vector<std::string> all = rows();
      return r >= 1 && all[static_cast<std::size_t>(r - 1)] == "?" &&
             cursor() == cursor_position{r, 3};
    };
    if (!wait_until([&] { return at_prompt(cursor().row); })) return 0;
    type("1\r");
    const std::string tail(
        instruction.substr((instruction.size() - 1) / static_cast<std::size_t>(width) *
                           static_cast<std::size_t>(width)));
    int found = 0;
    wait_until([&] {
      const int r = cursor().row;
      if (r < 2 || !at_prompt(r)) return false;
      const std::string above = rows()[static_cast<std::size_t>(r - 2)];
      if (above.size() < tail.size() || above.substr(above.size() - tail.size()) != tail) {
        return false;
      }
      found = r;
      return true;
    });
    return found;
  }
};

void resize_window(terminal_harness& t, int rows, int columns) {
  resize_and_wait(t, rows, columns);
}

void resize_window(tmux_session& s, int rows, int columns) {
  s.resize(rows, columns);
}

// One window as the tests see it, over libvterm or over tmux.
template <class window>
class view_of final : public window_view {
 public:
  explicit view_of(window& w) : w_(w) {}
  void type(std::string_view keys) override { w_.type(keys); }
  void resize(int rows, int columns) override { resize_window(w_, rows, columns); }
  std::vector<std::string> rows() override { return w_.rows(); }
  cursor_position cursor() override { return w_.cursor(); }
  bool wait_until(const std::function<bool()>& condition) override {
    return w_.wait_until(condition);
  }
  std::string dump() override { return w_.dump(); }

 private:
  window& w_;
};

using vterm_view = view_of<terminal_harness>;
using tmux_view = view_of<tmux_session>;

terminal_options program_options(const scratch_folder& folder, int rows, int columns) {
  terminal_options o;
  o.rows = rows;
  o.columns = columns;
  o.directory = folder.path().string();
  return o;
}

// --- A resize during an entry ----------------------------------------------

// 80x25, then 40x15, 120x40 and back, editing between the resizes; then the
// word, the confirmation and the record number, the last at 40 columns, so
// that the next turn shows the 81-character record line at that width.
void resize_during_an_entry(window_view& v, const scratch_folder& folder) {
  const int entry_row = v.go_to_letter_entry(80);
  ASSERT_NE(entry_row, 0) << v.dump();
  entry_picture e{v.rows(), entry_row, "", 0, 80};
  e.around[static_cast<std::size_t>(entry_row - 1)].clear();

  const std::string typed = "A" + std::string(49, 'b');
  v.type(typed);
  e.edit(typed, typed.size());
  ASSERT_TRUE(v.shows(e)) << v.dump();

  v.resize(15, 40);
  e.resize(15, 40);
  ASSERT_TRUE(v.shows(e)) << "at 40x15\n" << v.dump();
  // Insert at the start, then on at the end.
  v.type(home + insert + "Z" + end + "cc");
  e.edit("Z" + typed + "cc", typed.size() + 3);
  ASSERT_TRUE(v.shows(e)) << v.dump();

  v.resize(40, 120);
  e.resize(40, 120);
  ASSERT_TRUE(v.shows(e)) << "at 120x40\n" << v.dump();
  // Left twice, Del, and two characters over and past the end.
  v.type(left + left + del + "dd");
  e.edit("Z" + typed + "dd", typed.size() + 3);
  ASSERT_TRUE(v.shows(e)) << v.dump();

  v.resize(25, 80);
  e.resize(25, 80);
  ASSERT_TRUE(v.shows(e)) << "back at 80x25\n" << v.dump();
  const std::string more(71 - e.line.size(), 'e');
  v.type(more);
  e.edit(e.line + more, e.line.size() + more.size());
  ASSERT_TRUE(v.shows(e)) << v.dump();
  const std::string word = e.line;

  // The word follows below the entry, then the next entry; "!" ends the word.
  v.type("\r!\r");
  ASSERT_TRUE(v.wait_until([&] {
    return v.rows()[static_cast<std::size_t>(e.row)] == word && v.cursor().column == 3 &&
           v.rows()[static_cast<std::size_t>(v.cursor().row - 2)] == "OK INPUT 1 OR 2 TO TRY AGAIN";
  })) << v.dump();
  const int confirmation_row = v.cursor().row;
  entry_picture c{v.rows(), confirmation_row, "", 0, 80};
  c.around[static_cast<std::size_t>(confirmation_row - 1)].clear();
  v.resize(15, 40);
  c.resize(15, 40);
  ASSERT_TRUE(v.shows(c)) << "confirmation at 40x15\n" << v.dump();

  v.type("1\r");
  ASSERT_TRUE(v.wait_until([&] {
    return v.rows()[static_cast<std::size_t>(v.cursor().row - 1)] == "RECORD#" &&
           v.cursor().column == 8;
  })) << v.dump();
  v.type("5\r");
  const std::string record = "5,\"" + word + "!\",9000";
  ASSERT_EQ(record.size(), 81u);
  // The record line wraps at 40, so does the menu; the bottom row stays free.
  std::vector<std::string> tail = layout(record, 40);
  for (const std::string& row : layout(menu, 40)) tail.push_back(row);
  tail.emplace_back("?");
  tail.emplace_back();
  ASSERT_TRUE(v.wait_until([&] {
    const std::vector<std::string> rows = v.rows();
    return rows.size() == 15 && std::equal(tail.begin(), tail.end(), rows.end() - 7) &&
           v.cursor() == cursor_position{14, 3};
  })) << v.dump();
  EXPECT_EQ(folder.read("SERIAL.DAT"), record + "\r\n");
}

TEST(screen_resize, during_an_entry_on_libvterm) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  terminal_harness t(program_options(folder, 25, 80));
  ASSERT_TRUE(t.start());
  vterm_view v(t);
  resize_during_an_entry(v, folder);
}

TEST(screen_resize, during_an_entry_in_tmux) {
  if (!tmux_session::available()) GTEST_SKIP() << "tmux is not installed";
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  tmux_session s(25, 80, folder.path().string());
  ASSERT_TRUE(s.started());
  tmux_view v(s);
  resize_during_an_entry(v, folder);
}

TEST(screen_resize, a_lower_window_keeps_the_cursors_row_in_view) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  terminal_harness t(program_options(folder, 25, 80));
  ASSERT_TRUE(t.start());
  vterm_view v(t);
  const int entry_row = v.go_to_letter_entry(80);
  ASSERT_EQ(entry_row, 8) << v.dump();
  entry_picture e{v.rows(), entry_row, "", 0, 80};
  e.around[7].clear();
  v.type("HELLO");
  e.edit("HELLO", 5);
  ASSERT_TRUE(v.shows(e)) << v.dump();

  // Five rows of window: the three top rows leave, the entry is on the last.
  v.resize(6, 80);
  e.resize(6, 80);
  ASSERT_EQ(e.row, 5);
  ASSERT_TRUE(v.shows(e)) << v.dump();
  v.type(" WORLD");
  e.edit("HELLO WORLD", 11);
  ASSERT_TRUE(v.shows(e)) << v.dump();

  // The word and the next entry scroll the window as usual.
  v.type("\r");
  std::vector<std::string> rows = e.expected();
  rows.pop_back();
  rows.insert(rows.end(), {"HELLO WORLD", "?"});
  rows.erase(rows.begin(), rows.begin() + 2);
  rows.emplace_back();
  ASSERT_TRUE(v.shows(rows, {5, 3})) << v.dump();
}

TEST(screen_resize, several_resizes_during_the_key_wait) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  terminal_harness t(program_options(folder, 25, 80));
  ASSERT_TRUE(t.start());
  vterm_view v(t);
  ASSERT_NE(v.go_to_letter_entry(80), 0) << v.dump();
  // An empty letter entry ends the run with a fatal error and the key wait.
  t.type("\r");
  ASSERT_TRUE(t.wait_until([&] {
    return t.row_showing("Hit any key to return to system") != 0 && t.waiting_for_input();
  })) << t.dump();
  const std::vector<std::string> before = t.rows();
  const int cursor_row = t.row_showing("Hit any key to return to system");

  // One after another, faster than the program may take them: each smaller
  // than the one before, so the picture is the same however many it sees.
  t.resize(20, 60);
  t.resize(16, 50);
  resize_and_wait(t, 12, 40);
  int shift = 0;
  const std::vector<std::string> expected = resized(before, cursor_row, 12, 40, shift);
  ASSERT_TRUE(t.wait_until([&] { return t.rows() == expected && t.waiting_for_input(); }))
      << t.dump();
  EXPECT_EQ(t.row_showing("Hit any key to return to system"), cursor_row - shift);

  t.type("k");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 5);
}

// --- Entries taller than the window ----------------------------------------

struct small_window {
  int rows;
  int columns;
};

// What the window shows when the rows of `transcript` were written one after
// another: its last rows. The cursor at `row` of the transcript (from 0)
// shows on the top row when that row is above the window.
std::vector<std::string> window_of(const std::vector<std::string>& transcript, int rows) {
  const int window = rows - 1;
  std::vector<std::string> shown(transcript.end() - window, transcript.end());
  shown.emplace_back();
  return shown;
}

cursor_position cursor_in_window(const std::vector<std::string>& transcript, int rows,
                                 std::size_t at, std::size_t length, int width) {
  const int offset = 2 + static_cast<int>(at);
  int row = offset / width;
  int column = offset % width + 1;
  if (at == length && offset % width == 0) {
    --row;
    column = width;
  }
  const int first_shown = static_cast<int>(transcript.size()) - (rows - 1);
  return {std::max(row - first_shown + 1, 1), column};
}

TEST(screen_small_windows, entries_taller_than_the_window_are_edited_in_view) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string typed;
  for (int i = 0; i < 250; ++i) typed += alphabet[static_cast<std::size_t>(i) % alphabet.size()];

  for (const small_window w : {small_window{4, 80}, small_window{6, 40}, small_window{14, 20}}) {
    SCOPED_TRACE(std::to_string(w.columns) + "x" + std::to_string(w.rows));
    scratch_folder folder;
    folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
    terminal_harness t(program_options(folder, w.rows, w.columns));
    ASSERT_TRUE(t.start());
    vterm_view v(t);
    ASSERT_NE(v.go_to_letter_entry(w.columns), 0) << v.dump();

    std::string line = typed;
    const auto check = [&](std::size_t at, const char* what) {
      const std::vector<std::string> rows = layout("? " + line, w.columns);
      ASSERT_GE(rows.size(), static_cast<std::size_t>(w.rows - 1));
      EXPECT_TRUE(v.shows(window_of(rows, w.rows),
                          cursor_in_window(rows, w.rows, at, line.size(), w.columns)))
          << what << "\n"
          << v.dump();
    };
    v.type(line);
    check(line.size(), "typed");
    v.type(home);
    check(0, "Home");
    // Inserted at the start, then one character overwritten above the window.
    v.type(insert + "XY");
    line.insert(0, "XY");
    check(2, "inserted");
    v.type(left + "Q");
    line[1] = 'Q';
    check(2, "overwritten");
    v.type(end);
    check(line.size(), "End");
    v.type("12");
    line += "12";
    check(line.size(), "typed at the end");

    // The word follows on the row below the entry's last, then the next entry.
    v.type("\r");
    std::vector<std::string> transcript = layout("? " + line, w.columns);
    for (const std::string& row : layout(line, w.columns)) transcript.push_back(row);
    transcript.emplace_back("?");
    EXPECT_TRUE(v.shows(window_of(transcript, w.rows), {w.rows - 1, 3})) << v.dump();
  }
}

TEST(screen_small_windows, a_tall_entry_shows_whole_once_the_window_holds_it) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  terminal_harness t(program_options(folder, 6, 40));
  ASSERT_TRUE(t.start());
  vterm_view v(t);
  ASSERT_NE(v.go_to_letter_entry(40), 0) << v.dump();
  std::string line;
  for (int i = 0; i < 250; ++i) line += static_cast<char>('a' + i % 26);
  v.type(line);
  ASSERT_TRUE(v.wait_until([&] { return v.cursor() == cursor_position{5, 13}; })) << v.dump();

  // Its start had gone above the window: the line starts on the top row now,
  // in the column it started in.
  v.resize(25, 120);
  std::vector<std::string> rows = layout("? " + line, 120);
  rows[0].replace(0, 2, "  ");
  rows.resize(25);
  ASSERT_TRUE(v.shows(rows, {3, 13})) << v.dump();
  v.type(home + "Z" + end + "!");
  line[0] = 'Z';
  line += '!';
  rows = layout("? " + line, 120);
  rows[0].replace(0, 2, "  ");
  rows.resize(25);
  ASSERT_TRUE(v.shows(rows, {3, 14})) << v.dump();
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
  terminal_harness t(program_options(folder, 10, 40));
  ASSERT_TRUE(t.start());
  std::vector<std::string> transcript{"VERBANUM"};
  for (int i = 1; i <= 21; ++i) transcript.push_back("L" + std::to_string(i));
  for (const std::string& row : layout(menu, 40)) transcript.push_back(row);
  transcript.emplace_back("?");
  const std::vector<std::string> window = window_of(transcript, 10);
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
  resize_and_wait(t, 10, 40);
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

}  // namespace
}  // namespace verbanum::testing
