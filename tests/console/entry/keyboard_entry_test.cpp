// Keyboard entries over the host double: the prompt, the typed line, "Redo
// from start", the messages of errors raised while the fields are read, the
// ends of an entry, and the echo as a terminal emulator shows it.
#include "console/entry/keyboard_entry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/screen/screen.h"
#include "lifecycle/ends.h"
#include "lifecycle/fatal.h"
#include "support/host_double.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::host_double;
using testing::terminal_emulator;

constexpr float untouched = 42;

struct entry_outcome {
  std::string output;  // redirected standard output
  float number = untouched;
  std::string words = "untouched";
  int fatal = 0;  // the fatal error that ended the entries, if any
};

// Runs entries of one kind until the script is used up.
entry_outcome run_entries(const std::string& typed, field_kind kind, bool terminal_input,
                          std::string_view prompt = "", bool question_mark = true) {
  host_double host;
  host.display.terminal = false;
  host.keyboard.terminal = terminal_input;
  host.install();
  host.keyboard.type(typed);
  entry_outcome o;
  text words("untouched");
  try {
    for (;;) {
      keyboard_entry({prompt, question_mark, {{kind, &o.number, &words}}});
      o.output += host.display.output_bytes;
      o.output += "|";  // marks each accepted entry
      host.display.output_bytes.clear();
    }
  } catch (const fatal_error& e) {
    o.fatal = e.number;
  }
  o.output += host.display.output_bytes;
  o.words = std::string(words.view());
  return o;
}

struct entry_case {
  const char* typed;
  field_kind kind;
  std::string output;  // "|" after each accepted entry
  float number;
  std::string words;
};

TEST(keyboard_entry, lines_read_rejected_and_asked_again) {
  const field_kind number = field_kind::number, words = field_kind::words;
  const std::string redo = "\r\nRedo from start\r\n";
  const entry_case cases[] = {
      {"7\r", number, "? 7\r\n|? ", 7, "untouched"},
      {"12x\r", number, "? 12x\r\n" + redo + "? ", untouched, "untouched"},
      {"12x\r3\r", number, "? 12x\r\n" + redo + "? 3\r\n|? ", 3, "untouched"},
      {"1,2\r", number, "? 1,2\r\n" + redo + "? ", untouched, "untouched"},
      {"1 000\r", number, "? 1 000\r\n|? ", 1000, "untouched"},
      {"1,000\r", number, "? 1,000\r\n" + redo + "? ", untouched, "untouched"},
      {"1E39\r", number, "? 1E39\r\n\r\nOverflow" + redo + "? ", untouched, "untouched"},
      {"1E309\r", number, "? 1E309\r\n\r\nOverflow" + redo + "? ", untouched, "untouched"},
      {"7.5%\r", number, "? 7.5%\r\n\r\nType mismatch" + redo + "? ", untouched, "untouched"},
      {"40000%\r", number, "? 40000%\r\n\r\nType mismatch" + redo + "? ", untouched, "untouched"},
      {"1E400%\r", number, "? 1E400%\r\n\r\nOverflow" + redo + "? ", untouched, "untouched"},
      {"11.598d312&\r", number, "? 11.598d312&\r\n\r\nOverflow" + redo + "? ", untouched,
       "untouched"},
      {"\r", number, "? \r\n|? ", 0, "untouched"},
      {"\r", words, "? \r\n|? ", untouched, ""},
      {"A,B\r", words, "? A,B\r\n" + redo + "? ", untouched, "untouched"},
      {"\"A,B\"\r", words, "? \"A,B\"\r\n|? ", untouched, "A,B"},
      {"  a  \r", words, "?   a  \r\n|? ", untouched, "a"},
      // Editing keys of redirected input: the line goes out once, as it ends.
      {"AB\x1b"
       "CD\r",
       words, "? CD\r\n|? ", untouched, "CD"},
      {"ABC\x08\x08X\r", words, "? AX\r\n|? ", untouched, "AX"},
      {"AB\x1d\x1dZ\r", words, "? ZB\r\n|? ", untouched, "ZB"},
      {"A\tB\r", words, "? A       B\r\n|? ", untouched, "A       B"},
      // A LF alone ends the line; after a CR it is Ctrl-J.
      {"5\n6\r\n", number, "? 5\r\n|? 6\r\n|? ", 6, "untouched"},
  };
  for (const entry_case& c : cases) {
    for (const bool terminal_input : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(std::string(c.typed)) +
                   (terminal_input ? " from a terminal" : " redirected"));
      if (terminal_input && std::string(c.typed).find('\n') != std::string::npos) continue;
      const entry_outcome o = run_entries(c.typed, c.kind, terminal_input);
      EXPECT_EQ(o.output, c.output);
      EXPECT_EQ(o.number, c.number);
      EXPECT_EQ(o.words, c.words);
      // Every script runs out at the next entry.
      EXPECT_EQ(o.fatal, error::input_past_end_of_file);
    }
  }
}

