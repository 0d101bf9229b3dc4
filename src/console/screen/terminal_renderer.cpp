#include "console/screen/terminal_renderer.h"

#include <algorithm>

#include "console/screen/code_page.h"
#include "console/screen/terminal_cursor.h"
#include "console/screen/terminal_rows.h"

namespace verbanum {

namespace {

// The bytes an erase to the end of the row costs: ESC [ K.
constexpr int erase_cost = 3;

// A row the model has taken back after a resize: whatever the terminal left
// on it is erased first, so that the terminal holds nothing of its own there
// (no rewrapped remains, no mark joining it to the row above or below).
void erase_row(terminal_renderer& r, terminal_model& m, int row, std::string& out) {
  int& from = row_at(m, row).erase_from;
  if (from == 0) return;
  move_to(r, nullptr, row, from, out);
  erase_to_row_end(r, row, from, out);
  from = 0;
}

// The terminal moves the cells of a row from `s.column` on as the model
// noted: ICH pushes them right (the last ones drop off the row's end, autowrap
// being off), DCH pulls them left; either leaves blanks behind.
void shift_row(terminal_renderer& r, row_cells cells, const row_shift& s, std::string& out) {
  const int room = r.width - s.column + 1;
  const int n = std::min(s.count > 0 ? s.count : -s.count, room);
  move_to(r, cells, s.row, s.column, out);
  append_relative(out, n, s.count > 0 ? '@' : 'P');
  char32_t* at = &shown_at(r, s.row, s.column);
  if (s.count > 0) {
    std::copy_backward(at, at + room - n, at + room);
    std::fill(at, at + n, blank_glyph);
  } else {
    std::copy(at + n, at + room, at);
    std::fill(at + room - n, at + room, blank_glyph);
  }
}

// The fewest bytes that writing a row over can take, columns first to last:
// one for each cell that differs, except that a differing tail of blanks may
// be one erase. Counted only as far as `enough`.
int least_rewrite_bytes(terminal_renderer& r, row_cells cells, int row, column_span span,
                        int enough, int blank_from) {
  int tail = blank_from == 0 ? r.width : std::min(r.width, blank_from - 1);
  while (tail >= 1 && cells[tail - 1].known && r.glyph_shown[cells[tail - 1].code] == blank_glyph) {
    --tail;
  }
  int bytes = 0;
  for (int column = span.first; column <= std::min(tail, span.last) && bytes < enough; ++column) {
    bytes += differs(r, cells, row, column) ? 1 : 0;
  }
  if (bytes >= enough) return bytes;
  int blanks = 0;
  for (int column = std::max(tail + 1, span.first); column <= span.last; ++column) {
    blanks += differs(r, cells, row, column) ? 1 : 0;
  }
  return bytes + std::min(blanks, erase_cost);
}

// A row in which the model noted sideways moves: either the terminal moves
// its cells the same way first and only what still differs is written, or
// the row is written over as it stands, whichever takes fewer bytes.
void render_shifted_row(terminal_renderer& r, const terminal_model& m, int row, column_span span,
                        std::string& out) {
  const row_cells cells = cells_of_row(m, row);
  char32_t* shown = &shown_at(r, row, 1);
  r.row_before.assign(shown, shown + r.width);
  const int cursor_row = r.row, cursor_column = r.column;

  std::string& moved = r.moved_bytes;
  moved.clear();
  for (const row_shift& s : m.owed.shifts) {
    if (s.row == row) shift_row(r, cells, s, moved);
  }
  const int blank_from = known_blanks_from(m, row);
  render_row(r, cells, row, span, moved, blank_from);
  r.row_moved.assign(shown, shown + r.width);
  const int moved_row = r.row, moved_column = r.column;

  std::copy(r.row_before.begin(), r.row_before.end(), shown);
  r.row = cursor_row;
  r.column = cursor_column;
  const int moved_bytes = static_cast<int>(moved.size());
  if (least_rewrite_bytes(r, cells, row, span, moved_bytes, blank_from) < moved_bytes) {
    const std::size_t before = out.size();
    render_row(r, cells, row, span, out, blank_from);
    if (out.size() - before <= moved.size()) return;
    out.resize(before);
  }
  out += moved;
  std::copy(r.row_moved.begin(), r.row_moved.end(), shown);
  r.row = moved_row;
  r.column = moved_column;
}

void scroll_terminal(terminal_renderer& r, int n, std::string& out) {
  if (n == 0) return;
  const int rows = window_rows(r);
  if (rows == 1) {
    // A one-row window has no scrolling region; scrolling it is clearing it.
    move_to(r, nullptr, 1, 1, out);
    out += "\x1b[2K";
  } else {
    if (!r.profile->controls.scroll_region) {
      scroll_whole_screen(r, n, out);
      return;
    }
    if (r.row != rows || r.wrap_pending) move_to(r, nullptr, rows, 1, out);
    // Index (ESC D) at the bottom margin scrolls the region up by one row,
    // and the terminal keeps the row that leaves the top in its history.
    for (int i = 0; i < n; ++i) out += "\033D";
  }
  note_scrolled(r, n);
}

// The first of the scrolls when the bottom row's text goes on in the row that
// comes in under it: the terminal scrolls by wrapping onto it, writing its
// first glyph, so that it holds the two rows as one line.
void scroll_by_wrapping(terminal_renderer& r, row_cells bottom, row_cells next, std::string& out) {
  const int rows = window_rows(r);
  if (!(r.wrap_pending && r.row == rows)) {
    move_to(r, bottom, rows, r.width, out);
    set_autowrap(r, out);
    put_cells(r, bottom, rows, r.width, r.width, out);
  }
  note_scrolled(r, 1);
  r.joined[static_cast<std::size_t>(rows - 2)] = 1;
  r.wrap_pending = false;
  r.row = rows;
  r.column = 1;
  put_cells(r, next, rows, 1, 1, out);
}

// The rows that scrolled off the model go through the terminal's window as a
// plain line-by-line scroll would take them: each is shown on the window
// before it leaves the top, a window's height at a time, so that the
// terminal's history holds them as the model had them, however many there
// are. The window itself is drawn afterwards.
void render_scrolls(terminal_renderer& r, terminal_model& m, std::string& out) {
  const long owed = unrendered_scrolls(m);
  if (owed == 0) return;
  const int rows = window_rows(r);
  if (rows == 1) {
    // Nothing of a one-row window can be kept: it is cleared once.
    scroll_terminal(r, 1, out);
    m.owed.scrolled_off.clear();
    return;
  }
  // The rows in order: the scrolled-off ones, then the window's.
  const auto line_of = [&](long i) -> const model_row& {
    return i < owed ? m.owed.scrolled_off[static_cast<std::size_t>(i)]
                    : row_at(m, static_cast<int>(i - owed + 1));
  };
  const auto row_of = [&](long i) { return line_of(i).cells.data(); };
  const auto continues = [&](long i) { return line_of(i).continues; };
  const long last = owed + window_rows(r) - 1;
  for (long done = 0; done < owed;) {
    for (int row = 1; row <= rows; ++row) {
      const long i = done + row - 1;
      render_row(r, row_of(i), row, {1, r.width}, out, 0,
                 row > 1 && joins_rows(r) && continues(i - 1) ? row_of(i - 1) : nullptr);
    }
    const int n = static_cast<int>(std::min<long>(rows, owed - done));
    const long bottom = done + rows - 1;
    // Scrolled by wrapping only at a region's bottom margin.
    if (bottom < last && joins_rows(r) && r.profile->controls.scroll_region && continues(bottom) &&
        row_of(bottom)[r.width - 1].known && row_of(bottom + 1)[0].known) {
      scroll_by_wrapping(r, row_of(bottom), row_of(bottom + 1), out);
      scroll_terminal(r, n - 1, out);
    } else {
      scroll_terminal(r, n, out);
    }
    done += n;
  }
  m.owed.scrolled_off.clear();
  // The window was drawn through the scrolls from what the terminal showed
  // before them: the rows are compared anew, the moves noted in them are spent.
  mark_all_changed(m);
  m.owed.shifts.clear();
}

// Autowrap off and the text window as the scrolling region. Setting the
// region moves the terminal's cursor to the top left: it goes back to
// `row` and `column`, where a cursor report after a resize must find it.
void set_region(terminal_renderer& r, std::string& out) {
  if (!r.profile->controls.scroll_region) {
    // The cursor is put anew by the next move.
    r.row = 0;
  } else if (window_rows(r) > 1) {
    out += "\x1b[1;";
    append_number(out, window_rows(r));
    out += 'r';
  } else {
    out += "\x1b[r";
  }
  r.row = 1;
  r.column = 1;
  // A terminal of one row takes no region of one row, and leaves its
  // cursor where it was (tmux): where it stands is not known.
  if (window_rows(r) < 2) r.row = 0;
  r.wrap_pending = false;
  r.edge_written = false;
  r.margins_owed = false;
}

void set_margins(terminal_renderer& r, int row, int column, std::string& out) {
  out += "\x1b[?7l";
  r.autowrap = false;
  set_region(r, out);
  move_to(r, nullptr, row, column, out);
}

// After a resize the terminal may hold anything from the cell of the erase
// below on; it is erased at once, and what it joined there is gone with it.
void erase_below(terminal_renderer& r, terminal_model& m, std::string& out) {
  if (m.owed.open_top_row) {
    m.owed.open_top_row = false;
    move_to(r, nullptr, 1, 1, out);
    // Reverse index at the top margin scrolls the text window down a row.
    out += "\033M";
    std::copy_backward(r.shown.begin(), r.shown.end() - r.width, r.shown.end());
    std::fill(r.shown.begin(), r.shown.begin() + r.width, blank_glyph);
    std::copy_backward(r.joined.begin(), r.joined.end() - 1, r.joined.end());
    r.joined.front() = 0;
  }
  if (m.owed.erase_below_row == 0) return;
  const int row = std::min(m.owed.erase_below_row, window_rows(r));
  const int column = std::min(m.owed.erase_below_column, r.width);
  m.owed.erase_below_row = 0;
  move_to(r, nullptr, row, column, out);
  if (row == 1 && column == 1 && r.profile->scrolls_on_clear) {
    // An erase of the whole screen is one that such a terminal (tmux) takes
    // as a clear, keeping what it erases in its history: the top row is
    // erased on its own.
    erase_to_row_end(r, 1, 1, out);
    // A window of one row has nothing below it.
    if (m.one_row) return;
    move_to(r, nullptr, 2, 1, out);
  }
  out += "\x1b[J";
  std::fill(r.shown.begin() + (static_cast<std::ptrdiff_t>(row - 1) * r.width + column - 1),
            r.shown.end(), blank_glyph);
  std::fill(r.joined.begin() + (row - 1), r.joined.end(), 0);
}

// The rows the terminal laid out itself as the model has them: its cells are
// taken as shown, and each row that continues as joined to the next.
void take_shown_rows(terminal_renderer& r, terminal_model& m) {
  if (m.owed.shown_first == 0) return;
  for (int row = m.owed.shown_first; row <= std::min(m.owed.shown_last, window_rows(r)); ++row) {
    const int from = row == m.owed.shown_first ? m.owed.shown_first_column : 1;
    for (int column = from; column <= r.width; ++column) {
      const terminal_cell& c = cell_at(m, row, column);
      if (c.known) shown_at(r, row, column) = r.glyph_shown[c.code];
    }
    if (row < window_rows(r)) {
      r.joined[static_cast<std::size_t>(row - 1)] = row_at(m, row).continues ? 1 : 0;
    }
  }
  m.owed.shown_first = 0;
}

}  // namespace

void start_renderer(terminal_renderer& r, const terminal_model& m, const glyph_table& glyphs,
                    const terminal_profile& profile, std::string& out) {
  r = terminal_renderer{};
  r.profile = &profile;
  r.width = m.width;
  r.height = m.height;
  r.shown.assign(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(window_rows(r)),
                 unknown_glyph);
  r.glyph_bytes = glyphs.bytes;
  r.glyph_shown = glyphs.shown;
  r.compare_every_row = true;
  r.joined.assign(static_cast<std::size_t>(window_rows(r)), 0);
  // Started on the last row, the cursor stays there until the first glyph.
  set_margins(r, m.start_scroll_pending ? m.height : m.row, std::min(m.column, r.width), out);
  // The terminal's own colours: the light grey on black of the original
  // display is what a terminal's default colours stand for.
  out += "\x1b[0m";
  if (r.profile->controls.cursor_visibility) out += "\x1b[?25l";
  r.colours_set = true;
  r.cursor_visible = false;
  r.active = true;
}

void resize_renderer(terminal_renderer& r, const terminal_model& m, bool cursor_on_bottom_row,
                     std::string& out) {
  r.width = m.width;
  r.height = m.height;
  r.shown.assign(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(window_rows(r)),
                 unknown_glyph);
  r.compare_every_row = true;
  r.joined.assign(static_cast<std::size_t>(window_rows(r)), 0);
  // Where the terminal's cursor is now is asked of it, not known here.
  r.row = 0;
  r.wrap_pending = false;
  if (!r.active) return;
  if (cursor_on_bottom_row) {
    // The terminal's cursor has come to the bottom row, outside the text
    // window: the whole screen scrolls up one row (its top row into the
    // terminal's history), as a line feed there would scroll it. So also in
    // a window of two rows, whose one row of text window would else be the
    // row above the cursor's, not the program's to draw on.
    if (r.profile->controls.scroll_region) out += "\x1b[r";
    out += "\x1b[";
    append_number(out, r.height);
    out += "H\033D";
  }
  // The region is set with the next rendering: until then nothing reaches
  // the terminal, and a report asked for by another resize finds the
  // cursor where it was. Autowrap stays as it is.
  r.margins_owed = true;
  (void)m;
}

void render(terminal_renderer& r, terminal_model& m, std::string& out) {
  if (!r.active) return;
  if (m.look == cursor_look::hidden && r.cursor_visible) {
    if (r.profile->controls.cursor_visibility) out += "\x1b[?25l";
    r.cursor_visible = false;
  }
  const bool after_resize = r.margins_owed;
  if (after_resize) set_region(r, out);
  erase_below(r, m, out);
  take_shown_rows(r, m);
  render_scrolls(r, m, out);
  // Only the rows that changed are compared; after a start or a resize, every one.
  const bool every_row = r.compare_every_row;
  r.compare_every_row = false;
  const column_span rows = every_row ? column_span{1, window_rows(r)} : m.changed_rows;
  for (int row = std::max(rows.first, 1); row <= rows.last; ++row) {
    erase_row(r, m, row, out);
    column_span& changed = row_at(m, row).changed;
    const row_cells above = row > 1 && joins_rows(r) && row_at(m, row - 1).continues
                                ? cells_of_row(m, row - 1)
                                : nullptr;
    if (every_row) {
      render_row(r, cells_of_row(m, row), row, {1, r.width}, out, known_blanks_from(m, row), above);
    } else if (changed.first != 0) {
      const auto on_row = [row](const row_shift& s) { return s.row == row; };
      const host::entry_controls& controls = r.profile->controls;
      const auto lacks_control = [&controls, row](const row_shift& s) {
        return s.row == row &&
               !(s.count > 0 ? controls.insert_characters : controls.delete_characters);
      };
      const std::vector<row_shift>& shifts = m.owed.shifts;
      const bool shifted = std::any_of(shifts.begin(), shifts.end(), on_row) &&
                           std::none_of(shifts.begin(), shifts.end(), lacks_control);
      if (shifted) {
        render_shifted_row(r, m, row, changed, out);
      } else {
        render_row(r, cells_of_row(m, row), row, changed, out, known_blanks_from(m, row), above);
      }
    }
    changed = {};
  }
  m.changed_rows = {};
  m.owed.shifts.clear();
  for (; m.owed.bells > 0; --m.owed.bells) out += '\a';
  if (m.look != cursor_look::hidden) {
    // A wrap pending after the row's last glyph shows the cursor on it, as
    // the model has it; the next glyph goes on in the row below. A cursor
    // on that glyph itself is moved there: kitty and tmux show a pending
    // wrap one column past it.
    const int column = std::min(m.column, r.width);
    if (!(r.wrap_pending && r.row == m.row && m.column > r.width)) {
      move_to(r, cells_of_row(m, m.row), m.row, column, out);
    }
    if (r.look != m.look) {
      if (r.profile->controls.cursor_shape)
        out += m.look == cursor_look::underline ? "\x1b[4 q" : "\x1b[2 q";
      r.look = m.look;
    }
    if (!r.cursor_visible) {
      if (r.profile->controls.cursor_visibility) out += "\x1b[?25h";
      r.cursor_visible = true;
    }
  } else if (after_resize) {
    // Where a report asked for by the next resize must find it.
    move_to(r, nullptr, m.row, std::min(m.column, r.width), out);
  }
}

void restore_renderer(terminal_renderer& r, const terminal_model& m, std::string& out) {
  if (!r.active) return;
  r.active = false;
  if (window_rows(r) > 1 && r.profile->controls.scroll_region) out += "\x1b[r";
  out += "\x1b[?7h\x1b[0m";
  append_cursor_reset(r.profile->controls, out);
  // Nothing shown from a start on the last row: the cursor goes back there.
  const int row = m.start_scroll_pending ? m.height : m.row;
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, std::min(m.column, m.width));
  out += 'H';
}

}  // namespace verbanum
