/*
 * Gathers lines in one list shared by the whole process, then writes them to standard error in
 * order and empties it.
 */
#include "host/posix_notes.h"

#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace verbanum::host {

namespace {

std::vector<std::string>& notes() {
  static std::vector<std::string> lines;
  return lines;
}

}  // namespace

void leave_note(std::string line) {
  notes().push_back("verbanum: " + std::move(line) + "\n");
}

void write_notes() {
  for (const std::string& line : notes()) {
    std::size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // Gives up this line only: the next is still tried.
      if (n <= 0) break;  // nobody to read it: nothing more to do
      // After 10 of 30 bytes, the next write starts at offset 10.
      done += static_cast<std::size_t>(n);
    }
  }
  notes().clear();
}

}  // namespace verbanum::host
