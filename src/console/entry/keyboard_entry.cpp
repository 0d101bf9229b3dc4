// Keyboard entry: the prompt, the line editor drawn on the display, and the
// typed line read into its fields or asked for again.
#include "console/entry/keyboard_entry.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/entry/entry_rows.h"
#include "console/entry/field_reader.h"
#include "console/entry/key_decoder.h"
#include "console/entry/line_editor.h"
#include "console/screen/screen.h"
#include "lifecycle/ends.h"
#include "lifecycle/fatal.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

constexpr failure_point end_of_input_point{segment::console, 0x0800};
constexpr failure_point input_error_point{segment::console, 0x0804};
constexpr std::string_view redo_message = "Redo from start";

// The entry on the display, its prompt and typed line as one text laid out
// from the prompt's first cell at the screen's width, followed up the screen
// as the text window scrolls. Every position of it on the window is drawn;
// an entry taller than the window has rows above it or below it. The cursor
// always stands on its own character's cell: moved above the window, the
// entry is drawn anew with the cursor's row as the top row; moved below it,
// the window scrolls up to it.
class line_echo {
 public:
  // The prompt was just written in front of the cursor; `asked` wherever it went.
  line_echo(bool shown, std::string_view prompt, std::string_view asked)
      : shown_(shown), prompt_(prompt), asked_prompt_(asked), width_(screen_width()) {
    // A prompt the display shows has taken a start's scroll already; one that
    // went to redirected output has not.
    if (shown_) open_echo_row();
    scrolls_ = screen_scroll_count();
    const screen_position after = screen_cursor();
    const long offset = after.column - 1 - static_cast<long>(prompt_.size());
    const long rows_up = offset < 0 ? (-offset + width_ - 1) / width_ : 0;
    start_ = {after.row - static_cast<int>(rows_up),
              static_cast<int>(offset + rows_up * width_) + 1};
  }

  // Writes the changed part of the line that is in view and puts the cursor back.
  void redraw(const entry_line& line, const edit_result& change) {
    if (!shown_) return;
    if (change.first_changed != edit_result::unchanged) {
      note_moved_characters(line, change);
      draw(line, prompt_.size() + change.first_changed, change.removed);
    }
    place_cursor(line);
  }

  void place_cursor(const entry_line& line) {
    if (!shown_) return;
    const std::size_t at = prompt_.size() + line.cursor;
    const int bottom = screen_height() - 1;
    if (position_of(line, at).row < 1) {
      // The cursor's row becomes the top row, the rest of the window shows
      // what follows it, down to the entry's last row (lower than before).
      const entry_cell cell = cursor_cell_of(layout(), at, text_size(line));
      start_.row = 1 - cell.row;
      scrolls_ = screen_scroll_count();
      erase_screen_rows(1, 1, row_now() + last_row(line));
      draw(line, 0, 0);
    } else if (position_of(line, at).row > bottom) {
      // Shown by scrolling the window up to it.
      draw(line, static_cast<std::size_t>(std::max(first_position_of(bottom + 1), 0L)), 0);
    }
    move_screen_cursor(position_of(line, at));
  }

  // What the terminal shows now, for a resize before the next one.
  void note_shown(const entry_line& line) {
    if (!shown_) return;
    shown_text_ = prompt_ + line.chars;
    shown_cursor_ = prompt_.size() + line.cursor;
    shown_layout_ = layout();
    shown_last_row_ = std::min(last_row(line), screen_height() - 1 - row_now());
  }

