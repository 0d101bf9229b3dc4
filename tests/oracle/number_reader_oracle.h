#pragma once
// An independent model of the number reader: its own parser of the number
// rules, and the 64-bit-significand arithmetic done in exact integers (a small
// big integer for the powers of ten, 128-bit products rounded by hand), so
// that it shares nothing with the reader or with long double.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "oracle/checks.h"

namespace verbanum::oracle {

// significand times 2^exponent, the significand below 2^64.
struct extended_value {
  std::uint64_t significand;
  int exponent;
};

// The 64-bit-significand value nearest to 10^n (n may be negative).
extended_value nearest_extended_power_of_ten(int n);

// What reading gives: a value (as the bits of the double) and where reading
// stopped, or an error number.
struct reading {
  int error = 0;  // 0, or the error raised
  std::uint64_t bits = 0;
  std::size_t end = 0;
};

reading model_read_number(std::string_view chars, std::size_t pos);
reading model_value_of_text(std::string_view chars);

// The single nearest to the double with these bits; error 6 when it rounds to
// infinity. `bits` of the result hold the float's bits.
reading model_round_to_single(std::uint64_t double_bits);

// Text number `index` of the generated family the check runs over.
std::string generated_number_text(std::uint64_t index);

// Texts in the full run; a stride s checks every s-th of them.
inline constexpr std::uint64_t generated_number_texts = 20'000'000;

check_result check_number_reader(std::uint64_t stride, unsigned threads);

}  // namespace verbanum::oracle
