#include "console/screen/terminal_model.h"

#include <algorithm>

namespace verbanum {

namespace {
constexpr std::size_t max_noted_shifts = 64;

// The program draws on `row` from `column`: the cells after it that it holds
// as unknown are blanks of its own from now on, erased on the terminal.
void claim_row(terminal_model& m, int row, int column) {
  int& from = m.drawn_from[static_cast<std::size_t>(row - 1)];
  if (from != 0 && from <= column) return;
  const int last = from == 0 ? m.width : from - 1;
  from = column;
  bool claimed = false;
  for (terminal_cell* cell = &cell_at(m, row, column); cell <= &cell_at(m, row, last); ++cell) {
    if (!cell->known) {
      *cell = {true, blank_code};
      claimed = true;
    }
  }
  if (!claimed) return;
  // Compared once, to be erased; blanks after the last cell written stay
  // blanks whatever a move of the row's cells does, so they are not counted
  // among the cells a move has to compare.
  int& known = m.last_known[static_cast<std::size_t>(row - 1)];
  const int written = known;
  mark_changed(m, row, column, last);
  known = written;
}
}  // namespace

void start_model(terminal_model& m, int width, int height, int start_row, int start_column) {
  m = terminal_model{};
  m.width = std::max(width, 1);
  m.height = std::max(height, 2);
  m.one_row = height < 2;
  m.cells.assign(static_cast<std::size_t>(m.width) * static_cast<std::size_t>(window_bottom(m)),
                 terminal_cell{false, 0});
  m.changed.assign(static_cast<std::size_t>(window_bottom(m)), column_span{1, m.width});
  m.changed_rows = {1, window_bottom(m)};
  m.last_known.assign(static_cast<std::size_t>(window_bottom(m)), 0);
  m.erase_from.assign(static_cast<std::size_t>(window_bottom(m)), 0);
  m.drawn_from.assign(static_cast<std::size_t>(window_bottom(m)), 0);
  m.continues.assign(static_cast<std::size_t>(window_bottom(m)), 0);
  m.row = std::clamp(start_row, 1, m.height);
  m.column = std::clamp(start_column, 1, m.width);
  if (m.row == m.height) {
    m.row = window_bottom(m);
    m.start_scroll_pending = true;
  }
}

void model_scroll_window(terminal_model& m) {
  const auto row_cells = static_cast<std::ptrdiff_t>(m.width);
  // Whoever dropped the rows owed also dropped what they continue.
  m.scrolled_continues.resize(static_cast<std::size_t>(unrendered_scrolls(m)), 0);
  m.scrolled_continues.push_back(m.continues.front());
  std::copy(m.continues.begin() + 1, m.continues.end(), m.continues.begin());
  m.continues.back() = 0;
  m.scrolled_off.insert(m.scrolled_off.end(), m.cells.begin(), m.cells.begin() + row_cells);
  std::copy(m.cells.begin() + row_cells, m.cells.end(), m.cells.begin());
  std::fill(m.cells.end() - row_cells, m.cells.end(), terminal_cell{true, blank_code});
  std::copy(m.changed.begin() + 1, m.changed.end(), m.changed.begin());
  m.changed.back() = {1, m.width};
  const int top =
      m.changed_rows.first == 0 ? window_bottom(m) : std::max(m.changed_rows.first - 1, 1);
  m.changed_rows = {top, window_bottom(m)};
  std::copy(m.last_known.begin() + 1, m.last_known.end(), m.last_known.begin());
  m.last_known.back() = m.width;
  // A move noted in a row follows the row up; one in the row that left is gone.
  std::erase_if(m.shifts, [](row_shift& s) { return --s.row < 1; });
  // So does a row erased and not yet drawn; the new bottom row is blank on
  // the terminal too.
  std::copy(m.erase_from.begin() + 1, m.erase_from.end(), m.erase_from.begin());
  m.erase_from.back() = 0;
  std::copy(m.drawn_from.begin() + 1, m.drawn_from.end(), m.drawn_from.begin());
  m.drawn_from.back() = 1;
  m.shown_first = 0;
  ++m.scrolls;
}

void model_new_line(terminal_model& m) {
  m.continues[static_cast<std::size_t>(m.row - 1)] = 0;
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
      m.continues[static_cast<std::size_t>(m.row - 2)] = 1;
    } else if (!m.scrolled_continues.empty()) {
      m.scrolled_continues.back() = 1;
    }
  }
  claim_row(m, m.row, m.column);
  cell_at(m, m.row, m.column) = {true, code};
  mark_changed(m, m.row, m.column, m.column);
  ++m.column;
}

void model_put_glyphs(terminal_model& m, std::string_view codes) {
  while (!codes.empty()) {
    model_put_glyph(m, static_cast<unsigned char>(codes.front()));
    codes.remove_prefix(1);
    // The rest of the row in one step: no wrap can fall inside it.
    const auto room = static_cast<std::size_t>(m.width + 1 - m.column);
    const std::size_t n = std::min(room, codes.size());
    terminal_cell* at = &cell_at(m, m.row, m.column - 1) + 1;
    for (std::size_t i = 0; i < n; ++i) at[i] = {true, static_cast<unsigned char>(codes[i])};
    mark_changed(m, m.row, m.column - 1, m.column - 1 + static_cast<int>(n));
    m.column += static_cast<int>(n);
    codes.remove_prefix(n);
  }
}

