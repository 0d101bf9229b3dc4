#include "console/screen/terminal_model.h"

#include <algorithm>

namespace verbanum {

namespace {
constexpr std::size_t max_noted_shifts = 64;

// A row of `width` cells: unknown (the terminal shows whatever it had), or
// blank and drawn by the program from its first column on.
model_row new_row(int width, bool blank) {
  model_row r;
  r.cells.assign(static_cast<std::size_t>(width),
                 blank ? terminal_cell{true, blank_code} : terminal_cell{false, 0});
  r.changed = {1, width};
  r.last_known = blank ? width : 0;
  r.drawn_from = blank ? 1 : 0;
  return r;
}

// The window of unknown rows at the model's size.
void unknown_rows(terminal_model& m) {
  m.rows.clear();
  for (int row = 1; row <= window_bottom(m); ++row) m.rows.push_back(new_row(m.width, false));
  m.changed_rows = {1, window_bottom(m)};
}

// The program draws on `row` from `column`: the cells after it that it holds
// as unknown are blanks of its own from now on, erased on the terminal.
void claim_row(terminal_model& m, int row, int column) {
  model_row& r = row_at(m, row);
  if (r.drawn_from != 0 && r.drawn_from <= column) return;
  const int last = r.drawn_from == 0 ? m.width : r.drawn_from - 1;
  r.drawn_from = column;
  bool claimed = false;
  for (int c = column; c <= last; ++c) {
    terminal_cell& cell = r.cells[static_cast<std::size_t>(c - 1)];
    if (!cell.known) {
      cell = {true, blank_code};
      claimed = true;
    }
  }
  if (!claimed) return;
  // Compared once, to be erased; blanks after the last cell written stay
  // blanks whatever a move of the row's cells does, so they are not counted
  // among the cells a move has to compare.
  const int written = r.last_known;
  mark_changed(m, row, column, last);
  r.last_known = written;
}

// Rows `first` to `last` hold blanks from `first_column` of the first on,
// drawn by the program from there; `erase`: erased on the terminal first.
void blank_rows(terminal_model& m, int first, int first_column, int last, bool erase) {
  first = std::max(first, 1);
  last = std::min(last, window_bottom(m));
  for (int row = first; row <= last; ++row) {
    const int from = row == first ? std::clamp(first_column, 1, m.width) : 1;
    model_row& r = row_at(m, row);
    if (erase) {
      std::fill(r.cells.begin() + (from - 1), r.cells.end(), terminal_cell{true, blank_code});
      mark_changed(m, row, from, m.width);
    } else {
      // Only the cells that were not blanks already are changes to compare;
      // after the last known one (the row claimed from `from`) all are.
      int first_changed = 0;
      int last_changed = 0;
      for (int c = from; c <= std::min(r.last_known, m.width); ++c) {
        terminal_cell& cell = r.cells[static_cast<std::size_t>(c - 1)];
        if (cell.known && cell.code == blank_code) continue;
        cell = {true, blank_code};
        if (first_changed == 0) first_changed = c;
        last_changed = c;
      }
      if (first_changed != 0) mark_changed(m, row, first_changed, last_changed);
    }
    if (erase) r.erase_from = r.erase_from == 0 ? from : std::min(r.erase_from, from);
    r.drawn_from = r.drawn_from == 0 ? from : std::min(r.drawn_from, from);
    r.continues = false;
  }
}
}  // namespace

void start_model(terminal_model& m, int width, int height, int start_row, int start_column) {
  m = terminal_model{};
  m.width = std::max(width, 1);
  m.height = std::max(height, 2);
  m.one_row = height < 2;
  unknown_rows(m);
  m.row = std::clamp(start_row, 1, m.height);
  m.column = std::clamp(start_column, 1, m.width);
  if (m.row == m.height) {
    m.row = window_bottom(m);
    m.start_scroll_pending = true;
  }
}

void model_scroll_window(terminal_model& m) {
  m.owed.scrolled_off.push_back(std::move(m.rows.front()));
  m.rows.pop_front();
  // The new bottom row is blank on the terminal too.
  m.rows.push_back(new_row(m.width, true));
  const int top =
      m.changed_rows.first == 0 ? window_bottom(m) : std::max(m.changed_rows.first - 1, 1);
  m.changed_rows = {top, window_bottom(m)};
  // A move noted in a row follows the row up; one in the row that left is gone.
  std::erase_if(m.owed.shifts, [](row_shift& s) { return --s.row < 1; });
  m.owed.shown_first = 0;
  ++m.scrolls;
}

void model_new_line(terminal_model& m) {
  row_at(m, m.row).continues = false;
  if (m.row >= window_bottom(m)) {
    model_scroll_window(m);
    m.row = window_bottom(m);
  } else {
    ++m.row;
    claim_row(m, m.row, 1);
  }
  m.column = 1;
}

void model_take_start_scroll(terminal_model& m) {
  if (!m.start_scroll_pending) return;
  m.start_scroll_pending = false;
  model_scroll_window(m);
}

void model_put_glyph(terminal_model& m, unsigned char code) {
  model_take_start_scroll(m);
  if (m.column > m.width) {
    model_new_line(m);
    // The row left goes on in this one (in a one-row window, off the top).
    if (m.row >= 2) {
      row_at(m, m.row - 1).continues = true;
    } else if (!m.owed.scrolled_off.empty()) {
      m.owed.scrolled_off.back().continues = true;
    }
  }
  claim_row(m, m.row, m.column);
  terminal_cell& cell = cell_at(m, m.row, m.column);
  // A cell written again as it was is no change to compare.
  if (!cell.known || cell.code != code) {
    cell = {true, code};
    mark_changed(m, m.row, m.column, m.column);
  }
  ++m.column;
}

void model_put_glyphs(terminal_model& m, std::string_view codes) {
  while (!codes.empty()) {
    model_put_glyph(m, static_cast<unsigned char>(codes.front()));
    codes.remove_prefix(1);
    // The rest of the row in one step: no wrap can fall inside it.
    const auto room = static_cast<std::size_t>(m.width + 1 - m.column);
    const std::size_t n = std::min(room, codes.size());
    terminal_cell* at = &cell_at(m, m.row, m.column);
    int first = 0, last = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto code = static_cast<unsigned char>(codes[i]);
      if (at[i].known && at[i].code == code) continue;
      at[i] = {true, code};
      if (first == 0) first = m.column + static_cast<int>(i);
      last = m.column + static_cast<int>(i);
    }
    if (first != 0) mark_changed(m, m.row, first, last);
    m.column += static_cast<int>(n);
    codes.remove_prefix(n);
  }
}

