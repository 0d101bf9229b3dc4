// The whole program with standard input and output redirected, in-process,
// over arbitrary typed input and SERIAL.DAT contents. The first byte gives
// the length of the SERIAL.DAT part (0xFF: no SERIAL.DAT at all); the rest is
// standard input. Every run ends with the orderly end, a break or one
// numbered fatal report; each input is run twice and both runs must agree,
// so that nothing of one run reaches the next.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "dialogue/dialogue_loop.h"
#include "lifecycle/fatal.h"
#include "ports/file_system.h"
#include "ports/ports.h"
#include "ports/printer_port.h"
#include "program/run.h"
#include "support/host_double.h"

namespace {

using verbanum::testing::display_double;
using verbanum::testing::exit_requested;
using verbanum::testing::keyboard_double;
using verbanum::testing::system_double;

constexpr std::uint8_t no_register_file = 0xFF;

void prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  // Memory-backed, so that each run costs no disk traffic. PRINTER.DEV is
  // never made: a run that prints ends with "Device unavailable".
  static char folder[] = "/dev/shm/verbanum-program-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
  // The fuzzer ends with exit(): the folder goes with it.
  std::atexit([] {
    unlink("SERIAL.DAT");
    rmdir(folder);
  });
}

void write_register_file(std::string_view contents) {
  const int fd = open("SERIAL.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 ||
      write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size())) {
    std::abort();
  }
  close(fd);
}

// The folder's contents after a run: SERIAL.DAT and nothing else (no
// replacement left behind), or nothing when there was none.
std::string register_file_after_run(bool& present) {
  present = false;
  std::string contents;
  DIR* folder = opendir(".");
  if (folder == nullptr) std::abort();
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name != "SERIAL.DAT") {
      std::fprintf(stderr, "program_fuzz: %s left in the folder\n", entry->d_name);
      std::abort();
    }
    present = true;
  }
  closedir(folder);
  if (!present) return contents;
  const int fd = open("SERIAL.DAT", O_RDONLY);
  if (fd < 0) std::abort();
  char chunk[4096];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) > 0) contents.append(chunk, got);
  close(fd);
  return contents;
}

// The process's open descriptors and what each one is. Compared around a run
// rather than against a fixed set, since the fuzzer's own symbolizer pipes
// come and go between runs.
std::map<int, std::string> open_handles() {
  std::map<int, std::string> handles;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) std::abort();
  const int own = dirfd(listing);
  while (const dirent* entry = readdir(listing)) {
    if (entry->d_name[0] == '.') continue;
    const int handle = std::atoi(entry->d_name);
    if (handle == own) continue;
    char target[256] = {};
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    if (readlink(link.c_str(), target, sizeof target - 1) < 0) continue;
    handles.emplace(handle, target);
  }
  closedir(listing);
  return handles;
}

struct run_result {
  int status;
  std::string output;
  bool register_present;
  std::string register_contents;

  bool operator==(const run_result&) const = default;
};

run_result run_once(bool with_register_file, std::string_view register_contents,
                    std::string_view typed) {
  unlink("SERIAL.DAT");
  if (with_register_file) write_register_file(register_contents);

  keyboard_double keyboard;
  keyboard.terminal = false;
  keyboard.type(typed);
  display_double display;
  display.terminal = false;
  system_double system;
  verbanum::host::install({&display, &keyboard, &verbanum::host::posix_file_system(),
                           &verbanum::host::device_printer_port("PRINTER.DEV"), &system});

  const std::map<int, std::string> handles_before = open_handles();
  run_result result{};
  try {
    verbanum::run_program(verbanum::dialogue_loop);
  } catch (const exit_requested& end) {
    result.status = end.status;
  }
  result.output = std::move(display.output_bytes);
  result.register_contents = register_file_after_run(result.register_present);

  // Every channel and the printer were given back.
  for (const auto& [handle, target] : open_handles()) {
    if (!handles_before.contains(handle)) {
      std::fprintf(stderr, "program_fuzz: handle %d left open: %s\n", handle, target.c_str());
      std::abort();
    }
  }
  return result;
}

// Says what went wrong, with the run's end, before the fuzzer's own report.
[[noreturn]] void fail(const char* what, const run_result& run) {
  std::fprintf(stderr, "program_fuzz: %s; status %d, SERIAL.DAT %s\n", what, run.status,
               run.register_present ? "present" : "absent");
  std::fprintf(stderr, "output: ");
  for (const char c : run.output) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127 && b != '\\') {
      std::fputc(b, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", b);
    }
  }
  std::fprintf(stderr, "\n");
  std::abort();
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// "<message> in module VERBANUM at address SSSS:OOOO\r\n" at the end, after a
// line end, with the message of the exit status.
bool ends_with_report(const std::string& output, int status) {
  const std::string_view message = verbanum::error_message(status);
  if (message == "Unprintable error") return false;
  const std::string head = "\r\n" + std::string(message) + " in module VERBANUM at address ";
  const std::size_t address_length = 9 + 2;  // SSSS:OOOO CR LF
  if (output.size() < head.size() + address_length) return false;
  const std::size_t at = output.size() - head.size() - address_length;
  if (output.compare(at, head.size(), head) != 0) return false;
  const std::string_view address(output.data() + at + head.size(), address_length);
  for (std::size_t i = 0; i < 9; ++i) {
    if (i == 4 ? address[i] != ':' : !is_hex_digit(address[i])) return false;
  }
  return address.substr(9) == "\r\n";
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void check(const run_result& run, bool with_register_file, std::string_view register_contents) {
  // The banner comes before anything that can fail.
  if (run.output.rfind("VERBANUM\r\n", 0) != 0) fail("no banner first", run);
  // SERIAL.DAT is replaced whole or not at all: as it was, or one written
  // line. With none there, nothing makes one.
  if (run.register_present != with_register_file) fail("SERIAL.DAT made or lost", run);
  if (run.register_contents != register_contents && !ends_with(run.register_contents, "\r\n")) {
    fail("SERIAL.DAT half written", run);
  }
  switch (run.status) {
    case 0:
      if (!ends_with(run.output, "THANKS FOR USING VERBANUM\r\n")) fail("no farewell", run);
      break;
    case verbanum::break_exit_status:  // Ctrl-C typed into the input, its line ended
      if (!ends_with(run.output, "*Break*\r\n")) fail("no break report", run);
      break;
    default:
      if (!ends_with_report(run.output, run.status)) fail("no report of the status", run);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepare();
  if (size == 0) return 0;
  const bool with_register_file = data[0] != no_register_file;
  const std::size_t register_length =
      with_register_file ? std::min<std::size_t>(data[0], size - 1) : 0;
  const std::string_view register_contents(reinterpret_cast<const char*>(data) + 1,
                                           register_length);
  const std::string_view typed(reinterpret_cast<const char*>(data) + 1 + register_length,
                               size - 1 - register_length);

  const run_result first = run_once(with_register_file, register_contents, typed);
  check(first, with_register_file, register_contents);
  const run_result second = run_once(with_register_file, register_contents, typed);
  if (!(second == first)) {
    std::fprintf(stderr, "program_fuzz: the second run differs from the first\n");
    if (first.register_contents != second.register_contents) {
      std::fprintf(stderr, "SERIAL.DAT differs\n");
    }
    fail("second run", second);
  }
  return 0;
}
