#include "host/cups_causes.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace verbanum::host {

namespace {

// How long the probe of a refused TCP connection waits for its reason.
constexpr int probe_wait_ms = 500;

// A service named by a path is a local socket, and the library's reason
// for it (EHOSTDOWN) says nothing true of it: the path itself tells.
// Why the socket at `path` takes no connection: none there, or the
// system's reason for refusing one. Empty when it takes one now, or may
// (a full queue of connections: the probe never waits for it).
std::string local_socket_reason(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return errno == ENOENT ? "no such socket" : std::strerror(errno);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::strerror(ENAMETOOLONG);
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (probe < 0) return "";
  const bool refused =
      ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
  const int reason = errno;
  ::close(probe);
  return refused && reason != EAGAIN ? std::strerror(reason) : "";
}

// The system's reason for refusing a TCP connection to a numeric address
// (the library reports some refusals as a host that is down). Empty for a
// name, which the probe does not look up again, and when it connects now.
std::string tcp_reason(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return "";
  std::string reason;
  for (const addrinfo* a = found; a != nullptr && reason.empty(); a = a->ai_next) {
    const int probe = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) continue;
    int error = ::connect(probe, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p{probe, POLLOUT, 0};
      error = ETIMEDOUT;
      if (poll(&p, 1, probe_wait_ms) == 1) {
        socklen_t size = sizeof error;
        if (getsockopt(probe, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
    ::close(probe);
    if (error != 0) reason = std::strerror(error);
  }
  freeaddrinfo(found);
  return reason;
}

std::string with_destination(const cups_library& cups, const std::string& destination) {
  if (!destination.empty()) return "printer \"" + destination + "\": ";
  return "print service \"" + service_name(cups) + "\": ";
}

}  // namespace

std::string service_name(const cups_library& cups) {
  std::string server = cups.server();
  if (server.starts_with('/')) return server;
  const bool v6 = server.find(':') != std::string::npos && !server.starts_with('[');
  return (v6 ? "[" + server + "]" : server) + ":" + std::to_string(cups.ipp_port());
}

std::string unreachable_cause(const cups_library& cups, int error) {
  const std::string server = cups.server();
  std::string cause = "print service \"" + service_name(cups) + "\": cannot be reached";
  const std::string reason =
      server.starts_with('/') ? local_socket_reason(server) : tcp_reason(server, cups.ipp_port());
  if (!reason.empty()) return cause + " (" + reason + ")";
  if (error == 0) return cause;
  return cause + " (" + std::strerror(error) + ")";
}

std::string silence_cause(const cups_library& cups, const std::string& destination) {
  return with_destination(cups, destination) +
         "the print service stopped answering (no answer within 10 s)";
}

std::string lost_cause(const cups_library& cups, const std::string& destination) {
  return with_destination(cups, destination) + "the connection was lost";
}

std::string printer_cause(const std::string& destination, const std::string& what) {
  return "printer \"" + destination + "\": " + what;
}

// libcups looks at LPDEST, then PRINTER (but "lp"), then the user's and the
// server's choice.
std::string unknown_destination() {
  for (const char* variable : {"LPDEST", "PRINTER"}) {
    const char* name = std::getenv(variable);
    if (name == nullptr || *name == '\0') continue;
    if (std::string_view(variable) == "PRINTER" && std::string_view(name) == "lp") continue;
    return "printer \"" + std::string(name) + "\" (" + variable + "): no such destination";
  }
  return "no default destination (lpoptions -d, PRINTER, LPDEST or the server's)";
}

}  // namespace verbanum::host
