// The program beside two line editors of the system, libedit and GNU
// readline, each in a small program reading lines on a pseudo-terminal of
// its own: the same keys typed into all three, in one run. The system calls
// per typed character are counted by strace; the key-to-echo times are
// taken key by key in turn, the three programs running side by side, so
// that whatever load the machine has weighs on each of them alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench_programs.h"

namespace verbanum {
namespace {

#if defined(VERBANUM_LIBEDIT_LINE) && defined(VERBANUM_READLINE_LINE)

struct line_editor_program {
  const char* counter;  // the name its figures are given
  std::string binary;
  bool is_verbanum;
};

const std::array<line_editor_program, 3> programs = {{
    {"verbanum", VERBANUM_BINARY, true},
    {"libedit", VERBANUM_LIBEDIT_LINE, false},
    {"readline", VERBANUM_READLINE_LINE, false},
}};

// A blank and Backspace in turn: the line stays short and every key has an
// echo to wait for in all three. Each comes a typist's pause after the echo
// of the one before (a fast typist's keys are 50 ms apart and more), so that
// the keys come one at a time, never queued behind one being handled.
constexpr int typist_pause_ms = 10;

void typist_pause() {
  pollfd none{-1, 0, 0};
  poll(&none, 0, typist_pause_ms);
}

std::string key_of(int i) {
  return i % 2 == 0 ? " " : "\x7f";
}

bool ready(pty_program& p, const line_editor_program& which) {
  return which.is_verbanum ? p.read_until(menu_end, cursor_shown) : p.read_until("? ");
}

bool ended(pty_program& p, const line_editor_program& which) {
  p.type("0\r");
  if (which.is_verbanum) {
    if (!p.read_until("PRESS 1")) return false;
    p.type("0\r");
  }
  return p.wait_for_end();
}

long calls_in(const std::filesystem::path& trace) {
  std::ifstream lines(trace);
  const std::regex call("^(\\d+ +)?[a-z_0-9]+\\(");
  long calls = 0;
  for (std::string line; std::getline(lines, line);) calls += std::regex_search(line, call) ? 1 : 0;
  return calls;
}

// The calls of a run of `which` that types `keys` keys, each after the echo
// of the one before, then ends; -1 when it went wrong.
long calls_of(const line_editor_program& which, int keys) {
  bench_folder folder;
  pty_program p({"/usr/bin/strace", "-f", "-o", (folder.path / "trace").string(), which.binary},
                folder.path);
  if (!p.started() || !ready(p, which)) return -1;
  for (int i = 0; i < keys; ++i) {
    typist_pause();
    p.type(key_of(i));
    if (!p.read_more()) return -1;
  }
  if (!ended(p, which)) return -1;
  return calls_in(folder.path / "trace");
}

void line_editors_side_by_side(benchmark::State& state) {
  if (std::system("/usr/bin/strace -o /dev/null true 2>/dev/null") != 0) {
    state.SkipWithError("strace cannot trace here");
    return;
  }
  constexpr int typed = 200;
  for (auto _ : state) {
    for (const line_editor_program& which : programs) {
      const long without = calls_of(which, 0);
      const long with = calls_of(which, typed);
      if (without < 0 || with < 0) {
        state.SkipWithError("a typed run did not go as planned");
        return;
      }
      state.counters[std::string(which.counter) + "_calls"] =
          static_cast<double>(with - without) / typed;
    }
    // Key to echo, the three started at once and typed into in turn.
    std::vector<bench_folder> folders(programs.size());
    std::vector<std::unique_ptr<pty_program>> running;
    for (std::size_t i = 0; i < programs.size(); ++i) {
      running.push_back(std::make_unique<pty_program>(std::vector<std::string>{programs[i].binary},
                                                      folders[i].path));
      if (!running[i]->started() || !ready(*running[i], programs[i])) {
        state.SkipWithError("a line editor did not come to its prompt");
        return;
      }
    }
    std::vector<std::vector<double>> times(programs.size());
    for (int k = 0; k < typed; ++k) {
      for (std::size_t i = 0; i < programs.size(); ++i) {
        typist_pause();
        const auto sent = std::chrono::steady_clock::now();
        running[i]->type(key_of(k));
        if (!running[i]->read_more()) {
          state.SkipWithError("an echo did not come back");
          return;
        }
        times[i].push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent)
                .count());
      }
    }
    for (std::size_t i = 0; i < programs.size(); ++i) {
      std::sort(times[i].begin(), times[i].end());
      state.counters[std::string(programs[i].counter) + "_us"] = times[i][times[i].size() / 2];
    }
  }
}
BENCHMARK(line_editors_side_by_side)->Unit(benchmark::kMillisecond)->Iterations(1);

#endif

}  // namespace
}  // namespace verbanum
