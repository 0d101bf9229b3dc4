// Bytes the terminal receives for the typical run (menu choice 1, the word
// ABC, record 5, the end choice, no report), beside the characters the run
// shows. The characters shown are counted from the same run with standard
// output redirected, where every shown character is one byte and a line end
// is CR LF. The ratio tells what cursor positioning and the set-up cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/screen/screen.h"
#include "dialogue/dialogue_loop.h"
#include "ports/file_system.h"
#include "ports/ports.h"
#include "ports/printer_port.h"
#include "program/run.h"

namespace verbanum {
namespace {

// The display is a terminal that reports its cursor at the top left, or
// redirected standard output with no terminal at all.
class counting_display final : public host::display_port {
 public:
  bool terminal = true;
  std::size_t terminal_bytes = 0;
  std::string output;
  bool output_is_terminal() override { return terminal; }
  bool terminal_present() override { return terminal; }
  host::terminal_size size() override { return {25, 80}; }
  bool utf8_locale() override { return true; }
  void write_terminal(std::string_view b) override { terminal_bytes += b.size(); }
  void write_output(std::string_view b) override { output.append(b); }
  host::cursor_report ask_cursor(int) override { return {true, 1, 1}; }
};

// The operator's keys, one entry at a time; the keyboard stays a terminal so
// that the echo is drawn.
class typed_keys final : public host::keyboard_port {
 public:
  std::deque<unsigned char> keys;
  bool input_is_terminal() override { return true; }
  bool start() override { return true; }
  void restore() override {}
  unsigned char erase_character() override { return 0x7F; }
  host::input_event read_input(int timeout_ms) override {
    if (keys.empty()) {
      if (timeout_ms >= 0) return {host::input_kind::timeout, 0, 0};
      return {host::input_kind::end_of_input, 0, 0};
    }
    const unsigned char b = keys.front();
    keys.pop_front();
    return {host::input_kind::byte, b, 0};
  }
  // One key at a time, as an operator types.
  bool input_waiting() override { return false; }
  void discard_input() override {}
};

struct run_ended {};

class quiet_system final : public host::system_port {
 public:
  host::calendar_date today() override { return {2026, 12, 23}; }
  void pause_briefly(int) override {}
  [[noreturn]] void exit_process(int) override { throw run_ended{}; }
  [[noreturn]] void end_by_signal(int) override { throw run_ended{}; }
};

counting_display display;
typed_keys keyboard;
quiet_system system_double;

void typical_run(bool terminal) {
  display.terminal = terminal;
  display.terminal_bytes = 0;
  display.output.clear();
  std::ofstream("SERIAL.DAT", std::ios::binary) << "4,\"XYZ!\",908988\r\n";
  const std::string typed = "1\rA\rB\rC\r!\r1\r5\r0\r0\r";
  keyboard.keys.assign(typed.begin(), typed.end());
  host::install({&display, &keyboard, &host::posix_file_system(),
                 &host::device_printer_port("PRINTER.DEV"), &system_double});
  try {
    run_program(dialogue_loop);
  } catch (const run_ended&) {
  }
}

// A folder of its own for SERIAL.DAT, for the whole benchmark.
struct register_folder {
  register_folder() {
    char name[] = "/tmp/verbanum-bench-XXXXXX";
    path = mkdtemp(name);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(path);
  }
  ~register_folder() {
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(path);
  }
  std::filesystem::path path, previous;
};

void terminal_bytes_of_the_typical_run(benchmark::State& state) {
  register_folder folder;
  typical_run(false);
  std::size_t shown = 0;
  for (char c : display.output) shown += c != '\r' && c != '\n';
  const std::size_t line_ends = display.output.size() - shown;
  for (auto _ : state) typical_run(true);
  state.counters["terminal_bytes"] = static_cast<double>(display.terminal_bytes);
  state.counters["characters_shown"] = static_cast<double>(shown);
  state.counters["line_ends"] = static_cast<double>(line_ends) / 2;
  state.counters["bytes_per_character"] =
      static_cast<double>(display.terminal_bytes) / static_cast<double>(shown);
}
BENCHMARK(terminal_bytes_of_the_typical_run)->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
}  // namespace verbanum
