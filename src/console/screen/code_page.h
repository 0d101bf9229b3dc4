#pragma once
// The display's code page: the glyph each of the 256 character codes shows.
#include <cstdint>

namespace verbanum {

// The Unicode character drawn for `code`.
char32_t glyph_of(std::uint8_t code);
// The code whose glyph is `glyph`, or -1 when the code page has none.
int code_of(char32_t glyph);

}  // namespace verbanum
