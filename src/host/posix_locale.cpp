// The characters of the locale's character set (LC_ALL, LC_CTYPE, LANG), read
// and written without changing the program's own locale.
#include <locale.h>

#include <climits>
#include <cwchar>
#include <string>

#include "host/posix_terminal.h"

namespace verbanum::host {

namespace {

// A locale that is named but not installed is the C locale.
locale_t chosen_locale() {
  static const locale_t chosen = [] {
    const locale_t named = newlocale(LC_CTYPE_MASK, "", nullptr);
    return named != nullptr ? named : newlocale(LC_CTYPE_MASK, "C", nullptr);
  }();
  return chosen;
}

}  // namespace

int locale_character(std::string_view bytes, char32_t& character) {
  const locale_t chosen = chosen_locale();
  if (chosen == nullptr || bytes.empty()) return 0;
  const locale_t before = uselocale(chosen);
  std::mbstate_t state{};
  wchar_t c = 0;
  const std::size_t length = std::mbrtowc(&c, bytes.data(), bytes.size(), &state);
  uselocale(before);
  if (length == static_cast<std::size_t>(-2)) return -1;
  if (length == static_cast<std::size_t>(-1) || length == 0) return 0;
  // The C library's wide characters are Unicode's.
  character = static_cast<char32_t>(c);
  return static_cast<int>(length);
}

std::string locale_glyph_bytes(char32_t glyph) {
  const locale_t chosen = chosen_locale();
  if (chosen == nullptr) return {};
  const locale_t before = uselocale(chosen);
  const auto c = static_cast<wchar_t>(glyph);
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  std::size_t length = std::wcrtomb(bytes, c, &state);
  // A character the terminal draws two cells wide (a Japanese set's Greek
  // letters) would put every cell after it out of place.
  if (length != static_cast<std::size_t>(-1) && wcwidth(c) != 1) length = 0;
  uselocale(before);
  if (length == static_cast<std::size_t>(-1)) return {};
  return {bytes, length};
}

bool locale_c1_controls() {
  const locale_t chosen = chosen_locale();
  if (chosen == nullptr) return true;
  const locale_t before = uselocale(chosen);
  bool controls = false;
  // ISO 8859 sets map these bytes to U+0080 to U+009F, the C1 controls;
  // KOI8-R, CP1252 and IBM437 to glyphs of their own.
  for (int b = 0x80; b < 0xA0 && !controls; ++b) {
    const char byte = static_cast<char>(b);
    std::mbstate_t state{};
    wchar_t c = 0;
    const std::size_t length = std::mbrtowc(&c, &byte, 1, &state);
    controls = length == 1 && c >= 0x80 && c < 0xA0;
  }
  uselocale(before);
  return controls;
}

}  // namespace verbanum::host
