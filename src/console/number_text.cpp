// Interim form; replaced by the exact digit generation.
#include "console/number_text.h"

#include <cstdio>
#include <cstring>

namespace verbanum {

number_text format_number(double value, number_kind kind) {
  number_text out{};
  char buf[40];
  std::snprintf(buf, sizeof buf, kind == number_kind::single_kind ? "%.7g" : "%.16g", value);
  // The sign gets its own column below, so it is skipped here, and a zero before the point is
  // dropped: -0.5 becomes "-.5" and 0.5 becomes " .5".
  const char* body = buf[0] == '-' ? buf + 1 : buf;
  if (body[0] == '0' && body[1] == '.') ++body;
  out.chars[0] = value < 0 ? '-' : ' ';
  std::size_t n = std::strlen(body);
  if (n > 22) n = 22;
  std::memcpy(out.chars + 1, body, n);
  out.length = n + 1;
  return out;
}

}  // namespace verbanum
