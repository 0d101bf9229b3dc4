#pragma once
// The word encoding: the letter entries of a word become its serial, two
// decimal digits per letter, the first letter the lowest two.
#include "lifecycle/text.h"

namespace verbanum {

struct word_state {
  text word;
  float serial = 0;
  float multiplier = 1;
  float letter_count = 0;
};

// The state of a new word.
void start_new_word(word_state& state);

// Counts one letter entry other than the closing "!" (already appended to the
// word and shown): the multiplier and the letter count move on, and a letter
// code from 1 to 90 adds code times multiplier to the serial. Raises 5 for an
// empty entry and 6 for a multiplier or serial beyond the single range.
void count_letter_entry(word_state& state, const text& entry);

// Runs letter entries from the keyboard until the closing "!".
void run_letter_loop(word_state& state);

// The store step's scaling: two or three letters are divided by 100.
void scale_serial(word_state& state);

// A product, sum or quotient formed with a 64-bit significand, rounded to
// the nearest single as it is stored; 6 "Overflow" beyond the single range,
// with `cause` for its line.
float store_single(long double value, failure_point where, const char* cause);

}  // namespace verbanum
