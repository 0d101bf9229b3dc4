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

namespace verbanum {
namespace {

const std::string strace = "/usr/bin/strace";
const std::string register_line = "4,\"XYZ!\",908988\r\n";

// A folder of its own holding SERIAL.DAT, removed with the object.
struct bench_folder {
  bench_folder() {
    char name[] = "/tmp/verbanum-calls-XXXXXX";
    path = mkdtemp(name);
    std::ofstream(path / "SERIAL.DAT", std::ios::binary) << register_line;
  }
  ~bench_folder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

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

// A program on a pseudo-terminal of 25 x 80 that the benchmark types into.
class pty_program {
 public:
  pty_program(std::vector<std::string> command, const std::filesystem::path& folder) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const std::string slave_name = ptsname(master_);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ioctl(master_, TIOCSWINSZ, &size);
    std::vector<char*> argv = argv_of(command);
    child_ = fork();
    if (child_ == 0) {
      setsid();
      const int slave = open(slave_name.c_str(), O_RDWR);  // the controlling terminal
      const int nothing = open("/dev/null", O_WRONLY);
      if (slave < 0 || chdir(folder.c_str()) != 0) _exit(126);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      dup2(nothing, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
  }
  ~pty_program() {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  pty_program(const pty_program&) = delete;
  pty_program& operator=(const pty_program&) = delete;

  bool started() const { return child_ > 0; }

  void type(const std::string& keys) {
    [[maybe_unused]] const ssize_t n = write(master_, keys.data(), keys.size());
  }

  // Reads what the program writes until `text` has come (answering the
  // cursor position request), within five seconds.
  bool read_until(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output_.find(text) == std::string::npos) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }

  // Reads until at least one more byte has come.
  bool read_more() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    const std::size_t before = output_.size();
    while (output_.size() == before) {
      if (!read_some(deadline)) return false;
    }
    return true;
  }

  // Waits for the program's end, reading its last output, within five seconds.
  bool wait_for_end() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (read_some(deadline)) {
    }
    for (;;) {
      int status = 0;
      if (waitpid(child_, &status, WNOHANG) == child_) {
        child_ = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 10);
    }
  }

 private:
  bool read_some(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char block[4096];
    const ssize_t n = read(master_, block, sizeof block);
    if (n <= 0) return false;  // EIO: the program has closed the terminal
    output_.append(block, static_cast<std::size_t>(n));
    if (!answered_ && output_.find("\x1b[6n") != std::string::npos) {
      answered_ = true;
      type("\x1b[1;1R");
    }
    return true;
  }

  int master_ = -1;
  pid_t child_ = -1;
  std::string output_;
  bool answered_ = false;
};

constexpr std::string_view menu_end = "CHOOSE TO PRINT";

// The calls of a run that types `blanks` blanks at the menu, one at a time,
// each after the echo of the one before, then ends; -1 when it went wrong.
long calls_of_a_typed_run(int blanks) {
  bench_folder folder;
  pty_program program({strace, "-f", "-o", (folder.path / "trace").string(), VERBANUM_BINARY},
                      folder.path);
  if (!program.started() || !program.read_until(std::string(menu_end))) return -1;
  for (int i = 0; i < blanks; ++i) {
    program.type(" ");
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
    program.type(" ");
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
      if (!program.started() || !program.read_until(std::string(menu_end))) {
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
