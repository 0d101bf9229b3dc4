#pragma once
// The bytes xterm sends for the editing keys, and an entry of varied letters
// (A to Z repeated), so that no character an edit shifts lands on a cell that
// already shows it. The edit tests and the byte benchmarks type the same.
#include <cstddef>
#include <string>

namespace verbanum::testing::typed_keys {

inline const std::string home = "\x1b[H", end = "\x1b[F", left = "\x1b[D", right = "\x1b[C",
                         insert = "\x1b[2~", del = "\x1b[3~", backspace = "\x7f";

inline std::string varied_letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + i % 26));
  return s;
}

}  // namespace verbanum::testing::typed_keys
