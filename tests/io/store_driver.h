#pragma once
// The line the store driver writes, so a test knows it byte for byte.
#include <string>

namespace verbanum::testing {

inline std::string store_driver_line(std::size_t length) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('A' + i % 26);
  return line;
}

}  // namespace verbanum::testing
