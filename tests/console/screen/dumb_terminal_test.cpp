// A terminal whose terminfo entry has no cursor addressing (TERM=dumb: an
// editor's shell buffer, a log), a printing or generic one, or one whose
// cursor addressing is not ANSI (vt52, adm3a, wy50): the built program on a
// pseudo-terminal writes its lines as to redirected output, echoes the keys
// and shows an edit by backspaces, and never a control sequence.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/tmux_session.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

// TERM names `term`; an entry compiled into the folder's terminfo database
// is found there first.
terminal_options line_terminal(const scratch_folder& folder, const std::string& term) {
  terminal_options o;
  o.directory = folder.path().string();
  o.environment = {{"TERM", term}};
  if (folder.exists("terminfo"))
    o.environment.emplace_back("TERMINFO", (folder / "terminfo").string());
  // Such a terminal does not answer the cursor position request either.
  o.answer_cursor_request = false;
  return o;
}

terminal_options dumb_terminal(const scratch_folder& folder) {
  return line_terminal(folder, "dumb");
}

// Types `keys` once the cursor stands after `prompt` on its row, and waits
// for their echo.
void type_at_prompt(terminal_harness& t, const std::string& prompt, const std::string& keys) {
  std::string shown = prompt;
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(t.cursor().row) == shown; }))
      << "waiting for " << prompt << "\n"
      << t.dump();
  t.type(keys);
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(t.cursor().row) == prompt + keys; }))
      << t.dump();
}

// The terminals TERM may name that get lines: the database's, and entries
// compiled for the test into its own folder, both with ANSI cursor
// addressing that their hardcopy or generic flag overrules.
struct line_case {
  const char* name;
  const char* term;
  const char* entry;  // terminfo source for tic; null: the system's entry
};

void PrintTo(const line_case& c, std::ostream* out) {
  *out << c.term;
}

const line_case line_cases[] = {
    {"dumb", "dumb", nullptr},
    {"emacs_shell_buffer", "dumb-emacs-ansi", nullptr},
    {"teletype", "tty33", nullptr},
    {"unknown", "unknown", nullptr},
    {"hardcopy_of_its_own", "verbanum-teletype",
     "verbanum-teletype|a printing terminal of the tests,\n"
     "\thc, os, cols#80,\n"
     "\tbel=^G, cr=\\r, cud1=\\n, ind=\\n, cup=\\E[%i%p1%d;%p2%dH,\n"},
    {"generic_of_its_own", "verbanum-generic",
     "verbanum-generic|a terminal named only in general,\n"
     "\tgn, cols#80,\n"
     "\tbel=^G, cr=\\r, cud1=\\n, ind=\\n, cup=\\E[%i%p1%d;%p2%dH,\n"},
    {"vt52", "vt52", nullptr},
    {"adm3a", "adm3a", nullptr},
    {"wy50", "wy50", nullptr},
};

class line_terminals : public ::testing::TestWithParam<line_case> {
 protected:
  // The case's own entry compiled into the folder's terminfo database.
  void SetUp() override {
    if (GetParam().entry == nullptr) return;
    folder_.write("entry.src", GetParam().entry);
    const std::string tic = "tic -x -o '" + (folder_ / "terminfo").string() + "' '" +
                            (folder_ / "entry.src").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(tic.c_str()), 0) << "tic cannot compile " << GetParam().term;
  }
  scratch_folder folder_;
};

