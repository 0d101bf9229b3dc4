#include "console/screen/terminal_renderer.h"

#include <algorithm>
#include <charconv>

#include "console/screen/code_page.h"

namespace verbanum {

namespace {

constexpr char32_t unknown_glyph = 0;
constexpr char32_t blank_glyph = U' ';
// The bytes an erase to the end of the row costs: ESC [ K.
constexpr int erase_cost = 3;

int digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

void append_number(std::string& out, int n) {
  char buffer[12];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  out.append(buffer, end);
}

int window_rows(const terminal_renderer& r) {
  return r.height - 1;
}

char32_t& shown_at(terminal_renderer& r, int row, int column) {
  return r.shown[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(r.width) +
                 static_cast<std::size_t>(column - 1)];
}

// The cells of one row of the model (or of a row that scrolled off it).
using row_cells = const terminal_cell*;

row_cells model_row(const terminal_model& m, int row) {
  return &cell_at(m, row, 1);
}

// Whether the terminal must be told about this cell.
bool differs(terminal_renderer& r, row_cells cells, int row, int column) {
  const terminal_cell& c = cells[column - 1];
  return c.known && shown_at(r, row, column) != r.glyph_shown[c.code];
}

int cup_cost(int row, int column) {
  if (column == 1) return row == 1 ? 3 : 3 + digits(row);
  return 4 + digits(row) + digits(column);
}

int forward_cost(int n) {
  return n == 1 ? 3 : 3 + digits(n);
}

// The bytes that redraw columns from..to-1 of a row as the model has them and
// the terminal shows them already, or -1 when one of them is not known.
int rewrite_cost(terminal_renderer& r, row_cells cells, int row, int from, int to) {
  int bytes = 0;
  for (int column = from; column < to; ++column) {
    const terminal_cell& c = cells[column - 1];
    if (!c.known || differs(r, cells, row, column)) return -1;
    bytes += static_cast<int>(r.glyph_bytes[c.code].size());
  }
  return bytes;
}

void put_cells(terminal_renderer& r, row_cells cells, int row, int from, int to, std::string& out) {
  for (int column = from; column <= to; ++column) {
    const unsigned char code = cells[column - 1].code;
    out += r.glyph_bytes[code];
    shown_at(r, row, column) = r.glyph_shown[code];
  }
  r.row = row;
  // With autowrap off the cursor stays on the last column.
  r.column = std::min(to + 1, r.width);
}

// `cells` is what the target row is to show, or null where the cells on the
// way may not be rewritten.
void move_to(terminal_renderer& r, row_cells cells, int row, int column, std::string& out) {
  if (r.row == row && r.column == column) return;
  if (r.row == row) {
    if (column == 1) {
      out += '\r';
      r.column = 1;
      return;
    }
    if (column > r.column) {
      const int rewrite = cells != nullptr ? rewrite_cost(r, cells, row, r.column, column) : -1;
      const int forward = forward_cost(column - r.column);
      if (rewrite >= 0 && rewrite <= forward && rewrite <= cup_cost(row, column)) {
        put_cells(r, cells, row, r.column, column - 1, out);
        return;
      }
      if (forward < cup_cost(row, column)) {
        out += "\x1b[";
        if (column - r.column > 1) append_number(out, column - r.column);
        out += 'C';
        r.column = column;
        return;
      }
    }
  } else if (r.row != 0 && row == r.row + 1 && column == 1 && r.row < window_rows(r)) {
    // A line feed above the scrolling region's bottom only moves down.
    out += "\r\n";
    r.row = row;
    r.column = 1;
    return;
  }
  out += "\x1b[";
  if (row != 1 || column != 1) append_number(out, row);
  if (column != 1) {
    out += ';';
    append_number(out, column);
  }
  out += 'H';
  r.row = row;
  r.column = column;
}

void render_row(terminal_renderer& r, row_cells cells, int row, std::string& out) {
  const int width = r.width;
  int column = 1;
  for (;;) {
    while (column <= width && !differs(r, cells, row, column)) ++column;
    if (column > width) return;
    // A tail of blanks is cheaper erased than written.
    int last_differing = column;
    bool blank_tail = true;
    for (int k = column; k <= width && blank_tail; ++k) {
      const terminal_cell& c = cells[k - 1];
      blank_tail = c.known && r.glyph_shown[c.code] == blank_glyph;
      if (differs(r, cells, row, k)) last_differing = k;
    }
    if (blank_tail && last_differing - column + 1 > erase_cost) {
      move_to(r, cells, row, column, out);
      out += "\x1b[K";
      std::fill(&shown_at(r, row, column), &shown_at(r, row, width) + 1, blank_glyph);
      return;
    }
    // One run of writing, carried over stretches that are cheaper to rewrite
    // than to jump over.
    int end = column;
    int k = column + 1;
    while (k <= width) {
      if (!cells[k - 1].known) break;
      if (differs(r, cells, row, k)) {
        end = k++;
        continue;
      }
      int next = k;
      while (next <= width && cells[next - 1].known && !differs(r, cells, row, next)) ++next;
      if (next > width || !cells[next - 1].known) break;
      const int rewrite = rewrite_cost(r, cells, row, k, next);
      if (rewrite > forward_cost(next - k)) break;
      end = next;
      k = next + 1;
    }
    move_to(r, cells, row, column, out);
    put_cells(r, cells, row, column, end, out);
    column = end + 1;
  }
}

void scroll_terminal(terminal_renderer& r, int n, std::string& out) {
  const int rows = window_rows(r);
  if (rows == 1) {
    // A one-row window has no scrolling region; scrolling it is clearing it.
    move_to(r, nullptr, 1, 1, out);
    out += "\x1b[2K";
  } else {
    if (r.row != rows) move_to(r, nullptr, rows, 1, out);
    // Index (ESC D) at the bottom margin scrolls the region up by one row,
    // and the terminal keeps the row that leaves the top in its history.
    for (int i = 0; i < n; ++i) out += "\033D";
  }
  const auto shift = static_cast<std::ptrdiff_t>(n) * r.width;
  std::copy(r.shown.begin() + shift, r.shown.end(), r.shown.begin());
  std::fill(r.shown.end() - shift, r.shown.end(), blank_glyph);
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
    m.scrolled_off.clear();
    return;
  }
  // The rows in order: the scrolled-off ones, then the window's.
  const auto row_of = [&](long i) {
    return i < owed
               ? &m.scrolled_off[static_cast<std::size_t>(i) * static_cast<std::size_t>(m.width)]
               : model_row(m, static_cast<int>(i - owed + 1));
  };
  for (long done = 0; done < owed;) {
    for (int row = 1; row <= rows; ++row) render_row(r, row_of(done + row - 1), row, out);
    const int n = static_cast<int>(std::min<long>(rows, owed - done));
    scroll_terminal(r, n, out);
    done += n;
  }
  m.scrolled_off.clear();
}

// Autowrap off and the text window as the scrolling region. Setting the
// region moves the terminal's cursor.
void set_margins(terminal_renderer& r, std::string& out) {
  out += "\x1b[?7l";
  if (window_rows(r) > 1) {
    out += "\x1b[1;";
    append_number(out, window_rows(r));
    out += 'r';
  } else {
    out += "\x1b[r";
  }
  r.row = 0;
}

}  // namespace

