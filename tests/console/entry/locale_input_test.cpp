// Typed bytes read by the locale's character set, on a pseudo-terminal read by
// libvterm: the C locale knows no byte of 128 or more, ISO 8859-1 knows each
// as its character and shows it so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_emulator;
using testing::terminal_harness;
using testing::terminal_options;

terminal_options in_locale(const scratch_folder& folder,
                           std::vector<std::pair<std::string, std::string>> environment) {
  terminal_options o;
  o.directory = folder.path().string();
  o.environment = std::move(environment);
  return o;
}

bool at_prompt(const terminal_harness& t, const std::string& prompt = "?") {
  return t.row_text(t.cursor().row) == prompt;
}

// Started and taken to the first letter entry.
bool to_letter_entry(terminal_harness& t) {
  if (!t.start() || !t.wait_until([&] { return at_prompt(t); })) return false;
  t.type("1\r");
  return t.wait_until(
      [&] { return at_prompt(t) && t.row_text(t.cursor().row - 1).ends_with("AND END WITH !"); });
}

TEST(locale_input, in_the_c_locale_every_byte_of_128_or_more_rings_once) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "4,\"XYZ!\",908988\r\n");
  terminal_harness t(in_locale(folder, {{"LC_ALL", "C"}, {"LANG", "C"}}));
  ASSERT_TRUE(to_letter_entry(t)) << t.dump();
  const int bells = t.bells();
  // Latin-1 é, UTF-8 é, the euro sign in UTF-8, and two stray bytes.
  t.type("A\xe9\xc3\xa9\xe2\x82\xac\x80\xff\r");
  ASSERT_TRUE(t.wait_until([&] { return t.row_showing("A") != 0 && at_prompt(t); })) << t.dump();
  t.type("!\r");
  ASSERT_TRUE(t.wait_for_text("OK INPUT 1 OR 2 TO TRY AGAIN")) << t.dump();
  EXPECT_NE(t.row_showing("A!"), 0) << t.dump();
  EXPECT_EQ(t.bells(), bells + 8);
}

// What a terminal set for ISO 8859-1 shows of the bytes written: each byte is
// the character of that number.
std::unique_ptr<terminal_emulator> latin1_view(const terminal_harness& t) {
  std::string utf8;
  for (const char byte : t.output()) {
    const auto c = static_cast<unsigned char>(byte);
    if (c < 0x80) {
      utf8 += byte;
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  auto view = std::make_unique<terminal_emulator>(t.row_count(), t.column_count());
  view->feed(utf8);
  return view;
}

// A locale of the test's own folder: typed é is é on the screen (byte E9)
// and code 130 in the register; the register's Ç ü é ½ show as the set's
// own characters, and a glyph the set lacks (the light shade, 176) as ?.
TEST(locale_input, in_iso_8859_1_a_byte_is_its_character) {
  scratch_folder folder;
  const std::string locales = (folder / "locales").string();
  const std::string make =
      "localedef -i en_US -f ISO-8859-1 '" + locales + "/en_US.ISO-8859-1' >/dev/null 2>&1";
  if (std::system(("mkdir -p '" + locales + "' && " + make).c_str()) != 0) {
    GTEST_SKIP() << "localedef cannot make en_US.ISO-8859-1 (the locales package)";
  }
  folder.write("SERIAL.DAT", "4,\"\x80\x81\x82\xab\xb0!\",908988\r\n");
  terminal_harness t(in_locale(
      folder,
      {{"LOCPATH", locales}, {"LC_ALL", "en_US.ISO-8859-1"}, {"LANG", "en_US.ISO-8859-1"}}));
  ASSERT_TRUE(to_letter_entry(t)) << t.dump();
  EXPECT_NE(t.output().find("4,\"\xc7\xfc\xe9\xbd?!\",908988"), std::string::npos);
  EXPECT_NE(latin1_view(t)->row_showing("4,\"\u00c7\u00fc\u00e9\u00bd?!\",908988"), 0)
      << latin1_view(t)->dump();
  const int bells = t.bells();
  const std::size_t before = t.output().size();
  t.type("\xe9");
  ASSERT_TRUE(t.wait_until([&] { return t.output().find('\xe9', before) != std::string::npos; }))
      << t.dump();
  EXPECT_EQ(t.output().substr(before), "\xe9");
  t.type("\r");
  ASSERT_TRUE(t.wait_until([&] {
    return latin1_view(t)->row_showing("\u00e9") != 0 && at_prompt(t);
  })) << latin1_view(t)->dump();
  t.type("!\r");
  ASSERT_TRUE(t.wait_for_text("OK INPUT 1 OR 2 TO TRY AGAIN")) << t.dump();
  t.type("1\r");
  ASSERT_TRUE(t.wait_until([&] { return at_prompt(t, "RECORD#"); })) << t.dump();
  t.type("5\r");
  // The record read back.
  ASSERT_TRUE(t.wait_until([&] { return latin1_view(t)->row_showing("5,\"\u00e9!\",0") != 0; }))
      << latin1_view(t)->dump();
  EXPECT_EQ(t.bells(), bells);
  EXPECT_EQ(folder.read("SERIAL.DAT").substr(0, 10), "5,\"\x82!\",0\r\n");
}

}  // namespace
}  // namespace verbanum