// No byte of Esc: neither a control nor the question for the cursor's
// position, so no wait for an answer either.
TEST_P(line_terminals, a_typical_run_is_its_lines_and_no_escape) {
  folder_.write("SERIAL.DAT", testing::typical_start_line);
  terminal_harness t(line_terminal(folder_, GetParam().term));
  ASSERT_TRUE(t.start());
  for (const char* entry : {"1", "A", "B", "C", "!", "1"}) {
    type_at_prompt(t, "? ", entry);
    t.type("\r");
  }
  type_at_prompt(t, "RECORD#", "5");
  t.type("\r");
  for (const char* entry : {"0", "0"}) {
    type_at_prompt(t, "? ", entry);
    t.type("\r");
  }
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_TRUE(t.status().exited && t.status().code == 0);
  EXPECT_EQ(folder_.read("SERIAL.DAT"), testing::typical_closing_line);
  EXPECT_EQ(t.output().find('\x1b'), std::string::npos);
  // The bytes of redirected output, but for the blank after the number that
  // ends its line: blanks at the end of a line are not written.
  std::string lines = testing::typical_screen();
  lines.erase(lines.find("    4 \r\n") + 5, 1);
  EXPECT_EQ(t.output(), lines);
}

INSTANTIATE_TEST_SUITE_P(dumb_terminal, line_terminals, ::testing::ValuesIn(line_cases),
                         [](const ::testing::TestParamInfo<line_case>& info) {
                           return std::string(info.param.name);
                         });

// A key of the entry's own (vt52's Left, Esc D) edits the line; the edit
// is shown by a backspace.
TEST(line_terminals, the_keys_of_a_vt52_edit_the_line) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  terminal_harness t(line_terminal(folder, "vt52"));
  ASSERT_TRUE(t.start());
  type_at_prompt(t, "? ", "1");
  t.type("\r");
  type_at_prompt(t, "? ", "AB");
  const std::size_t before = t.output().size();
  t.type(
      "\x1b"
      "DQ");
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(t.cursor().row) == "? AQ"; })) << t.dump();
  EXPECT_EQ(t.output().substr(before), "\bQ");
  EXPECT_EQ(t.output().find('\x1b'), std::string::npos);
}

// bitgraph's cursor move is ANSI once its parameters are counted from 1
// (cup=%i\E[...): the screen is drawn with ANSI controls there, as on xterm.
TEST(line_terminals, an_ansi_move_after_parameter_arithmetic_is_ansi) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  terminal_options o;
  o.directory = folder.path().string();
  o.environment = {{"TERM", "bitgraph"}};
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(t.cursor().row) == "?"; })) << t.dump();
  EXPECT_TRUE(t.output().starts_with("\x1b[>c\x1b[6n")) << t.output();
  EXPECT_NE(t.row_showing("VERBANUM"), 0) << t.dump();
}

// Home (VT), clear (FF), cursor up (30) and cursor left (29) from the first
// column in the register's line, on a display that cannot carry them out:
// each is a new line (cursor up and left going on in the column they would
// have reached), and the banner, both letters and the menu stay.
struct control_case {
  const char* name;
  std::string line;
  std::string shown;  // the bytes from the banner to the menu's prompt
  // What ends the line: none where dumb's margins (am) took the cursor on
  // to the next line at the last column.
  std::string line_end = "\r\n";
};

void PrintTo(const control_case& c, std::ostream* out) {
  *out << c.name;
}

class dumb_display_controls : public ::testing::TestWithParam<control_case> {};

TEST_P(dumb_display_controls, a_control_in_the_register_line_is_a_new_line) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", GetParam().line + "\r\n");
  terminal_harness t(dumb_terminal(folder));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(t.cursor().row) == "?"; })) << t.dump();
  EXPECT_EQ(t.output(), GetParam().shown + GetParam().line_end +
                            "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT\r\n? ");
  EXPECT_EQ(t.row_showing("VERBANUM"), 1) << t.dump();
  EXPECT_EQ(t.row_text(4), "1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT") << t.dump();
}

INSTANTIATE_TEST_SUITE_P(
    dumb_terminal, dumb_display_controls,
    ::testing::Values(control_case{"form_feed",
                                   "A\x0c"
                                   "B",
                                   "VERBANUM\r\nA\r\nB"},
                      control_case{"vertical_tab",
                                   "A\x0b"
                                   "B",
                                   "VERBANUM\r\nA\r\nB"},
                      control_case{"cursor_up",
                                   "A\x1e"
                                   "B",
                                   "VERBANUM\r\nA\r\n B"},
                      control_case{"cursor_left_from_the_first_column",
                                   "A\x1d\x1d"
                                   "B",
                                   "VERBANUM\r\nA\r\n" + std::string(79, ' ') + "B", ""}),
    [](const ::testing::TestParamInfo<control_case>& info) {
      return std::string(info.param.name);
    });

