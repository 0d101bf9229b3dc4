#include "dialogue/word_encoding.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace verbanum {
namespace {

// The serial after the entries of one word (the closing "!" not included)
// and after the store step's scaling.
struct encoded {
  float before_scaling;
  float stored;
  float letter_count;
};

encoded encode(const std::vector<std::string>& entries) {
  word_state state;
  start_new_word(state);
  for (const std::string& entry : entries) count_letter_entry(state, text(entry));
  encoded result{state.serial, 0, state.letter_count};
  scale_serial(state);
  result.stored = state.serial;
  return result;
}

struct serial_case {
  std::vector<std::string> entries;
  double before_scaling;
  double stored;
};

TEST(word_encoding, serials_of_the_worked_words) {
  const serial_case cases[] = {
      {{"A"}, 6500, 6500},
      {{"A", "B"}, 666500, 6665},
      // 67666500 is no single: the tie rounds to 67666496; /100 gives 676664.9375.
      {{"A", "B", "C"}, 67666496, 676664.9375},
      {{"X", "Y", "Z"}, 90898800, 908988},
      {{"a", "B", "C"}, 67660000, 676600},
      {{"A", "B", "C", "D"}, 6867666432.0, 6867666432.0},
      {{}, 0, 0},
      {{"a", "b", "c"}, 0, 0},
      {{"AB"}, 6500, 6500},  // only the first character counts
      {{"!!"}, 3300, 3300},  // two exclamation marks are a letter entry
      {{"!A", "1"}, 493300, 4933},
      {{" "}, 3200, 3200},  // a quoted blank counts too
      {{"A", "A", "B"}, 66656500, 666565},
  };
  for (const serial_case& c : cases) {
    const encoded got = encode(c.entries);
    SCOPED_TRACE(testing::PrintToString(c.entries));
    EXPECT_EQ(got.before_scaling, static_cast<float>(c.before_scaling));
    EXPECT_EQ(got.stored, static_cast<float>(c.stored));
    EXPECT_EQ(got.letter_count, static_cast<float>(c.entries.size()));
  }
}

TEST(word_encoding, every_word_starts_from_the_same_state) {
  word_state state;
  start_new_word(state);
  for (const char* entry : {"Q", "R"}) count_letter_entry(state, text(entry));
  const float first = state.serial;
  start_new_word(state);
  EXPECT_EQ(state.serial, 0);
  EXPECT_EQ(state.multiplier, 1);
  EXPECT_EQ(state.letter_count, 0);
  for (const char* entry : {"Q", "R"}) count_letter_entry(state, text(entry));
  EXPECT_EQ(state.serial, first);
}

fatal_error failure_of(const std::vector<std::string>& entries) {
  try {
    encode(entries);
  } catch (const fatal_error& e) {
    return e;
  }
  return {0, {0, 0}, ""};
}

int error_of(const std::vector<std::string>& entries) {
  return failure_of(entries).number;
}

// Exact integers for the oracle, held at their largest where they would
// pass 2^128 - 1: any such value is far beyond the single range.
using exact = unsigned __int128;
constexpr exact exact_most = std::numeric_limits<exact>::max();
exact times(exact a, exact b) {
  return b != 0 && a > exact_most / b ? exact_most : a * b;
}
exact plus(exact a, exact b) {
  return a > exact_most - b ? exact_most : a + b;
}
// The least value that rounds to infinity as a single: 2^128 - 2^103, half
// a unit above the largest single (2^128 - 2^104), the tie going to even.
const exact single_overflow = exact_most - ((exact(1) << 103) - 1);

// The place of a word of `code` entries at which its serial, or the place
// value itself, first reaches the single overflow, by exact arithmetic: the
// n-th entry's place value is 100^n, and a code up to 90 adds code x 100^n.
struct first_overflow {
  int place;
  bool of_the_place_value;
};
first_overflow exact_first_overflow(unsigned code) {
  exact place_value = 1;
  exact serial = 0;
  for (int n = 1;; ++n) {
    place_value = times(place_value, 100);
    if (place_value >= single_overflow) return {n, true};
    if (code >= 1 && code <= 90) serial = plus(serial, times(code, place_value));
    if (serial >= single_overflow) return {n, false};
  }
}

// The Overflow's cause tells the operator at which place a word ends: that
// figure is the exact one, for the smallest and the largest capital and for
// an entry that adds nothing.
TEST(word_encoding, the_overflow_names_the_place_exact_arithmetic_finds) {
  struct place_case {
    const char* entry;
    int place;  // as the cause names it
    const char* cause;
  };
  const place_case cases[] = {
      {"A", 19, "a word of capital letters passes the single range at its 19th letter: 18 at most"},
      {"Z", 19, "a word of capital letters passes the single range at its 19th letter: 18 at most"},
      {"z", 20,
       "a word passes the single range at its 20th place, whatever it holds: 18 capital letters "
       "at most"},
  };
  for (const place_case& c : cases) {
    SCOPED_TRACE(c.entry);
    const first_overflow exact_place = exact_first_overflow(static_cast<unsigned char>(c.entry[0]));
    EXPECT_EQ(exact_place.place, c.place);
    EXPECT_EQ(exact_place.of_the_place_value, c.place == 20);
    EXPECT_EQ(error_of(std::vector<std::string>(c.place - 1, c.entry)), 0);
    const fatal_error failure = failure_of(std::vector<std::string>(c.place, c.entry));
    EXPECT_EQ(failure.number, error::overflow);
    EXPECT_EQ(failure.cause, c.cause);
  }
}

TEST(word_encoding, fatal_ends_of_the_letter_loop) {
  // Capital letters: the 19th counted entry adds 90 times 100^19, beyond the single range.
  EXPECT_EQ(error_of(std::vector<std::string>(18, "Z")), 0);
  EXPECT_EQ(error_of(std::vector<std::string>(19, "Z")), error::overflow);
  // Entries that add nothing get to the 20th, where the multiplier itself overflows.
  EXPECT_EQ(error_of(std::vector<std::string>(19, "z")), 0);
  EXPECT_EQ(error_of(std::vector<std::string>(20, "z")), error::overflow);
  // An empty entry.
  EXPECT_EQ(error_of({"A", "B", ""}), error::illegal_function_call);
}

TEST(word_encoding, the_multiplier_is_exact_to_the_fifth_power_then_rounded) {
  word_state state;
  start_new_word(state);
  for (int i = 0; i < 5; ++i) count_letter_entry(state, text("a"));
  EXPECT_EQ(state.multiplier, 1e10f);
  count_letter_entry(state, text("a"));
  EXPECT_EQ(state.multiplier, static_cast<float>(100.0L * 1e10f));
}

}  // namespace
}  // namespace verbanum
