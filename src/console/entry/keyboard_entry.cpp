// Keyboard entry: the prompt, the line editor drawn on the display, and the
// typed line read into its fields or asked for again.
#include "console/entry/keyboard_entry.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/entry/field_reader.h"
#include "console/entry/key_decoder.h"
#include "console/entry/line_editor.h"
#include "console/screen/entry_view.h"
#include "console/screen/screen.h"
#include "lifecycle/ends.h"
#include "lifecycle/fatal.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

constexpr failure_point end_of_input_point{segment::console, 0x0800};
constexpr failure_point input_error_point{segment::console, 0x0804};
constexpr std::string_view redo_message = "Redo from start";

// The line as the entry view reads it.
entry_state state_of(const entry_line& line) {
  return {line.chars, line.cursor};
}

// An edit as the entry view takes it, when it changed characters.
void show_edit(entry_view& echo, const entry_line& line, const edit_result& change) {
  if (change.first_changed == edit_result::unchanged) {
    echo.refresh(state_of(line));
    return;
  }
  const entry_edit edit{change.first_changed, change.inserted, change.removed};
  echo.refresh(state_of(line), &edit);
}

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
    echo_.note_shown(state_of(line_));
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
        echo_.refresh(state_of(line_));
        // Redirected output ends as the terminal does: the text read so
        // far and the line's end.
        put_typed_line(line_.chars);
        if (screen_redirected()) screen().end_line();
        end_by_signal(k.signal);
      }
      if (k.name == key_name::resize) {
        echo_.follow_resize(state_of(line_), resize_screen());
        continue;
      }
      if (k.name == key_name::stop) {
        stop_screen(k.signal);
        continue;
      }
      if (k.name == key_name::continued) {
        take_screen_again();
        echo_.redraw_from_scratch(state_of(line_));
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
          echo_.refresh(state_of(line_));
          // "*Break*" follows the text typed so far; the keys typed after it
          // are for the key wait to drop, or without one the shell's.
          put_typed_line(line_.chars);
          break_run();
        case edit_action::enter:
          edit_line(line_, action);
          echo_.refresh(state_of(line_));
          return line_.chars;
        case edit_action::bell:
          ring_bell();
          break;
        default: {
          const edit_result change = edit_line(line_, action);
          if (change.bell) ring_bell();
          show_edit(echo_, line_, change);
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
      echo_.note_shown(state_of(line_));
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
    show_edit(echo_, line_, change);
  }

  key_decoder& decoder_;
  bool redirected_input_;
  entry_view echo_;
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
