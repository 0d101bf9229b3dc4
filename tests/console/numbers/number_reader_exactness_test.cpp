// The number reader against the exact model in tests/oracle, on a sample of
// the generated texts that verify-numbers runs in full.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "console/numbers/number_reader.h"
#include "oracle/number_reader_oracle.h"

namespace verbanum {
namespace {

TEST(number_reader_exactness, each_power_factor_is_the_nearest_64_bit_value) {
  for (int n = -384; n <= 384; ++n) {
    const int size = n < 0 ? -n : n;
    const bool used = size < 8 || (size % 8 == 0 && size < 64) || (size % 64 == 0 && size <= 320);
    if (!used || n == 0) continue;
    const long double factor = reader_power_factor(n);
    int exponent = 0;
    const long double fraction = std::frexp(factor, &exponent);
    const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    const oracle::extended_value exact = oracle::nearest_extended_power_of_ten(n);
    EXPECT_EQ(significand, exact.significand) << "10^" << n;
    EXPECT_EQ(exponent - 64, exact.exponent) << "10^" << n;
  }
}

TEST(number_reader_exactness, the_model_knows_the_rules_of_the_examples) {
  // The model stands on its own; these keep it honest on the plain cases.
  const auto value = [](std::string_view chars) {
    const oracle::reading r = oracle::model_value_of_text(chars);
    double d;
    std::memcpy(&d, &r.bits, sizeof d);
    return r.error != 0 ? -999.0 : d;
  };
  EXPECT_EQ(value("6,xyz"), 6);
  EXPECT_EQ(value("  -12.5E1xyz"), -125);
  EXPECT_EQ(value("&HFFFF"), -1);
  EXPECT_EQ(value("&HFFFF&"), 65535);
  EXPECT_EQ(value("1 000"), 1000);
  EXPECT_EQ(oracle::model_value_of_text("1E400").error, error::overflow);
  EXPECT_EQ(oracle::model_value_of_text("7.5%").error, error::type_mismatch);
  EXPECT_EQ(oracle::model_value_of_text("1E400%").error, error::overflow);
  EXPECT_EQ(oracle::model_value_of_text("11.598d312&").error, error::overflow);
  // Too long for 32 bits: the suffix after the last digit read is the number's.
  EXPECT_EQ(oracle::model_value_of_text("&H123456789%").error, error::type_mismatch);
  EXPECT_EQ(oracle::model_value_of_text("&O40000000000&").error, error::type_mismatch);
  EXPECT_EQ(oracle::model_read_number("&H123456789!", 0).end, 12u);
  EXPECT_EQ(oracle::model_read_number("&H1234567890%", 0).end, 11u);
}

TEST(number_reader_exactness, a_sample_of_the_generated_texts_reads_as_the_model_says) {
  const oracle::check_result result =
      oracle::check_number_reader(100, std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_GT(result.checked, 0u);
  EXPECT_EQ(result.mismatches, 0u);
  for (const std::string& m : result.first_mismatches) ADD_FAILURE() << m;
}

}  // namespace
}  // namespace verbanum
