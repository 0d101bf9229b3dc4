#pragma once
// What this terminal does, in one place: whether a resize cuts its rows at
// the new width (xterm, libvterm, st, mlterm) or rewraps them (tmux, GNU
// screen 4.9, VTE, kitty, konsole, rxvt-unicode, alacritty), whether it keeps
// a wrap pending after the last column with autowrap off, whether an erase of
// the whole window is a clear that it keeps in its history, and which
// controls it takes. A first guess is made at start-up from the terminal's
// own answers (the controls from its entry); each resize's cursor report then
// tells what it really did.
// The entry view and the renderer read it; nothing else decides these.
#include "ports/ports.h"

namespace verbanum {

enum class terminal_rewrap { not_seen, cuts, rewraps };

struct terminal_profile {
  terminal_rewrap rewrap = terminal_rewrap::not_seen;
  // Learned from a resize rather than guessed from a name: a later resize
  // that leaves both readings open goes by it.
  bool rewrap_seen = false;
  // A glyph written on the last column with autowrap off still leaves the
  // wrap pending (xterm): setting autowrap then would take the next glyph to
  // the row below, so a move forward ends that wrap first. Not known: kept.
  bool keeps_wrap_without_autowrap = true;
  // An erase from the top left to the end of the window is taken as a clear
  // and what it erased goes into the history (tmux): the top row is then
  // erased on its own first. Not known: so.
  bool scrolls_on_clear = true;
  // The rows it takes into its history stay joined to the window's top row
  // as one line, so that a later rewrap takes them back in (a rewrapping
  // terminal).
  bool joins_history() const { return rewrap == terminal_rewrap::rewraps; }
  // The controls the renderers may send and the margins the line renderer
  // goes by: those of the terminal's entry, all of them where it has none.
  // The renderers ask here before sending one.
  host::entry_controls controls;
};

// The first guess, from the terminal's identification replies, then its
// version text, then the environment; what none of them tells stays open.
terminal_profile profile_of(const host::terminal_identity& identity);

// How a resize's cursor report reads against the two ways: the column a
// cutting and the column a rewrapping terminal would have put the cursor in.
enum class resize_reading { cut, rewrapped, either };

// Sets the report against both ways and notes what it shows in the profile.
// Where it fits one way only, that is what this terminal does; where it fits
// both (or none, or there was no report) the profile's way, learned or
// guessed, decides, and with neither the reading stays open (either).
resize_reading read_resize(terminal_profile& profile, bool answered, int reported_column,
                           int cut_column, int rewrapped_column);

}  // namespace verbanum
