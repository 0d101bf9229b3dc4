// What the program costs a run that does not print: the peak memory of the
// typical run, and the start-up (--version, and to the first prompt on a
// pseudo-terminal) beside the same program built for a printer device,
// which has no print service library to load. The two are started in turn,
// so that both meet the same machine.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_programs.h"

extern char** environ;

namespace verbanum {
namespace {

using clock_type = std::chrono::steady_clock;

// The typical run: the word ABC stored under record number 5, no report.
const std::string typical_keys = "1\nA\nB\nC\n!\n1\n5\n0\n0\n";

// GNU time: it reports the peak of the program alone. A child of the
// benchmark itself would be charged the benchmark's own peak, which its
// memory had until the program was started in it.
const std::string gnu_time = "/usr/bin/time";

struct finished_run {
  bool ended_in_order = false;
  double microseconds = 0;
};

// Runs `binary` with `arguments` in `folder`, standard input from `input`
// (a file in it, or /dev/null when empty) and standard output to /dev/null.
finished_run run_once(const std::string& binary, const std::vector<std::string>& arguments,
                      const std::filesystem::path& folder, const std::string& input) {
  std::vector<std::string> words = {binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv = argv_of(words);
  const std::string in = input.empty() ? "/dev/null" : (folder / input).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  finished_run run;
  const auto started = clock_type::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  if (waitpid(child, &status, 0) != child) return run;
  run.microseconds = std::chrono::duration<double, std::micro>(clock_type::now() - started).count();
  run.ended_in_order = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// From the start on a pseudo-terminal to the first prompt shown; negative
// when it did not come.
double first_prompt_us(const std::string& binary, const std::filesystem::path& folder) {
  const auto started = clock_type::now();
  pty_program program({binary}, folder);
  if (!program.started() || !program.read_until(menu_end, cursor_shown)) return -1;
  return std::chrono::duration<double, std::micro>(clock_type::now() - started).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The peak resident memory of the typical run, KiB; negative when it did
// not end in order.
long peak_of_the_typical_run(const std::string& binary, const std::filesystem::path& folder) {
  std::ofstream(folder / "SERIAL.DAT", std::ios::binary) << register_line;
  const std::string peak = (folder / "peak").string();
  if (!run_once(gnu_time, {"-f", "%M", "-o", peak, binary}, folder, "keys").ended_in_order) {
    return -1;
  }
  long kib = -1;
  std::ifstream(peak) >> kib;
  return kib;
}

void peak_memory_of_the_typical_run(benchmark::State& state) {
  if (access(gnu_time.c_str(), X_OK) != 0) {
    state.SkipWithError("GNU time (package time) is not installed");
    return;
  }
  bench_folder folder;
  std::ofstream(folder.path / "keys", std::ios::binary) << typical_keys;
  long program = 0, device = 0;
  for (auto _ : state) {
    const long p = peak_of_the_typical_run(VERBANUM_BINARY, folder.path);
    const long d = peak_of_the_typical_run(VERBANUM_DEVICE_BUILD, folder.path);
    if (p < 0 || d < 0) {
      state.SkipWithError("the typical run did not end in order");
      return;
    }
    program = std::max(program, p);
    device = std::max(device, d);
  }
  state.counters["program_kib"] = static_cast<double>(program);
  state.counters["device_build_kib"] = static_cast<double>(device);
}
BENCHMARK(peak_memory_of_the_typical_run)->Unit(benchmark::kMillisecond)->Iterations(5);

void start_up_of_version(benchmark::State& state) {
  constexpr int runs = 200;
  bench_folder folder;
  std::vector<double> program, device;
  for (auto _ : state) {
    for (int i = 0; i < runs; ++i) {
      const finished_run p = run_once(VERBANUM_BINARY, {"--version"}, folder.path, "");
      const finished_run d = run_once(VERBANUM_DEVICE_BUILD, {"--version"}, folder.path, "");
      if (!p.ended_in_order || !d.ended_in_order) {
        state.SkipWithError("--version did not end in order");
        return;
      }
      program.push_back(p.microseconds);
      device.push_back(d.microseconds);
    }
  }
  state.counters["program_us"] = median(program);
  state.counters["device_build_us"] = median(device);
}
BENCHMARK(start_up_of_version)->Unit(benchmark::kMillisecond)->Iterations(1);

void start_up_to_the_first_prompt(benchmark::State& state) {
  constexpr int runs = 100;
  bench_folder folder;
  std::vector<double> program, device;
  for (auto _ : state) {
    for (int i = 0; i < runs; ++i) {
      const double p = first_prompt_us(VERBANUM_BINARY, folder.path);
      const double d = first_prompt_us(VERBANUM_DEVICE_BUILD, folder.path);
      if (p < 0 || d < 0) {
        state.SkipWithError("the first prompt did not come");
        return;
      }
      program.push_back(p);
      device.push_back(d);
    }
  }
  state.counters["program_us"] = median(program);
  state.counters["device_build_us"] = median(device);
}
BENCHMARK(start_up_to_the_first_prompt)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace verbanum
