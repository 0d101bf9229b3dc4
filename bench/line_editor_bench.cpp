// Bytes the line editor sends to the terminal for one key on an entry of 200
// varied letters (A to Z repeated, so that no shifted character lands on a
// cell that already shows it), and the time each key takes on a small and a
// large window.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "console/entry/keyboard_entry.h"
#include "console/screen/screen.h"
#include "ports/ports.h"
#include "support/typed_keys.h"

namespace verbanum {
namespace {

using namespace testing::typed_keys;

// Counts what the terminal receives; its cursor report puts the entry at the
// top left.
// After a resize it reports the cursor where `after_resize` says, and it
// names itself as `kind` (the device attributes: tmux 84, xterm 41).
class counting_display final : public host::display_port {
 public:
  counting_display(int rows, int columns) : size_{rows, columns} {}
  std::size_t bytes = 0;
  host::cursor_report after_resize{true, 1, 1};
  host::terminal_size resized{25, 80};
  int kind = -1;
  bool output_is_terminal() override { return true; }
  host::terminal_size size() override { return size_; }
  bool utf8_locale() override { return true; }
  void write_terminal(std::string_view b) override { bytes += b.size(); }
  void write_output(std::string_view) override {}
  host::cursor_report ask_cursor(int) override {
    return size_.columns == resized.columns ? after_resize : host::cursor_report{true, 1, 1};
  }
  host::cursor_report ask_cursor_and_identity(int timeout_ms,
                                              host::terminal_identity& identity) override {
    identity = {};
    identity.device_kind = kind;
    return ask_cursor(timeout_ms);
  }
  void resize() { size_ = resized; }

 private:
  host::terminal_size size_;
};

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Keys arrive in bursts with the editor waiting between them; every wait
// notes how many bytes the terminal had got by then. The thread's CPU time
// is taken at the first wait and at the one before Enter.
class scripted_keyboard final : public host::keyboard_port {
 public:
  explicit scripted_keyboard(counting_display& display) : display_(display) {}
  void burst(const std::string& bytes) {
    for (char c : bytes) script_.push_back(static_cast<unsigned char>(c));
    script_.push_back(-1);
  }
  // The window takes the display's resized size, as a key of its own.
  void resize() {
    script_.push_back(resize_mark);
    script_.push_back(-1);
  }
  std::vector<std::size_t> counts;       // terminal bytes at each wait for a burst
  double first_wait = 0, last_wait = 0;  // the thread's CPU time, in seconds

  bool input_is_terminal() override { return true; }
  bool start() override { return true; }
  void restore() override {}
  unsigned char erase_character() override { return 0x7F; }
  host::input_event read_input(int timeout_ms) override {
    while (!script_.empty() && script_.front() < 0) {
      script_.pop_front();
      if (timeout_ms >= 0) return {host::input_kind::timeout, 0, 0};
      counts.push_back(display_.bytes);
      if (counts.size() == 1) first_wait = thread_seconds();
      if (script_.size() == 2 && script_.front() == '\r') last_wait = thread_seconds();
    }
    if (script_.empty()) return {host::input_kind::end_of_input, 0, 0};
    const int b = script_.front();
    script_.pop_front();
    if (b == resize_mark) {
      display_.resize();
      return {host::input_kind::resize, 0, 28};
    }
    return {host::input_kind::byte, static_cast<unsigned char>(b), 0};
  }
  bool input_waiting() override { return !script_.empty() && script_.front() >= 0; }
  void discard_input() override { script_.clear(); }

 private:
  static constexpr int resize_mark = 256;
  counting_display& display_;
  std::deque<int> script_;
};

class quiet_system final : public host::system_port {
 public:
  host::calendar_date today() override { return {1994, 3, 7}; }
  void pause_briefly(int) override {}
  [[noreturn]] void exit_process(int) override { throw 0; }
  [[noreturn]] void end_by_signal(int) override { throw 0; }
};

// One letter entry on a window of `rows` x `columns`, from its top row, or
// after `lines_before` lines of output have filled it: the 200 letters typed,
// then each of `keys` as a key of its own, then Enter. On the fresh window
// the cells right of the entry's end were never written and stay unknown.
struct entry_run {
  // An empty key stands for a resize of the window.
  entry_run(int rows, int columns, const std::vector<std::string>& keys, int lines_before = 0,
            const std::function<void(counting_display&)>& set_up = {})
      : display(rows, columns), keyboard(display) {
    if (set_up) set_up(display);
    host::install({&display, &keyboard, nullptr, nullptr, &system});
    start_screen();
    for (int i = 0; i < lines_before; ++i) {
      screen().put_text("LINE");
      screen().end_line();
    }
    keyboard.burst(varied_letters(200));
    for (const std::string& k : keys) {
      if (k.empty()) {
        keyboard.resize();
      } else {
        keyboard.burst(k);
      }
    }
    keyboard.burst("\r");
    text words;
    keyboard_entry({"", true, {{field_kind::words, nullptr, &words}}});
    flush_screen();
  }
  // The bytes for the key before Enter: between the waits enclosing it.
  std::size_t bytes_of_last_key() const {
    const std::size_t n = keyboard.counts.size();
    return keyboard.counts[n - 1] - keyboard.counts[n - 2];
  }

