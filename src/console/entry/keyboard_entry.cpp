// Keyboard entry: the prompt, the line editor drawn on the display, and the
// typed line read into its fields or asked for again.
#include "console/entry/keyboard_entry.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/entry/field_reader.h"
#include "console/entry/key_decoder.h"
#include "console/entry/line_editor.h"
#include "console/screen/screen.h"
#include "host/ports.h"
#include "lifecycle/ends.h"
#include "lifecycle/fatal.h"

namespace verbanum {

namespace {

constexpr failure_point end_of_input_point{segment::console, 0x0800};
constexpr std::string_view redo_message = "Redo from start";

// The typed line on the display: where it starts and the width it is laid
// out at, followed up the screen as the text window scrolls. A line taller
// than the window has its first rows above the window: positions there are
// still counted from the start, changes to them are made in the line but
// drawn only from the first visible position on, and the cursor standing on
// one of them is shown on the top row, in its column, the nearest cell in view.
class line_echo {
 public:
  explicit line_echo(bool shown)
      : shown_(shown),
        start_(screen_cursor()),
        scrolls_(screen_scroll_count()),
        width_(screen_width()) {}

  bool shown() const { return shown_; }

  // Writes the changed part of the line that is in view and puts the cursor back.
  void redraw(const entry_line& line, const edit_result& change) {
    if (!shown_) return;
    if (change.first_changed != edit_result::unchanged) {
      note_moved_characters(line, change);
      const std::size_t end = line.chars.size() + change.removed;
      const std::size_t from = std::max(change.first_changed, first_visible());
      if (from < end) {
        move_screen_cursor(position_of(from, true));
        if (from < line.chars.size()) {
          put_display_glyphs(std::string_view(line.chars).substr(from));
        }
        for (std::size_t i = std::max(from, line.chars.size()); i < end; ++i) {
          put_display_glyphs(" ");
        }
      }
    }
    place_cursor(line);
  }

  void place_cursor(const entry_line& line) {
    if (!shown_) return;
    screen_position at = position_of(line.cursor, line.cursor == line.chars.size());
    if (at.row < 1) at = {1, std::min(at.column, width_)};
    move_screen_cursor(at);
  }

  // After the window changed size: the line's cells as the resized screen
  // kept them are cleared, and the whole line is drawn again from its start
  // at the new width. A start the new width cut off stands at the edge,
  // with the wrap pending, so that the line begins on the next row; a start
  // above the window comes down to its top row, so that as much of the line
  // shows as the window holds.
  void follow_resize(const entry_line& line) {
    if (!shown_) return;
    clear_old_cells(line.chars.size());
    start_ = {std::max(row_now(), 1), std::min(start_.column, screen_width() + 1)};
    scrolls_ = screen_scroll_count();
    width_ = screen_width();
    redraw(line, {0, 0, false});
  }

 private:
  int row_now() const { return start_.row - static_cast<int>(screen_scroll_count() - scrolls_); }

  // With `pending`, a position at the start of a row is given as the wrap
  // pending at the end of the row above: the row below may not exist yet.
  screen_position position_of(std::size_t at, bool pending) const {
    const int row = row_now();
    const long offset = start_.column - 1 + static_cast<long>(at);
    const int line_row = row + static_cast<int>(offset / width_);
    if (pending && offset > 0 && offset % width_ == 0 && line_row > 1) {
      return {line_row - 1, width_ + 1};
    }
    return {line_row, static_cast<int>(offset % width_) + 1};
  }

  // An insert or delete with characters behind it: the terminal can move
  // those along its rows rather than be sent each of them again.
  void note_moved_characters(const entry_line& line, const edit_result& change) const {
    const std::size_t at = change.first_changed;
    const std::size_t old_length = line.chars.size() + change.removed - change.inserted;
    int count = 0;
    if (change.inserted > 0) {
      count = static_cast<int>(change.inserted);
    } else if (change.removed > 0 && at + change.removed < old_length) {
      count = -static_cast<int>(change.removed);
    }
    const std::size_t from = std::max(at, first_visible());
    if (count == 0 || from >= old_length) return;
    note_cells_moved(position_of(from, false), position_of(old_length - 1, false).row, count);
  }

  // The first position of the line on the window's top row or below it.
  std::size_t first_visible() const {
    const int row = row_now();
    if (row >= 1) return 0;
    const long offset = static_cast<long>(1 - row) * width_ - (start_.column - 1);
    return static_cast<std::size_t>(std::max(offset, 0L));
  }

  // Blanks over the cells the line took at the old width, as far as the
  // resized window still holds them.
  void clear_old_cells(std::size_t length) {
    const int width = screen_width();
    const int bottom = screen_height() - 1;
    for (std::size_t at = 0; at < length;) {
      const screen_position p = position_of(at, false);
      const std::size_t in_row =
          std::min(length - at, static_cast<std::size_t>(width_ - p.column + 1));
      const int last = std::min(p.column + static_cast<int>(in_row) - 1, width);
      if (p.row >= 1 && p.row <= bottom && p.column <= last) {
        move_screen_cursor(p);
        put_display_glyphs(std::string(static_cast<std::size_t>(last - p.column + 1), ' '));
      }
      at += in_row;
    }
  }

  bool shown_;
  screen_position start_;
  long scrolls_;
  int width_;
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
  line_editor()
      : decoder_(keyboard_decoder()),
        redirected_input_(!host::keyboard().input_is_terminal()),
        // With both standard input and output redirected nothing is shown
        // while typing.
        echo_(display_present() && (!screen_redirected() || !redirected_input_)) {}

  // Runs until Enter and gives the whole line.
  std::string run() {
    for (;;) {
      const key k = next_key();
      const edit_action action = action_of(k);
      if (action == edit_action::place) {
        collect_run(k);
        continue;
      }
      if (k.name == key_name::terminate) end_by_signal(k.signal);
      if (k.name == key_name::resize) {
        resize_screen();
        echo_.follow_resize(line_);
        continue;
      }
      if (k.name == key_name::end_of_input) {
        raise_error(error::input_past_end_of_file, end_of_input_point);
      }
      switch (action) {
        case edit_action::break_entry:
          line_.cursor = line_.chars.size();
          echo_.place_cursor(line_);
          host::keyboard().discard_input();
          // "*Break*" follows the text typed so far.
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
    const bool waits = redirected_input_ || !decoder_.key_waiting();
    if (waits) {
      set_cursor_look(look_of(line_.mode));
      flush_screen();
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
    screen().put_text(request.prompt);
    if (request.question_mark) screen().put_text("? ");
    std::string line;
    {
      line_editor editor;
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
