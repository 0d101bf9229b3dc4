#pragma once
// The line editor's model: the entry line, what each key does to it, and what
// each change leaves to redraw. Drawing is keyboard entry's business.
#include <cstdint>
#include <string>
#include <string_view>

#include "console/entry/keys.h"

namespace verbanum {

inline constexpr std::size_t line_limit = 255;
inline constexpr std::size_t typed_ahead_limit = 16;

enum class entry_mode { overwrite, insert };

struct entry_line {
  std::string chars;       // codes 1 to 255
  std::size_t cursor = 0;  // 0 to chars.size()
  entry_mode mode = entry_mode::overwrite;
  std::string typed_ahead;  // characters read but not yet placed
};

enum class edit_action {
  place,  // the character goes to the typed-ahead run
  enter,  // the entry ends with the whole line
  left,
  right,
  home,
  end,
  word_left,
  word_right,
  erase_to_end,
  erase_line,
  line_feed,    // Ctrl-J: no change, overwrite mode
  break_entry,  // Ctrl-C, Ctrl-Break
  backspace,
  del,
  tab,
  switch_mode,
  nothing,  // Ctrl-T and the plain function keys: no change, no sound
  bell,     // refused keys
  ignore,   // every other key
};

// What a key does in the editor; the character of `place` is the key's code.
edit_action action_of(const key& k);

struct edit_result {
  static constexpr std::size_t unchanged = std::string::npos;
  std::size_t first_changed = unchanged;  // first position whose character changed
  std::size_t removed = 0;                // characters the line lost at its end
  // Characters put in at first_changed in insert mode: those after them moved
  // right by as many; after a removal, they moved left by `removed`.
  std::size_t inserted = 0;
  bool bell = false;
};

// Places the typed-ahead run at the cursor, as the mode says, and empties it;
// a run that would take the line past 255 characters is refused whole.
edit_result place_typed_ahead(entry_line& line);
// Any action but place, break_entry and the no-change ones.
edit_result edit_line(entry_line& line, edit_action action);

}  // namespace verbanum
