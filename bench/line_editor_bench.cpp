// Bytes the line editor sends to the terminal for one key on a long line:
// typed at the end (goal: at most 16 bytes, whatever the length) and inserted
// at the start (goal: the changed tail and no more).
#include <benchmark/benchmark.h>

#include <deque>
#include <string>

#include "console/entry/keyboard_entry.h"
#include "console/screen/screen.h"
#include "host/ports.h"

namespace verbanum {
namespace {

// Counts what the terminal receives; its cursor report puts the entry at the
// top left.
class counting_display final : public host::display_port {
 public:
  std::size_t bytes = 0;
  bool output_is_terminal() override { return true; }
  host::terminal_size size() override { return {25, 80}; }
  bool utf8_locale() override { return true; }
  void write_terminal(std::string_view b) override { bytes += b.size(); }
  void write_output(std::string_view) override {}
  host::cursor_report ask_cursor(int) override { return {true, 1, 1}; }
};

// Keys arrive in bursts with the editor waiting between them; every read
// notes how many bytes the terminal had got by then.
class scripted_keyboard final : public host::keyboard_port {
 public:
  explicit scripted_keyboard(counting_display& display) : display_(display) {}
  void burst(const std::string& bytes) {
    for (char c : bytes) script_.push_back(static_cast<unsigned char>(c));
    script_.push_back(-1);
  }
  std::vector<std::size_t> counts;  // terminal bytes at each wait for a burst

  bool input_is_terminal() override { return true; }
  bool start() override { return true; }
  void restore() override {}
  unsigned char erase_character() override { return 0x7F; }
  host::input_event read_input(int timeout_ms) override {
    while (!script_.empty() && script_.front() < 0) {
      script_.pop_front();
      if (timeout_ms >= 0) return {host::input_kind::timeout, 0, 0};
      counts.push_back(display_.bytes);
    }
    if (script_.empty()) return {host::input_kind::end_of_input, 0, 0};
    const int b = script_.front();
    script_.pop_front();
    return {host::input_kind::byte, static_cast<unsigned char>(b), 0};
  }
  bool input_waiting() override { return !script_.empty() && script_.front() >= 0; }
  void discard_input() override { script_.clear(); }

 private:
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

// Types a 200-character line, then `before` and the one character measured,
// and gives the bytes the terminal received for that character.
std::size_t bytes_for_one_character(const std::string& before) {
  counting_display display;
  scripted_keyboard keyboard(display);
  quiet_system system;
  host::install({&display, &keyboard, nullptr, nullptr, &system});
  start_screen();
  keyboard.burst(std::string(200, 'a'));
  if (!before.empty()) keyboard.burst(before);
  keyboard.burst("\x1b[2~");  // Ins: the character at the start is inserted
  keyboard.burst("Z");
  keyboard.burst("\r");
  text words;
  keyboard_entry({"", true, {{field_kind::words, nullptr, &words}}});
  flush_screen();
  // The waits before "Z" and before Enter enclose the character's bytes.
  const std::size_t n = keyboard.counts.size();
  return keyboard.counts[n - 1] - keyboard.counts[n - 2];
}

void typed_at_the_end_of_a_200_character_line(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = bytes_for_one_character("");
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(typed_at_the_end_of_a_200_character_line);

void inserted_at_the_start_of_a_200_character_line(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) bytes = bytes_for_one_character("\x1b[H");
  state.counters["terminal_bytes"] = static_cast<double>(bytes);
  // The changed tail: the 201 characters of the line from the start.
  state.counters["changed_tail"] = 201;
}
BENCHMARK(inserted_at_the_start_of_a_200_character_line);

}  // namespace
}  // namespace verbanum
