#pragma once
// The renderer's smallest steps: the glyphs of a row's cells written where
// the terminal's cursor stands, and the cursor put at a cell by the fewest
// bytes. Each step keeps the renderer's picture of the terminal (its cells
// and its cursor) exact.
#include <string>

#include "console/screen/terminal_model.h"
#include "console/screen/terminal_renderer.h"

namespace verbanum {

inline constexpr char32_t unknown_glyph = 0;
inline constexpr char32_t blank_glyph = U' ';

// The cells of one row of the model (or of a row that scrolled off it).
using row_cells = const terminal_cell*;

inline int window_rows(const terminal_renderer& r) {
  return r.height - 1;
}

// What the terminal shows in a cell of the text window.
inline char32_t& shown_at(terminal_renderer& r, int row, int column) {
  return r.shown[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(r.width) +
                 static_cast<std::size_t>(column - 1)];
}

// Whether the terminal must be told about this cell.
inline bool differs(terminal_renderer& r, row_cells cells, int row, int column) {
  const terminal_cell& c = cells[column - 1];
  return c.known && shown_at(r, row, column) != r.glyph_shown[c.code];
}

void append_number(std::string& out, int n);
// CUU, CUD, CUF, CUB, ICH or DCH by `n`, named by its final byte, and its bytes.
void append_relative(std::string& out, int n, char final);
int relative_cost(int n);

// The bytes that redraw columns from..to-1 of a row as the model has them and
// the terminal shows them already, or -1 when one of them is not known.
int rewrite_cost(terminal_renderer& r, row_cells cells, int row, int from, int to);
// Writes columns from..to of a row, the cursor standing on `from`.
void put_cells(terminal_renderer& r, row_cells cells, int row, int from, int to, std::string& out);

// Puts the terminal's cursor at a cell by the shortest form: a move up or
// down and one along the row (CR, BS, CUB, CUF, or the row's own cells
// written again where the terminal shows them already), or CUP. `cells` is
// what the target row is to show, or null where the cells on the way may
// not be rewritten.
void move_to(terminal_renderer& r, row_cells cells, int row, int column, std::string& out);

// The renderer's picture of the window after the terminal scrolled it up by
// `n` rows.
void note_scrolled(terminal_renderer& r, int n);

// The steps for what a terminal's entry lacks (terminal_fallbacks.cpp).
// Whether rows are joined by writing through the last column with autowrap on.
bool joins_rows(const terminal_renderer& r);
// Blanks written from `column` of `row` to its end, for want of an erase.
void put_blanks(terminal_renderer& r, int row, int column, std::string& out);
// The whole screen scrolled up by `n` rows, for want of a scrolling region.
void scroll_whole_screen(terminal_renderer& r, int n, std::string& out);
// The cursor shown with its own look, as the entry gives it back.
void append_cursor_reset(const host::entry_controls& controls, std::string& out);

}  // namespace verbanum
