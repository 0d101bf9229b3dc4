// Every end of a run on a terminal: what the screen shows, the exit status,
// and the terminal given back exactly as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <regex>
#include <string>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

const std::string& start_line = testing::typical_start_record;
// Inside the brackets, " -/" is a range from the space to the slash, so it lets punctuation such
// as quotes, brackets and hyphens into the message but no digits. regex_match needs the whole row
// to fit, so text after the address fails the test.
const std::regex report_row("[A-Za-z -/]+ in module VERBANUM at address [0-9A-F]{4}:[0-9A-F]{4}");

// The key wait waits for input once the pause is over and the keys typed
// ahead have been dropped; the cursor stays hidden.
bool wait_for_key_wait(terminal_harness& t) {
  // Both conditions are needed. The message is on the screen before the program reads, and a key
  // sent in between would be dropped with those typed ahead, leaving the test to wait for an exit
  // that does not come.
  return t.wait_until(
      [&] { return t.output().find("Hit any key") != std::string::npos && t.waiting_for_input(); });
}

// Fields other than the directory keep their defaults; tests that redirect a stream or withhold
// the cursor report set those on the returned value.
terminal_options in_folder(const scratch_folder& folder) {
  terminal_options options;
  options.directory = folder.path().string();
  return options;
}

// Starts the run and creates a word: the program then waits for its first
// letter, where Enter alone is a fatal error.
bool reach_a_letter(terminal_harness& t) {
  if (!t.start() || !t.wait_for_row(4, "?")) return false;
  t.type("1\r");
  return t.wait_for_text("END WITH !") && t.wait_until([&] { return t.waiting_for_keys(); });
}

// The folder is left empty on purpose: the missing register is the quickest way to a fatal error,
// before any menu is drawn.
TEST(terminal_ends, a_fatal_error_reports_and_waits_for_a_key) {
  scratch_folder folder;  // no SERIAL.DAT
  terminal_harness t(in_folder(folder));
  // Taken before the start, because the program changes the terminal's settings while it runs; the
  // last check compares against this.
  const std::string before = t.stty_settings();
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(wait_for_key_wait(t)) << t.dump();
  EXPECT_EQ(t.row_text(1), "VERBANUM");
  EXPECT_EQ(t.row_text(2), "");
  EXPECT_TRUE(std::regex_match(t.row_text(3), report_row)) << t.row_text(3);
  // The pattern above checks only the form of the report; these 15 characters, with the blank
  // before "in module", fix which error it is.
  EXPECT_EQ(t.row_text(3).substr(0, 15), "File not found ");
  EXPECT_EQ(t.row_text(4), "");
  EXPECT_EQ(t.row_text(5), "Hit any key to return to system");
  EXPECT_TRUE(t.running()) << "ended without waiting for a key";
  EXPECT_FALSE(t.modes().cursor_visible) << "the cursor shows outside an entry";
  t.type("x");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 53);
  // The message stands on row 5, so a cursor on row 6 shows that a line end was written after the
  // key was read.
  EXPECT_EQ(t.cursor().row, 6) << "the key wait ends its line";
  EXPECT_EQ(t.row_text(5), "Hit any key to return to system") << "the key is not shown";
  EXPECT_EQ(t.stty_settings(), before);
}

// The file offers a key that could be read, so the missing key wait comes from the redirection and
// not from input at its end. Status and report are the same as on a terminal.
TEST(terminal_ends, with_input_redirected_the_report_has_no_key_wait) {
  scratch_folder folder;  // no SERIAL.DAT
  folder.write("keys", "1\r");
  terminal_options options = in_folder(folder);
  options.stdin_file = (folder.path() / "keys").string();
  terminal_harness t(options);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 53);
  EXPECT_EQ(t.row_text(1), "VERBANUM");
  EXPECT_TRUE(std::regex_match(t.row_text(3), report_row)) << t.dump();
  EXPECT_EQ(t.output().find("Hit any key"), std::string::npos);
}

