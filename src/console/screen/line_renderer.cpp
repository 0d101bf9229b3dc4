// The screen on a terminal that cannot be told where to put its cursor: the
// model's lines go out one after the other as plain text, each ended by CR LF
// as redirected output ends them; within the rows the cursor is on, a change
// is shown by backspaces and the rest of the row written again. No control
// sequence is ever written, only glyphs, BS, CR, LF and the bell.
//
// Where the cursor stands after the last column and whether a backspace
// goes back over a row's start come from the entry's margins (am, xenl,
// bw). What the terminal cannot go back to (a row above without bw, a
// column behind the cursor on paper) is shown by writing the line again
// from a new line, prompt first, so that its last copy is the line.
#include <algorithm>
#include <vector>

#include "console/screen/code_page.h"
#include "console/screen/terminal_drawing.h"

namespace verbanum {

namespace {

using row_codes = std::vector<unsigned char>;

class line_renderer final : public terminal_drawing {
 public:
  // The entry's margins and backspace are the profile's controls, read once.
  void start(const terminal_model& m, const glyph_table& glyphs, const terminal_profile& profile,
             std::string&) override {
    controls_ = profile.controls;
    glyphs_ = glyphs;
    width_ = m.width;
    // A start on the last row: the first glyph goes on the line below the
    // model's cursor, after the window's first scroll.
    forget_rows(model_line(m) + (m.start_scroll_pending ? 1 : 0), m.column);
    active_ = true;
  }

  // The terminal's cursor stays on its line, at most at the new width, and
  // that line is the model's cursor line from now on. What the line shows is
  // not known any more: the terminal may have cut it or rewrapped it over
  // rows of its own.
  void resize(const terminal_model& m, bool, std::string&) override {
    width_ = m.width;
    forget_rows(model_line(m), std::min(column_, width_));
  }