TEST(keyboard_entry, the_record_number_prompt_has_no_question_mark) {
  const entry_outcome o = run_entries("5\r", field_kind::number, false, "RECORD#", false);
  EXPECT_EQ(o.output, "RECORD#5\r\n|RECORD#");
  EXPECT_EQ(o.number, 5);
}

// A hexadecimal number too long for 32 bits: a suffix right after the digit
// that no longer fits is its own, and judges it; a further digit is text
// after the number.
TEST(keyboard_entry, an_over_long_hexadecimal_record_number_with_a_suffix) {
  const std::string redo = "\r\nRedo from start\r\n";
  const entry_case cases[] = {
      {"&H123456789%\r", field_kind::number,
       "RECORD#&H123456789%\r\n\r\nType mismatch" + redo + "RECORD#", untouched, ""},
      {"&H123456789&\r", field_kind::number,
       "RECORD#&H123456789&\r\n\r\nType mismatch" + redo + "RECORD#", untouched, ""},
      {"&H123456789!\r", field_kind::number, "RECORD#&H123456789!\r\n|RECORD#",
       static_cast<float>(0x23456789), ""},
      {"&H123456789#\r", field_kind::number, "RECORD#&H123456789#\r\n|RECORD#",
       static_cast<float>(0x23456789), ""},
      {"&H1234567890%\r", field_kind::number, "RECORD#&H1234567890%\r\n" + redo + "RECORD#",
       untouched, ""},
  };
  for (const entry_case& c : cases) {
    SCOPED_TRACE(c.typed);
    const entry_outcome o = run_entries(c.typed, c.kind, false, "RECORD#", false);
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.number, c.number);
  }
}

TEST(keyboard_entry, the_end_of_redirected_input_inside_an_entry_is_error_62) {
  const entry_outcome o = run_entries("12", field_kind::number, false);
  EXPECT_EQ(o.fatal, error::input_past_end_of_file);
  EXPECT_EQ(o.number, untouched);
}

TEST(keyboard_entry, break_keys_and_ending_signals) {
  struct end_case {
    const char* what;
    bool ctrl_c;
    int signal;
  };
  const end_case cases[] = {{"Ctrl-C", true, 0},
                            {"SIGINT", false, SIGINT},
                            {"SIGTERM", false, SIGTERM},
                            {"SIGHUP", false, SIGHUP}};
  for (const end_case& c : cases) {
    SCOPED_TRACE(c.what);
    host_double host;
    host.install();
    host.keyboard.type("12");
    host.keyboard.pause();
    if (c.ctrl_c) {
      host.keyboard.type("\x03");
    } else {
      host.keyboard.signal(c.signal);
    }
    host.keyboard.type("typed ahead");
    float value = untouched;
    const screen_position before = screen_cursor();
    bool broke = false;
    int ended_by = 0;
    try {
      keyboard_entry({"", true, {{field_kind::number, &value, nullptr}}});
    } catch (const break_request&) {
      broke = true;
    } catch (const signal_end_request& r) {
      ended_by = r.signal;
    }
    EXPECT_EQ(value, untouched);
    const bool is_break = c.ctrl_c || c.signal == SIGINT;
    EXPECT_EQ(broke, is_break);
    EXPECT_EQ(ended_by, is_break ? 0 : c.signal);
    if (is_break) {
      // The keys typed after it stay for the key wait to drop or the shell
      // to read, and the cursor stands behind "? 12".
      EXPECT_EQ(host.keyboard.discards, 0);
      EXPECT_TRUE(host.keyboard.input_waiting());
      EXPECT_EQ(screen_cursor().row, before.row);
      EXPECT_EQ(screen_cursor().column, before.column + 4);
    }
  }
}

// A terminal as libvterm shows what the screen sent the host double.
struct emulated_terminal : terminal_emulator {
  explicit emulated_terminal(host_double& host, int rows = 25, int columns = 80)
      : terminal_emulator(rows, columns) {
    host.display.show_on(*this);
  }
};

// Runs one entry on the emulated terminal; the keys come one at a time, each
// after the editor has waited, as an operator types them.
float entry_on_terminal(host_double& host, std::initializer_list<std::string_view> keys,
                        std::string_view prompt = "") {
  host.keyboard.type_keys(keys);
  float value = untouched;
  text words;
  keyboard_entry({prompt, true, {{field_kind::words, &value, &words}}});
  flush_screen();
  return value;
}

TEST(keyboard_entry_on_a_terminal, a_rejected_line_leaves_a_blank_row_then_redo) {
  host_double host;
  emulated_terminal term(host);
  host.install();
  host.keyboard.type("12x\r");
  host.keyboard.pause();
  host.keyboard.type("3\r");
  float value = untouched;
  keyboard_entry({"", true, {{field_kind::number, &value, nullptr}}});
  screen().put_text("NEXT");
  flush_screen();
  EXPECT_EQ(term.row_text(1), "? 12x");
  EXPECT_EQ(term.row_text(2), "");
  EXPECT_EQ(term.row_text(3), "Redo from start");
  EXPECT_EQ(term.row_text(4), "? 3");
  EXPECT_EQ(term.row_text(5), "NEXT");
  EXPECT_EQ(value, 3);
}