// Keys that arrive while start-up waits for the terminal's cursor report are
// the first entries' keys, not lost.
TEST(terminal_ends, keys_typed_during_start_up_are_kept) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  terminal_options options = in_folder(folder);
  options.answer_cursor_request = false;  // start-up waits its full time
  terminal_harness t(options);
  ASSERT_TRUE(t.start());
  // ICANON goes off when the program takes the terminal over. Typing earlier would test the line
  // discipline's handling of the keys instead of the program's own.
  ASSERT_TRUE(t.wait_until([&] { return (t.settings().c_lflag & ICANON) == 0; }));
  // Two entries sent at once: the first 0 answers the menu, the second the question after it,
  // which leads to the orderly end.
  t.type("0\r0\r");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 0);
  EXPECT_NE(t.output().find("THANKS FOR USING VERBANUM"), std::string::npos);
}

// Keys typed ahead past the run's last entry are the shell's: the program
// takes from the terminal only what it uses, and gives the terminal back
// without dropping its input. A shell after the run reads them.
TEST(terminal_ends, keys_typed_ahead_past_the_last_entry_reach_the_shell) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  terminal_options options = in_folder(folder);
  options.binary = "/bin/sh";
  options.arguments = {"-c",
                       "\"$0\"; echo \"rc=$?\"; IFS= read -r line; echo \"shell got [$line]\"",
                       VERBANUM_BINARY};
  terminal_harness t(options);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
  t.type("0\r0\recho TYPEAHEAD\r");
  ASSERT_TRUE(t.wait_until([&] { return t.row_showing("rc=0") != 0; })) << t.dump();
  EXPECT_NE(t.row_showing("THANKS FOR USING VERBANUM"), 0) << t.dump();
  // The CR typed in raw mode ends no line of the shell's: a LF does.
  t.type("\n");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 0);
  EXPECT_NE(t.output().find("shell got [echo TYPEAHEAD"), std::string::npos) << t.dump();
}

// The key wait drops the keys typed before its message and takes the first
// one pressed after it, however soon.
TEST(terminal_ends, the_key_wait_takes_the_first_key_after_its_message) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  terminal_harness t(in_folder(folder));
  ASSERT_TRUE(reach_a_letter(t)) << t.dump();
  // Enter alone at a letter is a fatal error; the key after it was typed
  // before the message and is dropped.
  t.type("\rz");
  ASSERT_TRUE(wait_for_key_wait(t)) << t.dump();
  EXPECT_TRUE(t.running()) << "a key typed before the message ended the wait";
  scratch_folder again_folder;
  again_folder.write("SERIAL.DAT", start_line + "\r\n");
  terminal_harness again(in_folder(again_folder));
  ASSERT_TRUE(reach_a_letter(again)) << again.dump();
  again.type("\r");
  // At once, while the program still pauses after the message.
  ASSERT_TRUE(again.wait_for_text("Hit any key to return to system")) << again.dump();
  again.type("x");
  ASSERT_TRUE(again.wait_for_exit()) << again.dump();
  EXPECT_EQ(again.status().code, 5);
  t.type("y");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 5);
}

// The key wait takes one whole key, all the bytes of its sequence or of
// its character, and nothing after it: the shell's next read starts with the
// key typed after it, whole.
TEST(terminal_ends, the_key_wait_takes_one_whole_key_and_leaves_the_rest_to_the_shell) {
  struct key_case {
    const char* name;
    bool by_break;          // the wait after "*Break*", else after a fatal error
    std::string key;        // pressed at the key wait
    std::string after_key;  // typed in the same burst, after it
  };
  const key_case cases[] = {
      {"Up", false, "\x1b[A", "\xc3\xbc"},
      {"Right", false, "\x1b[C", "q"},
      {"Up in application mode", false, "\x1bOA", "q"},
      {"Home", false, "\x1b[1~", "\xc3\xbc"},
      {"F5", false, "\x1b[15~", "q"},
      {"Ctrl-Left", false, "\x1b[1;5D", "q"},
      {"Alt-x", false, "\x1bx", "q"},
      // A byte that came within the lone Esc's wait would be Alt with it.
      {"a lone Esc", false, "\x1b", ""},
      {"a letter", false, "x", "q"},
      {"a two-byte character", false, "\xc3\xa9", "q"},
      {"a three-byte character", false, "\xe2\x82\xac", "\xc3\xbc"},
      {"Up after a break", true, "\x1b[A", "q"},
      {"F5 after a break", true, "\x1b[15~", "\xc3\xbc"},
  };
  for (const key_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    if (c.by_break) folder.write("SERIAL.DAT", start_line + "\r\n");
    terminal_options options = in_folder(folder);
    options.binary = "/bin/sh";
    options.arguments = {"-c",
                         "\"$0\"; echo \"rc=$?\"; IFS= read -r line; echo \"shell got [$line]\"",
                         VERBANUM_BINARY};
    terminal_harness t(options);
    ASSERT_TRUE(t.start());
    if (c.by_break) {
      ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
      t.type("\x03");
    }
    // The shell is the harness's process: the program's poll is not seen.
    // A key pressed once the message shows is the wait's, however soon.
    ASSERT_TRUE(t.wait_for_text("Hit any key to return to system")) << t.dump();
    t.type(c.key + c.after_key);
    const std::string ended = c.by_break ? "rc=130" : "rc=53";
    ASSERT_TRUE(t.wait_until([&] { return t.row_showing(ended) != 0; })) << t.dump();
    // Typed at the shell's own line, which has the terminal's settings back.
    t.type("end\n");
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    EXPECT_EQ(t.status().code, 0);
    EXPECT_NE(t.output().find("shell got [" + c.after_key + "end]"), std::string::npos) << t.dump();
  }
}

