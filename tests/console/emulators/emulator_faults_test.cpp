// The program in real terminal emulators under a private X server, each read
// back by its own means: the scenes that went wrong in emulators the program
// does not know by name, and st's keys in keypad transmit mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/emulator_run.h"
#include "support/entry_on_screen.h"
#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::emulator_kind;
using testing::emulator_run;
using testing::emulator_screen;
using testing::entry_in_progress;
using testing::scratch_folder;

const std::string& record_line = testing::typical_start_record;
const std::string menu = "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT";
const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string letters_of(std::size_t length) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += letters[i % letters.size()];
  return line;
}

// A run in the emulator of `kind` at `rows` x `columns`, after two shell
// lines, in a folder with the usual register, waiting at the menu.
struct emulator_scene {
  scratch_folder folder;
  std::unique_ptr<emulator_run> run;

  emulator_scene(emulator_kind kind, int rows, int columns) {
    folder.write("SERIAL.DAT", record_line + "\r\n");
    testing::emulator_start start;
    start.rows = rows;
    start.columns = columns;
    start.folder = folder.path().string();
    start.before = "SHELL LINE 1\r\nSHELL LINE 2\r\n";
    run = testing::start_emulator(kind, start);
  }
  bool at_menu() {
    return run->wait_until([](const emulator_screen& s) {
      return s.cursor_column == 3 && s.row(s.cursor_row) == "?";
    });
  }
  // Everything the emulator keeps holds `row` exactly once.
  bool keeps_once(const std::string& row) {
    return run->wait_until([&](const emulator_screen& s) {
      return std::count(s.rows.begin(), s.rows.end(), row) == 1;
    });
  }
  // The shell's line and the program's above the menu's entry, each once,
  // at a width that shows each on a row of its own.
  void expect_lines_above_once(const std::string& where) {
    for (const std::string& row :
         {std::string("SHELL LINE 2"), std::string("VERBANUM"), record_line, menu}) {
      EXPECT_TRUE(keeps_once(row)) << where << ", " << row << "\n" << run->dump();
    }
  }
};

// The scene names the variable it declares, which cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define START_SCENE(scene, kind, rows, columns)                                    \
  emulator_scene scene(kind, rows, columns);                                       \
  if (!scene.run->skip_reason().empty()) GTEST_SKIP() << scene.run->skip_reason(); \
  ASSERT_TRUE(scene.at_menu()) << scene.run->dump()
// NOLINTEND(bugprone-macro-parentheses)

// rxvt-unicode answers the device attributes as no terminal of the program's
// table, and cuts its rows at a narrowing (the menu's end is gone at 40
// columns whatever the program does): 150 characters at the menu, 5 Left,
// then 40, 100 columns and 30 rows; the entry once, the lines above it kept.
TEST(in_rxvt_unicode, an_entry_stands_once_through_a_narrowing_and_two_growths) {
  START_SCENE(scene, emulator_kind::rxvt_unicode, 24, 80);
  entry_in_progress e{letters_of(150), 145};
  scene.run->type(e.line + std::string("\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D"));
  std::string fault;
  ASSERT_TRUE(entry_stands(*scene.run, e, false, fault)) << fault;
  scene.run->resize_and_settle(24, 40);
  EXPECT_TRUE(entry_stands(*scene.run, e, false, fault)) << "at 40x24: " << fault;
  scene.run->resize_and_settle(24, 100);
  EXPECT_TRUE(entry_stands(*scene.run, e, false, fault)) << "at 100x24: " << fault;
  for (const std::string& row :
       {std::string("SHELL LINE 2"), std::string("VERBANUM"), record_line}) {
    EXPECT_TRUE(scene.keeps_once(row)) << "at 100x24, " << row << "\n" << scene.run->dump();
  }
  scene.run->resize_and_settle(30, 100);
  EXPECT_TRUE(entry_stands(*scene.run, e, false, fault)) << "at 100x30: " << fault;
}

// kitty rewraps and keeps its wrapped lines joined: Home at 100x30, then
// 30x8 and 90x30, then End.
TEST(in_kitty, a_tall_entry_stays_one_joined_line_through_a_shrink_and_a_growth) {
  START_SCENE(scene, emulator_kind::kitty, 30, 100);
  entry_in_progress e{letters_of(150), 150};
  scene.run->type(e.line);
  std::string fault;
  ASSERT_TRUE(entry_stands(*scene.run, e, true, fault)) << fault;
  scene.run->type("\x1b[H");
  e.cursor = 0;
  ASSERT_TRUE(entry_stands(*scene.run, e, true, fault)) << fault;
  scene.run->resize_and_settle(8, 30);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 30x8: " << fault;
  scene.run->resize_and_settle(30, 90);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 90x30: " << fault;
  scene.run->type("\x1b[F");
  e.cursor = e.line.size();
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "after End: " << fault;
}

