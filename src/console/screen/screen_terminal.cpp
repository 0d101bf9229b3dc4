// The screen's terminal taken and given back: the start, a stop and the
// taking again after it, the restore at every end, and a resize, each asking
// the terminal where its cursor stands and what it is.
#include <algorithm>

#include "console/screen/screen.h"
#include "console/screen/screen_state.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

constexpr int cursor_report_wait_ms = 200;
// Questions at most for one resize while the window goes on changing size.
constexpr int resize_tries = 4;
// Between questions while the report still tells of the old size.
constexpr int layout_wait_ms = 50;

}  // namespace

void start_screen() {
  screen_state& state = current_screen();
  host::display_port& display = host::display();
  const bool redirected = !display.output_is_terminal();
  const bool present = display.terminal_present();
  const bool utf8 = display.utf8_locale();
  // Chosen once: a terminal that cannot address its cursor as the screen
  // does gets no control, and is not asked where its cursor stands. Nor does
  // the keys' terminal when the screen goes elsewhere (a pipe, tee, a file):
  // what else it shows is not the program's to know, so the echo moves by
  // lines there, and its autowrap and scrolling stay the terminal's.
  const bool lines_only = !display.cursor_addressing() || redirected;
  host::cursor_report at{false, 0, 1};
  host::terminal_identity identity;
  if (present && !lines_only) at = display.ask_cursor_and_identity(cursor_report_wait_ms, identity);
  // The size after the wait for the report: a window resized during it has
  // its new size from the first line on, and that resize is done with.
  if (present) host::keyboard().forget_resizes();
  const host::terminal_size size = display.size();
  // With no answer the cursor is taken to stand at the start of the last row.
  // A terminal of lines has no rows to tell: its line is the first the
  // screen counts, and nothing scrolls before anything is shown.
  if (!at.answered) at = {false, lines_only ? 1 : size.rows, 1};

  state = initial_screen_state();
  state.redirected = redirected;
  state.display_present = present;
  state.profile = profile_of(identity);
  state.profile.controls = display.controls();
  if (lines_only) state.drawing = make_line_drawing();
  start_model(state.model, size.columns, size.rows, at.row, at.column);
  if (present) {
    state.glyphs = make_glyph_table(
        utf8, [&display](char32_t glyph) { return display.locale_glyph(glyph); },
        display.locale_c1_controls());
    state.drawing->start(state.model, state.glyphs, state.profile, state.terminal_bytes);
    display.write_terminal(state.terminal_bytes);
    state.terminal_bytes.clear();
  }
  state.started = true;
  set_keypad_transmit(true);
}

void set_keypad_transmit(bool on) {
  screen_state& state = current_screen();
  if (!state.started || !state.display_present || !state.drawing->goes_up()) return;
  if (state.keypad_transmit == on) return;
  state.keypad_transmit = on;
  const std::string control = host::display().terminal_control(on ? "smkx" : "rmkx");
  if (!control.empty()) host::display().write_terminal(control);
}

void stop_screen(int signal) {
  restore_screen();
  host::display().flush();
  host::keyboard().stop(signal);
}

void take_screen_again() {
  screen_state& state = current_screen();
  host::keyboard().take_again();
  if (!state.started || !state.display_present || state.drawing->active()) return;
  host::display_port& display = host::display();
  const bool lines_only = !state.drawing->goes_up();
  host::cursor_report at{false, 0, 1};
  if (!lines_only) at = display.ask_cursor(cursor_report_wait_ms);
  host::keyboard().forget_resizes();
  const host::terminal_size size = display.size();
  if (!at.answered) at = {false, lines_only ? 1 : size.rows, 1};
  start_model(state.model, size.columns, size.rows, at.row, at.column);
  state.drawing->start(state.model, state.glyphs, state.profile, state.terminal_bytes);
  display.write_terminal(state.terminal_bytes);
  state.terminal_bytes.clear();
  set_keypad_transmit(true);
}

void restore_screen() {
  screen_state& state = current_screen();
  if (!state.started) return;
  flush_screen();
  if (!state.display_present) return;
  // A resize that nothing took (it came while the report printed, or at the
  // farewell): the terminal is asked where it put the cursor, which is given
  // back there, after the program's last line, not on a row of the old size.
  if (state.drawing->active() && state.drawing->goes_up() && host::keyboard().resize_noted()) {
    resize_screen();
  }
  set_keypad_transmit(false);
  state.drawing->restore(state.model, state.terminal_bytes);
  if (!state.terminal_bytes.empty()) host::display().write_terminal(state.terminal_bytes);
  state.terminal_bytes.clear();
}

screen_resize resize_screen() {
  screen_state& state = current_screen();
  terminal_model& m = state.model;
  if (!state.started || !state.display_present) return {false, false, m.row, 0, m.column, 0};
  host::display_port& display = host::display();
  // Nothing drawn since the last flush reaches the terminal: it was meant for
  // the old size, and what it would have changed is redrawn by the caller.
  state.terminal_bytes.clear();
  // The report must tell of the size taken: a resize during the question
  // may have moved the cursor again, and is taken with this one. A terminal
  // of lines is not asked: its cursor stays on its line.
  host::cursor_report at{false, 0, 0};
  host::terminal_size size = display.size();
  for (int tries = 0; tries < resize_tries && state.drawing->goes_up(); ++tries) {
    host::keyboard().forget_resizes();
    const host::terminal_size asked = size;
    at = display.ask_cursor(cursor_report_wait_ms);
    size = display.size();
    // A cursor outside the window is a report of a size the terminal has
    // not laid out yet (tmux answers before it resizes its screen).
    const bool inside = !at.answered || (at.row <= size.rows && at.column <= size.columns);
    if (size.rows == asked.rows && size.columns == asked.columns && inside) break;
    if (!inside) host::system().pause_briefly(layout_wait_ms);
  }
  const int height = std::max(size.rows, 2);
  int row = at.answered ? at.row : m.row;
  const int column = at.answered ? at.column : std::min(m.column, std::max(size.columns, 1));
  // The bottom row is outside the text window: a cursor the terminal put
  // there is taken back into it by scrolling the screen one row.
  const bool on_bottom_row = at.answered && row >= height;
  if (on_bottom_row) row = height - 1;
  const int above_window = row < 1 ? 1 - row : 0;
  model_resize(m, size.columns, size.rows, row, column);
  state.drawing->resize(m, on_bottom_row, state.terminal_bytes);
  return {true, at.answered, m.row, above_window, column, at.answered ? at.row : 0};
}

terminal_profile& screen_profile() {
  screen_state& state = current_screen();
  return state.profile;
}

}  // namespace verbanum