  void render(terminal_model& m, std::string& out) override {
    if (!active_) return;
    long target = model_line(m);
    int column = std::min(m.column, width_ + 1);
    // Past the last column is the next row's start on a terminal that moves
    // on at once, the last column on one without margins.
    if (column > width_ && !controls_.pending_wrap) {
      if (controls_.auto_margins) {
        ++target;
        column = 1;
      } else {
        column = width_;
      }
    }
    if (controls_.backspaces) {
      render_on_screen(m, target, column, out);
    } else {
      render_on_paper(m, target, column, out);
    }
    // Kept: the rows of the line the model's cursor is on, which may yet
    // go on past the last column.
    keep_rows_from(std::min(line_, line_start(m, model_line(m))));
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

  // Whether the text of `line` goes on at the start of the next.
  static bool continues(const terminal_model& m, long line) {
    if (line > m.scrolls && line - m.scrolls <= window_bottom(m)) {
      return row_at(m, static_cast<int>(line - m.scrolls)).continues;
    }
    const long first_kept = m.scrolls - unrendered_scrolls(m) + 1;
    const long i = line - first_kept;
    return line <= m.scrolls && i >= 0 && i < unrendered_scrolls(m) &&
           m.owed.scrolled_off[static_cast<std::size_t>(i)].continues;
  }

  // The first and last line of the wrapped line that `line` is part of.
  static long line_start(const terminal_model& m, long line) {
    while (cells_of(m, line - 1) != nullptr && continues(m, line - 1)) --line;
    return line;
  }
  static long line_end(const terminal_model& m, long line) {
    while (continues(m, line) && cells_of(m, line + 1) != nullptr) ++line;
    return line;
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

  // A screen that backs up: the rows from the first that differs (or the
  // cursor's) are brought up to date in order, then the cursor goes back to
  // its cell. A row or column the terminal cannot go back to is reached by
  // writing the line again from a new line.
  void render_on_screen(const terminal_model& m, long target, int column, std::string& out) {
    const long first = first_differing_line(m);
    const int first_column = first_differing_column(m, first);
    const bool behind = first < line_ || (first == line_ && first_column < column_);
    if (behind && !go_back_to(first, first_column, out)) {
      reprint(m, target, column, out);
      return;
    }
    if (target < line_ && !go_back_to(target, column, out)) {
      reprint(m, target, column, out);
      return;
    }
    // Rows after the cursor's are drawn only where the cursor can come back.
    const long last = can_cross_rows() ? std::max(last_differing_line(m), target) : target;
    update_rows_to(m, last, out);
    if (line_ == target) {
      update_row(m, target, column <= width_ ? last_column_kept() : width_, out);
    }
    if (line_ > target || (pending_ && column <= width_)) {
      if (!go_back_to(target, column, out)) reprint(m, target, column, out);
      return;
    }
    if (!move_within_row(m, column, out)) reprint(m, target, column, out);
  }

  // Paper, or a terminal that cannot back up: what stands after the head is
  // written on; a change behind it writes the whole line again on a new
  // line, and the head stays at its end.
  void render_on_paper(const terminal_model& m, long target, int column, std::string& out) {
    const long first = first_differing_line(m);
    const int first_column = first_differing_column(m, first);
    // Without margins the head stays on the last column once it is written.
    const bool at_margin =
        !controls_.auto_margins && column_ == width_ && shown(line_, width_) != blank_code;
    const bool behind =
        first < line_ ||
        (first == line_ && (first_column < column_ || (at_margin && first_column == width_)));
    if (behind) {
      reprint(m, target, column, out);
      return;
    }
    const long last = std::max(last_differing_line(m), target);
    update_rows_to(m, last, out);
    if (line_ == target) update_row(m, target, width_, out);
    if (line_ == target && column > column_ && !pending_) write_to(m, column, out);
  }

  // Writes the wrapped line of `target` again from a new line: on a screen,
  // its rows up to the cursor's, the cursor then on its cell; on paper every
  // row of it, the head at its end.
  void reprint(const terminal_model& m, long target, int column, std::string& out) {
    const long start = line_start(m, target);
    if (!(column_ == 1 && !pending_ && row_blank(line_))) out += "\r\n";
    forget_rows(start, 1);
    if (!controls_.backspaces) {
      const long end = std::max(target, line_end(m, target));
      update_rows_to(m, end, out);
      if (line_ == end) update_row(m, end, width_, out);
      return;
    }
    update_rows_to(m, target, out);
    update_row(m, target, column <= width_ ? last_column_kept() : width_, out);
    move_within_row(m, column, out);
  }

  // The last column that may be written on the cursor's row while the
  // cursor is to stay on it: a glyph in the last column of a terminal with
  // margins takes the cursor off the row, and only bw brings it back, and
  // then only from the next row's start (not after xenl's pending wrap).
  int last_column_kept() const {
    const bool comes_back = controls_.backspace_wraps && !controls_.pending_wrap;
    return controls_.auto_margins && !comes_back ? width_ - 1 : width_;
  }

  bool can_cross_rows() const { return controls_.backspaces && controls_.backspace_wraps; }

  // Backspaces to `column` of `line`, over row starts where bw allows it.
  bool go_back_to(long line, int column, std::string& out) {
    if (pending_ || line < first_line_ || line > line_) return false;
    if (line < line_ && !can_cross_rows()) return false;
    if ((line == line_ && column > column_) || column > width_) return false;
    for (; line_ > line; --line_) {
      out.append(static_cast<std::size_t>(column_), '\b');
      column_ = width_;
    }
    out.append(static_cast<std::size_t>(column_ - column), '\b');
    column_ = column;
    return true;
  }

  // The cursor to `column` of its row: back by backspaces, forward by
  // writing the cells on the way; false where it cannot get there.
  bool move_within_row(const terminal_model& m, int column, std::string& out) {
    if (pending_) return column > width_;
    if (column < column_) return go_back_to(line_, column, out);
    if (column > column_) write_to(m, column, out);
    return true;
  }

  void write_to(const terminal_model& m, int column, std::string& out) {
    const terminal_cell* cells = cells_of(m, line_);
    put(cells, column_, std::min(column - 1, width_), out);
  }

  // The first line from the terminal's first known row on whose cells
  // differ from what the terminal shows; past the cursor's line when none.
  long first_differing_line(const terminal_model& m) const {
    for (long line = first_line_; line <= last_line(); ++line) {
      if (first_differing_column(m, line) <= width_) return line;
    }
    return last_line() + 1;
  }
  long last_differing_line(const terminal_model& m) const {
    long last = 0;
    for (long line = first_line_; cells_of(m, line) != nullptr; ++line) {
      if (first_differing_column(m, line) <= width_) last = line;
    }
    return last;
  }
  int first_differing_column(const terminal_model& m, long line) const {
    const terminal_cell* cells = cells_of(m, line);
    if (cells == nullptr) return width_ + 1;
    for (int column = 1; column <= std::min(width_, m.width); ++column) {
      if (differs(cells[column - 1], line, column)) return column;
    }
    return width_ + 1;
  }

  bool differs(const terminal_cell& c, long line, int column) const {
    return c.known && glyphs_.shown[c.code] != glyphs_.shown[shown(line, column)];
  }

  long last_line() const { return first_line_ + static_cast<long>(rows_.size()) - 1; }
  unsigned char shown(long line, int column) const {
    if (line < first_line_ || line > last_line()) return blank_code;
    return rows_[static_cast<std::size_t>(line - first_line_)]
                [static_cast<std::size_t>(column - 1)];
  }
  unsigned char& shown_at(int column) {
    return rows_[static_cast<std::size_t>(line_ - first_line_)]
                [static_cast<std::size_t>(column - 1)];
  }
  bool row_blank(long line) const {
    for (int column = 1; column <= width_; ++column) {
      if (shown(line, column) != blank_code) return false;
    }
    return true;
  }

  // Brings the rows from the cursor's to the one before `last` up to date,
  // the cursor going on to the start of each next row.
  void update_rows_to(const terminal_model& m, long last, std::string& out) {
    while (line_ < last) {
      const long at = line_;
      update_row(m, line_, width_, out);
      // A glyph in the last column may have taken the cursor there already.
      if (line_ == at) advance(out);
    }
  }

  // Writes the cells of the terminal's row that differ, up to `limit`.
  void update_row(const terminal_model& m, long line, int limit, std::string& out) {
    const terminal_cell* cells = cells_of(m, line);
    if (cells == nullptr || pending_) return;
    int first = 0, last = 0;
    for (int column = std::max(1, column_); column <= std::min({width_, m.width, limit});
         ++column) {
      if (!differs(cells[column - 1], line, column)) continue;
      if (first == 0) first = column;
      last = column;
    }
    if (first == 0) return;
    put(cells, column_, last, out);
  }

  // Writes columns from..to of the cursor's row, the cursor standing on `from`.
  void put(const terminal_cell* cells, int from, int to, std::string& out) {
    if (from > to) return;
    for (int column = from; column <= to; ++column) {
      const terminal_cell* c = cells != nullptr ? &cells[column - 1] : nullptr;
      if (c != nullptr && c->known) shown_at(column) = c->code;
      out += glyphs_.bytes[shown_at(column)];
    }
    column_ = to + 1;
    if (to < width_) return;
    if (!controls_.auto_margins) {
      column_ = width_;  // the cursor stays on the last column
    } else if (controls_.pending_wrap) {
      pending_ = true;  // past the last column, until a glyph or CR LF
    } else {
      next_row();  // at the start of the next row already
    }
  }

  // The terminal's cursor to the start of the next row.
  void advance(std::string& out) {
    out += "\r\n";
    next_row();
  }

  void next_row() {
    ++line_;
    column_ = 1;
    pending_ = false;
    if (line_ > last_line()) rows_.emplace_back(static_cast<std::size_t>(width_), blank_code);
  }

  // The terminal's cursor is on a fresh row showing `line`: nothing is known
  // of any row but it, and that one is blank.
  void forget_rows(long line, int column) {
    line_ = line;
    first_line_ = line;
    column_ = column;
    pending_ = false;
    rows_.assign(1, row_codes(static_cast<std::size_t>(width_), blank_code));
  }

  // The rows above `line` are left to the terminal: nothing goes back to them.
  void keep_rows_from(long line) {
    if (line <= first_line_) return;
    rows_.erase(rows_.begin(), rows_.begin() + (line - first_line_));
    first_line_ = line;
  }

  host::entry_controls controls_;
  glyph_table glyphs_;
  int width_ = 80;
  long line_ = 0;         // the model line the terminal's cursor row shows
  int column_ = 1;        // the terminal's cursor column
  bool pending_ = false;  // past the last column with xenl: only a glyph or CR LF is sure
  // What the terminal's rows show from `first_line_` on, as far as known:
  // the rows written since the last new copy began.
  long first_line_ = 0;
  std::vector<row_codes> rows_;
  bool active_ = false;
};

}  // namespace

std::unique_ptr<terminal_drawing> make_line_drawing() {
  return std::make_unique<line_renderer>();
}

}  // namespace verbanum
