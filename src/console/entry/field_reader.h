#pragma once
// Reading a typed line into the fields of a keyboard entry, without the
// screen: the values in field order, or "redo" when the line does not have
// the fields' shape. Numbered errors of the number reader ("Overflow",
// "Type mismatch") are raised, not returned; the caller holds the
// entry-error hook.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/entry/keyboard_entry.h"

namespace verbanum {

struct field_values {
  bool redo = false;               // a field not followed by the expected comma or line end
  std::vector<float> numbers;      // the number fields' values, in field order
  std::vector<std::string> words;  // the text fields' values, in field order
};

// Reads `line` into the fields `kinds` (one or more). Each number field is
// read as a double and rounded to a single. After each field blanks, tabs and
// line feeds are skipped; then a comma must follow if more fields are asked
// for, or the end of the line after the last. On redo the value lists are
// incomplete and must not be used.
field_values read_fields(std::string_view line, std::span<const field_kind> kinds);

}  // namespace verbanum
