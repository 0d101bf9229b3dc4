// Interim reader; replaced by the exact one.
#include "console/number_reader.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace verbanum {

double read_number(std::string_view chars, std::size_t& pos) {
  // strtod needs a terminating null, which a string_view does not promise, hence the copy. Without
  // a number `pos` stays put.
  std::string s(chars.substr(pos));
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  pos += static_cast<std::size_t>(end - s.c_str());
  return v;
}

double value_of_text(std::string_view chars) {
  std::size_t pos = 0;
  return read_number(chars, pos);
}

float round_to_single(double value, failure_point where) {
  const auto f = static_cast<float>(value);
  // Tested after narrowing: 1e39 is finite as a double but infinite as a single.
  if (std::isinf(f)) raise_error(error::overflow, where);
  return f;
}

}  // namespace verbanum
