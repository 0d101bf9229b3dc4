// The cost of a store in a run of 1,000 and in a run of 100,000: the built
// program fed the batch from a file, its screen output thrown away, and the
// processor time it took (user and system, from the kernel's account of the
// child) divided by the stores. A run history kept to its bound costs the
// same per store however long the run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bench_programs.h"

namespace verbanum {
namespace {

// Processor microseconds of one run of `stores` stores, -1 when the run did
// not end with status 0.
double run_of_stores(long stores) {
  bench_folder folder;
  {
    std::ofstream keys(folder.path / "keys", std::ios::binary);
    for (long n = 1; n <= stores; ++n) keys << "1\rA\r!\r1\r" << n << '\r';
    keys << "0\r0\r";
  }
  const pid_t child = fork();
  if (child == 0) {
    const int keys = open((folder.path / "keys").c_str(), O_RDONLY);
    const int nothing = open("/dev/null", O_WRONLY);
    if (keys < 0 || nothing < 0 || chdir(folder.path.c_str()) != 0) _exit(126);
    dup2(keys, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
    dup2(nothing, STDERR_FILENO);
    execl(VERBANUM_BINARY, VERBANUM_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || wait4(child, &status, 0, &usage) != child) return -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const auto us = [](const timeval& t) { return t.tv_sec * 1e6 + static_cast<double>(t.tv_usec); };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

void cost_per_store_in_one_run(benchmark::State& state) {
  double short_run = 0, long_run = 0;
  for (auto _ : state) {
    short_run = run_of_stores(1000);
    long_run = run_of_stores(100000);
    if (short_run < 0 || long_run < 0) {
      state.SkipWithError("a run of stores did not end with status 0");
      return;
    }
  }
  state.counters["per_store_1000_us"] = short_run / 1000;
  state.counters["per_store_100000_us"] = long_run / 100000;
}
BENCHMARK(cost_per_store_in_one_run)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace verbanum
