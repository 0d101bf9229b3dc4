#include "console/screen/terminal_renderer.h"

#include <algorithm>
#include <charconv>

#include "console/screen/code_page.h"

namespace verbanum {

namespace {

constexpr char32_t unknown_glyph = 0;
constexpr char32_t blank_glyph = U' ';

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

void append_utf8(std::string& out, char32_t g) {
  if (g < 0x80) {
    out.push_back(static_cast<char>(g));
  } else if (g < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (g >> 6)));
    out.push_back(static_cast<char>(0x80 | (g & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (g >> 12)));
    out.push_back(static_cast<char>(0x80 | ((g >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (g & 0x3F)));
  }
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

// The first column from which the row holds only known blanks to its end
// (width + 1 when it ends in anything else): that tail is erased, never
// written as spaces, so that the terminal keeps no written blanks at the end
// of a row, which it would carry along when it rewraps its lines.
int blank_tail_start(const terminal_renderer& r, row_cells cells) {
  int column = r.width;
  while (column >= 1 && cells[column - 1].known &&
         r.glyph_shown[cells[column - 1].code] == blank_glyph) {
    --column;
  }
  return column + 1;
}

void render_row(terminal_renderer& r, row_cells cells, int row, std::string& out) {
  const int width = r.width;
  const int tail = blank_tail_start(r, cells);
  int column = 1;
  for (;;) {
    while (column <= width && !differs(r, cells, row, column)) ++column;
    if (column > width) return;
    if (column >= tail) {
      move_to(r, cells, row, column, out);
      out += "\x1b[K";
      std::fill(&shown_at(r, row, column), &shown_at(r, row, width) + 1, blank_glyph);
      return;
    }
    // One run of writing, carried over stretches that are cheaper to rewrite
    // than to jump over, and ending before the blank tail.
    int end = column;
    int k = column + 1;
    while (k < tail) {
      if (!cells[k - 1].known) break;
      if (differs(r, cells, row, k)) {
        end = k++;
        continue;
      }
      int next = k;
      while (next < tail && cells[next - 1].known && !differs(r, cells, row, next)) ++next;
      if (next >= tail || !cells[next - 1].known) break;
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

// A row the model has taken back after a resize: whatever the terminal left
// on it is erased first, so that the terminal holds nothing of its own there
// (no rewrapped remains, no mark joining it to the row above or below).
void erase_row(terminal_renderer& r, terminal_model& m, int row, std::string& out) {
  int& from = m.erase_from[static_cast<std::size_t>(row - 1)];
  if (from == 0) return;
  move_to(r, nullptr, row, from, out);
  out += "\x1b[K";
  std::fill(&shown_at(r, row, from), &shown_at(r, row, r.width) + 1, blank_glyph);
  from = 0;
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
// region moves the terminal's cursor to the top left: it goes back to
// `row` and `column`, where a cursor report after a resize must find it.
void set_margins(terminal_renderer& r, int row, int column, std::string& out) {
  out += "\x1b[?7l";
  if (window_rows(r) > 1) {
    out += "\x1b[1;";
    append_number(out, window_rows(r));
    out += 'r';
  } else {
    out += "\x1b[r";
  }
  r.row = 0;
  move_to(r, nullptr, row, column, out);
}

}  // namespace

void start_renderer(terminal_renderer& r, const terminal_model& m, bool utf8, std::string& out) {
  r = terminal_renderer{};
  r.width = m.width;
  r.height = m.height;
  r.shown.assign(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(window_rows(r)),
                 unknown_glyph);
  for (int code = 0; code < 256; ++code) {
    const char32_t g = glyph_of(static_cast<std::uint8_t>(code));
    std::string& bytes = r.glyph_bytes[static_cast<std::size_t>(code)];
    char32_t& shown = r.glyph_shown[static_cast<std::size_t>(code)];
    if (utf8) {
      append_utf8(bytes, g);
      shown = g;
    } else {
      // Without UTF-8 only the printable ASCII glyphs can be drawn as themselves.
      shown = g >= 0x20 && g < 0x7F ? g : U'?';
      bytes.push_back(static_cast<char>(shown));
    }
  }
  // Started on the last row, the cursor stays there until the first glyph.
  set_margins(r, m.start_scroll_pending ? m.height : m.row, std::min(m.column, r.width), out);
  // The terminal's own colours: the light grey on black of the original
  // display is what a terminal's default colours stand for.
  out += "\x1b[0m\x1b[?25l";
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
  if (!r.active) return;
  if (cursor_on_bottom_row && window_rows(r) > 1) {
    // The terminal's cursor has come to the bottom row, outside the text
    // window: the whole screen scrolls up one row (its top row into the
    // terminal's history), as a line feed there would scroll it.
    out += "\x1b[r\x1b[";
    append_number(out, r.height);
    out += "H\033D";
  }
  set_margins(r, m.row, std::min(m.column, r.width), out);
}

void render(terminal_renderer& r, terminal_model& m, std::string& out) {
  if (!r.active) return;
  if (m.look == cursor_look::hidden && r.cursor_visible) {
    out += "\x1b[?25l";
    r.cursor_visible = false;
  }
  render_scrolls(r, m, out);
  for (int row = 1; row <= window_rows(r); ++row) {
    erase_row(r, m, row, out);
    render_row(r, model_row(m, row), row, out);
  }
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
