#include "dialogue/word_encoding.h"

#include <gtest/gtest.h>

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

int error_of(const std::vector<std::string>& entries) {
  try {
    encode(entries);
  } catch (const fatal_error& e) {
    return e.number;
  }
  return 0;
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
