// A strided sample of the exactness checks that verify-numbers runs in full.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "oracle/checks.h"
#include "oracle/number_text_oracle.h"

namespace verbanum {
namespace {

// The oracle itself must reproduce the hand-worked numbers, or agreement with
// it would prove nothing.
TEST(number_text_oracle, reproduces_worked_numbers) {
  struct worked {
    number_kind kind;
    // A single is widened to double without loss, so 2.0f / 3.0f keeps the float's own value and
    // both kinds fit one table.
    double value;
    const char* text;
  };
  constexpr number_kind single = number_kind::single_kind;
  constexpr number_kind dbl = number_kind::double_kind;
  // 12345678 stands under both kinds: seven digits cannot hold it, so the single rounds to
  // 1.234568E+07, while the double prints it whole.
  const worked cases[] = {
      {single, 12345678.0f, " 1.234568E+07"},
      {single, 1234567.5f, " 1234568"},
      {single, 676664.9375f, " 676664.9"},
      {single, 2.0f / 3.0f, " .6666667"},
      {single, -0.0f, " 0"},
      {single, 0.00001f, " .00001"},
      {single, 0.0000001f, " .0000001"},
      {single, 0.00000001f, " 1E-08"},
      {single, -0.00000015f, "-1.5E-07"},
      {single, 0.0001234567f, " 1.234567E-04"},
      {single, 10000000.0f, " 1E+07"},
      {dbl, 12345678.0, " 12345678"},
      {dbl, 2.0 / 3.0, " .6666666666666666"},
      {dbl, 1e15, " 1000000000000000"},
      {dbl, 1e16, " 1D+16"},
      {dbl, 1e-16, " .0000000000000001"},
      {dbl, 1e-17, " 1D-17"},
      {dbl, 123456789012345678.0, " 1.234567890123457D+17"},
      {dbl, 1e-100, " 1D-100"},
      {dbl, 1000000000000000.5, " 1000000000000000"},
      {dbl, 1000000000000001.5, " 1000000000000002"},
  };
  for (const worked& c : cases) {
    EXPECT_EQ(oracle::expected_number_text(c.value, c.kind), c.text) << c.value;
  }
}

// The name must equal a registered check's name exactly; a larger stride means fewer values tried.
void run_sample(const char* name, std::uint64_t stride) {
  const auto& checks = oracle::registered_checks();
  const auto it = std::find_if(checks.begin(), checks.end(),
                               [&](const oracle::check& c) { return c.name == name; });
  // A fatal assertion returns here, so the end iterator is never dereferenced below.
  ASSERT_NE(it, checks.end()) << name;
  // hardware_concurrency may return 0 when the count is unknown; the run then gets one thread.
  const oracle::check_result result =
      it->run(stride, std::max(1u, std::thread::hardware_concurrency()));
  // Without this, a run that compared nothing would pass with zero mismatches.
  EXPECT_GT(result.checked, 0u);
  EXPECT_EQ(result.mismatches, 0u);
  for (const std::string& m : result.first_mismatches) ADD_FAILURE() << m;
}

TEST(number_text_exactness, every_65537th_single_pattern) {
  // 65537 is 2^16 + 1, so a step changes both halves of the 32-bit pattern; 65536 would leave the
  // low half fixed.
  run_sample("format single (all 2^32 patterns)", 65537);
}

TEST(number_text_exactness, a_thousandth_of_the_random_doubles) {
  run_sample("format double (random)", 1000);
}

}  // namespace
}  // namespace verbanum
