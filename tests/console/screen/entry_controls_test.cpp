// The built program on a pseudo-terminal read by libvterm, TERM naming
// terminals that lack some of the controls xterm has: each gets only its
// own, and a locale whose set draws glyphs with 128 to 159 gets those bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

terminal_options with(const scratch_folder& folder,
                      std::vector<std::pair<std::string, std::string>> environment,
                      bool answers = true) {
  terminal_options o;
  o.directory = folder.path().string();
  o.environment = std::move(environment);
  o.answer_cursor_request = answers;
  return o;
}

// Whether `bytes` hold a CSI sequence (with any parameters) ending in `end`.
bool has_csi(const std::string& bytes, const std::string& end) {
  for (std::size_t i = bytes.find("\x1b["); i != std::string::npos;
       i = bytes.find("\x1b[", i + 1)) {
    std::size_t j = i + 2;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x40) ++j;
    if (j < bytes.size() && bytes.substr(i, j - i + 1).ends_with(end)) return true;
  }
  return false;
}

bool at_prompt(const terminal_harness& t, const std::string& row) {
  return t.row_text(t.cursor().row) == row;
}

// Paper: 7 8 9 Backspace Enter at the menu; the paper gets the line again,
// never a BS, and its last copy is the value taken.
TEST(entry_controls, a_teletype_gets_no_backspace) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  terminal_harness t(with(folder, {{"TERM", "tty33"}}, false));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "?"); })) << t.dump();
  t.type("789");
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "? 789"); })) << t.dump();
  t.type("\x7f");
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "? 78"); })) << t.dump();
  t.type("\r");
  ASSERT_TRUE(t.wait_for_text("LAST RECORD")) << t.dump();
  EXPECT_EQ(t.output().find('\b'), std::string::npos);
  EXPECT_NE(t.output().find("? 789\r\n? 78\r\n"), std::string::npos) << t.output();
}

// A VT100 has no insert or delete of characters: ABCD, Home, Ins, X, Home,
// Del shows the line as it is, ABCD.
TEST(entry_controls, a_vt100_gets_no_insert_or_delete_of_characters) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  terminal_harness t(with(folder, {{"TERM", "vt100"}}));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "?"); })) << t.dump();
  t.type("ABCD");
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "? ABCD"); })) << t.dump();
  t.type("\x0b\x12X");
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "? XABCD"); })) << t.dump();
  t.type("\x0b\x1b[3~");
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "? ABCD"); })) << t.dump();
  EXPECT_FALSE(has_csi(t.output(), "@")) << t.output();
  EXPECT_FALSE(has_csi(t.output(), "P")) << t.output();
  // Nor a cursor look, which its entry has not either.
  EXPECT_FALSE(has_csi(t.output(), " q")) << t.output();
}

// An ANSI terminal without a scrolling region: the screen scrolls whole,
// the lines stay in order.
TEST(entry_controls, an_ansi_terminal_gets_no_scrolling_region) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  terminal_options o = with(folder, {{"TERM", "ansi"}});
  o.start_row = 24;
  terminal_harness t(o);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "?"); })) << t.dump();
  t.type("1\r");
  ASSERT_TRUE(t.wait_for_text("AND END WITH !")) << t.dump();
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "?"); })) << t.dump();
  EXPECT_FALSE(has_csi(t.output(), "r")) << t.output();
  EXPECT_NE(t.row_showing("LAST RECORD    4"), 0) << t.dump();
  EXPECT_EQ(t.row_showing("LAST RECORD    4") + 2, t.cursor().row) << t.dump();
}

// KOI8-R draws its box drawing with 128 to 159: the register's code 196
// (the light horizontal line) is written as its byte there, 0x80.
TEST(entry_controls, in_koi8_r_a_glyph_of_128_to_159_is_its_byte) {
  scratch_folder folder;
  const std::string locales = (folder / "locales").string();
  const std::string make =
      "localedef -i ru_RU -f KOI8-R '" + locales + "/ru_RU.KOI8-R' >/dev/null 2>&1";
  if (std::system(("mkdir -p '" + locales + "' && " + make).c_str()) != 0) {
    GTEST_SKIP() << "localedef cannot make ru_RU.KOI8-R (the locales package)";
  }
  folder.write("SERIAL.DAT", "4,\"\xc4!\",908988\r\n");
  terminal_harness t(
      with(folder, {{"LOCPATH", locales}, {"LC_ALL", "ru_RU.KOI8-R"}, {"LANG", "ru_RU.KOI8-R"}}));
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "?"); })) << t.dump();
  EXPECT_NE(t.output().find("4,\"\x80!\",908988"), std::string::npos) << t.output();
}

}  // namespace
}  // namespace verbanum