  // After the window changed size: the entry is drawn again at the new
  // width from its first row, wherever the terminal has put it, its cursor
  // and mode kept, and everything below it erased with one ED (the rows
  // below an entry are the program's). An entry that fits the window is
  // drawn whole, scrolling the window up when it runs on below the bottom,
  // and from the top row when its start went above the window (the rows the
  // terminal keeps in its history stay there). A taller one is drawn from
  // its first row, or from the top row when the cursor's row would be above
  // the window. Rows above the entry are the terminal's and stay untouched.
  void follow_resize(const entry_line& line, const screen_resize& at) {
    if (!shown_ || !at.resized) return;
    if (!screen_goes_up()) {
      show_again_below(line);
      return;
    }
    terminal_rewrap way = screen_rewrap();
    const resized_rows rows =
        rows_after_resize({shown_text_, shown_layout_, shown_cursor_, shown_last_row_},
                          screen_width(), at.answered, at.column, way);
    note_screen_rewrap(way);
    width_ = screen_width();
    const int bottom = screen_height() - 1;
    const int first = at.row - at.above_window - rows.above_cursor;
    start_ = {first, rows.start_column};
    const entry_cell cursor =
        cursor_cell_of(layout(), prompt_.size() + line.cursor, text_size(line));
    const bool fits = last_row(line) < bottom;
    bool open_top_row = false;
    if (first < 1 && (fits || first + cursor.row < 1)) {
      start_.row = 1;
      // A terminal that rewraps holds the entry's rows it took into its
      // history as one line with the top row (tmux also puts the cursor at
      // the top left when its row went there): the entry starts below a
      // blank row opened at the top, which ends that line, so that the next
      // rewrap does not take it in.
      if (way == terminal_rewrap::rewraps && bottom > 1 && last_row(line) < bottom - 1) {
        open_top_row = true;
        start_.row = 2;
      }
    }
    scrolls_ = screen_scroll_count();
    erase_screen_below(std::max(start_.row, 1), start_.row >= 1 ? start_.column : 1, open_top_row);
    draw(line, 0, 0, fits);
    place_cursor(line);
  }

  // Continued after a stop, the shell having written since: the entry, its
  // prompt too (also where the screen goes elsewhere), drawn from scratch on
  // a line of its own, its cursor and mode kept, so typing goes on there.
  void redraw_after_stop(const entry_line& line) {
    if (!shown_) return;
    prompt_ = asked_prompt_;
    show_again_below(line, !screen_goes_up() || screen_cursor().column != 1);
  }

 private:
  // A terminal of lines cannot go back to the rows that showed the entry,
  // nor tell what it made of them at its new size: the whole entry is
  // written again from the start of a new line at the new width, and then
  // the cursor goes back to its character.
  void show_again_below(const entry_line& line, bool on_new_line = true) {
    if (on_new_line) display_echo().end_line();
    open_echo_row();
    width_ = screen_width();
    start_ = screen_cursor();
    scrolls_ = screen_scroll_count();
    erase_screen_rows(start_.row, 1, screen_height());
    draw(line, 0, 0, true);
    // Rows after the cursor's go out only while the cursor passes them.
    flush_screen();
    place_cursor(line);
  }

  entry_layout layout() const { return {start_.column, width_}; }
  std::size_t text_size(const entry_line& line) const { return prompt_.size() + line.chars.size(); }
  int row_now() const { return start_.row - static_cast<int>(screen_scroll_count() - scrolls_); }
  // The row of the last character, counted from the first row.
  int last_row(const entry_line& line) const {
    return cell_of(layout(), std::max(text_size(line), std::size_t{1}) - 1).row;
  }

  // The first position on a row of the window (before the start: negative).
  long first_position_of(int row) const { return first_position_of_row(layout(), row - row_now()); }

  // The cell of position `at` on the window; after the last character it may
  // be the wrap pending at the end of the row above, as the cursor shows it.
  screen_position position_of(const entry_line& line, std::size_t at) const {
    const entry_cell cell = cursor_cell_of(layout(), at, text_size(line));
    const bool pending = cell.row != cell_of(layout(), at).row;
    return {row_now() + cell.row, pending ? width_ + 1 : cell.column};
  }

