#pragma once
// What an emulator's read-back must show of an entry in progress: its prompt
// and line as one text drawn from column 1 of a row, once, whole where it
// fits the window, the cursor on its character, nothing below it.
#include <string>
#include <vector>

#include "support/emulator_run.h"

namespace verbanum::testing {

struct entry_in_progress {
  std::string line;        // what the program holds
  std::size_t cursor = 0;  // the cursor's index in `line`
  // A window too low for the entry came since it was typed: the program then
  // drew it from its cursor's row, and the history may keep a copy of rows
  // that scrolled off. Else a copy anywhere is a fault.
  bool history_may_hold_copies = false;
  // The window lost rows at a terminal that keeps its bottom rows then
  // (rxvt-unicode, where the cursor's row goes into the history with those
  // above it and the cursor is reported on the top row), and brings its
  // history back above them when it grows: a copy of the entry the history
  // took may then stand on the window above it, which the program cannot
  // tell from the lines above it.
  bool window_may_show_copies = false;
};

// The rows `text` takes from column 1, `width` at a time, blanks cut off.
std::vector<std::string> rows_of(const std::string& text, int width);

// What is wrong, empty when nothing. `rewraps`: the emulator rewraps its
// lines, so that the entry's rows stay one wrapped line (where it tells) and
// rows above the window may be the entry's, in its history.
std::string entry_fault(const emulator_screen& s, const entry_in_progress& e, bool rewraps);

// Waits until the read-back shows `e`; the fault and the screen otherwise.
bool entry_stands(emulator_run& run, const entry_in_progress& e, bool rewraps, std::string& fault,
                  int timeout_ms = 8000);

}  // namespace verbanum::testing
