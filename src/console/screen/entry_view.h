#pragma once
// An entry in progress on the display: its prompt and typed line as one text
// laid out from the prompt's first cell at the screen's width, followed up
// the screen as the text window scrolls. Every refresh lays the whole entry
// out from prompt, line, cursor and start, and writes every row of it that
// is in view into the screen's model; the renderer's cell diff sends only
// what the terminal does not show already. The cursor always stands on its
// own character's cell: moved above the window, the cursor's row becomes the
// top row; moved below it, the window scrolls up to it; an entry that fits
// the window is shown whole.
#include <cstddef>
#include <string>
#include <string_view>

#include "console/screen/entry_layout.h"
#include "console/screen/screen.h"

namespace verbanum {

// The line as it stands now, and what the last edit changed in it.
struct entry_state {
  std::string_view chars;
  std::size_t cursor;
};

// Characters moved along the line by an edit: from `first` (a position of
// the typed line) on they stand `inserted` further right or, after a
// removal of `removed` in front of them, further left.
struct entry_edit {
  std::size_t first;
  std::size_t inserted;
  std::size_t removed;
};

class entry_view {
 public:
  // The prompt was just written in front of the cursor; `shown`: on the
  // display. `asked`: the prompt wherever it went.
  entry_view(bool shown, std::string_view prompt, std::string_view asked);

  bool shown() const { return shown_; }

  // Lays out and draws the whole entry; `edit` (when not null) lets the
  // terminal move the characters behind an insert or delete itself.
  void refresh(const entry_state& line, const entry_edit* edit = nullptr);
  // What the terminal shows now (everything was just sent), for a resize
  // before the next one.
  void note_shown(const entry_state& line);
  // After the window changed size: where the entry now stands is read from
  // the cursor report against what a cutting and a rewrapping terminal would
  // each have made of its rows; its rows from there (everything below them
  // included) are the program's again, and the entry is drawn anew.
  void follow_resize(const entry_state& line, const screen_resize& at);
  // Redraws the entry in progress from scratch after the terminal was taken
  // again (a continue after a stop), the shell having written since: nothing
  // it shows is known, the entry, its prompt too (also where the screen goes
  // elsewhere), starts on a line of its own at the cursor's row, its cursor
  // kept, so typing goes on there.
  void redraw_from_scratch(const entry_state& line);

 private:
  entry_layout layout() const { return {start_.column, width_}; }
  std::size_t text_size(const entry_state& line) const {
    return prompt_.size() + line.chars.size();
  }
  int row_now() const;
  int last_row(const entry_state& line) const;
  long first_position_of(int row) const;
  screen_position position_of(const entry_state& line, std::size_t at) const;
  void note_moved_characters(const entry_state& line, const entry_edit& edit) const;
  // Redraws it on a terminal of lines, below what it shows.
  void show_again_below(const entry_state& line);
  // Takes rows of the window back from the entry's first row in view on.
  void take_back_rows(bool open_top_row);
  // Takes rows back from the cell after the entry's last character on.
  void take_back_after_end(const entry_state& line);

  bool shown_;
  std::string prompt_;  // as the display shows it: empty when it went elsewhere
  std::string asked_prompt_;
  screen_position start_{1, 1};
  long scrolls_ = 0;
  int width_;
  // The entry's rows as last drawn: rows it no longer reaches are blanked.
  // The entry's length as last drawn: where it was longer, the cells after
  // its end are blanked.
  static constexpr std::size_t unknown_size = static_cast<std::size_t>(-1);
  std::size_t drawn_size_ = unknown_size;
  int drawn_rows_ = 0;
  // The entry as the terminal was last given it.
  std::string shown_text_;
  std::size_t shown_cursor_ = 0;
  entry_layout shown_layout_{1, 80};
  int shown_last_row_ = 0;
  // The window's height and the cursor's row on it then: a report of
  // another row at the same height tells of rows above that the terminal
  // rewrapped.
  int shown_height_ = 0;
  int shown_cursor_row_ = 0;
  // Whether the terminal holds the entry as one line from its first row
  // (those above the window in its history) to its last: not once its
  // cursor's row was made the top row. As last shown, with every row drawn.
  bool one_line_ = true;
  bool shown_one_line_ = true;
  // The entry's characters the last refresh wrote into the screen's model,
  // from position `written_from_` on, its first row then `written_row_` of
  // the window: a refresh at the same place writes only from the first that
  // differs. Not valid once anything else took those rows back.
  std::string written_;
  bool written_valid_ = false;
  int written_row_ = 0;
  std::size_t written_from_ = 0;
  entry_layout written_layout_{1, 80};
  std::string codes_;  // room for the characters of a refresh
};

}  // namespace verbanum
