#include <unistd.h>

#include <cerrno>

#include "host/standard_streams.h"

namespace verbanum::host {

bool write_standard_stream(standard_stream stream, std::string_view bytes) {
  const int descriptor = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!bytes.empty()) {
    const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace verbanum::host