void start_renderer(terminal_renderer& r, const terminal_model& m, bool utf8, std::string& out) {
  r = terminal_renderer{};
  r.width = m.width;
  r.height = m.height;
  r.shown.assign(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(window_rows(r)),
                 unknown_glyph);
  const glyph_table glyphs = make_glyph_table(utf8);
  r.glyph_bytes = glyphs.bytes;
  r.glyph_shown = glyphs.shown;
  set_margins(r, out);
  out += "\x1b[0;37;40m\x1b[?25l";
  r.colours_set = true;
  r.cursor_visible = false;
  r.active = true;
}

void repaint_renderer(terminal_renderer& r, const terminal_model& m, std::string& out) {
  r.width = m.width;
  r.height = m.height;
  r.shown.assign(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(window_rows(r)),
                 unknown_glyph);
  if (!r.active) return;
  set_margins(r, out);
  // The bottom row is outside the window, but the terminal may have moved
  // some of the window's text into it.
  out += "\x1b[";
  append_number(out, r.height);
  out += "H\x1b[K";
  r.row = r.height;
  r.column = 1;
}

void render(terminal_renderer& r, terminal_model& m, std::string& out) {
  if (!r.active) return;
  if (m.look == cursor_look::hidden && r.cursor_visible) {
    out += "\x1b[?25l";
    r.cursor_visible = false;
  }
  render_scrolls(r, m, out);
  for (int row = 1; row <= window_rows(r); ++row) render_row(r, model_row(m, row), row, out);
  for (; m.unrendered_bells > 0; --m.unrendered_bells) out += '\a';
  if (m.look != cursor_look::hidden) {
    move_to(r, model_row(m, m.row), m.row, std::min(m.column, r.width), out);
    if (r.look != m.look) {
      out += m.look == cursor_look::underline ? "\x1b[4 q" : "\x1b[2 q";
      r.look = m.look;
    }
    if (!r.cursor_visible) {
      out += "\x1b[?25h";
      r.cursor_visible = true;
    }
  }
}

void restore_renderer(terminal_renderer& r, const terminal_model& m, std::string& out) {
  if (!r.active) return;
  r.active = false;
  if (window_rows(r) > 1) out += "\x1b[r";
  out += "\x1b[?7h\x1b[0m\x1b[0 q\x1b[?25h";
  // Nothing shown from a start on the last row: the cursor goes back there.
  const int row = m.start_scroll_pending ? m.height : m.row;
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, std::min(m.column, m.width));
  out += 'H';
}

}  // namespace verbanum
