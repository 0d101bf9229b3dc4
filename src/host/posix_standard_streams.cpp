#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/posix_terminal.h"
#include "ports/standard_streams.h"

namespace verbanum::host {

int write_standard_stream(standard_stream stream, std::string_view bytes) {
  const int descriptor = stream == standard_stream::output ? STDOUT_FILENO : STDERR_FILENO;
  // Closed at the start and kept from other files by /dev/null: nothing reaches anyone.
  if (descriptor == STDOUT_FILENO && standard_output_closed()) return EBADF;
  while (!bytes.empty()) {
    const ssize_t n = ::write(descriptor, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A descriptor made non-blocking by the caller is waited on.
      pollfd p{descriptor, POLLOUT, 0};
      poll(&p, 1, -1);
      continue;
    }
    if (n < 0) return errno;
    if (n == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string system_error_text(int error) {
  return std::strerror(error);
}

}  // namespace verbanum::host
