#pragma once
// What this terminal does, in one place: whether a resize cuts its rows at
// the new width (xterm, libvterm, st, mlterm, rxvt-unicode), rewraps them
// (tmux, GNU screen 4.9, VTE, kitty, alacritty) or rewraps only the rows
// above its cursor's row (konsole), whether it keeps a wrap pending after
// the last column with autowrap off, whether an erase of the whole window
// is a clear that it keeps in its history, and which controls it takes. A
// first guess is made at start-up from the terminal's own answers (the
// controls from its entry); each resize's cursor report then tells what it
// really did.
// The entry view and the renderer read it; nothing else decides these.
#include "ports/ports.h"

namespace verbanum {

// konsole 22.12, measured with a shell's lines and a wrapped line of two rows
// ending left of the cursor: at a change of width it rewraps every line
// that ends above the cursor's row; the rows of the cursor's own line, from
// its first down to the cursor's, become one row, the cursor's (not split:
// shown cut at the width, the cells past it kept until erased, shown again
// at a growth); rows below the cursor's stay as they were, cut; the cursor's
// column is only cut to the width. Its row moves by what the rows above
// gained or lost. A change of height alone moves nothing, and a taller
// window takes back rows from the history: a line whose first rows went
// there comes back joined above the cursor's row, its rows that stayed in
// the window left below at the old width, the cursor's column kept.
// Its report's column is then a cutting terminal's; only its row tells it
// from one, where the rows above did not make up for the rows joined. Its
// version text ("Konsole 22.12.3") is the first guess.
enum class terminal_rewrap { not_seen, cuts, rewraps, rewraps_above_cursor };

struct terminal_profile {
  terminal_rewrap rewrap = terminal_rewrap::not_seen;
  // Learned from a resize rather than guessed from a name: a later resize
  // that leaves both readings open goes by it.
  bool rewrap_seen = false;
  // The first guess, from the terminal's own answers at start-up.
  terminal_rewrap guessed = terminal_rewrap::not_seen;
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

// Rewraps its rows, by its answers at start-up or by what it did since.
inline bool known_to_rewrap(const terminal_profile& profile) {
  return profile.rewrap == terminal_rewrap::rewraps || profile.guessed == terminal_rewrap::rewraps;
}

// How a resize's cursor report reads against the ways: the column a cutting
// and the column a rewrapping terminal would have put the cursor in, and
// whether its row moved (the window as high as before), which a cutting
// terminal's does not.
enum class resize_reading { cut, rewrapped, rewrapped_above_cursor, either };

struct cursor_answer {
  bool answered;
  int column;
  // The reported row is not the cursor's row before the resize, the window
  // being as high as before.
  bool row_moved;
  // The reported row is the cursor's row before the resize; and the rows the
  // new window has from that row down.
  bool row_kept = false;
  int rows_from_cursor = 0;
};

// Sets the report against the ways and notes what it shows in the profile.
// Where it fits one way only, that is what this terminal does: a rewrapped
// column, or a cut one with the row moved (the rows above rewrapped) or not
// (cut, unless the terminal is known to rewrap only above its cursor, whose
// row may stay where the rows above made up for the rows joined). Where it
// fits both (or none, or there was no report) the profile's way, learned or
// guessed, decides, and with neither the reading stays open (either).
resize_reading read_resize(terminal_profile& profile, cursor_answer answer, int cut_column,
                           int rewrapped_column);

}  // namespace verbanum
