/*
 * Feeds typed lines to read_fields and checks either the values it returns or its answer that the
 * line must be entered again. The three tables share one parameterised test: each row is built by
 * accepted() or redo(), and the test compares the values of accepted rows only. Three separate
 * tests cover what a table row cannot express, namely errors that arrive as exceptions while an
 * entry_error_hook is held, and the sign of a zero.
 */
#include "console/entry/field_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/case_name.h"

namespace verbanum {
namespace {

constexpr field_kind number = field_kind::number;
constexpr field_kind words = field_kind::words;

// Expected values are kept apart by kind, not in field order: the line "A",3 read as words and
// number expects {3} in numbers and {"A"} in words.
struct entry_case {
  std::string line;
  std::vector<field_kind> kinds;
  bool redo;
  std::vector<float> numbers;
  std::vector<std::string> words;
};

// The quotes make leading and trailing blanks visible when a case fails.
void PrintTo(const entry_case& c, std::ostream* os) {
  *os << '\'' << c.line << '\'';
}

// Numbers come before texts whatever the order of the kinds, so a row of text fields alone must
// pass {} for the numbers.
entry_case accepted(std::string line, std::vector<field_kind> kinds, std::vector<float> numbers,
                    std::vector<std::string> texts = {}) {
  return {std::move(line), std::move(kinds), false, std::move(numbers), std::move(texts)};
}
entry_case redo(std::string line, std::vector<field_kind> kinds) {
  return {std::move(line), std::move(kinds), true, {}, {}};
}

class reads_fields : public ::testing::TestWithParam<entry_case> {};

// The floats are compared with ==, so a value must match exactly, but -0 passes for 0.
TEST_P(reads_fields, values_or_redo) {
  const entry_case& c = GetParam();
  const field_values values = read_fields(c.line, c.kinds);
  ASSERT_EQ(values.redo, c.redo);
  if (c.redo) return;
  EXPECT_EQ(values.numbers, c.numbers);
  EXPECT_EQ(values.words, c.words);
}

// Blanks inside a number vanish ("5 6" is 56), while a comma starts another field, so "1,000" is
// two fields for one kind. &17 is octal, 8 + 7 = 15, and &HFFFF wraps to -1. 16777217 is 2^24 + 1,
// which a single cannot hold, and rounds to 16777216.
INSTANTIATE_TEST_SUITE_P(
    number_field, reads_fields,
    ::testing::Values(accepted("", {number}, {0}), accepted("12 ", {number}, {12}),
                      accepted("+12!", {number}, {12}), accepted("5 6", {number}, {56}),
                      accepted("1 000", {number}, {1000}), accepted("  12\t\n", {number}, {12}),
                      accepted("E5", {number}, {0}), accepted("-", {number}, {0}),
                      accepted(".", {number}, {0}), accepted("7%", {number}, {7}),
                      accepted("&H1F", {number}, {31}), accepted("&17", {number}, {15}),
                      accepted("&HFFFF", {number}, {-1}), accepted("&H", {number}, {0}),
                      accepted("1E-50", {number}, {0}), accepted("0.1", {number}, {0.1f}),
                      accepted("16777217", {number}, {16777216}),
                      accepted("3.4028235E38", {number}, {3.4028235e38f}), redo("12x", {number}),
                      redo("1.2.3", {number}), redo("12!3", {number}), redo("1,2", {number}),
                      redo("1,000", {number}), redo("x", {number}), redo(",", {number}),
                      redo("12 %x", {number}), redo("\"1\"", {number}),
                      redo("&H1234567890", {number})),
    [](const auto& info) { return testing::case_name(info.param.line); });

// Unquoted text loses blanks and tabs in front but only blanks behind, so a trailing tab stays. A
// quotation mark counts only as the first character of a field, and its partner may be left out.
INSTANTIATE_TEST_SUITE_P(
    text_field, reads_fields,
    ::testing::Values(accepted("", {words}, {}, {""}), accepted("   ", {words}, {}, {""}),
                      accepted("\"\"", {words}, {}, {""}), accepted("  a  ", {words}, {}, {"a"}),
                      accepted("\"A,B\"", {words}, {}, {"A,B"}),
                      accepted("  \" x , y \"  ", {words}, {}, {" x , y "}),
                      accepted("\"open", {words}, {}, {"open"}),
                      accepted("\tab\t", {words}, {}, {"ab\t"}),
                      accepted("a \t ", {words}, {}, {"a \t"}),
                      accepted("say \"hi\"", {words}, {}, {"say \"hi\""}),
                      accepted("!", {words}, {}, {"!"}), redo("A,B", {words}), redo(",", {words}),
                      redo("\"A\"B", {words}), redo("\"A\" ,", {words})),
    [](const auto& info) { return testing::case_name(info.param.line); });

// The number of fields must equal the number of kinds; an empty field still counts, so "," fills
// two numbers with 0.
INSTANTIATE_TEST_SUITE_P(several_fields, reads_fields,
                         ::testing::Values(accepted("5,ABC", {number, words}, {5}, {"ABC"}),
                                           accepted(" 5 , ABC ", {number, words}, {5}, {"ABC"}),
                                           accepted("\"A\",3", {words, number}, {3}, {"A"}),
                                           accepted("A ,3", {words, number}, {3}, {"A"}),
                                           accepted(",", {number, number}, {0, 0}),
                                           accepted("1,2,3", {number, number, number}, {1, 2, 3}),
                                           redo("5", {number, words}),
                                           redo("5,", {number, number, number}),
                                           redo("5,A,B", {number, words}),
                                           redo("5 A", {number, words})),
                         [](const auto& info) { return testing::case_name(info.param.line); });

// 3.4028235E38 rounds to the largest single and is accepted in the table above; 3.4028236E38 lies
// past the halfway point to 2^128 and overflows.
TEST(read_fields, number_errors_reach_the_entry_error_hook) {
  const field_kind one[] = {number};
  entry_error_hook hook;
  for (const auto& [line, expected] : {std::pair<std::string, int>{"1E39", error::overflow},
                                       {"-1E39", error::overflow},
                                       {"3.4028236E38", error::overflow},
                                       {"1E309", error::overflow},
                                       {"7.5%", error::type_mismatch},
                                       {"40000%", error::type_mismatch}}) {
    try {
      read_fields(line, one);
      // Reached only if nothing was thrown; it records the failure and lets the loop try the
      // remaining lines.
      ADD_FAILURE() << line << ": no error";
    } catch (const entry_error& e) {
      EXPECT_EQ(e.number, expected) << line;
    }
  }
}

TEST(read_fields, a_fault_in_a_later_field_is_raised_even_after_good_fields) {
  const field_kind kinds[] = {words, number};
  entry_error_hook hook;
  EXPECT_THROW(read_fields("ABC,1E39", kinds), entry_error);
}

// -1E-50 rounds to -0, which equals 0, so only signbit can tell the two apart.
TEST(read_fields, a_tiny_number_keeps_its_sign_as_a_single) {
  const field_kind one[] = {number};
  const field_values values = read_fields("-1E-50", one);
  ASSERT_FALSE(values.redo);
  EXPECT_TRUE(std::signbit(values.numbers[0]));
}

}  // namespace
}  // namespace verbanum
