// A terminal whose terminfo entry has no cursor addressing (TERM=dumb: an
// editor's shell buffer, a log): the built program on a pseudo-terminal
// writes its lines as to redirected output, echoes the keys and shows an
// edit by backspaces, and never a control sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

terminal_options dumb_terminal(const scratch_folder& folder) {
  terminal_options o;
  o.directory = folder.path().string();
  o.environment = {{"TERM", "dumb"}};
  // A dumb terminal does not answer the cursor position request either.
  o.answer_cursor_request = false;
  return o;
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

TEST(dumb_terminal, a_typical_run_is_its_lines_and_no_escape) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  terminal_harness t(dumb_terminal(folder));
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
  EXPECT_EQ(folder.read("SERIAL.DAT"), testing::typical_closing_line);
  EXPECT_EQ(t.output().find('\x1b'), std::string::npos);
  // The bytes of redirected output, but for the blank after the number that
  // ends its line: blanks at the end of a line are not written.
  std::string lines = testing::typical_screen();
  lines.erase(lines.find("    4 \r\n") + 5, 1);
  EXPECT_EQ(t.output(), lines);
}

TEST(dumb_terminal, an_edit_is_shown_by_backspaces_and_the_rest_of_the_line) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  terminal_harness t(dumb_terminal(folder));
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

}  // namespace
}  // namespace verbanum
