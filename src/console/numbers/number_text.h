#pragma once
// The text form of a number: sign character and body, at most 23 characters,
// built in a fixed buffer that leaves room for the ordinary form's blank.
#include <cstddef>
#include <string_view>

namespace verbanum {

enum class number_kind { single_kind, double_kind };

struct number_text {
  char chars[24];
  std::size_t length;
  std::string_view view() const { return {chars, length}; }
};

// `value` is the number itself for double_kind and a widened single for single_kind.
number_text format_number(double value, number_kind kind);

}  // namespace verbanum
