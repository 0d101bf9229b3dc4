/*
 * Runs tables of texts through the number reader and compares the value, the stopping position or
 * the error with the expected one. The tests of read_number pass a position that the call moves
 * forward, while those of value_of_text see only a value. Both report a bad number by throwing
 * fatal_error, so the error tests fail when the call returns normally. Entries are plain structs
 * that googletest prints through PrintTo and names by their text. The last test covers
 * round_to_single, which gets the error location from its caller.
 */
#include "console/numbers/number_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "support/case_name.h"

namespace verbanum {
namespace {

// Compares bit patterns because == treats 0.0 and -0.0 as equal. The tables need the difference:
// "-0" must give plain zero, but "-1E-400" must underflow to negative zero.
bool same_bits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// The text also supplies the test name, so two entries with the same text in one suite would
// clash.
struct read_case {
  std::string chars;
  double value;
  std::size_t end;  // where reading stops
};

// Googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// read_case. The quotes make leading and trailing blanks visible in messages.
void PrintTo(const read_case& c, std::ostream* os) {
  *os << '\'' << c.chars << '\'';
}

class reads_number : public ::testing::TestWithParam<read_case> {};

// The end shows what was consumed as well as what was parsed. "12 !" ends at 4 because the blank
// and the suffix belong to the number, while "12 x" ends at 2 because blanks before anything else
// are not taken.
TEST_P(reads_number, value_and_end) {
  const read_case& c = GetParam();
  std::size_t pos = 0;
  const double value = read_number(c.chars, pos);
  EXPECT_TRUE(same_bits(value, c.value)) << value << " expected " << c.value;
  EXPECT_EQ(pos, c.end);
}

// 2^60 = 1152921504606846976; doubles there are 256 apart, so 2^60 + 129
// rounds up while the same digits cut to 18 (2^60 + 124) round down.
INSTANTIATE_TEST_SUITE_P(
    decimal, reads_number,
    ::testing::Values(
        read_case{"", 0.0, 0}, read_case{"  12", 12, 4}, read_case{"\t\n12", 12, 4},
        read_case{"1 000", 1000, 5}, read_case{"- 5", -5, 3}, read_case{"1\r2\t3\n4", 1234, 7},
        read_case{" \r 7", 7, 4}, read_case{"5 6", 56, 3}, read_case{"+12!", 12, 4},
        read_case{"12 !", 12, 4}, read_case{"12 #x", 12, 4}, read_case{"12 x", 12, 2},
        read_case{"12x", 12, 2}, read_case{"12!3", 12, 3}, read_case{"12,5", 12, 2},
        read_case{".5", 0.5, 2}, read_case{"5.", 5, 2}, read_case{"1.5.3", 1.5, 3},
        read_case{"-.25", -0.25, 4}, read_case{"1E", 1, 2}, read_case{"1EX", 1, 2},
        read_case{"1e3", 1000, 3}, read_case{"1D3", 1000, 3}, read_case{"1d+3", 1000, 4},
        read_case{"2 E 1 0", 2e10, 7}, read_case{"1E+-5", 1, 3}, read_case{"1E5.5", 1e5, 3},
        read_case{"4E-1", 0.4, 4}, read_case{"E5", 0, 2}, read_case{"-", 0, 1},
        read_case{"-E5", 0, 3}, read_case{".", 0, 1}, read_case{"-0", 0, 2},
        read_case{"0.000", 0, 5}, read_case{"x", 0, 0}, read_case{"   ", 0, 3},
        read_case{"1E-50", 1e-50, 5}, read_case{"1E-400", 0, 6}, read_case{"-1E-400", -0.0, 7},
        read_case{"1E-99999", 0, 8}, read_case{"0E99999", 0, 7},
        read_case{"1152921504606847105", 1152921504606846976.0, 19},
        read_case{"000000001152921504606847105", 1152921504606846976.0, 27},
        read_case{"0.1152921504606847105E19", 1152921504606846976.0, 24},
        read_case{"1152921504606847133", 1152921504606847232.0, 19},
        read_case{"1.7976931348623157E308", DBL_MAX, 22},
        read_case{"4.9406564584124654E-324", 0x1p-1074, 23}, read_case{"7%", 7, 2},
        read_case{"-32768%", -32768, 7}, read_case{"32767 %", 32767, 7},
        read_case{"0000032767%", 32767, 11}, read_case{"%", 0, 1},
        read_case{"2147483647&", 2147483647, 11}, read_case{"-2147483648&", -2147483648.0, 12},
        read_case{"12&H5", 12, 3}),
    [](const auto& info) { return testing::case_name(info.param.chars); });

// Without a suffix, an unsigned pattern that fits 16 bits is read as signed 16-bit: &HFFFF is
// 65535 - 65536 = -1, while &H10000 stays 65536. The & suffix keeps &HFFFF at 65535. A sign after
// the prefix negates the magnitude without wrapping, so &H-FFFF is -65535. A bare & means octal:
// &17 is 1 * 8 + 7 = 15. Unlike in decimal, a blank ends the number, so &H1F ! stops at 4 and
// leaves the suffix.
INSTANTIATE_TEST_SUITE_P(
    based, reads_number,
    ::testing::Values(
        read_case{"&H1F", 31, 4}, read_case{"&h1f", 31, 4}, read_case{"&17", 15, 3},
        read_case{"&O17", 15, 4}, read_case{"&o17", 15, 4}, read_case{"  &H10", 16, 6},
        read_case{"&HFFFF", -1, 6}, read_case{"&H8000", -32768, 6}, read_case{"&H7FFF", 32767, 6},
        read_case{"&H10000", 65536, 7}, read_case{"&HFFFF&", 65535, 7},
        read_case{"&HFFFFFFFF", -1, 10}, read_case{"&H80000000", -2147483648.0, 10},
        read_case{"&H", 0, 2}, read_case{"&", 0, 1}, read_case{"&O", 0, 2},
        read_case{"&H-1", -1, 4}, read_case{"&H+1F", 31, 5}, read_case{"&-7", -7, 3},
        read_case{"&H-FFFF", -65535, 7}, read_case{"&H 1", 0, 2}, read_case{"&18", 1, 2},
        read_case{"&O8", 0, 2}, read_case{"&HG", 0, 2}, read_case{"&HFFFF!", -1, 7},
        read_case{"&HFFFF#", -1, 7}, read_case{"&HFFFF%", -1, 7}, read_case{"&H-8000%", -32768, 8},
        read_case{"&H7FFFFFFF&", 2147483647, 11}, read_case{"&H-80000000&", -2147483648.0, 12},
        read_case{"&H1F !", 31, 4}, read_case{"&&", 0, 2}),
    [](const auto& info) { return testing::case_name(info.param.chars); });

// The value of such a number is its low 32 bits; a suffix right after the
// digit that no longer fits is still read as the number's.
TEST(read_number, a_based_number_too_long_for_32_bits_stops_after_the_digit_that_no_longer_fits) {
  // &H1234567890! stops after its ninth digit, at 2 + 9 = 11, leaving the 0 and the suffix unread.
  // &O40000000000# is 4 * 8^10 = 2^32, whose low 32 bits are 0, and its suffix is taken, so it
  // ends at 2 + 11 + 1 = 14. Leading zeros do not count towards the length.
  const read_case cases[] = {
      {"&H123456789", 0x23456789, 11},    {"&H1234567890!", 0x23456789, 11},
      {"&O377777777777", -1, 14},         {"&H123456789!", 0x23456789, 12},
      {"&H123456789#", 0x23456789, 12},   {"&O40000000000#", 0, 14},
      {"&H-123456789!", -0x23456789, 13}, {"&H000123456789!", 0x23456789, 15},
      {"&H1000000FF!", 255, 12},
  };
  for (const read_case& c : cases) {
    std::size_t pos = 0;
    EXPECT_TRUE(same_bits(read_number(c.chars, pos), c.value)) << c.chars;
    EXPECT_EQ(pos, c.end) << c.chars;
  }
}

struct error_case {
  std::string chars;
  int number;
};

void PrintTo(const error_case& c, std::ostream* os) {
  *os << '\'' << c.chars << '\'';
}

class number_error : public ::testing::TestWithParam<error_case> {};

// The call passes no location, so the console segment in the error is the reader's own choice.
TEST_P(number_error, is_fatal_from_the_console) {
  const error_case& c = GetParam();
  std::size_t pos = 0;
  try {
    read_number(c.chars, pos);
    // Reached only if nothing was thrown. FAIL also returns from the test, which is fine here
    // because there is one case per run.
    FAIL() << "no error";
  } catch (const fatal_error& e) {
    EXPECT_EQ(e.number, c.number);
    EXPECT_EQ(e.where.segment, segment::console);
  }
}

// A % or & suffix demands an integer in range, written without point or exponent: 1E2% fails
// although 100 would fit. &H80000000& fails because the suffix keeps it at 2147483648, one above
// the 32-bit maximum, whereas without the suffix it reads as -2147483648.
INSTANTIATE_TEST_SUITE_P(
    number_reader, number_error,
    ::testing::Values(
        error_case{"1E400", error::overflow}, error_case{"-1E400", error::overflow},
        error_case{"1E32767", error::overflow}, error_case{"1E99999", error::overflow},
        error_case{"1.8E308", error::overflow},
        error_case{"1.7976931348623159E308", error::overflow},
        error_case{"7.5%", error::type_mismatch}, error_case{"7.%", error::type_mismatch},
        error_case{"40000%", error::type_mismatch}, error_case{"32768%", error::type_mismatch},
        error_case{"-32769%", error::type_mismatch}, error_case{"1E2%", error::type_mismatch},
        error_case{"E%", error::type_mismatch}, error_case{"40000 %", error::type_mismatch},
        // The value overflows before the suffix is looked at.
        error_case{"1E400%", error::overflow}, error_case{"1E400&", error::overflow},
        error_case{"-1E400%", error::overflow}, error_case{"11.598d312&", error::overflow},
        error_case{"1E400 &", error::overflow}, error_case{"1E309!", error::overflow},
        error_case{"0E400%", error::type_mismatch}, error_case{"1E-400&", error::type_mismatch},
        error_case{"99999999999999999999%", error::type_mismatch},
        error_case{"100000000000000000000000&", error::type_mismatch},
        error_case{"2147483648&", error::type_mismatch},
        error_case{"-2147483649&", error::type_mismatch}, error_case{"1.0&", error::type_mismatch},
        error_case{"&H10000%", error::type_mismatch}, error_case{"&H-8001%", error::type_mismatch},
        error_case{"&H80000000&", error::type_mismatch},
        error_case{"&H-80000001&", error::type_mismatch},
        // Too long for 32 bits, with the suffix right after the last digit read.
        error_case{"&H123456789%", error::type_mismatch},
        error_case{"&H123456789&", error::type_mismatch},
        error_case{"&H-123456789&", error::type_mismatch},
        error_case{"&O40000000000%", error::type_mismatch},
        error_case{"&H100000000&", error::type_mismatch}),
    [](const auto& info) { return testing::case_name(info.param.chars); });

// Has no end field, since value_of_text returns the value alone.
struct text_case {
  std::string chars;
  double value;
};

void PrintTo(const text_case& c, std::ostream* os) {
  *os << '\'' << c.chars << '\'';
}

class text_value : public ::testing::TestWithParam<text_case> {};

// In the longest texts the 255-character limit decides the value. After the three skipped blanks,
// the 1 and 253 blanks make 254 characters, so the 2 is the last one examined and the 3 is cut
// off, giving 12.
TEST_P(text_value, reads_the_head_of_the_text) {
  EXPECT_TRUE(same_bits(value_of_text(GetParam().chars), GetParam().value))
      << value_of_text(GetParam().chars);
}

// At most 255 characters are examined, counted from the first that is not a
// blank, tab or line feed; a carriage return before the number counts.
INSTANTIATE_TEST_SUITE_P(number_reader, text_value,
                         ::testing::Values(text_case{"6,xyz", 6}, text_case{"ABC", 0},
                                           text_case{"", 0}, text_case{"  -12.5E1xyz", -125},
                                           text_case{"5,\"ABC!\",676664.9", 5},
                                           text_case{std::string("12\0"
                                                                 "34",
                                                                 5),
                                                     12},
                                           text_case{"   1" + std::string(253, ' ') + "23", 12},
                                           text_case{"\r1" + std::string(252, ' ') + "23", 12},
                                           text_case{"7.5" + std::string(252, ' ') + "%", 7.5},
                                           text_case{"&HFFFF&", 65535}),
                         [](const auto& info) { return testing::case_name(info.param.chars); });

// In the last entry the skipped blank is not counted, so 7.5 and 251 blanks make 254 characters
// and the % is the 255th, still examined. One more blank would hide it and give 7.5, as in the
// table above.
TEST(value_of_text, errors_are_fatal) {
  for (const error_case& c :
       {error_case{"1E400", error::overflow}, error_case{"7.5%", error::type_mismatch},
        error_case{"1E400%", error::overflow}, error_case{"1E400&", error::overflow},
        error_case{"11.598d312&", error::overflow},
        error_case{" 7.5" + std::string(251, ' ') + "%", error::type_mismatch}}) {
    try {
      value_of_text(c.chars);
      // ADD_FAILURE does not return, so the remaining texts are still tried.
      ADD_FAILURE() << c.chars << ": no error";
    } catch (const fatal_error& e) {
      EXPECT_EQ(e.number, c.number) << c.chars;
    }
  }
}

TEST(round_to_single, rounds_to_nearest_and_overflows_from_the_single_limit) {
  // This is (2 - 2^-24) * 2^127, halfway between FLT_MAX and 2^128. The tie would go to 2^128,
  // which a single cannot hold, so overflow starts at the limit itself and the double just below
  // it still gives FLT_MAX.
  const double limit = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  EXPECT_EQ(round_to_single(std::nextafter(limit, 0.0), {segment::console, 1}), FLT_MAX);
  EXPECT_EQ(round_to_single(1.0 + std::ldexp(1.0, -24), {segment::console, 1}),
            1.0f);  // tie to even
  // Halfway between 1 + 2^-23 and 1 + 2 * 2^-23. The even neighbour is the upper one, so this tie
  // goes up where the previous one went down.
  EXPECT_EQ(round_to_single(1.0 + 3 * std::ldexp(1.0, -24), {segment::console, 1}),
            1.0f + 2 * std::ldexp(1.0f, -23));
  EXPECT_EQ(round_to_single(0x1p-149, {segment::console, 1}), 0x1p-149f);
  // Underflow gives zero without an error.
  EXPECT_EQ(round_to_single(1e-50, {segment::console, 1}), 0.0f);
  // Uses signbit because an equality check would accept a zero of either sign.
  EXPECT_TRUE(std::signbit(round_to_single(-1e-50, {segment::console, 1})));
  for (const double big : {limit, -limit, 1e39, DBL_MAX}) {
    try {
      round_to_single(big, {segment::console, 0x1234});
      ADD_FAILURE() << big << ": no error";
    } catch (const fatal_error& e) {
      EXPECT_EQ(e.number, error::overflow);
      // The offset must be the one passed in, so the error points at the caller's place.
      EXPECT_EQ(e.where.offset, 0x1234);
    }
  }
}

}  // namespace
}  // namespace verbanum
