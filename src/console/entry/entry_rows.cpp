#include "console/entry/entry_rows.h"

#include <algorithm>

namespace verbanum {

namespace {

long offset_of(entry_layout layout, std::size_t at) {
  return layout.start_column - 1 + static_cast<long>(at);
}

// The cells of a shown row that hold something: up to its last character
// that is not a blank. The rows are drawn with their blank ends erased, so a
// terminal keeps nothing after that; before the start it may hold anything.
int used_cells(const shown_entry& shown, int row) {
  const long first = first_position_of_row(shown.layout, row);
  const long next = first_position_of_row(shown.layout, row + 1);
  int used = row == 0 ? shown.layout.start_column - 1 : 0;
  const long size = static_cast<long>(shown.text.size());
  for (long at = std::max(first, 0L); at < std::min(next, size); ++at) {
    if (shown.text[static_cast<std::size_t>(at)] != ' ') used = static_cast<int>(at - first) + 1;
  }
  return used;
}

// The rows a terminal that rewraps makes of a row with `used` cells.
int rows_rewrapped(int used, int width) {
  return used <= width ? 1 : (used + width - 1) / width;
}

struct way {
  resized_rows rows;
  int cursor_column;
};

// The rows kept as they were, cut at the new width; the cursor on the last
// column when its own was cut off.
way cut_rows(const shown_entry& shown, entry_cell cursor, int width) {
  return {{cursor.row, shown.last_row - cursor.row, std::min(shown.layout.start_column, width)},
          std::min(cursor.column, width)};
}

// Each row rewrapped on its own into rows of the new width, the cursor
// following its cell: on the rewrapped row its column falls in, or past the
// end of the last one when the row had fewer cells than that.
way rewrapped_rows(const shown_entry& shown, entry_cell cursor, int width) {
  const auto pieces = [&](int row) { return rows_rewrapped(used_cells(shown, row), width); };
  const auto piece_of = [&](int row, int column) {
    return std::min((column - 1) / width, pieces(row) - 1);
  };
  const int start_piece = piece_of(0, shown.layout.start_column);
  const int cursor_piece = piece_of(cursor.row, cursor.column);
  int above = cursor_piece - start_piece;
  for (int row = 0; row < cursor.row; ++row) above += pieces(row);
  int below = pieces(cursor.row) - 1 - cursor_piece;
  for (int row = cursor.row + 1; row <= shown.last_row; ++row) below += pieces(row);
  return {{above, below, shown.layout.start_column - start_piece * width},
          std::min(cursor.column - 1 - cursor_piece * width, width) + 1};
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

resized_rows rows_after_resize(const shown_entry& shown, int width, bool answered,
                               int reported_column, terminal_rewrap& seen) {
  width = std::max(width, 1);
  const entry_cell cursor = cursor_cell_of(shown.layout, shown.cursor, shown.text.size());
  const way cut = cut_rows(shown, cursor, width);
  const way rewrapped = rewrapped_rows(shown, cursor, width);
  if (answered && cut.cursor_column != rewrapped.cursor_column) {
    const bool fits_cut = reported_column == cut.cursor_column;
    const bool fits_rewrapped = reported_column == rewrapped.cursor_column;
    if (fits_cut != fits_rewrapped) {
      seen = fits_cut ? terminal_rewrap::cuts : terminal_rewrap::rewraps;
      return fits_cut ? cut.rows : rewrapped.rows;
    }
  }
  return seen == terminal_rewrap::rewraps ? rewrapped.rows : cut.rows;
}

}  // namespace verbanum
