// read_channel_line over arbitrary file contents: every line is what the line
// rules make of the bytes, never longer than 32766 characters, and reading
// ends only with the errors those rules name.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "io/channels.h"
#include "lifecycle/fatal.h"
#include "ports/file_system.h"
#include "ports/ports.h"

namespace {

// The lines a reading channel gives for `bytes`, written straight from the
// rules: 0x1A ends the file; CR ends a line and takes a LF after it; a LF
// alone ends a line too; NUL is dropped.
std::vector<std::string> model_lines(const std::string& bytes, bool& too_long) {
  std::vector<std::string> lines;
  const std::size_t end = std::min(bytes.find('\x1a'), bytes.size());
  std::size_t i = 0;
  too_long = false;
  while (i < end) {
    std::string line;
    while (i < end) {
      const char c = bytes[i++];
      if (c == '\n') break;
      if (c == '\r') {
        if (i < end && bytes[i] == '\n') ++i;
        break;
      }
      if (c != '\0') line.push_back(c);
    }
    if (line.size() > 32766) {
      too_long = true;
      return lines;
    }
    lines.push_back(line);
  }
  return lines;
}

void prepare() {
  static bool ready = false;
  if (ready) return;
  ready = true;
  // Memory-backed, so that each input costs no disk traffic.
  static char folder[] = "/dev/shm/verbanum-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
  // The fuzzer ends with exit(): the folder goes with it.
  std::atexit([] {
    unlink("SERIAL.DAT");
    rmdir(folder);
  });
  verbanum::host::install(
      {nullptr, nullptr, &verbanum::host::posix_file_system(), nullptr, nullptr});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepare();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const int fd = open("SERIAL.DAT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  close(fd);

  bool too_long = false;
  const std::vector<std::string> expected = model_lines(bytes, too_long);
  verbanum::open_channel("SERIAL.DAT", 1, verbanum::channel_mode::reading);
  std::size_t read = 0;
  int error = 0;
  try {
    for (;;) {
      verbanum::select_input_channel(1);
      const verbanum::text line = verbanum::read_channel_line();
      if (read >= expected.size() || line.view() != expected[read]) std::abort();
      ++read;
    }
  } catch (const verbanum::fatal_error& e) {
    error = e.number;
  }
  verbanum::close_all_channels();
  if (read != expected.size()) std::abort();
  const int wanted =
      too_long ? verbanum::error::illegal_function_call : verbanum::error::input_past_end_of_file;
  if (error != wanted && error != verbanum::error::out_of_string_space) std::abort();
  return 0;
}