void model_clear_window(terminal_model& m) {
  std::fill(m.cells.begin(), m.cells.end(), terminal_cell{true, blank_code});
  mark_all_changed(m);
  std::fill(m.last_known.begin(), m.last_known.end(), m.width);
  std::fill(m.drawn_from.begin(), m.drawn_from.end(), 1);
  std::fill(m.continues.begin(), m.continues.end(), 0);
  m.shifts.clear();
  m.row = 1;
  m.column = 1;
}

void model_note_shift(terminal_model& m, int row, int column, int count) {
  if (row < 1 || row > window_bottom(m) || column < 1 || column > m.width || count == 0) return;
  // The notes only spare bytes; a model that is not drawn keeps few of them.
  if (m.shifts.size() >= max_noted_shifts) m.shifts.clear();
  m.shifts.push_back({row, column, count});
  // Past the last known cell nothing differs, wherever the terminal moves it.
  const int last = std::max(m.last_known[static_cast<std::size_t>(row - 1)], column);
  mark_changed(m, row, column, last);
}

void model_settle_column(terminal_model& m) {
  if (m.column > m.width) m.column = m.width;
}

void model_resize(terminal_model& m, int width, int height, int row, int column) {
  m.width = std::max(width, 1);
  m.height = std::max(height, 2);
  m.one_row = height < 2;
  const auto rows = static_cast<std::size_t>(window_bottom(m));
  m.cells.assign(static_cast<std::size_t>(m.width) * rows, terminal_cell{false, 0});
  m.changed.assign(rows, column_span{1, m.width});
  m.changed_rows = {1, window_bottom(m)};
  m.last_known.assign(rows, 0);
  m.shifts.clear();
  m.erase_from.assign(rows, 0);
  m.drawn_from.assign(rows, 0);
  m.continues.assign(rows, 0);
  m.row = std::clamp(row, 1, window_bottom(m));
  m.column = std::clamp(column, 1, m.width);
  // The rows scrolled off since the last rendering never reached the
  // terminal at its old size, and the terminal has its own rows now.
  m.scrolled_off.clear();
  m.scrolled_continues.clear();
  m.erase_below_row = 0;
  m.open_top_row = false;
  m.shown_first = 0;
  m.start_scroll_pending = false;
}

void model_erase_rows(terminal_model& m, int first, int first_column, int last) {
  first = std::max(first, 1);
  last = std::min(last, window_bottom(m));
  for (int row = first; row <= last; ++row) {
    const int from = row == first ? std::clamp(first_column, 1, m.width) : 1;
    std::fill(&cell_at(m, row, from), &cell_at(m, row, m.width) + 1,
              terminal_cell{true, blank_code});
    mark_changed(m, row, from, m.width);
    int& erase = m.erase_from[static_cast<std::size_t>(row - 1)];
    erase = erase == 0 ? from : std::min(erase, from);
    int& drawn = m.drawn_from[static_cast<std::size_t>(row - 1)];
    drawn = drawn == 0 ? from : std::min(drawn, from);
    m.continues[static_cast<std::size_t>(row - 1)] = 0;
  }
}

void model_blank_rows(terminal_model& m, int first, int first_column, int last) {
  first = std::max(first, 1);
  last = std::min(last, window_bottom(m));
  for (int row = first; row <= last; ++row) {
    const int from = row == first ? std::clamp(first_column, 1, m.width) : 1;
    claim_row(m, row, from);
    std::fill(&cell_at(m, row, from), &cell_at(m, row, m.width) + 1,
              terminal_cell{true, blank_code});
    mark_changed(m, row, from, m.width);
    m.continues[static_cast<std::size_t>(row - 1)] = 0;
  }
}

void model_note_shown(terminal_model& m, int first, int first_column, int last) {
  m.shown_first = std::clamp(first, 1, window_bottom(m));
  m.shown_first_column = first >= 1 ? std::clamp(first_column, 1, m.width) : 1;
  m.shown_last = std::clamp(last, m.shown_first, window_bottom(m));
}

void model_erase_below(terminal_model& m, int first, int first_column) {
  first = std::clamp(first, 1, window_bottom(m));
  first_column = std::clamp(first_column, 1, m.width);
  // Later requests before a rendering: the erase reaches the higher of them.
  if (m.erase_below_row == 0 || first < m.erase_below_row ||
      (first == m.erase_below_row && first_column < m.erase_below_column)) {
    m.erase_below_row = first;
    m.erase_below_column = first_column;
  }
  for (int row = first; row <= window_bottom(m); ++row) {
    const int from = row == first ? first_column : 1;
    std::fill(&cell_at(m, row, from), &cell_at(m, row, m.width) + 1,
              terminal_cell{true, blank_code});
    mark_changed(m, row, from, m.width);
    int& drawn = m.drawn_from[static_cast<std::size_t>(row - 1)];
    drawn = drawn == 0 ? from : std::min(drawn, from);
    m.continues[static_cast<std::size_t>(row - 1)] = 0;
  }
}

}  // namespace verbanum
