#pragma once
// Runs a program on a pseudo-terminal read by libvterm, so that tests see the
// screen a real terminal would show: the grid, the cursor, the colours of
// each cell and the terminal's modes. The emulator answers the program's
// cursor position request itself, from where its cursor really stands. The
// emulator also serves on its own, fed the bytes a host double received.
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace verbanum::testing {

struct terminal_options {
  int rows = 25;
  int columns = 80;
  // Where the terminal's cursor stands when the program starts, from 1.
  int start_row = 1;
  int start_column = 1;
  // Bytes the terminal shows before the program starts (fed to the emulator
  // before the cursor is put at the start position).
  std::string preset;
  // False: the terminal never answers the cursor position request.
  bool answer_cursor_request = true;
  // True: as xterm does, the cells a narrowed window cuts off its rows are
  // kept with them and shown again when it grows (libvterm alone drops them).
  bool keeps_cut_cells = false;
  // True: as xterm does, a character written in the last column leaves the
  // wrap pending even with autowrap off; set on later, it wraps the next
  // character onto the row below unless a cursor motion came between.
  bool keeps_wrap_without_autowrap = false;
  std::string binary = VERBANUM_BINARY;
  std::vector<std::string> arguments;
  std::string directory;    // the program's working directory; empty: the test's
  std::string stdout_file;  // set: standard output goes to this file
  std::string stdin_file;   // set: standard input comes from this file
  // Added to (or replacing) the environment; an empty value removes it.
  std::vector<std::pair<std::string, std::string>> environment;
};

struct exit_status {
  bool exited = false;  // ended by exit(); false with signal 0: still running
  int code = 0;
  int signal = 0;  // the terminating signal, 0 for none
};

struct cursor_position {
  int row;  // from 1
  int column;
  bool operator==(const cursor_position&) const = default;
};

// A cell colour: -1 the terminal's default, 0 to 255 a palette index,
// 0x1000000 + RGB for a direct colour.
struct cell_colours {
  int foreground;
  int background;
};

struct terminal_modes {
  std::string title;
  std::string icon_name;
  bool cursor_visible = true;
  bool cursor_blink = true;
  int cursor_shape = 1;  // VTERM_PROP_CURSORSHAPE_*: 1 block, 2 underline, 3 bar
  bool alternate_screen = false;
  bool reverse_video = false;
  int mouse = 0;
  int property_changes = 0;  // every property the terminal was told to set
  // The pen the next character would be written with.
  bool pen_default = true;
};

// What probing the emulator finds; the probe writes on its screen.
struct probed_modes {
  bool autowrap;
  bool full_scrolling_region;
  bool insert_mode;
};

// libvterm's picture of a terminal: what it shows after the bytes fed to it.
class terminal_emulator {
 public:
  terminal_emulator(int rows, int columns);
  ~terminal_emulator();
  terminal_emulator(const terminal_emulator&) = delete;
  terminal_emulator& operator=(const terminal_emulator&) = delete;

  // Feeds bytes to the emulator, as a program writing to the terminal would.
  void feed(std::string_view bytes);
  // Where the terminal's answers go (the cursor position report); nowhere
  // until set.
  void on_answer(std::function<void(std::string_view)> answer) { answer_ = std::move(answer); }

  int row_count() const { return rows_; }
  int column_count() const { return columns_; }
  // Row `row` (from 1) as UTF-8, trailing blanks removed.
  std::string row_text(int row) const;
  std::vector<std::string> rows() const;
  // The first row (from 1) that shows exactly `text`, trailing blanks aside; 0 for none.
  int row_showing(std::string_view text) const;
  // The character shown in a cell as UTF-8, " " for an empty cell.
  std::string cell_text(int row, int column) const;
  cell_colours colours(int row, int column) const;
  cursor_position cursor() const;
  // Every row, numbered, for failure messages.
  std::string dump() const;

  int bells() const { return bells_; }
  // The rows that went off the top into the terminal's history, oldest
  // first, as UTF-8 with trailing blanks removed. A window that grows takes
  // the newest of them back into view, as xterm does.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // The history and then every row of the window: all the terminal keeps.
  std::vector<std::string> history_and_rows() const;
  terminal_modes modes() const;
  probed_modes probe_modes();

 protected:
  // From here on only the property changes that come later are counted.
  void forget_property_changes() { modes_.property_changes = 0; }
  // The emulator's window takes a new size, its cells cut or kept as
  // libvterm does (xterm's way: no rewrapping).
  void resize_emulator(int rows, int columns);
  // From now on the cells cut off by a narrowing come back with the growth.
  void keep_cut_cells() { keeps_cut_cells_ = true; }
  // From now on the wrap stays pending after the last column with autowrap off.
  void keep_wrap_without_autowrap() { keeps_wrap_without_autowrap_ = true; }

 private:
  friend struct emulator_callbacks;

  int rows_;
  int columns_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  terminal_modes modes_;
  int bells_ = 0;
  std::vector<std::string> scrollback_;
  // The cells of each row in the history as libvterm gave them (raw bytes),
  // for giving them back.
  std::vector<std::string> scrollback_cells_;
  std::function<void(std::string_view)> answer_;
  // The cut cells of each row of the window, raw, from the column after the
  // last one on; they follow their row as it scrolls or enters the history.
  bool keeps_cut_cells_ = false;
  int pushed_ = 0;  // rows gone to the history since the last move of rows
  std::vector<std::string> cut_cells_;
  std::string popped_cut_cells_;
  // xterm's pending wrap, which libvterm drops with autowrap off: the bytes
  // go to libvterm a character or a sequence at a time, an unfinished one
  // held back, and a wrap kept is carried out as CR LF before the character.
  void feed_keeping_wrap(std::string_view bytes);
  bool keeps_wrap_without_autowrap_ = false;
  bool autowrap_ = true;
  bool wrap_kept_ = false;
  std::string unfinished_;
};

// The program on a pseudo-terminal whose far end the emulator reads.
class terminal_harness : public terminal_emulator {
 public:
  explicit terminal_harness(terminal_options options = {});
  ~terminal_harness();
  terminal_harness(const terminal_harness&) = delete;
  terminal_harness& operator=(const terminal_harness&) = delete;

  // Starts the program; false when it could not be started.
  bool start();
  // Types keys: the bytes go to the program as terminal input.
  void type(std::string_view keys);
  // Sends a signal to the program.
  void signal(int number);
  // From now on the terminal answers the cursor position request, or not.
  void answer_cursor_requests(bool answer) { options_.answer_cursor_request = answer; }
  // Reads what the program has written so far, then gives the emulator and
  // the pseudo-terminal a new size; the kernel tells the program with SIGWINCH.
  void resize(int rows, int columns);

  // Reads the program's output until `condition` holds, the program has ended
  // and its output is read, or `timeout_ms` passes. Returns the condition.
  bool wait_until(const std::function<bool()>& condition, int timeout_ms = 5000);
  bool wait_for_text(std::string_view text, int timeout_ms = 5000);
  bool wait_for_row(int row, std::string_view text, int timeout_ms = 5000);
  bool wait_for_exit(int timeout_ms = 5000);

  bool running();
  // The process started on the terminal (a shell, say), -1 before the start.
  pid_t process() const { return child_; }
  // Whether the program is blocked waiting for input (in poll, or reading a
  // key), which tells a key wait from the pause before it.
  bool waiting_for_input() const;
  // Whether the program waits for keys: blocked reading a key from its
  // terminal, or in poll on its signal pipe and its
  // input, not in the one-handle poll of a wait for a cursor report.
  bool waiting_for_keys() const;
  // The number of the system call the program is in (SYS_read, ...), -1
  // while it runs or once it has ended.
  long system_call() const;
  // Where in the kernel the program waits (/proc's wchan), "" when unknown.
  std::string wait_channel() const;
  // Whether one of the program's open handles is `path` (a device, say).
  bool has_open(const std::string& path) const;
  exit_status status() const { return status_; }

  // Bytes the program wrote to the terminal, and how many.
  const std::string& output() const { return output_; }
  std::size_t bytes_written() const { return output_.size(); }

  // The terminal's line settings now, and as stty -g shows them.
  termios settings() const;
  std::string stty_settings() const;
  // What the program wrote to standard error.
  std::string error_output() const;
  const terminal_options& options() const { return options_; }

 private:
  void pump(int timeout_ms);
  void take(std::string_view bytes);
  bool read_all_written(int timeout_ms);
  void reap();

  terminal_options options_;
  int master_ = -1;
  int slave_ = -1;
  pid_t child_ = -1;
  exit_status status_;
  std::string output_;
  std::string error_path_;
  int late_marks_ = 0;  // marks of read_all_written still to come
};

// The line settings that differ between two termios records, by name; empty
// when they are the same.
std::string settings_difference(const termios& before, const termios& after);

// A process seen through /proc: whether it waits for keys (as
// terminal_harness::waiting_for_keys says), and how many bytes it has
// written so far (-1 when it cannot be seen).
bool process_waits_for_keys(pid_t process);
// Whether the process is blocked waiting for input, in poll or in the read
// of a key, as terminal_harness::waiting_for_input says.
bool process_waits_in_poll(pid_t process);
// The first child of the process, -1 when it has none.
pid_t first_child(pid_t process);
long process_bytes_written(pid_t process);

// Every select-graphic-rendition sequence (ESC [ ... m) in the bytes that
// sets anything but the terminal's defaults (SGR 0 or no parameter), as
// written; empty when the bytes leave the colours to the terminal.
std::vector<std::string> colour_settings(std::string_view bytes);

// Hex digits of bytes, for the screen driver's command line.
std::string hex_of(std::string_view bytes);

}  // namespace verbanum::testing
