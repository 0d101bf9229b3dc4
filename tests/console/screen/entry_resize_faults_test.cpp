// An entry in libvterm, tmux and GNU screen as a user who does not wait
// meets it: resizes in quick succession with keys right after them, entries
// taller than the window, windows of one row or one column, a row filled to
// its last column, and resizes at the key wait. Each scene is one that once left the entry's first
// row twice, a row undrawn, the lines above drawn over or the cursor off its
// character.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/resize_window.h"

namespace verbanum::testing {
namespace {

std::string alphabet(std::size_t length) {
  const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += letters[i % letters.size()];
  return line;
}

long rows_starting_with(window_view& v, const std::string& start) {
  const std::vector<std::string> kept = v.kept();
  return std::count_if(kept.begin(), kept.end(),
                       [&](const std::string& row) { return row.starts_with(start); });
}

// A step of a scene: keys typed, or the window given a size, waited for
// (the program has answered) or not.
struct step {
  enum { keys, resize, resize_at_once } what;
  std::string typed;
  int rows = 0, columns = 0;
};

step keys(std::string typed) {
  return {step::keys, std::move(typed)};
}
step to(int rows, int columns) {
  return {step::resize, "", rows, columns};
}
step at_once(int rows, int columns) {
  return {step::resize_at_once, "", rows, columns};
}

struct scene {
  const char* name;
  terminal_kind kind;
  int rows, columns;
  int lines_above;  // the shell's numbered lines before the program
  std::size_t length;
  std::vector<step> steps;
  std::size_t cursor;  // at the end, in the typed line
  std::string edited;  // the typed line at the end, when the keys changed it
};

void PrintTo(const scene& s, std::ostream* out) {
  *out << s.name;
}

class entry_scene : public ::testing::TestWithParam<scene> {};

// After the steps the entry stands once, whole when it fits, its cursor on
// its character, nothing below it; its first row is kept once (at most) in
// all the terminal holds; and the lines of the dialogue above it are there, once,
// where the terminal rewraps them.
TEST_P(entry_scene, leaves_the_entry_once_and_the_lines_above_whole) {
  const scene& s = GetParam();
  resize_run run(s.kind, s.rows, s.columns, "", shell_lines + lines_of_seq(s.lines_above));
  if (run.skipped()) GTEST_SKIP() << "tmux or screen is not installed";
  ASSERT_TRUE(run.started());
  window_view& v = run.view();
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  const std::string typed = alphabet(s.length);
  v.type(typed);
  entry_text e = entry_text::typed(typed);
  const bool rewraps = s.kind != terminal_kind::libvterm;
  std::string fault;
  ASSERT_TRUE(entry_stands(v, e, rewraps, fault)) << fault;
  for (const step& st : s.steps) {
    if (st.what == step::keys) {
      v.type(st.typed);
    } else if (st.what == step::resize) {
      v.resize(st.rows, st.columns);
    } else {
      v.resize_at_once(st.rows, st.columns);
    }
  }
  if (!s.edited.empty()) e = entry_text::typed(s.edited);
  e.cursor = 2 + s.cursor;
  EXPECT_TRUE(entry_stands(v, e, rewraps, fault)) << fault;
  const std::string first_row = layout(e.text, v.width)[0];
  // A terminal that cuts keeps in its history the rows of an entry taller
  // than the window as they were when they left it, at another width.
  if (rewraps) {
    EXPECT_EQ(rows_starting_with(v, first_row), 1) << v.dump();
  } else {
    EXPECT_LE(rows_starting_with(v, first_row), 1) << v.dump();
  }
  // A terminal that cuts keeps them cut at the width they left the window at;
  // one that rewraps shows a line longer than the width as rows of it.
  if (rewraps && v.rows().size() > 1) {
    const std::vector<std::string> kept = v.kept();
    for (const std::string& line : {std::string("VERBANUM"), record_line}) {
      if (static_cast<int>(line.size()) > v.width) continue;
      EXPECT_EQ(std::count(kept.begin(), kept.end(), line), 1) << line << "\n" << v.dump();
    }
  }
}

constexpr auto libvterm = terminal_kind::libvterm, tmux = terminal_kind::tmux,
               gnu_screen = terminal_kind::gnu_screen;

INSTANTIATE_TEST_SUITE_P(
    entry_resize_faults, entry_scene,
    ::testing::Values(
        // Two resizes at once and End straight after them.
        scene{"quick_steps_with_end_after",
              tmux,
              46,
              139,
              20,
              171,
              {keys(home), to(27, 74), at_once(27, 70), at_once(28, 137), keys(end)},
              171,
              ""},
        // Keys sent right after a resize, which tmux draws before it resizes
        // the pane: the move to the end, meant for 129 columns, is cut short
        // on the last column of 10, where the rewrapped end also stands.
        scene{"keys_drawn_before_the_pane_is_resized",
              tmux,
              25,
              80,
              0,
              88,
              {to(4, 129), keys(home), at_once(3, 10), keys(end + left)},
              87,
              ""},
        // GNU screen's split: narrower and lower in two changes at once.
        scene{"screen_narrower_then_lower",
              gnu_screen,
              8,
              100,
              0,
              120,
              {at_once(8, 49), to(7, 49)},
              120,
              ""},
        // Taller than the small window, then whole again.
        scene{"tall_in_a_small_window", tmux, 25, 80, 0, 200, {to(6, 20), to(25, 80)}, 200, ""},
        scene{"tall_in_one_row", tmux, 25, 80, 0, 200, {to(1, 40), to(25, 80)}, 200, ""},
        // An insert at the window's bottom that adds a row, no resize.
        scene{"insert_adds_a_row_at_the_bottom",
              tmux,
              25,
              80,
              30,
              150,
              {keys(home + insert + alphabet(20))},
              20,
              alphabet(20) + alphabet(150)},
        // A burst, an edit at the start, then larger in two steps.
        scene{"burst_then_edit_then_larger",
              tmux,
              25,
              80,
              5,
              100,
              {at_once(9, 35), to(7, 23), keys(home + "#"), to(9, 37), to(33, 118)},
              1,
              "#" + alphabet(100).substr(1)},
        // One column: each character a row, the cursor's wrap pending after
        // every one, and a CR there going nowhere (libvterm then keeps the
        // wrap, and the next glyph went a row too far).
        scene{"one_column_typed_on",
              libvterm,
              25,
              80,
              0,
              10,
              {to(5, 1), keys("jk")},
              12,
              alphabet(10) + "jk"},
        // Bursts through a window narrower than the last: a cutting terminal
        // leaves its cursor in a column no wider than that window, which is
        // where a rewrap at the last width would have put it. Through three
        // columns, the row kept where a rewrap would have moved it down.
        scene{"burst_through_three_columns",
              libvterm,
              25,
              80,
              0,
              136,
              {at_once(24, 3), at_once(24, 17)},
              136,
              ""},
        // Through two columns to a window of two rows.
        scene{"burst_through_two_columns_to_two_rows",
              libvterm,
              25,
              80,
              0,
              167,
              {at_once(31, 2), at_once(2, 7)},
              167,
              ""}),
    [](const ::testing::TestParamInfo<scene>& info) { return std::string(info.param.name); });

// A window of one row shows the cursor's row of the entry, the cursor on its
// character, after the resize and after Home.
TEST(one_row_window, shows_the_cursors_row) {
  resize_run run(tmux, 25, 80);
  if (run.skipped()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.started());
  window_view& v = run.view();
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  const std::string typed = alphabet(200);
  v.type(typed);
  entry_text e = entry_text::typed(typed);
  std::string fault;
  ASSERT_TRUE(entry_stands(v, e, true, fault)) << fault;
  v.resize(1, 40);
  EXPECT_TRUE(entry_stands(v, e, true, fault)) << fault;
  v.type(home);
  e.cursor = 2;
  EXPECT_TRUE(entry_stands(v, e, true, fault)) << fault;
  v.type(right + right);
  e.cursor = 4;
  EXPECT_TRUE(entry_stands(v, e, true, fault)) << fault;
}

// An entry whose prompt and text fill a row of 40, its cursor on the last
// character, after a two-row line has set the terminal's autowrap: made 40
// wide, the cursor stays on that character, and Backspace and a character
// land there.
TEST(a_row_filled_exactly, keeps_the_cursor_on_its_last_character) {
  resize_run run(tmux, 25, 80);
  if (run.skipped()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.started());
  window_view& v = run.view();
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  v.type(alphabet(90) + "\r");
  ASSERT_TRUE(v.wait_until([&] { return v.kept().back() == "?" && v.cursor().column == 3; }))
      << v.dump();
  const std::string typed = alphabet(38);
  v.type(typed + left);
  entry_text e = entry_text::typed(typed);
  e.cursor = 39;
  std::string fault;
  ASSERT_TRUE(entry_stands(v, e, true, fault)) << fault;
  v.resize(25, 40);
  EXPECT_TRUE(entry_stands(v, e, true, fault)) << fault;
  EXPECT_EQ(v.cursor().column, 40) << v.dump();
  v.type("\x7f!");
  // Backspace takes the character before the cursor's, which then stands
  // on the last column again; `!` overwrites it there.
  e.text.erase(38, 1);
  e.text[38] = '!';
  EXPECT_TRUE(entry_stands(v, e, true, fault)) << fault;
}

// A burst of resizes while the fatal report waits for its key, then the key:
// the shell's next line stands on a line of its own below the report.
TEST(a_burst_at_the_key_wait, leaves_the_cursor_below_the_report) {
  resize_run run(tmux, 25, 80, "echo rc=$?; exec sleep 60");
  if (run.skipped()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(run.started());
  window_view& v = run.view();
  ASSERT_TRUE(v.at_prompt()) << v.dump();
  v.type("1\r");
  ASSERT_TRUE(v.wait_until([&] {
    const std::vector<std::string> kept = v.kept();
    return std::find(kept.begin(), kept.end(), instruction) != kept.end() && v.at_prompt();
  })) << v.dump();
  v.type("\r");
  const std::string report = "Hit any key to return to system";
  const auto has_report = [&] {
    const std::vector<std::string> kept = v.kept();
    return std::any_of(kept.begin(), kept.end(), [&](const std::string& row) {
      return row.find(report) != std::string::npos;
    });
  };
  ASSERT_TRUE(v.wait_until(has_report)) << v.dump();
  v.resize_at_once(8, 30);
  v.resize_at_once(20, 60);
  v.resize(40, 120);
  v.type("k");
  ASSERT_TRUE(v.wait_until([&] {
    const std::vector<std::string> kept = v.kept();
    return std::find(kept.begin(), kept.end(), "rc=5") != kept.end();
  })) << v.dump();
  EXPECT_TRUE(has_report()) << v.dump();
}

}  // namespace
}  // namespace verbanum::testing
