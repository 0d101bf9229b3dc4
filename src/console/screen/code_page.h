#pragma once
// The display's code page: the glyph each of the 256 character codes shows.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace verbanum {

// The Unicode character drawn for `code`.
char32_t glyph_of(std::uint8_t code);
// The code whose glyph is `glyph`, or -1 when the code page has none.
int code_of(char32_t glyph);

// How a terminal is made to show each code's glyph: the bytes written for it
// and the character it then shows. UTF-8 in a UTF-8 locale; in any other,
// the bytes `in_locale` gives for the glyph in the locale's character set,
// and '?' where it gives none or they hold a control byte: C0 and DEL in
// every set, a lone byte of 128 to 159 where `c1_controls` says the set
// makes it a C1 control.
struct glyph_table {
  std::array<std::string, 256> bytes;
  std::array<char32_t, 256> shown{};
};
glyph_table make_glyph_table(bool utf8, const std::function<std::string(char32_t)>& in_locale,
                             bool c1_controls = true);

}  // namespace verbanum
