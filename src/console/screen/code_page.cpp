/*
 * Maps the 256 character codes of the display to Unicode characters and back, and works out what a
 * terminal must be sent to show them. Two constant tables cover the codes below 32 and from 128
 * up, and the codes between are computed in glyph_of, which the reverse search and the table
 * builder both go through. The builder encodes each glyph as UTF-8 itself or asks the caller's
 * conversion function, replacing an unusable answer with a question mark.
 */
#include "console/screen/code_page.h"

#include <utility>

namespace verbanum {

namespace {

// Code 0 shows as a blank; 32 to 126 are themselves.
constexpr char32_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// Handles one to three bytes, enough because no glyph in the tables reaches 0x10000. For example
// 0x00C7 becomes C3 87 and 0x2502 becomes E2 94 82.
void append_utf8(std::string& out, char32_t g) {
  if (g < 0x80) {
    out.push_back(static_cast<char>(g));
  } else if (g < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (g >> 6)));
    out.push_back(static_cast<char>(0x80 | (g & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (g >> 12)));
    out.push_back(static_cast<char>(0x80 | ((g >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (g & 0x3F)));
  }
}

// No byte of data may reach the terminal as a control: C0 and DEL in any
// character set, and a lone byte of 128 to 159 where the set makes it a C1
// control. KOI8-R, CP1252 and IBM437 draw glyphs with those bytes, and a
// terminal set to them shows them so.
bool holds_control(const std::string& bytes, bool c1_controls) {
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    if (b < 0x20 || b == 0x7F) return true;
  }
  // front() needs a non-empty string; make_glyph_table tests for that before calling.
  const auto first = static_cast<unsigned char>(bytes.front());
  // Only a lone byte counts here, since a multi-byte character may rightly contain bytes of 0x80
  // to 0x9F.
  return c1_controls && bytes.size() == 1 && first >= 0x80 && first < 0xA0;
}

}  // namespace

char32_t glyph_of(std::uint8_t code) {
  if (code < 32) return low_glyphs[code];
  if (code == 127) return 0x2302;
  if (code < 128) return code;
  return high_glyphs[code - 128];
}

// The search starts at 1 because code 0 shares the blank with 32, so a blank gives 32. Character
// 0x7F gives -1, as code 127 draws 0x2302.
int code_of(char32_t glyph) {
  if (glyph >= 32 && glyph < 127) return static_cast<int>(glyph);
  for (int code = 1; code < 256; ++code) {
    if (code >= 32 && code < 127) continue;
    if (glyph_of(static_cast<std::uint8_t>(code)) == glyph) return code;
  }
  return -1;
}

glyph_table make_glyph_table(bool utf8, const std::function<std::string(char32_t)>& in_locale,
                             bool c1_controls) {
  glyph_table table;
  for (int code = 0; code < 256; ++code) {
    const char32_t g = glyph_of(static_cast<std::uint8_t>(code));
    std::string& bytes = table.bytes[static_cast<std::size_t>(code)];
    char32_t& shown = table.shown[static_cast<std::size_t>(code)];
    if (utf8) {
      append_utf8(bytes, g);
      shown = g;
    } else if (g >= 0x20 && g < 0x7F) {
      bytes.push_back(static_cast<char>(g));
      shown = g;
    } else {
      std::string in_set = in_locale(g);
      // Decided before the move below empties in_set, so `shown` must go by has_it and not by the
      // string.
      const bool has_it = !in_set.empty() && !holds_control(in_set, c1_controls);
      bytes = has_it ? std::move(in_set) : std::string(1, '?');
      shown = has_it ? g : U'?';
    }
  }
  return table;
}

}  // namespace verbanum
