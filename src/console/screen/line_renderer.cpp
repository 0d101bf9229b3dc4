// The screen on a terminal that cannot be told where to put its cursor: the
// model's lines go out one after the other as plain text, each ended by CR LF
// as redirected output ends them; within the line the cursor stands on, a
// change is shown by backspaces and the rest of the line written again, and
// the cursor goes back by backspaces. No control sequence is ever written,
// only glyphs, BS, CR, LF and the bell. What changes on a line the terminal
// has left cannot be shown there: when the cursor goes back up to such a
// line, the line is written anew below.
#include <algorithm>
#include <vector>

#include "console/screen/code_page.h"
#include "console/screen/terminal_drawing.h"

namespace verbanum {

namespace {

class line_renderer final : public terminal_drawing {
 public:
  void start(const terminal_model& m, const glyph_table& glyphs, const terminal_profile&,
             std::string&) override {
    glyphs_ = glyphs;
    width_ = m.width;
    // A start on the last row: the first glyph goes on the line below the
    // model's cursor, after the window's first scroll.
    line_ = model_line(m) + (m.start_scroll_pending ? 1 : 0);
    column_ = m.column;
    shown_.assign(static_cast<std::size_t>(width_), blank_code);
    active_ = true;
  }

  // The terminal's cursor stays on its line, at most at the new width, and
  // that line is the model's cursor line from now on. What the line shows is
  // not known any more: the terminal may have cut it or rewrapped it over
  // rows of its own.
  void resize(const terminal_model& m, bool, std::string&) override {
    width_ = m.width;
    shown_.assign(static_cast<std::size_t>(width_), blank_code);
    line_ = model_line(m);
    column_ = std::min(column_, width_ + 1);
  }

  void render(terminal_model& m, std::string& out) override {
    if (!active_) return;
    const long cursor_line = model_line(m);
    if (cursor_line < line_) {
      update_line(m, line_, 0, out);
      new_line(out);
      line_ = cursor_line;
    }
    for (; line_ < cursor_line; ++line_) {
      update_line(m, line_, 0, out);
      new_line(out);
    }
    update_line(m, line_, std::min(m.column, width_ + 1), out);
    forget_changes(m);
    for (; m.owed.bells > 0; --m.owed.bells) out += '\a';
  }

  void restore(const terminal_model&, std::string&) override { active_ = false; }

  bool active() const override { return active_; }

  bool goes_up() const override { return false; }

 private:
  // Lines are counted down the whole run: a row's number plus the scrolls so far.
  static long model_line(const terminal_model& m) { return m.row + m.scrolls; }

  // The cells of `line` as the model holds them, on its window or among the
  // rows scrolled off it since the last rendering; null when gone.
  static const terminal_cell* cells_of(const terminal_model& m, long line) {
    if (line > m.scrolls && line - m.scrolls <= window_bottom(m)) {
      return &cell_at(m, static_cast<int>(line - m.scrolls), 1);
    }
    const long first_kept = m.scrolls - unrendered_scrolls(m) + 1;
    if (line >= first_kept && line <= m.scrolls) {
      return m.owed.scrolled_off[static_cast<std::size_t>(line - first_kept)].cells.data();
    }
    return nullptr;
  }

  // What the model keeps for a renderer that compares rows and moves cells
  // is of no use here: every rendering compares the cursor's lines whole.
  static void forget_changes(terminal_model& m) {
    m.owed.scrolled_off.clear();
    m.owed.shifts.clear();
    for (model_row& r : m.rows) {
      r.changed = {};
      r.erase_from = 0;
    }
    m.changed_rows = {};
  }

  bool differs(const terminal_cell& c, int column) const {
    return c.known && glyphs_.shown[c.code] != glyphs_.shown[shown_at(column)];
  }

  unsigned char& shown_at(int column) { return shown_[static_cast<std::size_t>(column - 1)]; }
  unsigned char shown_at(int column) const { return shown_[static_cast<std::size_t>(column - 1)]; }

  // Writes the cells that differ on the terminal's line, then puts the
  // cursor at `cursor` (from 1; 0 leaves it after the last cell written).
  void update_line(const terminal_model& m, long line, int cursor, std::string& out) {
    const terminal_cell* cells = cells_of(m, line);
    if (cells != nullptr) {
      const int width = std::min(width_, m.width);
      int first = 0, last = 0;
      for (int column = 1; column <= width; ++column) {
        if (!differs(cells[column - 1], column)) continue;
        if (first == 0) first = column;
        last = column;
      }
      if (first != 0) {
        move_to(cells, first, out);
        put(cells, first, last, out);
      }
    }
    if (cursor != 0) move_to(cells, cursor, out);
  }

  // Backspaces to the left; to the right, the cells on the way written again.
  void move_to(const terminal_cell* cells, int column, std::string& out) {
    if (column < column_) {
      out.append(static_cast<std::size_t>(column_ - column), '\b');
      column_ = column;
    } else if (column > column_) {
      put(cells, column_, column - 1, out);
    }
  }

  void put(const terminal_cell* cells, int from, int to, std::string& out) {
    for (int column = from; column <= to && column <= width_; ++column) {
      const terminal_cell* c = cells != nullptr ? &cells[column - 1] : nullptr;
      if (c != nullptr && c->known) shown_at(column) = c->code;
      out += glyphs_.bytes[shown_at(column)];
    }
    column_ = std::min(to, width_) + 1;
  }

  void new_line(std::string& out) {
    out += "\r\n";
    column_ = 1;
    std::fill(shown_.begin(), shown_.end(), blank_code);
  }

  glyph_table glyphs_;
  int width_ = 80;
  long line_ = 0;                     // the model line the terminal's cursor is on
  int column_ = 1;                    // the terminal's cursor column, width + 1 past the last
  std::vector<unsigned char> shown_;  // the codes the terminal's line shows
  bool active_ = false;
};

}  // namespace

std::unique_ptr<terminal_drawing> make_line_drawing() {
  return std::make_unique<line_renderer>();
}

}  // namespace verbanum