TEST(keyboard_entry_on_a_terminal, a_line_longer_than_a_row_continues_and_is_redrawn_in_place) {
  host_double host;
  emulated_terminal term(host);
  host.install();
  const std::string long_line(100, 'a');
  // The long line typed ahead as one burst, placed 16 at a time; then Home
  // and Z inserted at the start: the whole line moves one right.
  host.keyboard.type_keys({long_line, "\x1b[H", "\x1b[2~", "Z", "\r"});
  text words;
  keyboard_entry({"", true, {{field_kind::words, nullptr, &words}}});
  screen().put_text("NEXT");
  flush_screen();
  EXPECT_EQ(term.row_text(1), "? Z" + std::string(77, 'a'));
  EXPECT_EQ(term.row_text(2), std::string(23, 'a'));
  EXPECT_EQ(term.row_text(3), "NEXT");
  EXPECT_EQ(std::string(words.view()), "Z" + long_line);
}

TEST(keyboard_entry_on_a_terminal, enter_on_an_earlier_row_continues_below_the_whole_entry) {
  host_double host;
  emulated_terminal term(host);
  host.install();
  entry_on_terminal(host, {std::string(90, 'b'), "\x1b[H", "\r"});
  screen().put_text("NEXT");
  flush_screen();
  EXPECT_EQ(term.row_text(2), std::string(12, 'b'));
  EXPECT_EQ(term.row_text(3), "NEXT");
}

TEST(keyboard_entry_on_a_terminal, a_prompt_ending_at_the_right_edge_starts_the_line_below) {
  host_double host;
  emulated_terminal term(host);
  host.install();
  const std::string prompt(78, 'p');
  entry_on_terminal(host, {"XY", "\r"}, prompt);
  screen().put_text("NEXT");
  flush_screen();
  EXPECT_EQ(term.row_text(1), prompt + "?");
  EXPECT_EQ(term.row_text(2), "XY");
  EXPECT_EQ(term.row_text(3), "NEXT");
}

TEST(keyboard_entry_on_a_terminal, a_prompt_filling_the_bottom_row_scrolls_for_the_line) {
  host_double host;
  emulated_terminal term(host, 10, 40);
  host.display.start_cursor = {true, 9, 1};  // the text window's bottom row
  host.install();
  const std::string prompt(38, 'p');
  // The first character scrolls the window; Esc then blanks the row below the
  // prompt, not the prompt's own row, and Z takes the row's first cell again.
  entry_on_terminal(host, {"XY", "\x1b[H", "\x1b", "Z", "\r"}, prompt);
  screen().put_text("NEXT");
  flush_screen();
  EXPECT_EQ(term.row_text(6), "");
  EXPECT_EQ(term.row_text(7), prompt + "?");
  EXPECT_EQ(term.row_text(8), "Z");
  EXPECT_EQ(term.row_text(9), "NEXT");
  EXPECT_EQ(term.row_text(10), "");
  EXPECT_EQ(screen_scroll_count(), 2);
}

TEST(keyboard_entry_on_a_terminal, a_change_redraws_from_its_first_position_only) {
  host_double host;
  emulated_terminal term(host);
  host.install();
  host.keyboard.type_keys({"ABCDEF", "\x1b[D", "\x1b[D", "\x1b[D"});
  // What the terminal receives from the Backspace on: no glyph of the line
  // before the deleted character is written again (the terminal deletes the
  // character itself or is given the tail "DEF" and a blank).
  std::string after;
  host.display.on_terminal = [&, inner = host.display.on_terminal](std::string_view b) {
    inner(b);
    after.append(b);
  };
  host.keyboard.type_keys({"\x7f", "\r"});
  text words;
  const std::size_t start = after.size();
  keyboard_entry({"", true, {{field_kind::words, nullptr, &words}}});
  flush_screen();
  std::string glyphs;
  for (std::size_t i = start; i < after.size(); ++i) {
    if (after[i] == '\x1b') {
      ++i;
      if (i < after.size() && after[i] == '[') {
        ++i;
        while (i < after.size() && !(after[i] >= 0x40 && after[i] <= 0x7E)) ++i;
      }
      continue;
    }
    glyphs.push_back(after[i]);
  }
  // The first write holds the prompt and the typing; look at the last ones.
  ASSERT_EQ(glyphs.substr(0, 8), "? ABCDEF");
  EXPECT_EQ(glyphs.find_first_of("?AB", 8), std::string::npos) << glyphs;
  EXPECT_EQ(term.row_text(1), "? ABDEF");
  EXPECT_EQ(std::string(words.view()), "ABDEF");
}

}  // namespace
}  // namespace verbanum
