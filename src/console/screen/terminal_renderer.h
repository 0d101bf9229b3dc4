#pragma once
// Brings the terminal up to date with the terminal model in as few bytes as
// it can: it remembers what the terminal shows (its cells, its cursor, its
// colours and cursor looks) and sends only the differences. The terminal
// runs with the text window as its scrolling region and autowrap off, set
// on only to join a row to the next (a row written through its wrap), which
// a rewrapping terminal then keeps as one line; what the terminal does
// besides is read from its profile, never guessed here.
#include <array>
#include <string>
#include <vector>

#include "console/screen/code_page.h"
#include "console/screen/terminal_model.h"
#include "console/screen/terminal_profile.h"

namespace verbanum {

struct terminal_renderer {
  // What the terminal does and which controls it takes (those its entry
  // has, no other is sent): the screen's.
  const terminal_profile* profile = nullptr;
  int width = 80;
  int height = 25;
  // What each cell of the text window shows: the glyph drawn, 0 when unknown.
  std::vector<char32_t> shown;
  // Where the terminal's cursor stands; row 0 when not known.
  int row = 0;
  int column = 0;
  bool colours_set = false;
  bool cursor_visible = true;              // until hidden at start
  cursor_look look = cursor_look::hidden;  // the shape last set, hidden: never set
  bool active = false;                     // between the start and the restore
  // The terminal's autowrap, set by the first row joined to the row above;
  // and whether its cursor stands after the last column with the wrap
  // pending, where only the next glyph, CR or CUP have one known effect.
  bool autowrap = false;
  bool wrap_pending = false;
  // Whether the cursor stands on the last column since a glyph was written
  // there with autowrap off, no move between: xterm keeps the wrap pending
  // there all the same, and takes it once autowrap is set.
  bool edge_written = false;
  // For each row of the text window: whether the terminal holds it as going
  // on in the next row (it wrapped there), so that one that rewraps its lines
  // on a resize keeps the two as one line.
  std::vector<char> joined;
  // After a resize: the scrolling region is set by the next rendering, which
  // then knows the cursor at the top left (the region's setting puts it there).
  bool margins_owed = false;
  // Set when nothing shown is known: the next rendering compares every row,
  // not only those the model marks as changed.
  bool compare_every_row = true;
  // Room for weighing a row's two renderings against each other.
  std::vector<char32_t> row_before, row_moved;
  std::string moved_bytes;
  // The bytes of each code's glyph, and the character they show.
  std::array<std::string, 256> glyph_bytes;
  std::array<char32_t, 256> glyph_shown{};
};

// The bytes that set the terminal up for the model's dimensions: autowrap
// off, the text window as scrolling region, default colours, cursor hidden.
void start_renderer(terminal_renderer& r, const terminal_model& m, const glyph_table& glyphs,
                    const terminal_profile& profile, std::string& out);
// The terminal's window has the model's new size and shows whatever the
// terminal made of its cells: nothing shown is known any more, and nothing
// is painted but what the model is given to draw from now on. Sets the
// margins anew; a cursor that the resize left on the bottom row is first
// brought into the text window by scrolling the whole screen one row.
void resize_renderer(terminal_renderer& r, const terminal_model& m, bool cursor_on_bottom_row,
                     std::string& out);
// Appends the bytes that make the terminal show what the model holds.
void render(terminal_renderer& r, terminal_model& m, std::string& out);
// The bytes that give the terminal back its own settings: autowrap, the full
// scrolling region, default colours, the cursor shown with its default look,
// standing where the model's cursor stands. Nothing once restored.
void restore_renderer(terminal_renderer& r, const terminal_model& m, std::string& out);

}  // namespace verbanum
