/*
 * Runs the program inside a terminal emulator on an X display of its own and waits on what both
 * show. launch() starts the emulator, and the shell line from command_line() leaves the program's
 * pid in a scratch file, which program() and the waits on the process go by. The waits on the
 * screen poll read(), which each emulator supplies. A display or window that fails to come up is
 * kept as the skip reason.
 */
#include "support/emulator_run.h"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/pictured_run.h"
#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum::testing {

const char* emulator_name(emulator_kind kind) {
  switch (kind) {
    case emulator_kind::kitty:
      return "kitty";
    case emulator_kind::rxvt_unicode:
      return "rxvt_unicode";
    case emulator_kind::st:
      return "st";
    case emulator_kind::konsole:
      return "konsole";
    case emulator_kind::sakura:
      return "sakura";
  }
  return "";
}

const std::string& emulator_screen::row(int row) const {
  static const std::string none;
  // The window is the tail of `rows`: with 30 rows and a window of 24, row 1 is index 6. An index
  // outside `rows` gets the static empty string, so the reference outlives the call.
  const int at = static_cast<int>(rows.size()) - window_rows + row - 1;
  return at >= 0 && at < static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(at)] : none;
}

std::vector<std::string> emulator_screen::window() const {
  std::vector<std::string> shown;
  for (int r = 1; r <= window_rows; ++r) shown.push_back(row(r));
  return shown;
}

std::string emulator_screen::dump() const {
  std::string text = std::to_string(columns) + "x" + std::to_string(window_rows) + ", cursor " +
                     std::to_string(cursor_row) + "," + std::to_string(cursor_column) + "\n";
  // At most five history rows are printed, marked h: 30 rows with a window of 24 start at index 1.
  // `continues` must be as long as `rows`.
  const int history = static_cast<int>(rows.size()) - window_rows;
  for (int i = std::max(0, history - 5); i < static_cast<int>(rows.size()); ++i) {
    const auto at = static_cast<std::size_t>(i);
    text += i < history
                ? "   h|"
                : (i - history + 1 < 10 ? "  " : " ") + std::to_string(i - history + 1) + "|";
    text += rows[at] + (continues[at] ? "+\n" : "|\n");
  }
  return text;
}

emulator_run::emulator_run(const emulator_start& start)
    : start_(start), display_(std::make_unique<x_display>()) {
  scratch_ = (std::filesystem::path(start.folder) / ".emulator").string();
  std::filesystem::create_directories(scratch_);
  if (!display_->started()) cannot(display_->failure());
}

emulator_run::~emulator_run() {
  // kill() with -1 would signal every process the user may signal, so an emulator never started
  // has to leave here. The members go after this body, so the emulator is ended before display_.
  if (emulator_ <= 0) return;
  kill(emulator_, SIGTERM);
  wait_for_command(emulator_, 5000);
}

namespace {

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) {
    // No single quote can stand inside single quotes, so it closes them, adds an escaped one and
    // reopens them: a'b becomes 'a'\''b'.
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

// `first` must end in its own separator, since cd is joined straight to it. printf's %b expands
// backslash escapes in `before`; the program starts only if cd and printf succeed, but the closing
// cat runs either way.
std::string emulator_run::command_line(const std::string& first) const {
  const std::string pid_file = quoted(scratch_ + "/program.pid");
  // The program's pid is written by the shell that becomes it; the outer
  // shell then holds the terminal open for the read-back of the end.
  return first + "cd " + quoted(start_.folder) + " && printf '%b' " + quoted(start_.before) +
         " && LANG=C.UTF-8 LC_ALL=C.UTF-8 sh -c 'echo $$ > " + pid_file + "; exec " +
         quoted(start_.binary) + "'; exec cat > /dev/null";
}

bool emulator_run::launch(const std::vector<std::string>& command,
                          const std::string& window_class) {
  if (!skip_reason_.empty()) return false;
  // Kept before the window is looked for, so that the destructor also ends an emulator without
  // one.
  emulator_ = display_->start(command, start_.folder, scratch_ + "/emulator.log");
  window_ = display_->window_of(window_class);
  if (window_.empty()) {
    std::ifstream log(scratch_ + "/emulator.log");
    std::string first;
    std::getline(log, first);
    cannot(command.front() + " shows no window: " + first);
    return false;
  }
  return true;
}

pid_t emulator_run::program() const {
  std::ifstream file(scratch_ + "/program.pid");
  pid_t pid = 0;
  if (!(file >> pid) || kill(pid, 0) != 0) return 0;
  return pid;
}

namespace {

template <class condition>
bool poll_for(condition holds, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition comes before the clock, so it is tested even with a timeout of 0, and once more
  // after the sleep that crosses the deadline.
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return true;
}

}  // namespace

bool emulator_run::wait_for_keys(int timeout_ms) {
  return poll_for(
      [&] {
        const pid_t p = program();
        return p > 0 && process_waits_for_keys(p);
      },
      timeout_ms);
}

long emulator_run::program_output() const {
  const pid_t p = program();
  return p > 0 ? process_bytes_written(p) : -1;
}

bool emulator_run::settle(long output_before, int rows, int columns) {
  wait_until(
      [&](const emulator_screen& s) { return s.window_rows == rows && s.columns == columns; },
      1500);
  return poll_for(
      [&] {
        const pid_t p = program();
        // Waiting for keys is not enough, as the program may still be doing so from before the
        // resize. With 1200 bytes before, 1200 keeps polling; 1850 and waiting is settled.
        return p > 0 && process_bytes_written(p) > output_before && process_waits_for_keys(p);
      },
      5000);
}

bool emulator_run::resize_and_settle(int rows, int columns) {
  // Counted before the resize: a quick redraw already in the count would leave settle() waiting
  // for more.
  const long before = program_output();
  resize(rows, columns);
  return settle(before, rows, columns);
}

bool emulator_run::wait_for_end(int timeout_ms) {
  const std::string file = scratch_ + "/program.pid";
  // program() is 0 before the start as well; the pid file tells the two apart.
  return poll_for([&] { return std::filesystem::exists(file) && program() == 0; }, timeout_ms);
}

void emulator_run::press(const std::vector<std::string>& keys) {
  display_->press(window_, keys);
}

bool emulator_run::wait_until(const std::function<bool(const emulator_screen&)>& condition,
                              int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const std::optional<emulator_screen> shown = read();
    if (shown && condition(*shown)) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
}

std::string emulator_run::dump() {
  const std::optional<emulator_screen> shown = read();
  return shown ? shown->dump() : "(no read-back)";
}

std::unique_ptr<emulator_run> start_emulator(emulator_kind kind, const emulator_start& start) {
  switch (kind) {
    case emulator_kind::kitty:
      return start_kitty(start);
    case emulator_kind::rxvt_unicode:
      return start_rxvt_unicode(start);
    case emulator_kind::st:
      return start_st(start);
    case emulator_kind::konsole:
      return start_konsole(start);
    case emulator_kind::sakura:
      return start_sakura(start);
  }
  return nullptr;  // every kind is named above
}

}  // namespace verbanum::testing