// adm3a backs up by BS (cub1), as dumb cannot.
TEST(dumb_terminal, an_edit_is_shown_by_backspaces_and_the_rest_of_the_line) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  terminal_harness t(line_terminal(folder, "adm3a"));
  ASSERT_TRUE(t.start());
  type_at_prompt(t, "? ", "1");
  t.type("\r");
  type_at_prompt(t, "? ", "ABC");
  const std::size_t before = t.output().size();
  // Backspace, then Home (Ctrl-K), Ins and a character: inserted at the start.
  t.type("\x7f");
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(t.cursor().row) == "? AB"; })) << t.dump();
  t.type("\x0b\x12Q");
  ASSERT_TRUE(t.wait_until([&] {
    return t.row_text(t.cursor().row) == "? QAB" && t.cursor().column == 4;
  })) << t.dump();
  EXPECT_EQ(t.output().substr(before), "\b \b\b\bQAB\b\b");
  // Esc erases the line: blanks over it, the cursor back at its start.
  t.type("\x1b");
  ASSERT_TRUE(t.wait_until([&] { return t.row_text(t.cursor().row) == "?"; })) << t.dump();
  EXPECT_EQ(t.cursor().column, 3);
  t.type("Z\r");
  ASSERT_TRUE(t.wait_until([&] { return t.row_showing("Z") != 0; })) << t.dump();
  // The break ends the run, after its key wait.
  t.type("\x03");
  ASSERT_TRUE(t.wait_for_text("Hit any key to return to system")) << t.dump();
  ASSERT_TRUE(t.wait_until([&] { return t.waiting_for_input(); }));
  t.type("x");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.output().find('\x1b'), std::string::npos);
  EXPECT_NE(t.output().find("*Break*"), std::string::npos);
}

// With standard output redirected the terminal gets only the echo of each
// entry: in tmux, a dumb terminal's rows are an xterm's, row for row. The
// keys: 7 8 9 Backspace Enter at the menu (78), A and ! for a word, 2 to
// give it up, 0 to end and 0 not to print; then the shell writes END.
std::vector<std::string> echo_with_output_redirected(const std::string& term) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  folder.write("run", "#!/bin/sh\nTERM=" + term + " exec '" VERBANUM_BINARY "' > out.txt\n");
  chmod((folder / "run").c_str(), 0755);
  testing::tmux_session s(12, 60, folder.path().string(), (folder / "run").string(), "",
                          "printf END; exec sleep 60");
  if (!s.started()) return {"tmux did not start"};
  const bool waits = s.wait_until([&] {
    const pid_t program = s.program();
    return program > 0 && testing::process_waits_for_keys(program);
  });
  if (!waits) return {"the program did not wait for keys", s.dump()};
  s.type("789\x7f\rA\r!\r2\r0\r0\r");
  s.wait_until([&] {
    const std::vector<std::string> rows = s.rows();
    return std::find(rows.begin(), rows.end(), "END") != rows.end();
  });
  std::vector<std::string> rows = s.rows();
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

TEST(dumb_terminal, the_echo_with_output_redirected_is_an_xterms) {
  if (!testing::tmux_session::available()) GTEST_SKIP() << "tmux is not installed";
  const std::vector<std::string> xterm = echo_with_output_redirected("xterm");
  EXPECT_EQ(xterm, (std::vector<std::string>{"78", "A", "!", "2", "0", "0", "END"}));
  EXPECT_EQ(echo_with_output_redirected("dumb"), xterm);
}

}  // namespace
}  // namespace verbanum
