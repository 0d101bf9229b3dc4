#include "console/screen/screen.h"

#include <algorithm>
#include <memory>
#include <string>

#include "console/screen/code_page.h"
#include "console/screen/terminal_drawing.h"
#include "host/ports.h"

namespace verbanum {

namespace {

constexpr unsigned char bell = 7, tab = 9, line_feed = 10, vertical_tab = 11, form_feed = 12,
                        carriage_return = 13, cursor_right = 28, cursor_left = 29, cursor_up = 30,
                        cursor_down = 31;

constexpr int cursor_report_wait_ms = 200;
constexpr int tab_stop = 8;

struct screen_state {
  bool started = false;
  bool redirected = false;
  bool display_present = false;
  bool keypad_transmit = false;  // smkx sent and no rmkx after it
  terminal_model model;
  std::unique_ptr<terminal_drawing> drawing = make_addressed_drawing();
  terminal_rewrap rewrap = terminal_rewrap::not_seen;
  int counted_column = 0;      // redirected output
  std::string terminal_bytes;  // the rendering, reused from flush to flush
  std::string output_bytes;    // redirected output not yet written
};

screen_state initial_state() {
  screen_state s;
  // Output before start-up lands in a model that is never drawn.
  start_model(s.model, 80, 25, 1, 1);
  return s;
}

screen_state state = initial_state();

bool acts_as_control(unsigned char c) {
  switch (c) {
    case bell:
    case tab:
    case line_feed:
    case vertical_tab:
    case form_feed:
    case carriage_return:
    case cursor_right:
    case cursor_left:
    case cursor_up:
    case cursor_down:
      return true;
    default:
      return false;
  }
}

// Home, clear, cursor up, and cursor left from a row's first column, on a
// terminal that cannot send its cursor back up: a new line, so that nothing
// shown is lost or written over. From home and clear the line starts at
// column 1; the others go on in the column they would have reached.
bool put_upward_as_new_line(unsigned char c) {
  terminal_model& m = state.model;
  const bool upward = c == vertical_tab || c == form_feed || c == cursor_up ||
                      (c == cursor_left && m.column == 1 && m.row > 1);
  if (!upward || state.drawing->goes_up()) return false;
  model_settle_column(m);
  const int column = c == cursor_left ? m.width : m.column;
  model_new_line(m);
  if (c == cursor_up || c == cursor_left) m.column = column;
  return true;
}

void put_on_display(unsigned char c) {
  terminal_model& m = state.model;
  if (put_upward_as_new_line(c)) return;
  switch (c) {
    case bell:
      ++m.unrendered_bells;
      break;
    case tab:
      // Blanks as ordinary characters until the column is one more than a
      // multiple of 8, the column one past the width (the pending wrap)
      // included: at 80 columns a tab from column 73 stops there, at 20 one
      // from column 17 goes on over the next row to column 9. A row narrower
      // than 8 holds no stop; there the tab ends at the pending wrap.
      do {
        model_put_glyph(m, ' ');
      } while ((m.column - 1) % tab_stop != 0 && (m.width >= tab_stop || m.column <= m.width));
      break;
    case line_feed:
    case carriage_return:
      model_new_line(m);
      break;
    case vertical_tab:
      m.row = 1;
      m.column = 1;
      break;
    case form_feed:
      model_clear_window(m);
      break;
    // Every cursor control ends a pending wrap. From it, 28 goes on as from
    // the last column, and 30 and 31 leave the cursor on the last column.
    case cursor_right:
      model_settle_column(m);
      if (m.column < m.width) {
        ++m.column;
      } else if (m.row < window_bottom(m)) {
        ++m.row;
        m.column = 1;
      }
      break;
    case cursor_left:
      // With the wrap pending the column stands one past the width, so one
      // column left is the last column.
      if (m.column > 1) {
        --m.column;
      } else if (m.row > 1) {
        --m.row;
        m.column = m.width;
      }
      break;
    case cursor_up:
      model_settle_column(m);
      if (m.row > 1) --m.row;
      break;
    case cursor_down:
      model_settle_column(m);
      if (m.row < window_bottom(m)) ++m.row;
      break;
    default:
      model_put_glyph(m, c);
      break;
  }
}

// A long burst of output is rendered a window's height of scrolls at a time,
// so that the rows owed to the terminal's history stay few. A model that is
// never drawn keeps none.
void settle_scrolls() {
  terminal_model& m = state.model;
  if (unrendered_scrolls(m) < window_bottom(m)) return;
  if (state.display_present && state.drawing->active()) {
    state.drawing->render(m, state.terminal_bytes);
  } else {
    m.scrolled_off.clear();
  }
}

void write_redirected_bytes() {
  if (state.output_bytes.empty()) return;
  host::display().write_output(state.output_bytes);
  state.output_bytes.clear();
}

void put_redirected(unsigned char c) {
  switch (c) {
    case 0:
      return;
    case carriage_return:
    case line_feed:
      state.output_bytes += "\r\n";
      state.counted_column = 0;
      // One write a line keeps the output in step with the operator.
      write_redirected_bytes();
      return;
    case vertical_tab:
    case form_feed:
      state.counted_column = 0;
      break;
    case tab:
      state.counted_column = (state.counted_column / tab_stop + 1) * tab_stop;
      break;
    default:
      ++state.counted_column;
      break;
  }
  state.output_bytes.push_back(static_cast<char>(c));
}

// The display: the model, drawn on the terminal at the next flush.
class display_destination final : public destination {
 public:
  void put_char(unsigned char c) override {
    put_on_display(c);
    settle_scrolls();
  }
  void put_text(std::string_view chars) override {
    while (!chars.empty()) {
      std::size_t run = 0;
      while (run < chars.size() && !acts_as_control(static_cast<unsigned char>(chars[run]))) {
        ++run;
      }
      model_put_glyphs(state.model, chars.substr(0, run));
      chars.remove_prefix(run);
      if (!chars.empty()) {
        put_on_display(static_cast<unsigned char>(chars.front()));
        chars.remove_prefix(1);
      }
      settle_scrolls();
    }
  }
  void end_line() override {
    put_on_display(carriage_return);
    settle_scrolls();
  }
  int current_column() const override { return state.model.column - 1; }
  int line_width() const override { return state.model.width; }
};

// Redirected standard output: bytes instead of drawing, with a counted column.
class redirected_destination final : public destination {
 public:
  void put_char(unsigned char c) override { put_redirected(c); }
  void end_line() override { put_redirected(carriage_return); }
  int current_column() const override { return state.counted_column; }
  int line_width() const override { return state.model.width; }
};

display_destination the_display;
redirected_destination the_redirected_output;

}  // namespace

void start_screen() {
  host::display_port& display = host::display();
  const bool redirected = !display.output_is_terminal();
  const bool present = display.terminal_present();
  const bool utf8 = display.utf8_locale();
  // Chosen once: a terminal that cannot address its cursor as the screen
  // does gets no control, and is not asked where its cursor stands.
  const bool lines_only = !display.cursor_addressing();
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

  state = initial_state();
  state.redirected = redirected;
  state.display_present = present;
  state.rewrap = rewrap_of(identity);
  if (lines_only) state.drawing = make_line_drawing();
  start_model(state.model, size.columns, size.rows, at.row, at.column);
  if (present) {
    const glyph_table glyphs =
        make_glyph_table(utf8, [&display](char32_t glyph) { return display.locale_glyph(glyph); });
    state.drawing->start(state.model, glyphs, state.terminal_bytes);
    display.write_terminal(state.terminal_bytes);
    state.terminal_bytes.clear();
  }
  state.started = true;
  set_keypad_transmit(true);
}

void set_keypad_transmit(bool on) {
  if (!state.started || !state.display_present || !state.drawing->goes_up()) return;
  if (state.keypad_transmit == on) return;
  state.keypad_transmit = on;
  const std::string control = host::display().terminal_control(on ? "smkx" : "rmkx");
  if (!control.empty()) host::display().write_terminal(control);
}

void restore_screen() {
  if (!state.started) return;
  flush_screen();
  if (!state.display_present) return;
  set_keypad_transmit(false);
  state.drawing->restore(state.model, state.terminal_bytes);
  if (!state.terminal_bytes.empty()) host::display().write_terminal(state.terminal_bytes);
  state.terminal_bytes.clear();
}

destination& screen() {
  if (state.redirected) return the_redirected_output;
  return the_display;
}

destination& display_echo() {
  return the_display;
}

void put_display_glyphs(std::string_view codes) {
  model_put_glyphs(state.model, codes);
  settle_scrolls();
}

screen_resize resize_screen() {
  terminal_model& m = state.model;
  if (!state.started || !state.display_present) return {false, false, m.row, 0, m.column};
  host::display_port& display = host::display();
  // Nothing drawn since the last flush reaches the terminal: it was meant for
  // the old size, and what it would have changed is redrawn by the caller.
  state.terminal_bytes.clear();
  const host::cursor_report at = display.ask_cursor(cursor_report_wait_ms);
  const host::terminal_size size = display.size();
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
  return {true, at.answered, m.row, above_window, column};
}

terminal_rewrap screen_rewrap() {
  return state.rewrap;
}

void note_screen_rewrap(terminal_rewrap seen) {
  if (state.rewrap == terminal_rewrap::not_seen) state.rewrap = seen;
}

void erase_screen_rows(int first, int first_column, int last) {
  model_erase_rows(state.model, first, first_column, last);
}

void erase_screen_below(int first, int first_column, bool open_top_row) {
  model_erase_below(state.model, first, first_column);
  if (open_top_row) state.model.open_top_row = true;
}

void end_screen_line() {
  if (!state.started || !state.display_present) return;
  terminal_model& m = state.model;
  if (m.column == 1 || m.start_scroll_pending) return;
  model_new_line(m);
  settle_scrolls();
}

bool screen_redirected() {
  return state.redirected;
}

bool display_present() {
  return state.display_present;
}

void open_echo_row() {
  model_take_start_scroll(state.model);
  settle_scrolls();
}

screen_position screen_cursor() {
  return {state.model.row, state.model.column};
}

void move_screen_cursor(screen_position to) {
  terminal_model& m = state.model;
  m.row = to.row < 1 ? 1 : to.row > window_bottom(m) ? window_bottom(m) : to.row;
  m.column = to.column < 1 ? 1 : to.column > m.width + 1 ? m.width + 1 : to.column;
}

void note_cells_moved(screen_position from, int last_row, int count) {
  terminal_model& m = state.model;
  for (int row = std::max(from.row, 1); row <= last_row; ++row) {
    model_note_shift(m, row, row == from.row ? from.column : 1, count);
  }
}

bool screen_goes_up() {
  return state.drawing->goes_up();
}

long screen_scroll_count() {
  return state.model.scrolls;
}
int screen_width() {
  return state.model.width;
}
int screen_height() {
  return state.model.height;
}

void set_cursor_look(cursor_look look) {
  state.model.look = look;
}

void ring_bell() {
  ++state.model.unrendered_bells;
}

void plain_output(std::string_view bytes) {
  if (state.redirected) {
    state.output_bytes.append(bytes);
    write_redirected_bytes();
    return;
  }
  terminal_model& m = state.model;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == carriage_return) {
      m.column = 1;
    } else if (c == line_feed) {
      // Down one row, in the same column.
      const int column = m.column;
      model_new_line(m);
      m.column = column;
    } else {
      model_put_glyph(m, c);
    }
    settle_scrolls();
  }
}

void flush_screen() {
  write_redirected_bytes();
  if (!state.display_present || !state.drawing->active()) return;
  state.drawing->render(state.model, state.terminal_bytes);
  if (!state.terminal_bytes.empty()) host::display().write_terminal(state.terminal_bytes);
  state.terminal_bytes.clear();
}

}  // namespace verbanum
