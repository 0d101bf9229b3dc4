#pragma once
// What brings the terminal up to date with the screen's model. A terminal
// that can be told where to put its cursor gets the controls of the
// terminal renderer; one that cannot (TERM=dumb, an editor's shell buffer, a
// log) gets lines, the echo and backspaces, and no control sequence at all.
#include <memory>
#include <string>

#include "console/screen/code_page.h"
#include "console/screen/terminal_model.h"
#include "console/screen/terminal_profile.h"

namespace verbanum {

class terminal_drawing {
 public:
  virtual ~terminal_drawing() = default;
  // The bytes that set the terminal up for the model's dimensions; `glyphs`
  // tells how the terminal shows each code, `profile` (kept, and read at
  // every rendering) what the terminal does.
  virtual void start(const terminal_model& m, const glyph_table& glyphs,
                     const terminal_profile& profile, std::string& out) = 0;
  // The terminal's window has the model's new size; a cursor that the resize
  // left on the bottom row is first brought into the text window.
  virtual void resize(const terminal_model& m, bool cursor_on_bottom_row, std::string& out) = 0;
  // Appends the bytes that make the terminal show what the model holds.
  virtual void render(terminal_model& m, std::string& out) = 0;
  // The bytes that give the terminal back its own settings; nothing once restored.
  virtual void restore(const terminal_model& m, std::string& out) = 0;
  // Between the start and the restore.
  virtual bool active() const = 0;
  // Whether the terminal's cursor can be sent back up (home, clear, cursor
  // up); where it cannot, the screen shows each of these as a new line.
  virtual bool goes_up() const { return true; }
};

// A terminal with cursor addressing: the terminal renderer's controls, those
// of the profile's that its entry has.
std::unique_ptr<terminal_drawing> make_addressed_drawing();
// A terminal without: the line renderer, by the margins and backspace of the
// profile's controls.
std::unique_ptr<terminal_drawing> make_line_drawing();

}  // namespace verbanum