// Cases shrunk from the random resize sequences: an entry typed at the
// start size, keys, then a resize or a burst of them (columns x rows, no
// wait between), after which the entry stands as the program holds it.
struct resize_case {
  const char* name;
  emulator_kind kind;
  int lines_above;                         // the shell's, before the program
  int rows, columns;                       // at the entry's prompt, from 24 x 80
  std::size_t length;                      // letters typed
  std::string keys;                        // after them
  std::size_t cursor;                      // where the keys leave the cursor
  std::vector<std::pair<int, int>> burst;  // rows, columns
  std::string keys_after;                  // typed right after the burst
  std::size_t cursor_after;                // where they leave it
};

void PrintTo(const resize_case& c, std::ostream* out) {
  *out << c.name;
}

class resized : public ::testing::TestWithParam<resize_case> {};

TEST_P(resized, the_entry_stands_as_the_program_holds_it) {
  const resize_case& c = GetParam();
  scratch_folder folder;
  folder.write("SERIAL.DAT", record_line + "\r\n");
  testing::emulator_start start;
  start.folder = folder.path().string();
  for (int i = 1; i <= c.lines_above; ++i)
    start.before += "SHELL LINE " + std::to_string(i) + "\r\n";
  const std::unique_ptr<emulator_run> run = testing::start_emulator(c.kind, start);
  if (!run->skip_reason().empty()) GTEST_SKIP() << run->skip_reason();
  const auto at_prompt = [&] {
    return run->wait_until([](const emulator_screen& s) {
      return s.cursor_column == 3 && s.row(s.cursor_row) == "?";
    });
  };
  ASSERT_TRUE(at_prompt()) << run->dump();
  // Resized to the size the entry is typed at, at its prompt.
  if (c.rows != start.rows || c.columns != start.columns) {
    run->resize_and_settle(c.rows, c.columns);
    ASSERT_TRUE(at_prompt()) << run->dump();
  }
  const bool rewraps = c.kind == emulator_kind::kitty;
  entry_in_progress e{letters_of(c.length), c.cursor};
  run->type(e.line + c.keys);
  std::string fault;
  ASSERT_TRUE(entry_stands(*run, e, rewraps, fault)) << fault;
  const long before = run->program_output();
  for (const auto& [rows, columns] : c.burst) run->resize(rows, columns);
  if (!c.keys_after.empty()) {
    run->type(c.keys_after);
    e.cursor = c.cursor_after;
  }
  run->settle(before, c.burst.back().first, c.burst.back().second);
  EXPECT_TRUE(entry_stands(*run, e, rewraps, fault)) << fault;
}

const resize_case shrunk_cases[] = {
    // kitty keeps its cursor one past the last column once a glyph is
    // written there with autowrap off: the cursor on the prompt's row's last
    // character was shown off the window.
    {"kitty_cursor_on_a_rows_last_column",
     emulator_kind::kitty,
     2,
     24,
     80,
     73,
     "\x1b[H",
     0,
     {{3, 3}},
     "",
     0},
};

INSTANTIATE_TEST_SUITE_P(shrunk, resized, ::testing::ValuesIn(shrunk_cases),
                         [](const ::testing::TestParamInfo<resize_case>& info) {
                           return std::string(info.param.name);
                         });

// konsole rewraps only the rows above its cursor's row, joins the entry's
// rows down to the cursor's into that row and keeps its cursor's column:
// after 80 to 40 columns its report is a cutting terminal's, the menu's
// second row taking the place of the entry's first. The lines above the
// entry stay through it and the growth to 100 columns after it.
TEST(in_konsole, narrowing_keeps_the_lines_above_the_entry) {
  START_SCENE(scene, emulator_kind::konsole, 24, 80);
  entry_in_progress e{letters_of(150), 145};
  scene.run->type(e.line + "\x1b[D\x1b[D\x1b[D\x1b[D\x1b[D");
  std::string fault;
  ASSERT_TRUE(entry_stands(*scene.run, e, true, fault)) << fault;
  scene.run->resize_and_settle(24, 40);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 40x24: " << fault;
  scene.run->resize_and_settle(24, 100);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 100x24: " << fault;
  scene.expect_lines_above_once("at 100x24");
}

