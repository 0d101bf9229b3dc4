// System calls of the built program, counted by strace: per stored record in
// a redirected batch of 1,000 stores, and per character typed at a terminal
// (a pseudo-terminal the benchmark types into). Beside them, the time from a
// key written to the pseudo-terminal to its echo read back, for the program
// and for the terminal's own echo in cooked mode (cat waiting for a line).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_programs.h"

namespace verbanum {
namespace {

const std::string strace = "/usr/bin/strace";
// The calls in a trace written by strace -f -o: one line each, apart from
// the lines of signals and of the end.
long calls_in_trace(const std::filesystem::path& trace) {
  std::ifstream lines(trace);
  const std::regex call("^(\\d+ +)?[a-z_0-9]+\\(");
  long calls = 0;
  std::string line;
  while (std::getline(lines, line)) calls += std::regex_search(line, call) ? 1 : 0;
  return calls;
}

bool strace_works() {
  if (access(strace.c_str(), X_OK) != 0) return false;
  return std::system((strace + " -o /dev/null true 2>/dev/null").c_str()) == 0;
}

void system_calls_of_a_redirected_batch(benchmark::State& state) {
  if (!strace_works()) {
    state.SkipWithError("strace cannot trace here");
    return;
  }
  constexpr int stores = 1000;
  bench_folder folder;
  std::string keys;
  for (int n = 1; n <= stores; ++n) keys += "1\nA\nB\nC\n!\n1\n" + std::to_string(n) + "\n";
  keys += "0\n0\n";
  std::ofstream(folder.path / "keys", std::ios::binary) << keys;
  long calls = 0;
  for (auto _ : state) {
    std::ofstream(folder.path / "SERIAL.DAT", std::ios::binary) << register_line;
    const std::string command = "cd '" + folder.path.string() + "' && " + strace +
                                " -f -o trace " VERBANUM_BINARY " < keys > screen";
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the batch did not end in order");
      return;
    }
    calls = calls_in_trace(folder.path / "trace");
  }
  state.counters["calls"] = static_cast<double>(calls);
  state.counters["calls_per_store"] = static_cast<double>(calls) / stores;
}
BENCHMARK(system_calls_of_a_redirected_batch)->Unit(benchmark::kMillisecond)->Iterations(1);

// The wall time of the same batch of 1,000 stores, untraced: the median of
// seven runs, to set beside the build before the lock.
void wall_time_of_a_redirected_batch(benchmark::State& state) {
  constexpr int stores = 1000;
  bench_folder folder;
  std::string keys;
  for (int n = 1; n <= stores; ++n) keys += "1\nA\nB\nC\n!\n1\n" + std::to_string(n) + "\n";
  keys += "0\n0\n";
  std::ofstream(folder.path / "keys", std::ios::binary) << keys;
  const std::string command =
      "cd '" + folder.path.string() + "' && " VERBANUM_BINARY " < keys > screen";
  std::vector<double> ms;
  for (auto _ : state) {
    std::ofstream(folder.path / "SERIAL.DAT", std::ios::binary) << register_line;
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("the batch did not end in order");
      return;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["ms"] = ms[ms.size() / 2];
}
BENCHMARK(wall_time_of_a_redirected_batch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7)
    ->UseRealTime();

// The keys typed, one at a time: a blank and Backspace in turn, so that the
// entry stays at the start of its row and every key has an echo to wait
// for (a blank typed into the row's last column, a cleared cell, shows no
// byte until the next key).
std::string key_of(int i) {
  return i % 2 == 0 ? " " : "\x7f";
}

// The calls of a run that types `keys` keys at the menu, each after the
// echo of the one before, then ends; -1 when it went wrong.
long calls_of_a_typed_run(int keys) {
  bench_folder folder;
  pty_program program({strace, "-f", "-o", (folder.path / "trace").string(), VERBANUM_BINARY},
                      folder.path);
  if (!program.started() || !program.read_until(menu_end, cursor_shown)) return -1;
  for (int i = 0; i < keys; ++i) {
    // A typist's pause: the keys come one at a time, none queued behind the
    // one being handled (a paste is looked at for its runs).
    pollfd none{-1, 0, 0};
    poll(&none, 0, 10);
    program.type(key_of(i));
    if (!program.read_more()) return -1;
  }
  program.type("0\r");
  if (!program.read_until("PRESS 1")) return -1;
  program.type("0\r");
  if (!program.wait_for_end()) return -1;
  return calls_in_trace(folder.path / "trace");
}

void system_calls_of_typing(benchmark::State& state) {
  if (!strace_works()) {
    state.SkipWithError("strace cannot trace here");
    return;
  }
  constexpr int typed = 200;
  double per_character = 0;
  for (auto _ : state) {
    const long without = calls_of_a_typed_run(0);
    const long with = calls_of_a_typed_run(typed);
    if (without < 0 || with < 0) {
      state.SkipWithError("the typed run did not go as planned");
      return;
    }
    per_character = static_cast<double>(with - without) / typed;
  }
  state.counters["calls_per_character"] = per_character;
}
BENCHMARK(system_calls_of_typing)->Unit(benchmark::kMillisecond)->Iterations(1);

// The median time from a key written to the pseudo-terminal to the first
// byte of its echo read back, over `keys` keys; negative when it went wrong.
double median_echo_us(pty_program& program, int keys) {
  std::vector<double> times;
  for (int i = 0; i < keys; ++i) {
    const auto sent = std::chrono::steady_clock::now();
    program.type(key_of(i));
    if (!program.read_more()) return -1;
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void echo_latency(benchmark::State& state) {
  constexpr int keys = 200;
  double program_us = 0, cat_us = 0;
  for (auto _ : state) {
    bench_folder folder;
    {
      pty_program program({VERBANUM_BINARY}, folder.path);
      if (!program.started() || !program.read_until(menu_end, cursor_shown)) {
        state.SkipWithError("the program did not come to its menu");
        return;
      }
      program_us = median_echo_us(program, keys);
    }
    {
      pty_program cat({"/bin/cat"}, folder.path);
      cat_us = cat.started() ? median_echo_us(cat, keys) : -1;
    }
    if (program_us < 0 || cat_us < 0) {
      state.SkipWithError("an echo did not come back");
      return;
    }
  }
  state.counters["program_us"] = program_us;
  state.counters["cat_us"] = cat_us;
}
BENCHMARK(echo_latency)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace verbanum
