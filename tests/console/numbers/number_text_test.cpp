#include "console/numbers/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace verbanum {
namespace {

std::string text_of_single(float value) {
  return std::string(format_number(value, number_kind::single_kind).view());
}

std::string text_of_double(double value) {
  return std::string(format_number(value, number_kind::double_kind).view());
}

// The two print forms are the number text with a trailing blank, and the
// number text without the blank of a non-negative number.
std::string ordinary_form(const std::string& text) {
  return text + " ";
}
std::string written_form(const std::string& text) {
  return text[0] == ' ' ? text.substr(1) : text;
}

struct single_case {
  float value;
  const char* ordinary;
  const char* written;
};

struct double_case {
  double value;
  const char* ordinary;
  const char* written;
};

TEST(number_text, worked_singles) {
  const single_case cases[] = {
      {6.0f, " 6 ", "6"},
      {676665.0f, " 676665 ", "676665"},
      {1234567.0f, " 1234567 ", "1234567"},
      {12345678.0f, " 1.234568E+07 ", "1.234568E+07"},
      {1234567.5f, " 1234568 ", "1234568"},
      {676664.9375f, " 676664.9 ", "676664.9"},
      {123.456f, " 123.456 ", "123.456"},
      {0.5f, " .5 ", ".5"},
      {2.0f / 3.0f, " .6666667 ", ".6666667"},
      {-3.0f, "-3 ", "-3"},
      {0.0f, " 0 ", "0"},
      {-0.0f, " 0 ", "0"},
      {0.00001f, " .00001 ", ".00001"},
      {0.0000001f, " .0000001 ", ".0000001"},
      {0.00000001f, " 1E-08 ", "1E-08"},
      {0.00000015f, " 1.5E-07 ", "1.5E-07"},
      {-0.00000015f, "-1.5E-07 ", "-1.5E-07"},
      {0.0001234567f, " 1.234567E-04 ", "1.234567E-04"},
      {9999999.0f, " 9999999 ", "9999999"},
      {10000000.0f, " 1E+07 ", "1E+07"},
  };
  for (const single_case& c : cases) {
    const std::string text = text_of_single(c.value);
    EXPECT_EQ(ordinary_form(text), c.ordinary) << "single " << c.value;
    EXPECT_EQ(written_form(text), c.written) << "single " << c.value;
  }
}

TEST(number_text, worked_doubles) {
  const double_case cases[] = {
      {6.0, " 6 ", "6"},
      {12345678.0, " 12345678 ", "12345678"},
      {0.5, " .5 ", ".5"},
      {2.0 / 3.0, " .6666666666666666 ", ".6666666666666666"},
      {-2.5, "-2.5 ", "-2.5"},
      {1e15, " 1000000000000000 ", "1000000000000000"},
      {1e16, " 1D+16 ", "1D+16"},
      {1e-16, " .0000000000000001 ", ".0000000000000001"},
      {1e-17, " 1D-17 ", "1D-17"},
      {123456789012345678.0, " 1.234567890123457D+17 ", "1.234567890123457D+17"},
      {1e-100, " 1D-100 ", "1D-100"},
  };
  for (const double_case& c : cases) {
    const std::string text = text_of_double(c.value);
    EXPECT_EQ(ordinary_form(text), c.ordinary) << "double " << c.value;
    EXPECT_EQ(written_form(text), c.written) << "double " << c.value;
  }
}

// The single nearest 0.00001 is 0.0000099999997473787516...: its 16 digits are
// 9999999747378752, and the 8th digit alone carries the seven nines.
TEST(number_text, single_seven_nines_carry_into_a_new_digit) {
  ASSERT_LT(0.00001f, 0.00001);
  EXPECT_EQ(text_of_single(0.00001f), " .00001");
  EXPECT_EQ(text_of_double(0.00001f), " 9.999999747378752D-06");
}

TEST(number_text, the_kind_decides_the_digits_and_the_letter) {
  EXPECT_EQ(text_of_single(12345678.0f), " 1.234568E+07");
  EXPECT_EQ(text_of_double(12345678.0), " 12345678");
  EXPECT_EQ(text_of_single(10000000.0f), " 1E+07");
  EXPECT_EQ(text_of_double(1e17), " 1D+17");
}

TEST(number_text, single_rounding_step) {
  const single_case cases[] = {
      // A 5 in the 8th digit rounds up, even onto an odd digit.
      {1234568.5f, " 1234569 ", ""},
      {-1234567.5f, "-1234568 ", ""},
      // Carrying through some nines but not all of them.
      {1.9999999f, " 2 ", ""},
      {129999.99f, " 130000 ", ""},
      // Below 5 in the 8th digit the seven digits stay.
      {999999.94f, " 999999.9 ", ""},
      // 0.1 as a single is 0.100000001490116...: the 8th digit is 1.
      {0.1f, " .1 ", ""},
  };
  for (const single_case& c : cases) {
    EXPECT_EQ(ordinary_form(text_of_single(c.value)), c.ordinary) << "single " << c.value;
  }
}

TEST(number_text, fixed_or_exponent_by_digits_needed) {
  struct kind_case {
    number_kind kind;
    double value;
    const char* text;
  };
  constexpr number_kind single = number_kind::single_kind;
  constexpr number_kind dbl = number_kind::double_kind;
  const kind_case cases[] = {
      // Digits after the point decide, not the size alone.
      {single, 0.0000001f, " .0000001"},
      {single, 0.00000015f, " 1.5E-07"},
      {single, 0.0000015f, " .0000015"},
      {dbl, 1.5e-16, " 1.5D-16"},
      {dbl, 1.25e-14, " .0000000000000125"},
      {dbl, 1.25e-15, " 1.25D-15"},
      // Sixteen digits before the point still fit, seventeen do not.
      {dbl, 1234567890123456.0, " 1234567890123456"},
      {dbl, 12345678901234567.0, " 1.234567890123457D+16"},
      {dbl, 9007199254740993.0, " 9007199254740992"},
      {dbl, 0.1, " .1"},
      {dbl, 100.0, " 100"},
      {dbl, -1e-5, "-.00001"},
  };
  for (const kind_case& c : cases) {
    EXPECT_EQ(format_number(c.value, c.kind).view(), c.text) << c.value;
  }
}

// Exactly halfway at the 16th digit: 1000000000000000.5 and 1000000000000001.5
// are exact doubles; the tie goes to the even 16th digit.
TEST(number_text, tie_at_the_sixteenth_digit_goes_to_even) {
  EXPECT_EQ(text_of_double(1000000000000000.5), " 1000000000000000");
  EXPECT_EQ(text_of_double(1000000000000001.5), " 1000000000000002");
  EXPECT_EQ(text_of_double(-0.30000000000000004 + 0.3), "-5.551115123125783D-17");
}

TEST(number_text, extremes_of_both_kinds) {
  const double dmin = std::numeric_limits<double>::denorm_min();
  const double dmax = std::numeric_limits<double>::max();
  const float fmin = std::numeric_limits<float>::denorm_min();
  const float fmax = std::numeric_limits<float>::max();
  EXPECT_EQ(text_of_double(dmin), " 4.940656458412465D-324");
  EXPECT_EQ(text_of_double(-dmax), "-1.797693134862316D+308");
  EXPECT_EQ(text_of_double(std::numeric_limits<double>::min()), " 2.225073858507201D-308");
  EXPECT_EQ(text_of_single(fmin), " 1.401298E-45");
  EXPECT_EQ(text_of_single(-fmax), "-3.402823E+38");
  EXPECT_EQ(text_of_double(1e100), " 1D+100");
  EXPECT_EQ(text_of_double(1e99), " 1D+99");
  EXPECT_EQ(text_of_double(1e-10), " .0000000001");
  EXPECT_EQ(text_of_single(-1e-9f), "-1E-09");
  // The longest number text: sign, 16 digits, point, letter, sign, 3 digits.
  EXPECT_EQ(format_number(-dmax, number_kind::double_kind).length, 23u);
}

}  // namespace
}  // namespace verbanum
