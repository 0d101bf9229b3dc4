#include "console/screen/terminal_rows.h"

#include <algorithm>

namespace verbanum {

namespace {

// Puts the cursor where the next glyph written lands on column 1 of `row`
// by wrapping from the row above, whose text goes on there (`above`, its
// cells): the terminal then holds the two rows as one line, which one that
// rewraps its lines on a resize keeps together. Already joined, the cursor
// is moved there plainly, unless the wrap is pending just above.
void move_to_row_start(terminal_renderer& r, row_cells above, row_cells cells, int row,
                       std::string& out) {
  char& joined = r.joined[static_cast<std::size_t>(row - 2)];
  const bool pending_above = r.wrap_pending && r.row == row - 1;
  if (!pending_above) {
    const terminal_cell& last = above[r.width - 1];
    if (joined != 0 || !last.known) {
      move_to(r, cells, row, 1, out);
      return;
    }
    // The row above's last cell written again, with autowrap on.
    move_to(r, above, row - 1, r.width, out);
    set_autowrap(r, out);
    put_cells(r, above, row - 1, r.width, r.width, out);
  }
  r.wrap_pending = false;
  r.row = row;
  r.column = 1;
  joined = 1;
}

}  // namespace

row_cells cells_of_row(const terminal_model& m, int row) {
  return &cell_at(m, row, 1);
}

// The column from which a row of the model holds only blanks it knows of
// without looking: every cell after the last it wrote, once it has drawn the
// row from there (0: none known so).
int known_blanks_from(const terminal_model& m, int row) {
  const int written = row_at(m, row).last_known;
  const int drawn = row_at(m, row).drawn_from;
  return drawn != 0 && drawn <= written + 1 && written < m.width ? written + 1 : 0;
}

// The first column from which the row holds only known blanks to its end
// (width + 1 when it ends in anything else): that tail is erased, never
// written as spaces, so that the terminal keeps no written blanks at the end
// of a row, which it would carry along when it rewraps its lines. Blanks
// known from `blank_from` on (unless 0) are not looked at again.
int blank_tail_start(const terminal_renderer& r, row_cells cells, int blank_from) {
  // Without an erase the blanks are written like any other glyph.
  if (!r.profile->controls.erase_line) return r.width + 1;
  int column = blank_from == 0 ? r.width : std::min(r.width, blank_from - 1);
  while (column >= 1 && cells[column - 1].known &&
         r.glyph_shown[cells[column - 1].code] == blank_glyph) {
    --column;
  }
  return column + 1;
}

void set_autowrap(terminal_renderer& r, std::string& out) {
  if (r.autowrap) return;
  out += "\x1b[?7h";
  r.autowrap = true;
  // A wrap kept from the last column (xterm) would take the next glyph to
  // the row below; a move forward there ends it and leaves the cursor put.
  if (r.edge_written && r.profile->keeps_wrap_without_autowrap) out += "\x1b[C";
  r.edge_written = false;
}

void erase_to_row_end(terminal_renderer& r, int row, int column, std::string& out) {
  if (r.profile->controls.erase_line) {
    out += "\x1b[K";
  } else {
    put_blanks(r, row, column, out);
  }
  std::fill(&shown_at(r, row, column), &shown_at(r, row, r.width) + 1, blank_glyph);
  // Erased from its start, a row is a line of its own again.
  if (column == 1) r.joined[static_cast<std::size_t>(row - 1)] = 0;
}

// Brings a row up to date where its cells may differ, columns first to last.
// `above` is the row above when its text goes on in this row, else null.
void render_row(terminal_renderer& r, row_cells cells, int row, column_span span, std::string& out,
                int blank_from, row_cells above) {
  const int tail = blank_tail_start(r, cells, blank_from);
  int column = span.first;
  for (;;) {
    while (column <= span.last && !differs(r, cells, row, column)) ++column;
    if (column > span.last) return;
    if (column >= tail) {
      move_to(r, cells, row, column, out);
      erase_to_row_end(r, row, column, out);
      return;
    }
    // One run of writing, carried over stretches that are cheaper to rewrite
    // than to jump over, and ending before the blank tail.
    const int last = std::min(span.last, tail - 1);
    int end = column;
    int k = column + 1;
    while (k <= last) {
      if (!cells[k - 1].known) break;
      if (differs(r, cells, row, k)) {
        end = k++;
        continue;
      }
      int next = k;
      while (next <= last && cells[next - 1].known && !differs(r, cells, row, next)) ++next;
      if (next > last || !cells[next - 1].known) break;
      const int rewrite = rewrite_cost(r, cells, row, k, next);
      if (rewrite > relative_cost(next - k)) break;
      end = next;
      k = next + 1;
    }
    if (column == 1 && above != nullptr && row > 1) {
      move_to_row_start(r, above, cells, row, out);
    } else {
      move_to(r, cells, row, column, out);
    }
    put_cells(r, cells, row, column, end, out);
    column = end + 1;
  }
}

}  // namespace verbanum
