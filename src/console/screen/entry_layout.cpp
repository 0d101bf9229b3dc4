#include "console/screen/entry_layout.h"

#include <algorithm>

namespace verbanum {

namespace {

long offset_of(entry_layout layout, std::size_t at) {
  return layout.start_column - 1 + static_cast<long>(at);
}

// The rows kept as they were, cut at the new width; the cursor on the last
// column when its own was cut off.
resized_rows cut_rows(const shown_entry& shown, entry_cell cursor, int width) {
  return {cursor.row, shown.last_row - cursor.row, std::min(shown.layout.start_column, width),
          std::min(cursor.column, width)};
}

// The entry's rows down to the cursor's joined into the cursor's row, the
// rows below it kept, all cut at the new width, as is the cursor's column.
resized_rows joined_rows(const shown_entry& shown, entry_cell cursor, int width) {
  return {0, shown.last_row - cursor.row, std::min(shown.layout.start_column, width),
          std::min(cursor.column, width)};
}

// The entry's line laid out anew at `width` from the start of its first row:
// the cursor on its character's cell, or, standing after the last cell used
// (a blank end is erased, not written), at the end of the line's last row.
resized_rows rewrapped_rows(const shown_entry& shown, int width) {
  const long start = shown.layout.start_column - 1;
  long used = start;
  for (std::size_t at = shown.text.size(); at > 0; --at) {
    if (shown.text[at - 1] != ' ') {
      used = offset_of(shown.layout, at);
      break;
    }
  }
  const long cursor = offset_of(shown.layout, shown.cursor);
  const long end = std::max(used, offset_of(shown.layout, shown.text.size()));
  const long w = width;
  long cursor_row = cursor / w;
  long cursor_column = cursor % w + 1;
  if (cursor >= used) {
    cursor_row = used == 0 ? 0 : (used - 1) / w;
    cursor_column = used - cursor_row * w + 1;
  }
  const long last_row = end == 0 ? 0 : (end - 1) / w;
  return {static_cast<int>(cursor_row - start / w), static_cast<int>(last_row - cursor_row),
          static_cast<int>(start % w) + 1, static_cast<int>(cursor_column)};
}

// A report in the rewrapped column, left of the cut one, its row kept, from a
// terminal not known to rewrap: a cutting terminal taken through a narrower
// window in a burst of resizes leaves its cursor in a column no wider than
// that window, which may be the rewrapped one by chance, and its row where it
// was; a rewrap would have moved the row down by the rows the entry gained
// above the cursor, the window having room for them. The report then tells
// neither way.
bool belied_by_its_row(const cursor_answer& answer, const resized_rows& cut,
                       const resized_rows& rewrapped, const terminal_profile& profile) {
  if (!answer.answered || !answer.row_kept) return false;
  if (profile.rewrap == terminal_rewrap::rewraps ||
      profile.rewrap == terminal_rewrap::rewraps_above_cursor) {
    return false;
  }
  if (answer.column != rewrapped.cursor_column || answer.column >= cut.cursor_column) return false;
  const int gained = rewrapped.above_cursor - cut.above_cursor;
  return gained > 0 && gained < answer.rows_from_cursor;
}

}  // namespace

entry_cell cell_of(entry_layout layout, std::size_t at) {
  const long offset = offset_of(layout, at);
  return {static_cast<int>(offset / layout.width), static_cast<int>(offset % layout.width) + 1};
}

entry_cell cursor_cell_of(entry_layout layout, std::size_t at, std::size_t length) {
  const long offset = offset_of(layout, at);
  if (at == length && offset > 0 && offset % layout.width == 0) {
    return {static_cast<int>(offset / layout.width) - 1, layout.width};
  }
  return cell_of(layout, at);
}

long first_position_of_row(entry_layout layout, int row) {
  return static_cast<long>(row) * layout.width - (layout.start_column - 1);
}

int cut_cursor_column(const shown_entry& shown, int width) {
  const entry_cell cell = cursor_cell_of(shown.layout, shown.cursor, shown.text.size());
  // A wrap pending after the last column: made wider, a cutting terminal
  // may put the cursor on the column after it (libvterm).
  const bool pending = cell.row != cell_of(shown.layout, shown.cursor).row;
  return std::min(cell.column + (pending && width > shown.layout.width ? 1 : 0),
                  std::max(width, 1));
}

resized_rows rows_after_resize(const shown_entry& shown, int width, cursor_answer answer,
                               terminal_profile& profile, resize_reading& reading) {
  width = std::max(width, 1);
  const entry_cell cursor = cursor_cell_of(shown.layout, shown.cursor, shown.text.size());
  const resized_rows cut = cut_rows(shown, cursor, width);
  const resized_rows rewrapped = rewrapped_rows(shown, width);
  if (belied_by_its_row(answer, cut, rewrapped, profile)) answer.answered = false;
  // The cursor one past a pending wrap's column, where a cutting terminal
  // may put it at a growth (libvterm), is a cut's from a terminal not known
  // to rewrap; where a rewrap would have put it too, it tells neither way.
  if (answer.answered && !known_to_rewrap(profile) && answer.column != cut.cursor_column &&
      answer.column == cut_cursor_column(shown, width)) {
    if (answer.column == rewrapped.cursor_column) {
      answer.answered = false;
    } else {
      answer.column = cut.cursor_column;
    }
  }
  reading = read_resize(profile, answer, cut.cursor_column, rewrapped.cursor_column);
  if (reading == resize_reading::either) {
    return rewrapped.above_cursor < cut.above_cursor ? rewrapped : cut;
  }
  if (reading == resize_reading::rewrapped_above_cursor) {
    return width == shown.layout.width ? cut : joined_rows(shown, cursor, width);
  }
  const int reported_column = answer.column;
  // One cell past the rewrapped column on the line's last row (tmux, the
  // cursor after the line's end) is where the terminal has it; elsewhere one
  // cell off is no sign (kitty keeps the cursor's row then), and a pending
  // wrap shows one column past the last.
  const bool past = reported_column > rewrapped.cursor_column + 1 ||
                    (reported_column == rewrapped.cursor_column + 1 && reported_column <= width &&
                     rewrapped.below_cursor == 0);
  if (reading == resize_reading::rewrapped && answer.answered && past &&
      reported_column != cut.cursor_column) {
    // A cursor well past where either way puts it: the terminal rewrapped
    // the line but not its cursor, which it leaves on the line's last row
    // (kitty, with the cursor inside a line of several rows). The entry's
    // last row is then the cursor's. Otherwise that reading stays, and the
    // entry is drawn anew from its start.
    resized_rows on_last = rewrapped;
    on_last.above_cursor += on_last.below_cursor;
    on_last.below_cursor = 0;
    on_last.cursor_column = reported_column;
    return on_last;
  }
  return reading == resize_reading::rewrapped ? rewrapped : cut;
}

}  // namespace verbanum
