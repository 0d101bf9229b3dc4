#include "console/screen/entry_view.h"

#include <algorithm>

namespace verbanum {

entry_view::entry_view(bool shown, std::string_view prompt, std::string_view asked)
    : shown_(shown), prompt_(prompt), asked_prompt_(asked), width_(screen_width()) {
  // A prompt the display shows has taken a start's scroll already; one that
  // went to redirected output has not.
  if (shown_) open_echo_row();
  scrolls_ = screen_scroll_count();
  const screen_position after = screen_cursor();
  const long offset = after.column - 1 - static_cast<long>(prompt_.size());
  const long rows_up = offset < 0 ? (-offset + width_ - 1) / width_ : 0;
  start_ = {after.row - static_cast<int>(rows_up), static_cast<int>(offset + rows_up * width_) + 1};
  drawn_rows_ = last_row({"", 0}) + 1;
}

int entry_view::row_now() const {
  return start_.row - static_cast<int>(screen_scroll_count() - scrolls_);
}

// The row of the last character, counted from the first row.
int entry_view::last_row(const entry_state& line) const {
  return cell_of(layout(), std::max(text_size(line), std::size_t{1}) - 1).row;
}

// The first position on a row of the window (before the start: negative).
long entry_view::first_position_of(int row) const {
  return first_position_of_row(layout(), row - row_now());
}

// The cell of position `at` on the window; after the last character it may
// be the wrap pending at the end of the row above, as the cursor shows it.
screen_position entry_view::position_of(const entry_state& line, std::size_t at) const {
  const entry_cell cell = cursor_cell_of(layout(), at, text_size(line));
  const bool pending = cell.row != cell_of(layout(), at).row;
  return {row_now() + cell.row, pending ? width_ + 1 : cell.column};
}

void entry_view::refresh(const entry_state& line, const entry_edit* edit) {
  if (!shown_) return;
  if (edit != nullptr) note_moved_characters(line, *edit);
  const std::size_t size = text_size(line);
  const std::size_t at = prompt_.size() + line.cursor;
  const int bottom = screen_height() - 1;
  const entry_cell cursor = cursor_cell_of(layout(), at, size);
  const int last = last_row(line);
  const bool fits = last < bottom;
  // The cursor's row above the window becomes the top row; an entry that
  // fits the window but starts above it is drawn whole from the top row,
  // unless the rows above are the terminal's history joined to the top row
  // as one line with it (a rewrapping terminal), the entry's own rows in
  // place. Drawn anew from the top row, the entry's line is first ended
  // there (a row erased from its start is joined to nothing above it).
  const bool joined_above = screen_profile().joins_history();
  if (row_now() + cursor.row < 1 || (fits && row_now() < 1 && !joined_above)) {
    start_.row = fits ? 1 : 1 - cursor.row;
    scrolls_ = screen_scroll_count();
    one_line_ = false;
    drawn_size_ = unknown_size;
    written_valid_ = false;
    if (joined_above) erase_screen_rows(1, 1, 1);
  }
  // The lowest row drawn: the last when the entry fits (the window scrolls
  // up as far as it goes), else the window's bottom row, or the cursor's
  // row below it, to which the window scrolls.
  const int lowest = fits ? last : std::min(last, std::max(cursor.row, bottom - row_now()));
  const auto from = static_cast<std::size_t>(std::max(first_position_of(1), 0L));
  const auto end = std::min(
      size, static_cast<std::size_t>(std::max(first_position_of_row(layout(), lowest + 1), 0L)));
  if (from < end) {
    std::string& codes = codes_;
    codes.clear();
    if (from < prompt_.size()) codes.append(prompt_, from, std::min(end, prompt_.size()) - from);
    if (end > prompt_.size()) {
      const std::size_t first = std::max(from, prompt_.size()) - prompt_.size();
      codes.append(line.chars.substr(first, end - prompt_.size() - first));
    }
    // What the last refresh wrote at the same place and the model holds
    // still is not written again: the cells it would write are as they are.
    std::size_t same = 0;
    if (written_valid_ && written_row_ == row_now() && written_from_ == from &&
        written_layout_.start_column == start_.column && written_layout_.width == width_) {
      const std::size_t n = std::min(codes.size(), written_.size());
      same = static_cast<std::size_t>(std::mismatch(codes.begin(),
                                                    codes.begin() + static_cast<std::ptrdiff_t>(n),
                                                    written_.begin())
                                          .first -
                                      codes.begin());
    }
    const std::size_t first = from + same;
    screen_position after{};
    if (first < end) {
      // Started at the end of the row above, the first character makes the
      // window scroll when it has to, and goes on from that row as the
      // entry's text does (the two rows one line on the terminal).
      const entry_cell cell = cell_of(layout(), first);
      if (cell.column == 1 && row_now() + cell.row > 1 && first > 0) {
        move_screen_cursor({row_now() + cell.row - 1, width_ + 1});
      } else {
        move_screen_cursor({row_now() + cell.row, cell.column});
      }
      put_display_glyphs(std::string_view(codes).substr(same));
      after = screen_cursor();
    } else {
      const entry_cell last_cell = cell_of(layout(), end - 1);
      after = {row_now() + last_cell.row, last_cell.column + 1};
    }
    // The rest of the last row holds nothing of the entry: blanked where
    // the entry was longer before.
    if (end == size && after.column <= width_ && drawn_size_ > size) {
      blank_screen_cells(after.row, after.column, after.row);
    }
    written_.swap(codes);
    written_valid_ = true;
    written_row_ = row_now();
    written_from_ = from;
    written_layout_ = layout();
  } else {
    written_valid_ = false;
  }
  drawn_size_ = size;
  // Rows the entry no longer reaches.
  for (int row = last + 1; row < drawn_rows_; ++row) {
    const int on_window = row_now() + row;
    if (on_window >= 1 && on_window <= bottom) blank_screen_cells(on_window, 1, on_window);
  }
  drawn_rows_ = last + 1;
  move_screen_cursor(position_of(line, at));
}

void entry_view::note_shown(const entry_state& line) {
  if (!shown_) return;
  shown_text_ = prompt_;
  shown_text_ += line.chars;
  shown_cursor_ = prompt_.size() + line.cursor;
  shown_layout_ = layout();
  shown_last_row_ = std::min(last_row(line), screen_height() - 1 - row_now());
  shown_one_line_ = one_line_ && shown_last_row_ == last_row(line);
  shown_height_ = screen_height();
  shown_cursor_row_ = screen_cursor().row;
}

// An entry that fits the window is drawn whole, scrolling the window up when
// it runs on below the bottom, and from the top row when its start went above
// the window (the rows the terminal keeps in its history stay there). A taller
// one is drawn from its first row, or from the top row when the cursor's row
// would be above the window. Rows above the entry are the terminal's.
void entry_view::follow_resize(const entry_state& line, const screen_resize& at) {
  if (!shown_ || !at.resized) return;
  written_valid_ = false;
  if (!screen_goes_up()) {
    show_again_below(line);
    return;
  }
  terminal_profile& profile = screen_profile();
  // As known before this report teaches the profile anything.
  const bool rewraps_known = known_to_rewrap(profile);
  resize_reading reading{};
  const bool row_moved =
      at.answered && screen_height() == shown_height_ && at.reported_row != shown_cursor_row_;
  const bool row_kept = at.answered && at.reported_row == shown_cursor_row_;
  const shown_entry shown{shown_text_, shown_layout_, shown_cursor_, shown_last_row_};
  const resized_rows rows = rows_after_resize(
      shown, screen_width(),
      {at.answered, at.column, row_moved, row_kept, screen_height() - shown_cursor_row_ + 1},
      profile, reading);
  // The rows are taken to stand as a rewrap lays them out only on a sure
  // report. One left of the cut column may be a cutting terminal's taken
  // through a narrower window, unless the terminal is known to rewrap. One on
  // the last column, the cursor having stood further right, may be a move
  // cut short there: a move meant for the old size that reached the
  // terminal after it took the new one (tmux resizes its pane after drawing
  // keys sent right after the resize).
  const bool cut_short =
      at.column == screen_width() &&
      cursor_cell_of(shown_layout_, shown_cursor_, shown_text_.size()).column > screen_width();
  const bool rewrap_sure =
      (rewraps_known || at.column > cut_cursor_column(shown, screen_width())) && !cut_short;
  width_ = screen_width();
  const int bottom = screen_height() - 1;
  const int first = at.row - at.above_window - rows.above_cursor;
  start_ = {first, rows.start_column};
  scrolls_ = screen_scroll_count();
  const entry_cell cursor = cursor_cell_of(layout(), prompt_.size() + line.cursor, text_size(line));
  if (reading == resize_reading::rewrapped && rewrap_sure && at.answered &&
      at.column == rows.cursor_column && at.above_window == 0 && first + cursor.row >= 1 &&
      first + last_row(line) <= bottom && shown_one_line_ &&
      text_size(line) == shown_text_.size()) {
    // The terminal laid the entry out anew itself, as one line, its rows
    // above the window in its history, none on the bottom row below the
    // text window: they stay as it holds them, nothing
    // of them is drawn again or erased, and only what follows the entry's
    // end is the program's to clear.
    take_back_after_end(line);
    drawn_rows_ = last_row(line) + 1;
    refresh(line);
    note_screen_shown(first, rows.start_column, row_now() + last_row(line));
    return;
  }
  const bool fits = last_row(line) < bottom;
  bool open_top_row = false;
  if (first < 1 && (fits || first + cursor.row < 1)) {
    start_.row = 1;
    // A terminal that rewraps holds the entry's rows it took into its
    // history as one line with the top row (tmux also puts the cursor at
    // the top left when its row went there): the entry starts below a
    // blank row opened at the top, which ends that line, so that the next
    // rewrap does not take it in.
    if (profile.joins_history() && bottom > 1 && last_row(line) < bottom - 1) {
      open_top_row = true;
      start_.row = 2;
    }
  }
  take_back_rows(open_top_row);
  // Drawn from its first row, the entry is one line on the terminal again.
  one_line_ = start_.row == first;
  refresh(line);
}

void entry_view::redraw_from_scratch(const entry_state& line) {
  if (!shown_) return;
  prompt_ = asked_prompt_;
  if (!screen_goes_up()) {
    show_again_below(line);
    return;
  }
  if (screen_cursor().column != 1) display_echo().end_line();
  // Taken again on the last row, the window scrolls before the entry starts.
  open_echo_row();
  width_ = screen_width();
  start_ = screen_cursor();
  scrolls_ = screen_scroll_count();
  if (screen_goes_up()) take_back_rows(false);
  drawn_rows_ = 0;
  drawn_size_ = 0;
  written_valid_ = false;
  refresh(line);
}

// Everything after the entry's last character to the end of the screen.
void entry_view::take_back_after_end(const entry_state& line) {
  written_valid_ = false;
  const entry_cell end = cell_of(layout(), text_size(line));
  const int row = row_now() + end.row;
  if (row <= screen_height() - 1) erase_screen_below(std::max(row, 1), row >= 1 ? end.column : 1);
}

// Everything from the entry's first cell in view to the end of the screen
// is erased with one ED: after a resize the rows below an entry are the
// program's to clear.
void entry_view::take_back_rows(bool open_top_row) {
  erase_screen_below(std::max(start_.row, 1), start_.row >= 1 ? start_.column : 1, open_top_row);
  drawn_rows_ = 0;
  drawn_size_ = 0;
  written_valid_ = false;
}

// A terminal of lines cannot go back to the rows that showed the entry,
// nor tell what it made of them at its new size: the whole entry is
// written again from the start of a new line at the new width, and then
// the cursor goes back to its character.
void entry_view::show_again_below(const entry_state& line) {
  display_echo().end_line();
  open_echo_row();
  width_ = screen_width();
  start_ = screen_cursor();
  scrolls_ = screen_scroll_count();
  erase_screen_rows(start_.row, 1, screen_height());
  drawn_rows_ = 0;
  drawn_size_ = 0;
  written_valid_ = false;
  const std::size_t at = prompt_.size() + line.cursor;
  // Rows after the cursor's go out only while the cursor passes them.
  move_screen_cursor(start_);
  std::string codes = prompt_;
  codes += line.chars;
  put_display_glyphs(codes);
  drawn_rows_ = last_row(line) + 1;
  flush_screen();
  move_screen_cursor(position_of(line, at));
}

// An insert or delete with characters behind it: the terminal can move
// those along its rows rather than be sent each of them again.
void entry_view::note_moved_characters(const entry_state& line, const entry_edit& edit) const {
  const std::size_t at = prompt_.size() + edit.first;
  const std::size_t old_length = text_size(line) + edit.removed - edit.inserted;
  int count = 0;
  if (edit.inserted > 0) {
    count = static_cast<int>(edit.inserted);
  } else if (edit.removed > 0 && at + edit.removed < old_length) {
    count = -static_cast<int>(edit.removed);
  }
  const std::size_t from =
      std::max(at, static_cast<std::size_t>(std::max(first_position_of(1), 0L)));
  if (count == 0 || from >= old_length) return;
  const auto cell_on_window = [&](std::size_t position) {
    const entry_cell cell = cell_of(layout(), position);
    return screen_position{row_now() + cell.row, cell.column};
  };
  note_cells_moved(cell_on_window(from), cell_on_window(old_length - 1).row, count);
}

}  // namespace verbanum
