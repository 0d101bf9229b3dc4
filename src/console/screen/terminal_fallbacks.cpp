// What the renderer does where the terminal's entry lacks a control that
// xterm has: blanks for an erase, the whole screen scrolled for a region,
// rows never joined without a pending wrap, the cursor's look as the entry
// gives it back.
#include <algorithm>
#include <vector>

#include "console/screen/terminal_cursor.h"

namespace verbanum {

void note_scrolled(terminal_renderer& r, int n) {
  const auto shift = static_cast<std::ptrdiff_t>(n) * r.width;
  std::copy(r.shown.begin() + shift, r.shown.end(), r.shown.begin());
  std::fill(r.shown.end() - shift, r.shown.end(), blank_glyph);
  std::copy(r.joined.begin() + n, r.joined.end(), r.joined.begin());
  std::fill(r.joined.end() - n, r.joined.end(), 0);
}

// A terminal that moves on to the next row at once (no xenl) would leave
// the cursor elsewhere than the renderer has it.
bool joins_rows(const terminal_renderer& r) {
  return r.profile->controls.auto_margins && r.profile->controls.pending_wrap;
}

// The cursor stays on the last of them, autowrap being off.
void put_blanks(terminal_renderer& r, int row, int column, std::string& out) {
  const std::vector<terminal_cell> blanks(static_cast<std::size_t>(r.width), {true, blank_code});
  put_cells(r, blanks.data(), row, column, r.width, out);
}

// By line feeds on the bottom row, below the text window: that row comes up
// into the window and is drawn over as the model has it. The cursor stays
// on the bottom row until moved.
void scroll_whole_screen(terminal_renderer& r, int n, std::string& out) {
  if (r.row != r.height || r.wrap_pending) {
    r.wrap_pending = false;
    out += "\x1b[";
    append_number(out, r.height);
    out += 'H';
  }
  out.append(static_cast<std::size_t>(n), '\n');
  note_scrolled(r, n);
  std::fill(r.shown.end() - r.width, r.shown.end(), unknown_glyph);
  r.row = 0;
}

// The entry's Se; DECSCUSR 0 (the terminal's default look) only where it
// sets looks (Ss) but names no reset.
void append_cursor_reset(const host::entry_controls& controls, std::string& out) {
  if (!controls.shape_reset.empty()) {
    out += controls.shape_reset;
  } else if (controls.cursor_shape) {
    out += "\x1b[0 q";
  }
  if (controls.cursor_visibility) out += "\x1b[?25h";
}

}  // namespace verbanum