  // An insert or delete with characters behind it: the terminal can move
  // those along its rows rather than be sent each of them again.
  void note_moved_characters(const entry_line& line, const edit_result& change) const {
    const std::size_t at = prompt_.size() + change.first_changed;
    const std::size_t old_length = text_size(line) + change.removed - change.inserted;
    int count = 0;
    if (change.inserted > 0) {
      count = static_cast<int>(change.inserted);
    } else if (change.removed > 0 && at + change.removed < old_length) {
      count = -static_cast<int>(change.removed);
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

  // Draws the positions from `from` on that are in view, and those up to the
  // end of the cursor's row, scrolling the window on to it; `removed`
  // positions after the text, which it lost, as blanks. `whole`: every
  // position to the end, the window scrolling on as far as they go.
  void draw(const entry_line& line, std::size_t from, std::size_t removed, bool whole = false) {
    const std::string_view chars = line.chars;
    const std::size_t size = text_size(line);
    const std::size_t cursor = prompt_.size() + line.cursor;
    const int bottom = screen_height() - 1;
    const auto beyond_window =
        static_cast<std::size_t>(std::max(first_position_of(bottom + 1), 0L));
    const auto cursor_row_end = static_cast<std::size_t>(
        std::max(first_position_of(row_now() + cell_of(layout(), cursor).row + 1), 0L));
    const std::size_t end =
        whole ? size + removed : std::min(size + removed, std::max(beyond_window, cursor_row_end));
    const auto first_visible = static_cast<std::size_t>(std::max(first_position_of(1), 0L));
    from = std::min(std::max(from, first_visible), whole ? end : beyond_window);
    if (from >= end) return;
    // Started at the end of the row above, the first character makes the
    // window scroll when it has to, and goes on from that row as the
    // entry's text does (not from the row above its first one).
    const entry_cell cell = cell_of(layout(), from);
    if (cell.column == 1 && row_now() + cell.row > 1 && from > 0) {
      move_screen_cursor({row_now() + cell.row - 1, width_ + 1});
    } else {
      move_screen_cursor({row_now() + cell.row, cell.column});
    }
    std::string codes;
    for (std::size_t at = from; at < end; ++at) {
      codes.push_back(at >= size            ? ' '
                      : at < prompt_.size() ? prompt_[at]
                                            : chars[at - prompt_.size()]);
    }
    put_display_glyphs(codes);
  }

  bool shown_;
  std::string prompt_;  // as the display shows it: empty when it went elsewhere
  std::string asked_prompt_;
  screen_position start_;
  long scrolls_ = 0;
  int width_;
  // The entry as the terminal was last given it.
  std::string shown_text_;
  std::size_t shown_cursor_ = 0;
  entry_layout shown_layout_{1, 80};
  int shown_last_row_ = 0;
};

// Redirected output gets the typed line once, as the entry ends by Enter or
// by a break, and the terminal that showed the echo gets its line end.
void put_typed_line(const std::string& line) {
  if (!screen_redirected()) return;
  screen().put_text(line);
  if (host::keyboard().input_is_terminal()) display_echo().end_line();
}

cursor_look look_of(entry_mode mode) {
  return mode == entry_mode::insert ? cursor_look::half_block : cursor_look::underline;
}

class line_editor {
 public:
  // `prompt` was just written in front of the line, on the display or not.
  explicit line_editor(std::string_view prompt)
      : decoder_(keyboard_decoder()),
        redirected_input_(!host::keyboard().input_is_terminal()),
        // With both standard input and output redirected nothing is shown
        // while typing.
        echo_(display_present() && (!screen_redirected() || !redirected_input_),
              screen_redirected() ? std::string_view() : prompt, prompt) {
    echo_.note_shown(line_);
  }

  // Runs until Enter and gives the whole line.
  std::string run() {
    for (;;) {
      const key k = next_key();
      const edit_action action = action_of(k);
      if (action == edit_action::place) {
        collect_run(k);
        continue;
      }
      if (k.name == key_name::terminate) {
        // The shell's words follow the whole line, not the cursor.
        line_.cursor = line_.chars.size();
        echo_.place_cursor(line_);
        // Redirected output ends as the terminal does: the text read so
        // far and the line's end.
        put_typed_line(line_.chars);
        if (screen_redirected()) screen().end_line();
        end_by_signal(k.signal);
      }
      if (k.name == key_name::resize) {
        echo_.follow_resize(line_, resize_screen());
        continue;
      }
      if (k.name == key_name::stop) {
        stop_screen(k.signal);
        continue;
      }
      if (k.name == key_name::continued) {
        take_screen_again();
        echo_.redraw_after_stop(line_);
        continue;
      }
      if (k.name == key_name::end_of_input) {
        raise_error(error::input_past_end_of_file, end_of_input_point,
                    "standard input: the input ended before the dialogue did");
      }
      if (k.name == key_name::input_error) {
        raise_error(error::device_io_error, input_error_point,
                    std::string("standard input: ") + std::strerror(k.error));
      }
      switch (action) {
        case edit_action::break_entry:
          line_.cursor = line_.chars.size();
          echo_.place_cursor(line_);
          // "*Break*" follows the text typed so far; the keys typed after it
          // are for the key wait to drop, or without one the shell's.
          put_typed_line(line_.chars);
          break_run();
        case edit_action::enter:
          edit_line(line_, action);
          echo_.place_cursor(line_);
          return line_.chars;
        case edit_action::bell:
          ring_bell();
          break;
        default: {
          const edit_result change = edit_line(line_, action);
          if (change.bell) ring_bell();
          echo_.redraw(line_, change);
          break;
        }
      }
    }
  }

 private:
  // The next key, with the cursor shown while the editor has to wait for it
  // and hidden again while the key is handled.
  key next_key() {
    if (held_) {
      const key k = *held_;
      held_.reset();
      return k;
    }
    // Nobody reads the screen any more: the run ends in order, not endlessly.
    if (host::display().reader_gone()) orderly_end();
    const bool waits = redirected_input_ || !decoder_.key_waiting();
    if (waits) {
      set_cursor_look(look_of(line_.mode));
      flush_screen();
      echo_.note_shown(line_);
    }
    const key k = decoder_.next_key();
    if (waits) set_cursor_look(cursor_look::hidden);
    return k;
  }

  // Collects characters typed ahead, up to 16, and places them with one redraw.
  // From a terminal the run ends when no further key waits; redirected input
  // always has one waiting, so there it ends at 16 or at the next other key.
  void collect_run(const key& first) {
    line_.typed_ahead.push_back(static_cast<char>(first.code));
    while (line_.typed_ahead.size() < typed_ahead_limit &&
           (redirected_input_ || decoder_.key_waiting())) {
      const key k = decoder_.next_key();
      if (action_of(k) != edit_action::place) {
        held_ = k;
        break;
      }
      line_.typed_ahead.push_back(static_cast<char>(k.code));
    }
    const edit_result change = place_typed_ahead(line_);
    if (change.bell) ring_bell();
    echo_.redraw(line_, change);
  }

  key_decoder& decoder_;
  bool redirected_input_;
  line_echo echo_;
  entry_line line_;
  std::optional<key> held_;
};

// Step 3 of an entry: the new line after Enter.
void end_typed_line(const std::string& line) {
  put_typed_line(line);
  screen().end_line();
}

// Reads the fields of the typed line; false asks for the line again. Errors
// raised while the hook is held are shown here and ask again too.
bool read_into_destinations(const entry_request& request, const std::string& line) {
  std::vector<field_kind> kinds;
  for (const entry_field& field : request.fields) kinds.push_back(field.kind);
  field_values read;
  // The texts take their room from the text store while the hook is held, so
  // a full store asks for the line again like any other error of its fields.
  std::vector<text> words;
  try {
    const entry_error_hook hook;
    read = read_fields(line, kinds);
    if (!read.redo) {
      for (const std::string& word : read.words) words.emplace_back(word);
    }
  } catch (const entry_error& failure) {
    screen().end_line();
    screen().put_text(error_message(failure.number));
    return false;
  }
  if (read.redo) return false;
  std::size_t number = 0, word = 0;
  for (const entry_field& field : request.fields) {
    if (field.kind == field_kind::number) {
      *field.number = read.numbers[number++];
    } else {
      *field.words = std::move(words[word++]);
    }
  }
  return true;
}

}  // namespace

void keyboard_entry(const entry_request& request) {
  for (;;) {
    std::string prompt(request.prompt);
    if (request.question_mark) prompt += "? ";
    screen().put_text(prompt);
    std::string line;
    {
      line_editor editor(prompt);
      line = editor.run();
    }
    end_typed_line(line);
    if (read_into_destinations(request, line)) return;
    screen().end_line();
    screen().put_text(redo_message);
    screen().end_line();
  }
}

}  // namespace verbanum
