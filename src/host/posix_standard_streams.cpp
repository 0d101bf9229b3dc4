/*
 * Writes bytes straight to a standard descriptor until all are taken, and turns error numbers into
 * words.
 */
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/standard_streams.h"

namespace verbanum::host {

int write_standard_stream(standard_stream stream, std::string_view bytes) {
  const int descriptor = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Taking nothing without an error could repeat the loop endlessly, so it counts as EIO.
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string system_error_text(int error) {
  return std::strerror(error);
}

}  // namespace verbanum::host