// Ctrl-C, and an interrupt signal at an entry, are the break.
TEST(terminal_ends, a_break_at_the_menu) {
  struct break_case {
    const char* name;
    const char* typed;
    bool by_signal;
  };
  // The typed texts differ so that the expected row shows that it belongs to its own case.
  const break_case cases[] = {{"Ctrl-C", "12", false}, {"SIGINT", "7", true}};
  for (const break_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line + "\r\n");
    terminal_harness t(in_folder(folder));
    const std::string before = t.stty_settings();
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
    t.type(c.typed);
    // The echo must be seen before the break is sent. A signal does not queue behind typed keys
    // and could otherwise arrive before they are read, so "*Break*" would stand after a shorter
    // text.
    ASSERT_TRUE(t.wait_for_row(4, std::string("? ") + c.typed)) << t.dump();
    if (c.by_signal) {
      t.signal(SIGINT);
    } else {
      t.type("\x03");
    }
    ASSERT_TRUE(wait_for_key_wait(t)) << t.dump();
    // The break is written right behind the typed text on the same row, and the key wait message
    // takes the next one.
    EXPECT_EQ(t.row_text(4), std::string("? ") + c.typed + "*Break*");
    EXPECT_EQ(t.row_text(5), "Hit any key to return to system");
    t.type(" ");
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    // 130 is 128 plus 2, the number of SIGINT, by the shell's convention. It is an ordinary exit
    // status here, unlike the ends by SIGTERM and SIGHUP below, which are checked through
    // status().signal.
    EXPECT_EQ(t.status().code, 130);
    EXPECT_EQ(t.stty_settings(), before);
    EXPECT_EQ(folder.read("SERIAL.DAT"), start_line + "\r\n");
  }
}

// With standard output redirected the typed line goes out only as the entry
// ends, and a break ends it too: the text typed so far stands before
// "*Break*". No key wait follows. When the keys come from the terminal, the
// echo there gets its line end, as after Enter.
TEST(terminal_ends, a_break_with_output_redirected) {
  const std::string screen_so_far =
      "VERBANUM\r\n" + start_line + "\r\n1 TO CREATE OR 0 TO END AND CHOOSE TO PRINT\r\n";
  for (const bool keys_from_terminal : {false, true}) {
    SCOPED_TRACE(keys_from_terminal ? "input from the terminal" : "input from a file");
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line + "\r\n");
    folder.write("keys", "12\x03");
    terminal_options options = in_folder(folder);
    options.stdout_file = (folder.path() / "screen").string();
    if (!keys_from_terminal) options.stdin_file = (folder.path() / "keys").string();
    terminal_harness t(options);
    ASSERT_TRUE(t.start());
    if (keys_from_terminal) {
      // Typed once the line discipline no longer echoes: what shows is the program's echo.
      ASSERT_TRUE(t.wait_until([&] { return (t.settings().c_lflag & ICANON) == 0; }));
      t.type("12");
      ASSERT_TRUE(t.wait_for_row(1, "12")) << t.dump();
      t.type("\x03");
    }
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    EXPECT_EQ(t.status().code, 130);
    // No key wait ends the line: the break does, as at a terminal.
    EXPECT_EQ(folder.read("screen"), screen_so_far + "? 12*Break*\r\n");
    if (keys_from_terminal) {
      EXPECT_EQ(t.row_text(1), "12") << t.dump();
      EXPECT_EQ(t.cursor(), (testing::cursor_position{2, 1})) << t.dump();
    }
    EXPECT_EQ(t.output().find("Hit any key"), std::string::npos);
    EXPECT_EQ(folder.read("SERIAL.DAT"), start_line + "\r\n");
  }
}

