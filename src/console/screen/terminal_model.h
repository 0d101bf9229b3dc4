#pragma once
// The program's own model of the text display: the cells of the text window,
// the cursor with its pending wrap, each row one struct in a deque, and, in
// a list of their own, the operations still owed to the terminal (the rows
// scrolled off the window, sideways moves, bells, erases). It is the only authority on
// where the cursor stands; the renderer only brings the terminal up to date
// with it.
#include <algorithm>
#include <deque>
#include <string_view>
#include <vector>

namespace verbanum {

inline constexpr unsigned char blank_code = ' ';

struct terminal_cell {
  bool known;  // false: never written by the program, the terminal shows whatever it had
  unsigned char code;
};

enum class cursor_look { hidden, underline, half_block };

// The columns of a row that may have changed: none while `first` is 0.
struct column_span {
  int first = 0;
  int last = 0;
};

// Cells of a row that are drawn again moved sideways: from `column` to the
// row's end they stand `count` cells further right (an insert) or, with a
// negative count, further left (a delete), as a line that runs on over the
// rows takes an insert or delete inside it.
struct row_shift {
  int row;
  int column;
  int count;
};

// One row of the text window, or one that left it for the terminal's history.
struct model_row {
  // `width` cells.
  std::vector<terminal_cell> cells;
  // The columns whose cells may have changed since the last rendering.
  column_span changed;
  // The last column whose cell is known, the blanks a drawn row's end is
  // given aside: nothing after it ever needs comparing.
  int last_known = 0;
  // The column from which the program has drawn the row (0: never): from
  // there to the row's end every cell is its own, those it never wrote known
  // as blanks, so that nothing the terminal kept there (a row it cut and
  // brought back, a line of the shell) shows behind its text.
  int drawn_from = 0;
  // The column from which the terminal's cells are erased before the row is
  // drawn (0: none): a row the program takes back after a resize, whatever
  // the terminal left on it.
  int erase_from = 0;
  // Its text goes on at the start of the next row (written through a pending
  // wrap), so that the terminal may be given the two as one line.
  bool continues = false;
};

// What the terminal is owed since the last rendering, besides the cells that
// changed: the rows that left the top of the window (oldest first), the
// sideways moves made in the rows (in the order they were made), the
// bells, the erase of the screen's end, the blank row opened at the top, and
// the rows the terminal laid out itself.
struct owed_operations {
  std::deque<model_row> scrolled_off;
  std::vector<row_shift> shifts;
  int bells = 0;
  // The cell from which everything to the end of the screen, its bottom row
  // included, is erased at once (ED) before anything is drawn; row 0: none.
  int erase_below_row = 0;
  int erase_below_column = 0;
  // Before that erase, a blank row is opened at the top of the window
  // (reverse index there): the line of its own that ends one the terminal's
  // history joins to the top row.
  bool open_top_row = false;
  // Rows `shown_first` to `shown_last` (0: none), from `shown_first_column`
  // of the first, which the terminal shows as the model holds them already:
  // the entry as a rewrapping terminal laid it out anew itself at a resize.
  // Nothing there is sent again, and rows that continue are held as joined.
  int shown_first = 0;
  int shown_first_column = 0;
  int shown_last = 0;
};

struct terminal_model {
  int width = 80;
  int height = 25;  // the bottom row is outside the text window and never touched
  // The terminal's window has a single row: the text window's one row is all
  // of it, with no bottom row under it.
  bool one_row = false;
  // Rows 1 to height-1: a scroll is one pop at the front and one push at the back.
  std::deque<model_row> rows;
  int row = 1;
  int column = 1;  // width + 1 while the wrap is pending
  // Started on the last row: the window scrolls once just before the first glyph.
  bool start_scroll_pending = false;
  long scrolls = 0;
  column_span changed_rows;  // the first and last row with changed columns
  owed_operations owed;
  cursor_look look = cursor_look::hidden;
};

// A model of `width` x `height` whose cursor starts where the terminal's
// stands (from 1); a start on the last row is taken to the row above.
void start_model(terminal_model& m, int width, int height, int start_row, int start_column);

inline int window_bottom(const terminal_model& m) {
  return m.height - 1;
}
inline long unrendered_scrolls(const terminal_model& m) {
  return static_cast<long>(m.owed.scrolled_off.size());
}
inline model_row& row_at(terminal_model& m, int row) {
  return m.rows[static_cast<std::size_t>(row - 1)];
}
inline const model_row& row_at(const terminal_model& m, int row) {
  return m.rows[static_cast<std::size_t>(row - 1)];
}
inline terminal_cell& cell_at(terminal_model& m, int row, int column) {
  return row_at(m, row).cells[static_cast<std::size_t>(column - 1)];
}
inline const terminal_cell& cell_at(const terminal_model& m, int row, int column) {
  return row_at(m, row).cells[static_cast<std::size_t>(column - 1)];
}
inline void mark_changed(terminal_model& m, int row, int first, int last) {
  model_row& r = row_at(m, row);
  if (last > r.last_known) r.last_known = last;
  if (r.changed.first == 0 || first < r.changed.first) r.changed.first = first;
  if (last > r.changed.last) r.changed.last = last;
  if (m.changed_rows.first == 0 || row < m.changed_rows.first) m.changed_rows.first = row;
  if (row > m.changed_rows.last) m.changed_rows.last = row;
}
inline void mark_all_changed(terminal_model& m) {
  for (model_row& r : m.rows) r.changed = {1, m.width};
  m.changed_rows = {1, static_cast<int>(m.rows.size())};
}

// A start on the last row: the window scrolls now, as the first glyph would
// make it, and the cursor stands on the new bottom row.
void model_take_start_scroll(terminal_model& m);
// Writes one glyph at the cursor, doing a pending wrap first.
void model_put_glyph(terminal_model& m, unsigned char code);
// Writes codes as glyphs, none of them taken as a control.
void model_put_glyphs(terminal_model& m, std::string_view codes);
// Column 1 of the next row; the window scrolls on its bottom row.
void model_new_line(terminal_model& m);
void model_scroll_window(terminal_model& m);
void model_clear_window(terminal_model& m);
// Notes that the cells of `row` from `column` on are about to be drawn again
// moved by `count`, so that the terminal may move what it shows the same way.
// The cells themselves are still written as usual.
void model_note_shift(terminal_model& m, int row, int column, int count);
// Ends a pending wrap: the cursor stands on the last column again.
void model_settle_column(terminal_model& m);
// The window has a new size and the terminal has done its own things to what
// it showed (cut, rewrapped, scrolled into its history or brought back from
// it): no cell is known any more. The cursor stands where the terminal says
// (row and column from 1, clamped into the text window).
void model_resize(terminal_model& m, int width, int height, int row, int column);
// Rows `first` to `last` of the text window are the program's again: blank
// from `first_column` on in the first row and whole in the others, erased on
// the terminal before anything is drawn on them.
void model_erase_rows(terminal_model& m, int first, int first_column, int last);
// Rows `first` to `last` hold only blanks from `first_column` of the first
// on, drawn as any other change (no erase owed to the terminal).
void model_blank_rows(terminal_model& m, int first, int first_column, int last);
// Notes that the terminal shows the model's cells from `first_column` of
// row `first` to the end of row `last` already (see shown_first).
void model_note_shown(terminal_model& m, int first, int first_column, int last);
// The same from `first_column` of row `first` to the end of the screen,
// erased on the terminal with one ED; the row below the text window too.
void model_erase_below(terminal_model& m, int first, int first_column);

}  // namespace verbanum
