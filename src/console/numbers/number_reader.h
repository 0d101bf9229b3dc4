#pragma once
// The number reader shared by number fields and value_of_text.
#include <cstddef>
#include <string_view>

#include "lifecycle/fatal.h"
#include "lifecycle/text.h"

namespace verbanum {

// Reads the number that starts at `pos` in `chars` (blanks, tabs and line
// feeds before it skipped), and leaves `pos` just after it and its suffix.
// Raises 6 "Overflow" or 13 "Type mismatch", whose cause names `source`,
// where the characters came from, when it is given ("a number in SOURCE
// passes the largest double").
double read_number(std::string_view chars, std::size_t& pos, std::string_view source = {});

// The number at the head of a text; 0 when it does not begin with one.
double value_of_text(std::string_view chars, std::string_view source = {});
// How many characters at the head of `chars` value_of_text may look at.
std::size_t value_of_text_reach(std::string_view chars);
inline double value_of_text(const text& chars, std::string_view source = {}) {
  return value_of_text(chars.view(), source);
}

// The double rounded to the nearest single; 6 "Overflow" from `where` beyond
// its range, the cause naming `source` as read_number does.
float round_to_single(double value, failure_point where, std::string_view source = {});

// The factor the reader multiplies by for 10^n, n being a, 8b or 64c from the
// octal digits of the power, negated for negative powers; 1 for others.
// Exposed so that the tests can check each against its exact value.
long double reader_power_factor(int n);

}  // namespace verbanum
