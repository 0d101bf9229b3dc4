#pragma once
// A program run in a real terminal emulator under a private X server, read
// back by the emulator's own means. One interface for every emulator: start
// at a size, type bytes, press X keys, resize, read rows and cursor, stop
// (with the object). Each emulator has a file of its own.
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/x_display.h"

namespace verbanum::testing {

enum class emulator_kind { kitty, rxvt_unicode, st, konsole, sakura };

const char* emulator_name(emulator_kind kind);

// What the emulator shows: its history and then its window, row by row
// (trailing blanks removed), whether each row goes on in the next (a line
// the emulator wrapped), and the cursor on the window (from 1).
struct emulator_screen {
  std::vector<std::string> rows;  // the history's rows first
  std::vector<bool> continues;    // per row of `rows`; all false where the emulator cannot tell
  int window_rows = 0;
  int columns = 0;
  int cursor_row = 0;
  int cursor_column = 0;

  // The window's row `row` (from 1).
  const std::string& row(int row) const;
  std::vector<std::string> window() const;
  std::string dump() const;
};

struct emulator_start {
  int rows = 24;
  int columns = 80;
  std::string folder;  // the program's working folder
  std::string before;  // what the shell writes before the program starts
  std::string binary = VERBANUM_BINARY;
};

class emulator_run {
 public:
  virtual ~emulator_run();
  emulator_run(const emulator_run&) = delete;
  emulator_run& operator=(const emulator_run&) = delete;

  // Empty when the emulator runs the program; else why it cannot.
  const std::string& skip_reason() const { return skip_reason_; }
  // Bytes to the program as the keyboard would send them.
  virtual void type(std::string_view bytes) = 0;
  // The window's new size in cells; at once, without waiting for it.
  virtual void resize(int rows, int columns) = 0;
  // What the emulator shows now; nullopt where it has no read-back.
  virtual std::optional<emulator_screen> read() = 0;
  // X keys typed on the keyboard (xdotool's names): the emulator's own
  // encoding of them reaches the program.
  void press(const std::vector<std::string>& keys);
  // Polls the read-back until `condition` holds, at most `timeout_ms`.
  bool wait_until(const std::function<bool(const emulator_screen&)>& condition,
                  int timeout_ms = 8000);
  std::string dump();
  const x_display& display() const { return *display_; }
  // The program's process, 0 before it starts and once it has ended.
  pid_t program() const;
  // Waits until the program waits for a key (seen in /proc).
  bool wait_for_keys(int timeout_ms = 10000);
  // What the program has written so far (bytes), -1 when it does not run.
  long program_output() const;
  // Waits until the emulator shows `rows` x `columns` (at most 1.5 s: an
  // emulator may refuse a size below its least) and the program has answered
  // what came since it had written `output_before`: it wrote more and waits
  // for keys again. A read-back taken sooner may show the screen before the
  // resize, or the emulator's own rewrap before the program's redraw.
  bool settle(long output_before, int rows, int columns);
  // A resize, then settle().
  bool resize_and_settle(int rows, int columns);
  // Waits until the program has ended.
  bool wait_for_end(int timeout_ms = 10000);

 protected:
  explicit emulator_run(const emulator_start& start);
  // The shell command line that runs the program as `start` asks, and then
  // holds the terminal until the emulator ends; `first` runs before all.
  std::string command_line(const std::string& first = "") const;
  const emulator_start& started_as() const { return start_; }
  // Starts the emulator (its command and X window class); false when it does
  // not come up, with the reason set.
  bool launch(const std::vector<std::string>& command, const std::string& window_class);
  void cannot(std::string reason) { skip_reason_ = std::move(reason); }
  const std::string& scratch() const { return scratch_; }
  const std::string& window() const { return window_; }

 private:
  emulator_start start_;
  std::unique_ptr<x_display> display_;
  std::string scratch_;
  std::string window_;
  std::string skip_reason_;
  pid_t emulator_ = -1;
};

// The emulator of `kind` running the program; its skip_reason() tells where
// it cannot start.
std::unique_ptr<emulator_run> start_emulator(emulator_kind kind, const emulator_start& start);

// The files of the emulators: each makes its own run.
std::unique_ptr<emulator_run> start_kitty(const emulator_start& start);
std::unique_ptr<emulator_run> start_rxvt_unicode(const emulator_start& start);
std::unique_ptr<emulator_run> start_st(const emulator_start& start);

}  // namespace verbanum::testing
