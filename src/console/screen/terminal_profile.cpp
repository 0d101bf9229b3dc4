#include "console/screen/terminal_profile.h"

#include <string_view>

namespace verbanum {

namespace {

// Device kinds of the secondary device attributes reply that name one
// terminal. 0 and 1 (a VT100, a VT220) are what many different terminals
// answer, and tell nothing.
constexpr int xterm_kind = 41, gnu_screen_kind = 83, tmux_kind = 84, vte_kind = 65;

// GNU screen 4.9 rewraps the lines it holds as tmux does (a row written
// through a wrap joined to the next), though older notes have it cut.
terminal_rewrap rewrap_of_kind(int kind) {
  switch (kind) {
    case tmux_kind:
    case gnu_screen_kind:
    case vte_kind:
      return terminal_rewrap::rewraps;
    case xterm_kind:
      return terminal_rewrap::cuts;
    default:
      return terminal_rewrap::not_seen;
  }
}

terminal_rewrap rewrap_of_version(std::string_view text) {
  for (std::string_view name : {"tmux", "kitty", "WezTerm", "foot", "iTerm2"}) {
    if (text.starts_with(name)) return terminal_rewrap::rewraps;
  }
  if (text.starts_with("XTerm")) return terminal_rewrap::cuts;
  if (text.starts_with("Konsole")) return terminal_rewrap::rewraps_above_cursor;
  return terminal_rewrap::not_seen;
}

terminal_rewrap rewrap_of(const host::terminal_identity& identity) {
  if (const terminal_rewrap by_kind = rewrap_of_kind(identity.device_kind);
      by_kind != terminal_rewrap::not_seen) {
    return by_kind;
  }
  if (const terminal_rewrap by_version = rewrap_of_version(identity.version_text);
      by_version != terminal_rewrap::not_seen) {
    return by_version;
  }
  // The environment alone is inherited (TMUX stays set in a GNU screen run
  // inside tmux), but both of them rewrap.
  if (identity.tmux_variable || identity.screen_variable) return terminal_rewrap::rewraps;
  if (identity.vte_variable) return terminal_rewrap::rewraps;
  return terminal_rewrap::not_seen;
}

}  // namespace

terminal_profile profile_of(const host::terminal_identity& identity) {
  terminal_profile p;
  p.rewrap = rewrap_of(identity);
  p.guessed = p.rewrap;
  // xterm keeps the wrap pending with autowrap off and takes an erase from
  // the top left as an erase; the others are not known for either.
  if (identity.device_kind == xterm_kind || identity.version_text.starts_with("XTerm")) {
    p.scrolls_on_clear = false;
  }
  return p;
}

resize_reading read_resize(terminal_profile& profile, cursor_answer answer, int cut_column,
                           int rewrapped_column) {
  if (answer.answered && cut_column != rewrapped_column) {
    terminal_rewrap shown = terminal_rewrap::not_seen;
    if (answer.column == rewrapped_column) {
      shown = terminal_rewrap::rewraps;
    } else if (answer.column == cut_column) {
      if (answer.row_moved) {
        shown = terminal_rewrap::rewraps_above_cursor;
      } else if (profile.rewrap != terminal_rewrap::rewraps_above_cursor) {
        shown = terminal_rewrap::cuts;
      }
    }
    if (shown != terminal_rewrap::not_seen) {
      profile.rewrap = shown;
      profile.rewrap_seen = true;
    }
  }
  switch (profile.rewrap) {
    case terminal_rewrap::cuts:
      return resize_reading::cut;
    case terminal_rewrap::rewraps:
      return resize_reading::rewrapped;
    case terminal_rewrap::rewraps_above_cursor:
      return resize_reading::rewrapped_above_cursor;
    case terminal_rewrap::not_seen:
      break;
  }
  return resize_reading::either;
}

}  // namespace verbanum
