// The keys of the terminal that TERM names, typed on a pseudo-terminal read by
// libvterm: every key sequence that an entry of the terminfo database lists
// for a key of the key table edits as that key. The sequences come from
// ncurses' own tput, the expected edits from the key table.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

// What a key does to a letter entry: the keys typed, '*' standing for the
// key, and the entry's row afterwards; `bell` when the key rings, `ends` when
// the key itself ends the entry.
struct edit {
  std::string keys;
  std::string row;
  bool bell = false;
  bool ends = false;
};

const edit left{"ABC**X", "AXC"};
const edit right{"AB*C", "AB C"};
const edit home{"ABC*X", "XBC"};
const edit end{"ABC\x0b*D", "ABCD"};
const edit insert{"ABC\x0b*X", "XABC"};
const edit del{"ABC\x0b*", "BC"};
const edit backspace{"ABC*X", "ABX"};
const edit word_left{"ONE TWO*X", "ONE XWO"};
const edit word_right{"ONE TWO\x0b*X", "ONE XWO"};
const edit erase_to_end{"ABC\x1d\x1d*", "A"};
const edit bell{"AB*C", "ABC", true};
const edit nothing{"AB*C", "ABC"};
const edit enter{"KE*", "KE", false, true};

// The modified forms of the cursor keys as terminfo names them: kLFT is
// Shift-Left, kLFT3 Alt, kLFT5 Ctrl, kLFT6 Ctrl-Shift, and 4, 7, 8 Alt with others.
struct cursor_key {
  const char* plain;
  const char* stem;
  const edit* as_plain;
  const edit* with_ctrl;
};

const cursor_key cursor_keys[] = {
    {"kcub1", "kLFT", &left, &word_left}, {"kcuf1", "kRIT", &right, &word_right},
    {"kcuu1", "kUP", &bell, &nothing},    {"kcud1", "kDN", &bell, &nothing},
    {"khome", "kHOM", &home, &bell},      {"kend", "kEND", &end, &erase_to_end},
    {"kich1", "kIC", &insert, &nothing},  {"kdch1", "kDC", &del, &nothing},
    {"kpp", "kPRV", &bell, &bell},        {"knp", "kNXT", &bell, &bell},
};

// Every key capability with its edit.
std::vector<std::pair<std::string, const edit*>> key_capabilities() {
  std::vector<std::pair<std::string, const edit*>> keys;
  for (const cursor_key& k : cursor_keys) {
    keys.emplace_back(k.plain, k.as_plain);
    keys.emplace_back(k.stem, k.as_plain);  // Shift leaves them what they are
    for (const char* alt : {"3", "4", "7", "8"})
      keys.emplace_back(k.stem + std::string(alt), &nothing);
    keys.emplace_back(k.stem + std::string("5"), k.with_ctrl);
    keys.emplace_back(k.stem + std::string("6"), k.with_ctrl);
  }
  keys.emplace_back("kri", &bell);   // Shift-Up
  keys.emplace_back("kind", &bell);  // Shift-Down
  keys.emplace_back("kbs", &backspace);
  keys.emplace_back("kent", &enter);
  keys.emplace_back("kcbt", &bell);  // Shift-Tab
  keys.emplace_back("kbeg", &nothing);
  keys.emplace_back("kf0", &nothing);
  // F1 to F12 do nothing; with Shift, Ctrl or Alt (kf13 to kf63) they ring.
  for (int n = 1; n <= 63; ++n)
    keys.emplace_back("kf" + std::to_string(n), n <= 12 ? &nothing : &bell);
  return keys;
}

// A single byte keeps the meaning the key table gives that byte.
const edit* edit_of_byte(char byte) {
  switch (byte) {
    case 0x08:
    case 0x7f:
      return &backspace;
    case 0x0b:
      return &home;
    case 0x0c:  // Ctrl-L
    case 0x1e:  // Ctrl-^
      return &bell;
    case 0x0a:  // Ctrl-J
      return &nothing;
    default:
      return nullptr;
  }
}

// The capability as the terminfo database gives it for `entry`, read by tput.
std::optional<std::string> capability(const std::string& entry, const std::string& name,
                                      const std::string& terminfo) {
  std::string command = "tput -T '" + entry + "' '" + name + "' 2>/dev/null";
  if (!terminfo.empty()) command = "TERMINFO='" + terminfo + "' " + command;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string bytes;
  char block[256];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) bytes.append(block, n);
  if (pclose(pipe) != 0 || bytes.empty()) return std::nullopt;
  return bytes;
}

// The program with TERM naming `entry`, taken to its first letter entry.
class program_with_term {
 public:
  program_with_term(const std::string& entry, const std::string& terminfo)
      : terminal_(options(folder_, entry, terminfo)) {
    folder_.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
    started_ = terminal_.start() && terminal_.wait_until([&] { return at_prompt(); }) &&
               to_letter_entry("1\r");
  }

  bool started() const { return started_; }
  terminal_harness& terminal() { return terminal_; }

