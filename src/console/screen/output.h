#pragma once
// Output statements: a run of print items on one destination, the last one
// with line_end. A statement goes to the screen unless a file channel or the
// printer channel has been selected for it.
#include <string_view>

#include "console/screen/destination.h"
#include "lifecycle/text.h"

namespace verbanum {

enum class separator { next_zone, join, line_end };

// Start-up: no statement under way, the screen its destination, whatever a
// statement cut off by a fatal error in an earlier run left selected.
void start_output();

// Makes `target` the destination of the next output statement (file channels
// and the printer channel call this when they are selected).
void select_destination(destination& target);
destination& current_destination();

void begin_written_form();
void print_text_item(std::string_view value, separator after);
inline void print_text_item(const text& value, separator after) {
  print_text_item(value.view(), after);
}
void print_single_item(float value, separator after);
void print_double_item(double value, separator after);

}  // namespace verbanum