// A growth joins the whole entry into the cursor's row (its cursor at the
// line's end, on the fourth row of 40), and the menu's two rows into one;
// then Home, a narrowing with the cursor on the first row, End and a growth.
TEST(in_konsole, a_growth_keeps_the_lines_above_the_entry) {
  START_SCENE(scene, emulator_kind::konsole, 24, 40);
  entry_in_progress e{letters_of(150), 150};
  scene.run->type(e.line);
  std::string fault;
  ASSERT_TRUE(entry_stands(*scene.run, e, true, fault)) << fault;
  scene.run->resize_and_settle(24, 100);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 100x24: " << fault;
  scene.expect_lines_above_once("at 100x24");
  scene.run->type("\x1b[H");
  e.cursor = 0;
  ASSERT_TRUE(entry_stands(*scene.run, e, true, fault)) << fault;
  scene.run->resize_and_settle(24, 30);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 30x24: " << fault;
  scene.run->type("\x1b[F");
  e.cursor = e.line.size();
  ASSERT_TRUE(entry_stands(*scene.run, e, true, fault)) << fault;
  scene.run->resize_and_settle(24, 100);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 100x24 again: " << fault;
  scene.expect_lines_above_once("at 100x24 again");
}

// An entry taller than a 20x6 window, its first rows in the history: at
// 80x24 konsole brings them back as a line of their own above the cursor's
// (measured with no program: the line's rows from the history joined, its
// rows from the window left below it at the old width, the cursor's column
// kept), and a copy of the entry's first row stays above it. Not mended.
TEST(in_konsole, DISABLED_a_growth_after_a_window_too_low_leaves_no_copy) {
  START_SCENE(scene, emulator_kind::konsole, 24, 80);
  entry_in_progress e{letters_of(150), 150};
  scene.run->type(e.line);
  std::string fault;
  ASSERT_TRUE(entry_stands(*scene.run, e, true, fault)) << fault;
  scene.run->resize_and_settle(6, 20);
  e.history_may_hold_copies = true;
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 20x6: " << fault;
  scene.run->resize_and_settle(24, 80);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 80x24: " << fault;
}

// sakura (VTE): 40x24, then 100x24 and at once 100x12; nothing stale stands
// above the entry.
TEST(in_sakura, quick_resizes_leave_no_stale_copy) {
  START_SCENE(scene, emulator_kind::sakura, 24, 40);
  entry_in_progress e{letters_of(150), 150};
  scene.run->type(e.line);
  std::string fault;
  ASSERT_TRUE(entry_stands(*scene.run, e, true, fault)) << fault;
  const long before = scene.run->program_output();
  scene.run->resize(24, 100);
  scene.run->resize(12, 100);
  scene.run->settle(before, 12, 100);
  EXPECT_TRUE(entry_stands(*scene.run, e, true, fault)) << "at 100x12: " << fault;
  for (const std::string& row : {std::string("VERBANUM"), record_line, menu}) {
    EXPECT_TRUE(scene.keeps_once(row)) << "at 100x12, " << row << "\n" << scene.run->dump();
  }
}

// st sends Del, Ins and Ctrl-End as its terminfo entry names them only in
// keypad transmit mode. They are typed on the X keyboard at the record
// number's entry (after the word ABC! is kept) and read back from the
// register the run writes: its first field is that number.
struct st_key_case {
  const char* name;
  std::vector<std::string> keys;  // typed at the record number's entry
  std::string number;             // what it then holds
};

void PrintTo(const st_key_case& c, std::ostream* out) {
  *out << c.name;
}

class in_st : public ::testing::TestWithParam<st_key_case> {};

TEST_P(in_st, a_key_edits_as_its_entry_names_it) {
  const st_key_case& c = GetParam();
  emulator_scene scene(emulator_kind::st, 24, 80);
  if (!scene.run->skip_reason().empty()) GTEST_SKIP() << scene.run->skip_reason();
  testing::emulator_run& run = *scene.run;
  // The keys go to the X keyboard once the program waits for its first one,
  // the keypad mode set.
  ASSERT_TRUE(run.wait_for_keys()) << "the program does not wait for keys";
  std::vector<std::string> keys{"1", "Return", "A",      "Return", "B", "Return",
                                "C", "Return", "exclam", "Return", "1", "Return"};
  keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  for (const char* k : {"Return", "0", "Return", "0", "Return"}) keys.emplace_back(k);
  run.press(keys);
  ASSERT_TRUE(run.wait_for_end()) << "the run did not end";
  const std::string written = scene.folder.read("SERIAL.DAT");
  EXPECT_EQ(written.substr(0, written.find(',')), c.number) << written;
}

INSTANTIATE_TEST_SUITE_P(
    keys, in_st,
    ::testing::Values(st_key_case{"del", {"5", "7", "Home", "Delete"}, "7"},
                      st_key_case{"ins", {"5", "7", "Home", "Insert", "3"}, "357"},
                      st_key_case{"ctrl_end", {"5", "7", "Left", "ctrl+End"}, "5"},
                      st_key_case{"typed_over", {"5", "7", "Home", "3"}, "37"}),
    [](const ::testing::TestParamInfo<st_key_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verbanum