  // Types one letter entry with the key in it: a message when the row or
  // the bells are not the edit's, else empty.
  std::string try_key(const std::string& name, const std::string& sequence, const edit& e) {
    terminal_harness& t = terminal_;
    const int bells = t.bells();
    std::string typed;
    for (char c : e.keys) {
      if (c == '*') {
        typed += sequence;
      } else {
        typed += c;
      }
    }
    const std::string row = "? " + e.row;
    if (e.ends) {
      t.type(typed);
      if (!t.wait_until([&] { return t.row_showing(row) != 0 && at_prompt(); })) {
        return name + ": the entry did not end\n" + t.dump();
      }
    } else {
      t.type(typed);
      if (!t.wait_until([&] { return t.row_text(t.cursor().row) == row; })) {
        return name + ": the row is not " + row + "\n" + t.dump();
      }
      t.type("\r");
      if (!t.wait_until([&] { return at_prompt(); })) return name + ": no next entry\n" + t.dump();
    }
    if (t.bells() != bells + (e.bell ? 1 : 0)) {
      return name + (e.bell ? ": no bell" : ": a bell") + "\n" + t.dump();
    }
    // Fifteen letters at most, so that the word's serial stays in range;
    // then the word is given up and a new one begun.
    if (++letters_ == 15) {
      letters_ = 0;
      t.type("!\r");
      if (!t.wait_until([&] { return t.row_showing("OK INPUT 1 OR 2 TO TRY AGAIN") != 0; })) {
        return name + ": no confirmation\n" + t.dump();
      }
      if (!to_letter_entry("2\r1\r")) return name + ": no new word\n" + t.dump();
    }
    return {};
  }

 private:
  static terminal_options options(const scratch_folder& folder, const std::string& entry,
                                  const std::string& terminfo) {
    terminal_options o;
    o.directory = folder.path().string();
    o.environment = {{"TERM", entry}};
    if (!terminfo.empty()) o.environment.emplace_back("TERMINFO", terminfo);
    return o;
  }

  bool at_prompt() {
    terminal_harness& t = terminal_;
    return t.row_text(t.cursor().row) == "?" && t.cursor().column == 3;
  }

  // The cursor at a letter entry's prompt, just below the instruction.
  bool to_letter_entry(const std::string& keys) {
    terminal_harness& t = terminal_;
    t.type(keys);
    return t.wait_until(
        [&] { return at_prompt() && t.row_text(t.cursor().row - 1).ends_with("AND END WITH !"); });
  }

  scratch_folder folder_;
  terminal_harness terminal_;
  bool started_ = false;
  int letters_ = 0;
};

// Types every key of `entry` that the key table knows; the number of keys tried.
int try_every_key(const std::string& entry, const std::string& terminfo = {}) {
  program_with_term program(entry, terminfo);
  EXPECT_TRUE(program.started()) << program.terminal().dump();
  if (!program.started()) return 0;
  int tried = 0;
  for (const auto& [name, e] : key_capabilities()) {
    const std::optional<std::string> sequence = capability(entry, name, terminfo);
    if (!sequence) continue;
    const edit* expected = e;
    if (sequence->size() == 1) {
      expected = edit_of_byte(sequence->front());
    } else if (sequence->front() != '\x1b') {
      expected = nullptr;  // sequences that do not start with Esc are not the terminal's keys here
    }
    if (expected == nullptr) continue;
    const std::string failure = program.try_key(name, *sequence, *expected);
    EXPECT_EQ(failure, "") << entry;
    if (!failure.empty()) return tried;
    ++tried;
  }
  return tried;
}

TEST(terminal_keys, every_key_of_the_entry_edits_as_its_key) {
  for (const char* entry :
       {"ansi", "vt52", "vt100", "linux", "xterm", "screen", "wy50", "tvi925", "hp2621", "adm3a"}) {
    SCOPED_TRACE(entry);
    EXPECT_GT(try_every_key(entry), 3);
  }
}

// An entry of the operator's own, compiled with tic into a TERMINFO folder,
// with sequences that no terminal in use sends.
TEST(terminal_keys, an_entry_of_ones_own_in_terminfo) {
  scratch_folder folder;
  folder.write("made-up.src",
               "verbanum-made-up|a terminal of the tests' own,\n"
               "\tam, cols#80, lines#24, cup=\\E=%p1%' '%+%c%p2%' '%+%c, clear=\\E*,\n"
               "\tkcub1=\\E<, kcuf1=\\E>, kcuu1=\\E!u, kcud1=\\E!d, khome=\\E!h, kend=\\E!e,\n"
               "\tkich1=\\E!i, kdch1=\\E!x, kbs=\\E!b, kf1=\\E#1, kf2=\\E#2, kf13=\\E#s,\n"
               "\tkLFT5=\\E!<, kRIT5=\\E!>, kEND5=\\E!E,\n");
  const std::string terminfo = (folder / "terminfo").string();
  const std::string command =
      "tic -x -o '" + terminfo + "' '" + (folder / "made-up.src").string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(try_every_key("verbanum-made-up", terminfo), 15);
}

}  // namespace
}  // namespace verbanum
