/*
 * Lays out the items of an output statement on the selected destination, or on the screen when
 * none is selected. In the ordinary form an item may first end the line to fit; in the written
 * form there is no width check and commas part the items. Selection and form last from item to
 * item until a line_end separator or start_output clears them.
 */
#include "console/screen/output.h"

#include "console/numbers/number_text.h"
#include "console/screen/screen.h"

namespace verbanum {

namespace {

constexpr int zone_width = 14;

destination* selected = nullptr;
bool written_form = false;

// Ends the line first when an item of `length` characters does not fit the
// rest of it; file channels (width 255) never break a line.
bool fit_check(destination& to, int length) {
  const int width = to.line_width();
  if (width == unlimited_width) return true;
  const int column = to.current_column();
  // At width 80 and column 70, 10 characters fit and 11 end the line. At column 0 nothing is
  // ended, yet the result is still false.
  if (length >= 256 || column > width || width - column < length) {
    if (column != 0) to.end_line();
    return false;
  }
  return true;
}

void apply_separator(destination& to, separator after) {
  switch (after) {
    case separator::join:
      break;
    case separator::next_zone: {
      // At column 60 this gives 10 blanks; with a whole zone after them 24 columns are needed,
      // more than the 20 left at width 80, so the line ends instead.
      const int blanks = zone_width - to.current_column() % zone_width;
      if (fit_check(to, blanks + zone_width)) {
        for (int i = 0; i < blanks; ++i) to.put_char(' ');
      }
      break;
    }
    case separator::line_end:
      to.end_line();
      to.end_statement();
      selected = nullptr;
      written_form = false;
      break;
  }
}

void apply_written_separator(destination& to, separator after) {
  if (after == separator::line_end) {
    apply_separator(to, after);
  } else {
    to.put_char(',');
  }
}

void print_number_item(double value, number_kind kind, separator after) {
  destination& to = current_destination();
  number_text number = format_number(value, kind);
  if (written_form) {
    std::string_view body = number.view();
    if (body.front() == ' ') body.remove_prefix(1);
    to.put_text(body);
    apply_written_separator(to, after);
    return;
  }
  // Added before the check so that the trailing blank counts towards the fit.
  number.chars[number.length++] = ' ';
  fit_check(to, static_cast<int>(number.length));
  to.put_text(number.view());
  apply_separator(to, after);
}

}  // namespace

void start_output() {
  selected = nullptr;
  written_form = false;
}

// Keeps only the address, so the target must outlive the selection.
void select_destination(destination& target) {
  selected = &target;
}

destination& current_destination() {
  return selected != nullptr ? *selected : screen();
}

void begin_written_form() {
  written_form = true;
}

void print_text_item(std::string_view value, separator after) {
  destination& to = current_destination();
  if (written_form) {
    to.put_char('"');
    to.put_text(value);
    to.put_char('"');
    apply_written_separator(to, after);
    return;
  }
  fit_check(to, static_cast<int>(value.size() > 256 ? 256 : value.size()));
  to.put_text(value);
  apply_separator(to, after);
}

void print_single_item(float value, separator after) {
  print_number_item(value, number_kind::single_kind, after);
}

void print_double_item(double value, separator after) {
  print_number_item(value, number_kind::double_kind, after);
}

}  // namespace verbanum
