#include "dialogue/word_encoding.h"

#include <cmath>

#include "console/entry/keyboard_entry.h"
#include "console/screen/output.h"

namespace verbanum {

namespace {
constexpr failure_point multiplier_overflow{segment::dialogue, 0x0210};
constexpr failure_point count_overflow{segment::dialogue, 0x0220};
constexpr failure_point empty_entry{segment::dialogue, 0x0230};
constexpr failure_point serial_overflow{segment::dialogue, 0x0240};
constexpr failure_point scaling_overflow{segment::dialogue, 0x0250};

constexpr unsigned char highest_counted_code = 90;
constexpr std::string_view word_terminator = "!";

// What the operator can do about an Overflow: the serial of a word of
// capitals (65 to 90, times 100 to the place) stays below the largest
// single up to 18 letters, 90 x (100 + ... + 100^18) < 3.4E+38, and passes
// it with the smallest at the 19th, 65 x 100^19; the place value 100^20
// passes it whatever the 20th entry holds.
constexpr const char* letter_overflow =
    "a word of capital letters passes the single range at its 19th letter: 18 at most";
constexpr const char* place_overflow =
    "a word passes the single range at its 20th place, whatever it holds: 18 capital letters "
    "at most";
constexpr const char* serial_overflow_cause = "the word's serial would pass the largest single";
}  // namespace

float store_single(long double value, failure_point where, const char* cause) {
  const auto stored = static_cast<float>(value);
  if (std::isinf(stored)) raise_error(error::overflow, where, cause);
  return stored;
}

void start_new_word(word_state& state) {
  state.word = text();
  state.serial = 0;
  state.multiplier = 1;
  state.letter_count = 0;
}

void count_letter_entry(word_state& state, const text& entry) {
  state.multiplier = store_single(static_cast<long double>(state.multiplier) * 100,
                                  multiplier_overflow, place_overflow);
  state.letter_count = store_single(static_cast<long double>(state.letter_count) + 1,
                                    count_overflow, serial_overflow_cause);
  if (entry.empty()) {
    raise_error(error::illegal_function_call, empty_entry, "a letter entry was empty");
  }
  const unsigned char code = entry[0];
  if (code >= 1 && code <= highest_counted_code) {
    state.serial = store_single(static_cast<long double>(code) * state.multiplier + state.serial,
                                serial_overflow, letter_overflow);
  }
}

void run_letter_loop(word_state& state) {
  for (;;) {
    text entry;
    keyboard_entry({"", true, {{field_kind::words, nullptr, &entry}}});
    // Appended before the test below, so the finished word keeps its "!".
    state.word.append(entry.view());
    print_text_item(state.word, separator::line_end);
    if (entry.view() == word_terminator) return;
    count_letter_entry(state, entry);
  }
}

void scale_serial(word_state& state) {
  if (state.letter_count == 2 || state.letter_count == 3) {
    state.serial = store_single(static_cast<long double>(state.serial) / 100, scaling_overflow,
                                serial_overflow_cause);
  }
}

}  // namespace verbanum
