#pragma once
// What the screen holds between its calls, shared by the files that make it
// up (screen.cpp, the output; screen_terminal.cpp, the terminal taken and
// given back); nothing else reads it.
#include <memory>
#include <string>

#include "console/screen/code_page.h"
#include "console/screen/terminal_drawing.h"
#include "console/screen/terminal_model.h"
#include "console/screen/terminal_profile.h"

namespace verbanum {

struct screen_state {
  bool started = false;
  bool redirected = false;
  bool display_present = false;
  bool keypad_transmit = false;  // smkx sent and no rmkx after it
  terminal_model model;
  std::unique_ptr<terminal_drawing> drawing = make_addressed_drawing();
  terminal_profile profile;
  glyph_table glyphs;          // how the terminal shows each code, for a start after a stop
  int counted_column = 0;      // redirected output
  std::string terminal_bytes;  // the rendering, reused from flush to flush
  std::string output_bytes;    // redirected output not yet written
};

// Before start-up: a model of 80 x 25 that is never drawn.
screen_state initial_screen_state();
screen_state& current_screen();

}  // namespace verbanum
