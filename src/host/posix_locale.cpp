// The characters of the locale's character set (LC_ALL, LC_CTYPE, LANG), read
// without changing the program's own locale.
#include <locale.h>

#include <cwchar>

#include "host/posix_terminal.h"

namespace verbanum::host {

int locale_character(std::string_view bytes, char32_t& character) {
  // A locale that is named but not installed is the C locale.
  static const locale_t chosen = [] {
    const locale_t named = newlocale(LC_CTYPE_MASK, "", nullptr);
    return named != nullptr ? named : newlocale(LC_CTYPE_MASK, "C", nullptr);
  }();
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

}  // namespace verbanum::host