void model_clear_window(terminal_model& m) {
  for (model_row& r : m.rows) r = new_row(m.width, true);
  mark_all_changed(m);
  m.owed.shifts.clear();
  m.row = 1;
  m.column = 1;
}

void model_note_shift(terminal_model& m, int row, int column, int count) {
  if (row < 1 || row > window_bottom(m) || column < 1 || column > m.width || count == 0) return;
  // The notes only spare bytes; a model that is not drawn keeps few of them.
  if (m.owed.shifts.size() >= max_noted_shifts) m.owed.shifts.clear();
  m.owed.shifts.push_back({row, column, count});
  // Past the last known cell nothing differs, wherever the terminal moves it.
  const int last = std::max(row_at(m, row).last_known, column);
  mark_changed(m, row, column, last);
}

void model_settle_column(terminal_model& m) {
  if (m.column > m.width) m.column = m.width;
}

void model_resize(terminal_model& m, int width, int height, int row, int column) {
  m.width = std::max(width, 1);
  m.height = std::max(height, 2);
  m.one_row = height < 2;
  unknown_rows(m);
  m.row = std::clamp(row, 1, window_bottom(m));
  m.column = std::clamp(column, 1, m.width);
  // The rows scrolled off since the last rendering never reached the
  // terminal at its old size, and the terminal has its own rows now.
  const int bells = m.owed.bells;
  m.owed = owed_operations{};
  m.owed.bells = bells;
  m.start_scroll_pending = false;
}

void model_erase_rows(terminal_model& m, int first, int first_column, int last) {
  blank_rows(m, first, first_column, last, true);
}

void model_blank_rows(terminal_model& m, int first, int first_column, int last) {
  for (int row = std::max(first, 1); row <= std::min(last, window_bottom(m)); ++row) {
    claim_row(m, row, row == first ? std::clamp(first_column, 1, m.width) : 1);
  }
  blank_rows(m, first, first_column, last, false);
}

void model_note_shown(terminal_model& m, int first, int first_column, int last) {
  m.owed.shown_first = std::clamp(first, 1, window_bottom(m));
  m.owed.shown_first_column = first >= 1 ? std::clamp(first_column, 1, m.width) : 1;
  m.owed.shown_last = std::clamp(last, m.owed.shown_first, window_bottom(m));
}

void model_erase_below(terminal_model& m, int first, int first_column) {
  first = std::clamp(first, 1, window_bottom(m));
  first_column = std::clamp(first_column, 1, m.width);
  // Later requests before a rendering: the erase reaches the higher of them.
  owed_operations& o = m.owed;
  if (o.erase_below_row == 0 || first < o.erase_below_row ||
      (first == o.erase_below_row && first_column < o.erase_below_column)) {
    o.erase_below_row = first;
    o.erase_below_column = first_column;
  }
  blank_rows(m, first, first_column, window_bottom(m), false);
}

}  // namespace verbanum
