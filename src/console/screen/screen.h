#pragma once
// The screen: the program's own model of the text display (cursor with its
// pending wrap, the text window of rows 1 to height-1), drawn on the terminal,
// or the counted bytes of redirected standard output.
#include <string_view>

#include "console/screen/destination.h"
#include "console/screen/terminal_model.h"
#include "console/screen/terminal_profile.h"

namespace verbanum {

struct screen_position {
  int row;     // from 1
  int column;  // from 1; width + 1 while the wrap is pending
};

// Start-up: asks the display port for its size, locale and start cursor and
// notes the redirected mark. Sets autowrap off and the scrolling region.
void start_screen();
// Gives the terminal back its autowrap, full scrolling region, colours and
// default cursor. Safe to call more than once and before start_screen.
void restore_screen();
// A stop (SIGTSTP, SIGTTIN, SIGTTOU): the terminal given back as at an end,
// its settings too, then the process stopped by `signal`; returns once it
// is continued.
void stop_screen(int signal);
// Continued after a stop: the terminal taken again as at start-up (raw
// mode, autowrap off, the scrolling region), its size and cursor learned
// anew, nothing it shows known; while stopped, the shell wrote on it.
// Nothing is done when it was never given back. Redrawing what is in
// progress is the caller's.
void take_screen_again();

// Keypad transmit mode (the terminfo entry's smkx, rmkx, where it has them):
// on, the terminal sends the keys as its entry names them (st sends Del and
// Ins only so). Start-up sets it and restore_screen ends it; a run that gives
// the terminal back for a while (a stop) and takes it again sets it anew.
// The bytes go out with the next flush; nothing where there is no terminal
// to draw on or it gets no control.
void set_keypad_transmit(bool on);

// Where output statements and prompts go: the display, or redirected
// standard output when the redirected mark is set.
destination& screen();
// The display whatever the redirected mark: the line editor's echo, which the
// operator sees on the terminal even when standard output goes to a file.
// With no terminal at all nothing of it is shown.
destination& display_echo();
// Draws each code as the display's glyph at the display's cursor, wrapping and
// scrolling as all display output does, but with no code taken as a control:
// the echo of a typed line shows a character placed as data as its glyph,
// also the codes that the bell or the cursor moves are made of.
void put_display_glyphs(std::string_view codes);
bool screen_redirected();
// Whether there is a terminal to draw on (standard output or standard input).
bool display_present();

// An echo begins at the display's cursor: a start on the terminal's last
// row takes its scroll now, before the echo counts its rows from there.
// Without it the echo's first character would scroll the row the echo has
// counted as its own.
void open_echo_row();
// The display's cursor, which the echo moves (not the redirected column).
screen_position screen_cursor();
// Puts the cursor at a position inside the text window; column width + 1
// leaves the wrap pending.
void move_screen_cursor(screen_position to);
// Rows the text window has scrolled since start, so that a caller holding a
// position can follow its text up the screen.
long screen_scroll_count();
// An insert or delete inside a line that runs on over the rows: the cells
// from `from` to the end of its row, and those of each row after it up to
// `last_row`, are about to be drawn again `count` cells further right (an
// insert) or, with a negative count, further left (a delete), so that the
// terminal can be told to move what it shows the same way.
void note_cells_moved(screen_position from, int last_row, int count);
// Whether the terminal's cursor can be sent back to the rows it shows; a
// terminal of lines shows everything that changes on a new line below.
bool screen_goes_up();
int screen_width();
int screen_height();

void set_cursor_look(cursor_look look);
void ring_bell();

// The system's plain character output, used by the fatal and break reports:
// CR goes to column 1, LF one row down; every other byte is a glyph. On
// redirected output the bytes go out unchanged.
void plain_output(std::string_view bytes);

struct screen_resize {
  bool resized;   // false: there is no terminal, nothing changed
  bool answered;  // the terminal told where its cursor stands
  int row;        // the cursor's row in the text window now
  // How far above the top row the terminal says its cursor went (a resize
  // that took the cursor's row off the window); 0 when it is on it.
  int above_window;
  // The column the terminal gave, which may be one past the width; without
  // an answer the cursor's column as it was, cut to the width.
  int column;
  // The row the terminal gave, before it is taken into the text window; 0
  // without an answer.
  int reported_row;
};

// The terminal's window has changed size: its new size is the text mode from
// now on (line width, zones, wrapping, the window's height). The window and
// its history are the terminal's: whatever it kept, cut, rewrapped or brought
// back stays as it is, and nothing of it is known any more. The cursor is
// where the terminal says it is now (asked for, at most 200 ms); with no
// answer its row is kept, as far as the window still has it. Redrawing what
// is in progress (an entry) is the caller's business. Resizes that came
// while it asked are one change: it asks again until the size stayed the
// same across the question, and those resizes are spent.
screen_resize resize_screen();
// What this terminal does, guessed at start-up and refined by the entry
// view from each resize's cursor report; the renderer reads the same one.
terminal_profile& screen_profile();
// Rows of the text window that the program takes back after a resize: from
// `first_column` of row `first` to the end of row `last` they are blank and
// erased on the terminal, ready to be drawn on.
void erase_screen_rows(int first, int first_column, int last);
// Cells of the text window that hold nothing any more: from `first_column`
// of row `first` to the end of row `last` they are blanks, drawn as any
// change is: only where the terminal shows something else.
void blank_screen_cells(int first, int first_column, int last);
// The terminal shows what the screen holds from `first_column` of row
// `first` to the end of row `last` already, laid out there by itself (a
// rewrapping terminal's own rewrap of the entry at a resize): nothing of it
// is sent again, and its rows stay joined as the terminal holds them.
void note_screen_shown(int first, int first_column, int last);
// Rows taken back as erase_screen_rows does, from `first_column` of row
// `first` to the end of the screen, the row below the text window
// included, erased on the terminal with one ED:
// after a resize the rows below an entry are the program's to clear.
// `open_top_row`: first a blank row is opened at the top of the window (the
// rows scrolled down, the terminal's last text row dropped), a line of its
// own that ends whatever line the terminal's history joins to the top row.
void erase_screen_below(int first, int first_column, bool open_top_row = false);
// An end by a signal: a cursor not at column 1 goes to the start of the next
// row, so that whatever the shell writes next starts on a line of its own.
void end_screen_line();

// Sends whatever the screen holds back to the terminal.
void flush_screen();

}  // namespace verbanum
