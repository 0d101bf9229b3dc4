/*
 * Turns character codes into terminal output while keeping its own cursor position, counted from
 * 1. For a terminal, put_char leads to put_on_display, whose bytes gather in the shared state
 * until flush_screen writes them; redirected output goes to the host at once. A position sequence
 * precedes a glyph only when the terminal's own cursor stands elsewhere. start_screen has to run
 * first, since it settles the size, the mode and the starting row.
 */
#include "console/screen.h"

#include <string>

#include "console/code_page.h"
#include "host/ports.h"

namespace verbanum {

namespace {

constexpr unsigned char bell = 7, tab = 9, line_feed = 10, vertical_tab = 11, form_feed = 12,
                        carriage_return = 13, cursor_right = 28, cursor_left = 29, cursor_up = 30,
                        cursor_down = 31;

struct screen_state {
  bool started = false;
  bool redirected = false;
  bool utf8 = true;
  int width = 80;
  int height = 25;
  int row = 1;
  // Runs to width + 1: after a glyph in the last column the line change waits for the next glyph,
  // so a line that is exactly full does not scroll by itself.
  int column = 1;
  bool scroll_before_first = false;
  long scrolls = 0;
  int counted_column = 0;  // redirected output
  // Where the terminal's own cursor stands; row 0 when not known.
  int terminal_row = 0;
  int terminal_column = 0;
  std::string pending;  // bytes for the terminal, sent by flush_screen
};

screen_state state;

// The last terminal row stays outside the window: with 25 rows the text ends on row 24.
int window_bottom() {
  return state.height - 1;
}

void send(std::string_view bytes) {
  state.pending.append(bytes);
}

void send_position(int row, int column) {
  send("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  state.terminal_row = row;
  state.terminal_column = column;
}

// Encodes up to three UTF-8 bytes, enough up to U+FFFF; U+2588 gives E2 96 88. Outside a UTF-8
// locale a glyph from 0x80 up becomes '?', still one column wide.
void send_glyph(unsigned char code) {
  const char32_t g = glyph_of(code);
  if (g < 0x80) {
    state.pending.push_back(static_cast<char>(g));
  } else if (!state.utf8) {
    state.pending.push_back('?');
  } else if (g < 0x800) {
    state.pending.push_back(static_cast<char>(0xC0 | (g >> 6)));
    state.pending.push_back(static_cast<char>(0x80 | (g & 0x3F)));
  } else {
    state.pending.push_back(static_cast<char>(0xE0 | (g >> 12)));
    state.pending.push_back(static_cast<char>(0x80 | ((g >> 6) & 0x3F)));
    state.pending.push_back(static_cast<char>(0x80 | (g & 0x3F)));
  }
}

// A line feed on the bottom row of the scrolling region moves the region up and leaves the cursor
// there, so the position noted by send_position still holds.
void scroll_window() {
  send_position(window_bottom(), 1);
  send("\n");
  ++state.scrolls;
}

// The flag is cleared first, so this scroll happens once, before the first glyph or line change.
// Without it that glyph would land on whatever the bottom row already shows.
void settle_start() {
  if (state.scroll_before_first) {
    state.scroll_before_first = false;
    scroll_window();
  }
}

void new_line() {
  settle_start();
  if (state.row >= window_bottom()) {
    scroll_window();
    state.row = window_bottom();
  } else {
    ++state.row;
  }
  state.column = 1;
}

void draw_glyph(unsigned char code) {
  settle_start();
  if (state.column > state.width) new_line();
  if (state.terminal_row != state.row || state.terminal_column != state.column) {
    send_position(state.row, state.column);
  }
  send_glyph(code);
  // With autowrap off the terminal's cursor stays on the last column.
  state.terminal_column = state.column < state.width ? state.column + 1 : 0;
  ++state.column;
}

void clear_window() {
  for (int row = 1; row <= window_bottom(); ++row) {
    send_position(row, 1);
    send("\x1b[2K");
  }
  state.row = 1;
  state.column = 1;
}

void put_on_display(unsigned char c) {
  switch (c) {
    case bell:
      send("\a");
      break;
    case tab:
      // Draws at least one blank and stops at columns 9, 17, 25 and so on: from column 3 it draws
      // six. The width check ends the run at the right edge instead of wrapping.
      do {
        draw_glyph(' ');
      } while ((state.column - 1) % 8 != 0 && state.column <= state.width);
      break;
    case line_feed:
    case carriage_return:
      new_line();
      break;
    case vertical_tab:
      state.row = 1;
      state.column = 1;
      break;
    case form_feed:
      clear_window();
      break;
    case cursor_right:
      if (state.column >= state.width) {
        if (state.row < window_bottom()) {
          ++state.row;
          state.column = 1;
        }
      } else {
        ++state.column;
      }
      break;
    case cursor_left:
      if (state.column > state.width) state.column = state.width;
      if (state.column > 1) {
        --state.column;
      } else if (state.row > 1) {
        --state.row;
        state.column = state.width;
      }
      break;
    case cursor_up:
      if (state.row > 1) --state.row;
      if (state.column > state.width) state.column = state.width;
      break;
    case cursor_down:
      if (state.row < window_bottom()) ++state.row;
      if (state.column > state.width) state.column = state.width;
      break;
    default:
      draw_glyph(c);
      break;
  }
}

void put_redirected(unsigned char c) {
  switch (c) {
    case 0:
      return;
    case carriage_return:
    case line_feed:
      host::display().write_output("\r\n");
      state.counted_column = 0;
      return;
    case vertical_tab:
    case form_feed:
      state.counted_column = 0;
      break;
    case tab:
      // The tab byte itself is written below, while the count moves to the next multiple of 8: 5
      // becomes 8, and 8 becomes 16.
      state.counted_column = (state.counted_column / 8 + 1) * 8;
      break;
    default:
      ++state.counted_column;
      break;
  }
  const char byte = static_cast<char>(c);
  host::display().write_output(std::string_view(&byte, 1));
}

class screen_destination final : public destination {
 public:
  void put_char(unsigned char c) override {
    if (state.redirected) {
      put_redirected(c);
    } else {
      put_on_display(c);
    }
  }
  void end_line() override { put_char(carriage_return); }
  int current_column() const override {
    return state.redirected ? state.counted_column : state.column - 1;
  }
  int line_width() const override { return state.width; }
};

screen_destination the_screen;

}  // namespace

void start_screen() {
  host::display_port& display = host::display();
  const host::terminal_size size = display.size();
  state.width = size.columns > 0 ? size.columns : 80;
  state.height = size.rows > 1 ? size.rows : 25;
  state.redirected = !display.output_is_terminal();
  state.utf8 = display.utf8_locale();
  state.started = true;
  if (state.redirected) return;
  const host::cursor_report at = display.ask_cursor(200);
  // No answer is taken as the last row, the case where the first output has to scroll.
  state.row = at.answered ? at.row : state.height;
  state.column = at.answered ? at.column : 1;
  if (state.row >= state.height) {
    state.row = window_bottom();
    state.scroll_before_first = true;
  }
  // Autowrap off, the text window as scrolling region, light grey on black.
  send("\x1b[?7l\x1b[1;" + std::to_string(window_bottom()) + "r\x1b[0;37;40m\x1b[?25l");
  // Setting the scrolling region moves the terminal's cursor home, so its position is marked
  // unknown and the next glyph sends one.
  state.terminal_row = 0;
  flush_screen();
}

void restore_screen() {
  if (!state.started || state.redirected) return;
  flush_screen();
  // Resetting the region also homes the cursor, so the final position is added last.
  std::string back = "\x1b[r\x1b[?7h\x1b[0m\x1b[0 q\x1b[?25h";
  back += "\x1b[" + std::to_string(state.row) + ";" +
          std::to_string(state.column > state.width ? state.width : state.column) + "H";
  host::display().write_terminal(back);
}

destination& screen() {
  return the_screen;
}
bool screen_redirected() {
  return state.redirected;
}
screen_position screen_cursor() {
  return {state.row, state.column};
}

// Only the kept position changes; the terminal follows at the next glyph or visible cursor look.
// The range is not checked, so the caller must pass a place inside the window.
void move_screen_cursor(screen_position to) {
  state.row = to.row;
  state.column = to.column;
}

long screen_scroll_count() {
  return state.scrolls;
}
int screen_width() {
  return state.width;
}
int screen_height() {
  return state.height;
}

void set_cursor_look(cursor_look look) {
  if (state.redirected) return;
  switch (look) {
    case cursor_look::hidden:
      send("\x1b[?25l");
      return;
    case cursor_look::underline:
      send("\x1b[4 q");
      break;
    case cursor_look::half_block:
      send("\x1b[2 q");
      break;
  }
  const int column = state.column > state.width ? state.width : state.column;
  if (state.terminal_row != state.row || state.terminal_column != column) {
    send_position(state.row, column);
  }
  send("\x1b[?25h");
}

// With redirected output the bell goes to the terminal, not into the output; otherwise it is
// queued to keep its place among the glyphs.
void ring_bell() {
  if (state.redirected) {
    host::display().write_terminal("\a");
  } else {
    send("\a");
  }
}

// Unlike in put_char, CR and LF are separate moves on the display: CR returns to column 1 of the
// same row, LF goes down and keeps the column. Tab, bell and other control codes are drawn as
// glyphs.
void plain_output(std::string_view bytes) {
  if (state.redirected) {
    host::display().write_output(bytes);
    return;
  }
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == carriage_return) {
      state.column = 1;
    } else if (c == line_feed) {
      const int column = state.column;
      new_line();
      state.column = column > state.width ? state.width : column;
    } else {
      draw_glyph(c);
    }
  }
}

void flush_screen() {
  if (state.pending.empty()) return;
  host::display().write_terminal(state.pending);
  state.pending.clear();
}

}  // namespace verbanum
