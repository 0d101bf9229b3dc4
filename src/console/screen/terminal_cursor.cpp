#include "console/screen/terminal_cursor.h"

#include <algorithm>
#include <charconv>

namespace verbanum {

namespace {

int digits(int n) {
  int d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

// Matches the short forms move_to sends: 3 bytes for home, 5 for row 12 column 1 (no column
// given), 8 for row 12 column 40.
int cup_cost(int row, int column) {
  if (column == 1) return row == 1 ? 3 : 3 + digits(row);
  return 4 + digits(row) + digits(column);
}

// The ways along a row to a column, from the column the cursor has there.
enum class along { stay, carriage_return, backspaces, back, forward, rewrite };

struct horizontal_move {
  int bytes;
  along how;
  bool from_column_1;  // a CR first, then `how` from column 1
};

// Starts from CR plus CUF, which works from any column, and lets each other way replace it only
// when strictly shorter. From column 10 to 8 that start costs 5 bytes, CUB 4 and two backspaces 2,
// so the backspaces win.
horizontal_move cheapest_along(terminal_renderer& r, row_cells cells, int row, int from, int to) {
  if (from == to) return {0, along::stay, false};
  // One byte, which no other way can beat.
  if (to == 1) return {1, along::carriage_return, false};
  horizontal_move best{1 + relative_cost(to - 1), along::forward, true};
  const auto consider = [&](int bytes, along how, bool cr) {
    if (bytes >= 0 && bytes < best.bytes) best = {bytes, how, cr};
  };
  // Each cell written again costs a byte at least.
  if (cells != nullptr && to - 1 < best.bytes) {
    const int rewrite = rewrite_cost(r, cells, row, 1, to);
    if (rewrite >= 0) consider(1 + rewrite, along::rewrite, true);
  }
  if (to < from) {
    consider(from - to, along::backspaces, false);
    consider(relative_cost(from - to), along::back, false);
  } else {
    consider(relative_cost(to - from), along::forward, false);
    if (cells != nullptr && to - from < best.bytes) {
      const int rewrite = rewrite_cost(r, cells, row, from, to);
      if (rewrite >= 0) consider(rewrite, along::rewrite, false);
    }
  }
  return best;
}

void move_along(terminal_renderer& r, row_cells cells, int row, int to, horizontal_move how,
                std::string& out) {
  if (how.from_column_1 || how.how == along::carriage_return) {
    out += '\r';
    r.column = 1;
  }
  // Taken after the CR, so it counts from column 1 if one was sent; negative for a move left.
  const int n = to - r.column;
  switch (how.how) {
    case along::stay:
    case along::carriage_return:
      break;
    case along::backspaces:
      out.append(static_cast<std::size_t>(-n), '\b');
      break;
    case along::back:
      append_relative(out, -n, 'D');
      break;
    case along::forward:
      append_relative(out, n, 'C');
      break;
    case along::rewrite:
      put_cells(r, cells, row, r.column, to - 1, out);
      break;
  }
  r.column = to;
}

// The bytes of going from the cursor's row to `row` in its column: line
// feeds (which only move down above the scrolling region's bottom), CUD or CUU.
int vertical_cost(const terminal_renderer& r, int row) {
  if (row == r.row) return 0;
  if (row < r.row) return relative_cost(r.row - row);
  return std::min(row - r.row, relative_cost(row - r.row));
}

void move_vertically(terminal_renderer& r, int row, std::string& out) {
  if (row < r.row) {
    append_relative(out, r.row - row, 'A');
  } else if (row > r.row) {
    const int n = row - r.row;
    // A terminal that rewraps may take a line feed for the end of the line
    // it leaves (kitty then no longer joins that row to the next): within a
    // wrapped line it moves down by CUD.
    if (n <= relative_cost(n) && !r.profile->joins_history()) {
      out.append(static_cast<std::size_t>(n), '\n');
    } else {
      append_relative(out, n, 'B');
    }
  }
  r.row = row;
}

}  // namespace

void append_number(std::string& out, int n) {
  // Room for the 11 characters of the longest 32-bit int; to_chars adds no terminator.
  char buffer[12];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, n).ptr;
  out.append(buffer, end);
}

// A count of 1 is left out, being the default: 3 bytes for 1, 4 for 5, 5 for 12.
int relative_cost(int n) {
  return n == 1 ? 3 : 3 + digits(n);
}

void append_relative(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n > 1) append_number(out, n);
  out += final;
}

int rewrite_cost(terminal_renderer& r, row_cells cells, int row, int from, int to) {
  int bytes = 0;
  for (int column = from; column < to; ++column) {
    const terminal_cell& c = cells[column - 1];
    // Rewriting serves only to move the cursor, so it must leave the display as it is.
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
  // With autowrap off the cursor stays on the last column; with it on, the
  // wrap is pending there.
  r.column = std::min(to + 1, r.width);
  r.wrap_pending = r.autowrap && to == r.width;
  r.edge_written = !r.autowrap && to == r.width;
}

void move_to(terminal_renderer& r, row_cells cells, int row, int column, std::string& out) {
  // Terminals take a move from a pending wrap each their own way; a CR
  // takes them all to column 1 of the row. So with a glyph just written on
  // the last column with autowrap off: xterm keeps the cursor there, kitty
  // one past it (where it shows it, off the window, and reports it), so
  // that a move along a row from it, or none, lands one cell apart. In a
  // window one column wide the CR goes nowhere, and a terminal that ends the
  // wrap only when the cursor moves (libvterm) would still take the next
  // glyph to the row below: there the row is addressed.
  if (r.wrap_pending || r.edge_written) {
    r.wrap_pending = false;
    r.edge_written = false;
    if (r.width == 1) {
      out += "\x1b[";
      if (r.row != 1) append_number(out, r.row);
      out += 'H';
    } else {
      out += '\r';
    }
    r.column = 1;
  }
  if (r.row == row && r.column == column) return;
  // Any move ends a wrap the terminal may keep.
  r.edge_written = false;
  // Relative moves only from a known place inside the window.
  if (r.row >= 1 && r.row <= window_rows(r)) {
    const int up_down = vertical_cost(r, row);
    const horizontal_move how = cheapest_along(r, cells, row, r.column, column);
    if (up_down + how.bytes < cup_cost(row, column)) {
      move_vertically(r, row, out);
      move_along(r, cells, row, column, how, out);
      return;
    }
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

}  // namespace verbanum
