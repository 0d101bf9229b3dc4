#pragma once
// Keyboard entry: a prompt, one typed line edited with the line editor, read
// into its fields, or "Redo from start" and the prompt again.
#include <string_view>
#include <vector>

#include "lifecycle/text.h"

namespace verbanum {

enum class field_kind { number, words };

struct entry_field {
  field_kind kind;
  float* number;  // destination of a number field
  text* words;    // destination of a text field
};

struct entry_request {
  std::string_view prompt;
  bool question_mark;
  std::vector<entry_field> fields;
};

// Returns once a typed line has read without fault and every destination is
// written. A break, a terminating signal or the end of redirected input end
// the run instead.
void keyboard_entry(const entry_request& request);

}  // namespace verbanum
