// The bytes each code is shown by outside UTF-8: the locale's own, unless
// they would reach the terminal as a control.
#include "console/screen/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace verbanum {
namespace {

// A character set of the test's making: é as one byte, the smiling face as
// an escape sequence, Ç as the lone byte 155 (an 8-bit CSI), ü as four
// bytes of which the first is 129; nothing else.
std::string made_up_set(char32_t glyph) {
  switch (glyph) {
    case U'\u00e9':
      return "\xe9";
    case U'\u263a':
      return "\x1b[2J";
    case U'\u00c7':
      return "\x9b";
    case U'\u00fc':
      return "\x81\x30\x87\x35";
    case U'A':
      return "not asked";
    default:
      return "";
  }
}

TEST(code_page, outside_utf8_a_glyph_is_the_locales_bytes_unless_they_are_a_control) {
  const glyph_table table = make_glyph_table(false, made_up_set);
  struct shown {
    unsigned char code;
    std::string bytes;
    char32_t glyph;
  };
  for (const shown& c : {shown{'A', "A", U'A'}, shown{130, "\xe9", U'\u00e9'},
                         shown{129, "\x81\x30\x87\x35", U'\u00fc'}, shown{1, "?", U'?'},
                         shown{128, "?", U'?'}, shown{176, "?", U'?'}, shown{127, "?", U'?'}}) {
    EXPECT_EQ(table.bytes[c.code], c.bytes) << "code " << int{c.code};
    EXPECT_EQ(table.shown[c.code], c.glyph) << "code " << int{c.code};
  }
}

// A set that draws glyphs with 128 to 159 (KOI8-R's box drawing, CP1252's
// florin, IBM437's accented letters) has them written as their own byte;
// C0 and DEL stay out all the same.
TEST(code_page, a_set_without_c1_controls_writes_its_glyphs_of_128_to_159) {
  const glyph_table table = make_glyph_table(false, made_up_set, false);
  EXPECT_EQ(table.bytes[128], "\x9b");
  EXPECT_EQ(table.shown[128], U'\u00c7');
  EXPECT_EQ(table.bytes[1], "?");
}

TEST(code_page, in_utf8_every_glyph_is_its_utf8) {
  const glyph_table table = make_glyph_table(true, made_up_set);
  EXPECT_EQ(table.bytes[1], "\u263a");
  EXPECT_EQ(table.bytes[128], "\u00c7");
  EXPECT_EQ(table.bytes[176], "\u2591");
}

}  // namespace
}  // namespace verbanum
