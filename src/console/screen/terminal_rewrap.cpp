#include "console/screen/terminal_rewrap.h"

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
  return terminal_rewrap::not_seen;
}

}  // namespace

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

}  // namespace verbanum