  counting_display display;
  scripted_keyboard keyboard;
  quiet_system system;
};

// The bytes of the last of `keys` at 80 columns.
void bytes_of_key(benchmark::State& state, const std::vector<std::string>& keys) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = entry_run(25, 80, keys).bytes_of_last_key();
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
}

// The same on a window that output has filled, every cell known.
void bytes_of_key_on_a_filled_window(benchmark::State& state,
                                     const std::vector<std::string>& keys) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = entry_run(25, 80, keys, 40).bytes_of_last_key();
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(bytes_of_key_on_a_filled_window, inserted_at_the_start,
                  std::vector<std::string>{home, insert, "Z"});
BENCHMARK_CAPTURE(bytes_of_key_on_a_filled_window, deleted_at_the_start,
                  std::vector<std::string>{home, del});

BENCHMARK_CAPTURE(bytes_of_key, typed_at_the_end, std::vector<std::string>{"Z"});
BENCHMARK_CAPTURE(bytes_of_key, inserted_at_the_start, std::vector<std::string>{home, insert, "Z"});
BENCHMARK_CAPTURE(bytes_of_key, deleted_at_the_start, std::vector<std::string>{home, del});
BENCHMARK_CAPTURE(bytes_of_key, left_at_the_end, std::vector<std::string>{left});
BENCHMARK_CAPTURE(bytes_of_key, backspace_at_the_end, std::vector<std::string>{backspace});
BENCHMARK_CAPTURE(bytes_of_key, home_from_the_end, std::vector<std::string>{home});
BENCHMARK_CAPTURE(bytes_of_key, end_from_the_start, std::vector<std::string>{home, end});

// The bytes of the redraw after the window went from 80 to 60 columns, the
// entry of 202 characters (its prompt and the 200 letters) on rows 6 to 8
// below five lines of output, the cursor at its end. A terminal that
// rewraps (tmux, kind 84) lays the entry's line out in four rows, takes the
// top row into its history and reports the cursor on row 8 after 22 cells;
// one that cuts (xterm, kind 41) keeps the rows and the cursor at 8;43.
void bytes_of_a_resize(benchmark::State& state, int kind, host::cursor_report after) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto set_up = [&](counting_display& d) {
      d.kind = kind;
      d.resized = {25, 60};
      d.after_resize = after;
    };
    bytes = entry_run(25, 80, {""}, 5, set_up).bytes_of_last_key();
  }
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
}
BENCHMARK_CAPTURE(bytes_of_a_resize, from_80_to_60_columns_rewrapped, 84, {true, 8, 23});
BENCHMARK_CAPTURE(bytes_of_a_resize, from_80_to_60_columns_cut, 41, {true, 8, 43});

// CPU time per key on the entry, in the quickest of the runs: 200 rounds of insert and delete at
// the start, moves to both ends and one left and right, Backspace and a letter at the end, each key
// waited for and drawn.
void cpu_per_key(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  std::vector<std::string> keys;
  for (int round = 0; round < 200; ++round) {
    for (const std::string& k : {home, insert, std::string("Q"), home, del, end, left, right,
                                 backspace, std::string("Z")}) {
      keys.push_back(k);
    }
  }
  // The quickest run: the others were slowed by whatever else the machine did.
  double seconds = 1e9;
  for (auto _ : state) {
    const entry_run run(rows, columns, keys);
    // From the wait before the first of the keys to the wait before Enter.
    seconds = std::min(seconds, run.keyboard.last_wait - run.keyboard.first_wait);
  }
  state.counters["ns_per_key"] = seconds * 1e9 / static_cast<double>(keys.size());
}
BENCHMARK(cpu_per_key)->Args({80, 25})->Args({200, 60})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace verbanum
