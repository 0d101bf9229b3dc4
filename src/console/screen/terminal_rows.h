#pragma once
// A row of the model brought up to date on the terminal: the runs of cells
// that differ written, a blank end erased (never written as spaces, which a
// rewrapping terminal would carry along), and a row whose text goes on from
// the row above reached by wrapping from that row, so that the terminal
// holds the two as one line.
#include <string>

#include "console/screen/terminal_cursor.h"
#include "console/screen/terminal_model.h"
#include "console/screen/terminal_renderer.h"

namespace verbanum {

row_cells cells_of_row(const terminal_model& m, int row);
// The column from which a row of the model holds only blanks it knows of
// without looking: every cell after the last it wrote, once it has drawn the
// row from there (0: none known so).
int known_blanks_from(const terminal_model& m, int row);
// The first column from which the row holds only known blanks to its end
// (width + 1 when it ends in anything else); blanks known from `blank_from`
// (unless 0) on are not looked at again.
int blank_tail_start(const terminal_renderer& r, row_cells cells, int blank_from);
// Sets the terminal's autowrap, ending first a wrap it may keep pending.
void set_autowrap(terminal_renderer& r, std::string& out);
// Erases from `column` to the row's end (EL); from column 1 the row is a
// line of its own again.
void erase_to_row_end(terminal_renderer& r, int row, int column, std::string& out);
// Brings a row up to date where its cells may differ, columns first to last.
// `above` is the row above when its text goes on in this row, else null.
void render_row(terminal_renderer& r, row_cells cells, int row, column_span span, std::string& out,
                int blank_from = 0, row_cells above = nullptr);

}  // namespace verbanum
