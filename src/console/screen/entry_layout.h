#pragma once
// An entry's rows on the display: where each position of its text (prompt
// and typed line) stands when it is laid out from a start at a width, and
// where its rows went, cut or rewrapped, when the window changed size.
#include <cstddef>
#include <string_view>

#include "console/screen/terminal_profile.h"

namespace verbanum {

struct entry_layout {
  int start_column;  // of the text's first character, from 1
  int width;
};

struct entry_cell {
  int row;     // counted from the entry's first row, 0
  int column;  // from 1
};

// The cell of position `at` (0 is the text's first character).
entry_cell cell_of(entry_layout layout, std::size_t at);
// Where the terminal's cursor shows while it stands at `at` of a text
// `length` long: just after the last character, at the start of a row, it
// shows at the end of the row above, the wrap pending.
entry_cell cursor_cell_of(entry_layout layout, std::size_t at, std::size_t length);
// The first position of row `row`, which may lie before the start (row 0).
long first_position_of_row(entry_layout layout, int row);

// An entry as the terminal showed it when its window changed size.
struct shown_entry {
  std::string_view text;
  entry_layout layout;
  std::size_t cursor;
  int last_row;  // its last row on the window, counted from its first row
};

// Its rows on the resized window, counted from the row of the terminal's
// cursor, and the column its first character stands in now.
struct resized_rows {
  int above_cursor;
  int below_cursor;
  int start_column;
  int cursor_column;  // where the terminal's cursor shows now, maybe width + 1
};

// The rows of `shown` on a window now `width` wide. The program draws an
// entry's rows as one line (each wrapping into the next), so a terminal that
// rewraps lays the whole entry out anew from its start, its cursor on its
// character (after the last one used, at the end of the line); one that
// cuts keeps every row where it was; one that rewraps only above its
// cursor's row joins the entry's rows down to the cursor's into that row
// and keeps the rest, cut. At the width it had, every way keeps the rows.
// The report (when answered) is set against the ways in the profile
// (read_resize); where the reading stays open (`either`), the rows are taken
// the way of the two whole ways that puts fewer of them above the cursor,
// so that rows above an entry are never taken for its own.
// The column furthest right a terminal that cuts its rows may leave the
// cursor in at `width`: the one it had (or the one after, a wrap pending
// there), or the last. Taken through narrower windows in a burst of
// resizes, it may leave it further left, never right of it.
int cut_cursor_column(const shown_entry& shown, int width);

resized_rows rows_after_resize(const shown_entry& shown, int width, cursor_answer answer,
                               terminal_profile& profile, resize_reading& reading);

}  // namespace verbanum