TEST(terminal_ends, the_orderly_end_writes_nothing_more) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line + "\r\n");
  terminal_harness t(in_folder(folder));
  const std::string before = t.stty_settings();
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
  t.type("0\r");
  ASSERT_TRUE(t.wait_for_row(6, "?")) << t.dump();
  t.type("0\r");
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  EXPECT_EQ(t.status().code, 0);
  EXPECT_EQ(t.row_text(7), "THANKS FOR USING VERBANUM");
  // An empty row 8 with the cursor on it means that the closing line was ended and nothing
  // followed, no key wait either.
  EXPECT_EQ(t.row_text(8), "");
  EXPECT_EQ(t.cursor().row, 8);
  EXPECT_EQ(t.stty_settings(), before);
}

TEST(terminal_ends, terminating_signals_end_quietly_by_that_signal) {
  // SIGINT is not in this list because at an entry it is the break, tested above.
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line + "\r\n");
    terminal_harness t(in_folder(folder));
    const std::string before = t.stty_settings();
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
    t.signal(sig);
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    // The run must die by the signal itself, so that a parent process sees the true cause, rather
    // than exit with a status that stands for it.
    EXPECT_EQ(t.status().signal, sig);
    EXPECT_EQ(t.stty_settings(), before);
    // Row 5 is where the key wait message would stand after a break at this prompt.
    EXPECT_EQ(t.row_text(5), "");
    EXPECT_EQ(folder.read("SERIAL.DAT"), start_line + "\r\n");
  }
}

// At the key wait Ctrl-C is a key; a SIGINT sent to the waiting program is
// the signal, and ends the run by it, as SIGTERM and SIGHUP do there.
TEST(terminal_ends, a_signal_at_the_key_wait_ends_the_run_by_that_signal) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    scratch_folder folder;  // no SERIAL.DAT
    terminal_harness t(in_folder(folder));
    const std::string before = t.stty_settings();
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(wait_for_key_wait(t)) << t.dump();
    t.signal(sig);
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    EXPECT_EQ(t.status().signal, sig);
    EXPECT_EQ(t.cursor().row, 6) << "the key wait's line is ended";
    EXPECT_EQ(t.stty_settings(), before);
  }
}

TEST(terminal_ends, every_end_gives_the_terminal_its_modes_back) {
  struct end_case {
    const char* name;
    bool register_present;
    std::function<void(terminal_harness&)> drive;
  };
  // ASSERT_TRUE returns from the function it stands in, so this lambda and the drive functions
  // must return void.
  const auto at_menu = [](terminal_harness& t) { ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump(); };
  const end_case cases[] = {
      {"orderly", true,
       [&](terminal_harness& t) {
         at_menu(t);
         t.type("0\r");
         ASSERT_TRUE(t.wait_for_row(6, "?")) << t.dump();
         t.type("0\r");
       }},
      {"fatal", false,
       [](terminal_harness& t) {
         ASSERT_TRUE(wait_for_key_wait(t)) << t.dump();
         t.type("x");
       }},
      {"break", true,
       [&](terminal_harness& t) {
         at_menu(t);
         t.type("\x03");
         ASSERT_TRUE(wait_for_key_wait(t)) << t.dump();
         t.type(" ");
       }},
      {"terminate", true,
       [&](terminal_harness& t) {
         at_menu(t);
         t.signal(SIGTERM);
       }},
  };
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    // Leaving the register out is what makes the "fatal" case fatal.
    if (c.register_present) folder.write("SERIAL.DAT", start_line + "\r\n");
    terminal_harness t(in_folder(folder));
    ASSERT_TRUE(t.start());
    c.drive(t);
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    // Probed only after the exit, so the answers describe what the program left behind and not a
    // state it holds while running.
    const testing::probed_modes modes = t.probe_modes();
    EXPECT_TRUE(modes.autowrap);
    EXPECT_TRUE(modes.full_scrolling_region);
    EXPECT_TRUE(t.modes().cursor_visible);
    EXPECT_TRUE(t.modes().pen_default);
  }
}

}  // namespace
}  // namespace verbanum
