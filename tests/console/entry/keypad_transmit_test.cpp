// Keypad transmit mode on a pseudo-terminal: the terminfo entry's smkx goes
// to the terminal once the program has taken it, its rmkx at every end, and
// nothing where the entry has neither. The bytes are ncurses' own (tput).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

std::string tput(const std::string& term, const std::string& capability) {
  const std::string command = "tput -T " + term + " " + capability + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string bytes;
  char block[64];
  for (std::size_t n; (n = fread(block, 1, sizeof block, pipe)) > 0;) bytes.append(block, n);
  pclose(pipe);
  return bytes;
}

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1)) {
    ++n;
  }
  return n;
}

struct keypad_case {
  const char* name;
  const char* term;
  bool by_signal;  // ended by SIGTERM at the menu, else by the menu's 0
};

void PrintTo(const keypad_case& c, std::ostream* out) {
  *out << c.name;
}

class keypad_transmit : public ::testing::TestWithParam<keypad_case> {};

// The menu's choice 0 ends the run, its question 0 prints nothing.
TEST_P(keypad_transmit, is_set_at_the_start_and_ended_at_every_end) {
  const keypad_case& c = GetParam();
  const std::string on = tput(c.term, "smkx");
  const std::string off = tput(c.term, "rmkx");
  if (tput(c.term, "cup").empty()) GTEST_SKIP() << "no terminfo entry for " << c.term;
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  terminal_options options;
  options.directory = folder.path().string();
  options.environment = {{"TERM", c.term}};
  terminal_harness t(options);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_text("TO END") && t.wait_until([&] { return t.waiting_for_keys(); }))
      << t.dump();
  const std::string started = t.output();
  if (c.by_signal) {
    t.signal(SIGTERM);
  } else {
    t.type("0\r");
    ASSERT_TRUE(t.wait_until([&] { return t.waiting_for_keys(); })) << t.dump();
    t.type("0\r");
  }
  ASSERT_TRUE(t.wait_for_exit()) << t.dump();
  const std::string& all = t.output();
  if (on.empty()) {
    EXPECT_TRUE(off.empty());
    EXPECT_EQ(all.find("\x1b="), std::string::npos) << "keypad mode set without smkx";
    return;
  }
  // Set once, before the first key is read, and ended once, after the last
  // of the program's own bytes but the cursor's place.
  EXPECT_EQ(count(started, on), 1U);
  EXPECT_EQ(count(all, on), 1U);
  ASSERT_EQ(count(all, off), 1U) << "the keypad mode is not given back";
  EXPECT_GT(all.find(off), all.find(on));
  EXPECT_EQ(all.find("VERBANUM", all.find(off)), std::string::npos)
      << "the program wrote on after giving the keypad back";
}

INSTANTIATE_TEST_SUITE_P(
    terms, keypad_transmit,
    ::testing::Values(keypad_case{"st", "st-256color", false},
                      keypad_case{"st_by_a_signal", "st-256color", true},
                      keypad_case{"rxvt_unicode", "rxvt-unicode-256color", false},
                      keypad_case{"xterm_by_a_signal", "xterm-256color", true},
                      keypad_case{"ansi_has_none", "ansi", false}),
    [](const ::testing::TestParamInfo<keypad_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace verbanum
