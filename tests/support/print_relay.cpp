/*
 * Passes bytes between clients and a scheduler over Unix sockets until a marked request turns up,
 * then freezes or cuts that connection. The constructor opens the sockets and starts one thread,
 * whose poll loop accepts clients, opens a scheduler connection for each one it passes on, and
 * copies what arrives on either side. The marks are searched for in the raw bytes, with a short
 * tail kept between reads. The atomic flag caught_ is set once by that thread and read by the
 * test's thread. The destructor ends the loop through a pipe and joins the thread before it closes
 * the descriptors the loop uses.
 */
#include "support/print_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace verbanum::testing {

namespace {

namespace fs = std::filesystem;

// The attribute only a Send-Document request carries, as its name stands in
// the request's bytes.
constexpr std::string_view send_document_mark = "last-document";
// The end of a request body sent in chunks, as libcups sends a document: the
// chunk of length 0.
constexpr std::string_view last_chunk = "\r\n0\r\n\r\n";
// The longer mark has 13 bytes and the other 7, so a tail of 13 is enough to complete either one
// when it is split between two reads.
constexpr std::size_t kept = std::max(send_document_mark.size(), last_chunk.size());

// At most one byte less than sun_path holds is copied, so the zeroed struct always leaves a
// terminator.
sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// Gives a connected descriptor that the caller must close, or -1 with nothing left open.
int connect_to(const fs::path& path) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  if (s >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return s;
  }
  if (s >= 0) close(s);
  return -1;
}

// A send may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a peer
// that has gone into a false result instead of a SIGPIPE that would end the test process.
bool send_all(int to, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t n = send(to, bytes, count, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

struct relayed_connection {
  int client;
  int scheduler;
  std::string recent;  // the client's last bytes, for a mark split between reads
  bool sends_document = false;
  // Left out of the poll, with its descriptors still open.
  bool stalled = false;
  // Set during a pass and acted on after it, since the pass holds pointers into the vector.
  bool closed = false;
};

}  // namespace

print_relay::print_relay(const fs::path& path, const fs::path& scheduler, at_document what)
    : scheduler_(scheduler), what_(what) {
  socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  // Each step runs only if those before it succeeded. After a failure no thread is started, and
  // the destructor closes whichever descriptors were opened.
  listening_ = socket_ >= 0 && pipe2(stop_, O_CLOEXEC) == 0 &&
               bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               listen(socket_, 16) == 0;
  if (listening_) thread_ = std::thread([this] { relay(); });
}

print_relay::~print_relay() {
  if (thread_.joinable()) {
    const char stop = 's';
    [[maybe_unused]] const ssize_t n = write(stop_[1], &stop, 1);
    thread_.join();
  }
  for (int fd : {socket_, stop_[0], stop_[1]}) {
    if (fd >= 0) close(fd);
  }
}

// The flag is tested before the clock, so a timeout of 0 still reports a document already caught.
bool print_relay::document_caught(int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!caught_) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    poll(nullptr, 0, 10);
  }
  return true;
}

void print_relay::relay() {
  std::vector<relayed_connection> connections;
  // The scheduler side is -1 for a client that was taken only to be stalled.
  auto end = [](relayed_connection& c) {
    close(c.client);
    if (c.scheduler >= 0) close(c.scheduler);
    c.closed = true;
  };
  for (;;) {
    // Entry 0 is the stop pipe and entry 1 the listening socket; owner i then has its client at 2
    // + 2i and its scheduler at 3 + 2i. The second owner, i = 1, has entries 4 and 5.
    std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
    std::vector<relayed_connection*> owners;
    for (relayed_connection& c : connections) {
      if (c.stalled) continue;
      watched.push_back({c.client, POLLIN, 0});
      watched.push_back({c.scheduler, POLLIN, 0});
      owners.push_back(&c);
    }
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) break;
    for (std::size_t i = 0; i < owners.size(); ++i) {
      relayed_connection& c = *owners[i];
      char bytes[8192];
      // A hang-up or an error counts as well as data: the recv then gives 0 or less, which ends
      // the connection.
      if (watched[2 + 2 * i].revents != 0) {
        const ssize_t n = recv(c.client, bytes, sizeof bytes, 0);
        if (n <= 0) {
          end(c);
          continue;
        }
        c.recent.append(bytes, static_cast<std::size_t>(n));
        if (!caught_ && !c.sends_document) {
          const std::size_t mark = c.recent.find(send_document_mark);
          if (mark != std::string::npos) {
            // From here on the end of the document is looked for.
            c.sends_document = true;
            // The end of an earlier request on the same connection must not be taken for the end
            // of this document, so everything up to the mark is dropped.
            c.recent.erase(0, mark + send_document_mark.size());
            // When stalling, the read that completed the mark is not passed on, so the scheduler
            // is left waiting inside the request.
            if (what_ != at_document::drop_at_its_end) {
              caught_ = true;
              c.stalled = true;
              continue;
            }
          }
        }
        if (!caught_ && c.sends_document && c.recent.find(last_chunk) != std::string::npos) {
          caught_ = true;
          end(c);
          continue;
        }
        // With 8192 bytes in hand the first 8179 go; with 5 the min makes the count 0 and all of
        // them stay.
        c.recent.erase(0, c.recent.size() - std::min(c.recent.size(), kept));
        if (!send_all(c.scheduler, bytes, static_cast<std::size_t>(n))) {
          end(c);
          continue;
        }
      }
      if (watched[3 + 2 * i].revents != 0) {
        const ssize_t n = recv(c.scheduler, bytes, sizeof bytes, 0);
        if (n <= 0 || !send_all(c.client, bytes, static_cast<std::size_t>(n))) end(c);
      }
    }
    // Erasing moves the elements, so it waits until the pointers in owners are no longer used.
    std::erase_if(connections, [](const relayed_connection& c) { return c.closed; });
    if (watched[1].revents & POLLIN) {
      const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0 && caught_ && what_ == at_document::stall_all) {
        connections.push_back({client, -1, {}, false, true});
        continue;
      }
      const int scheduler = client >= 0 ? connect_to(scheduler_) : -1;
      if (scheduler >= 0) {
        connections.push_back({client, scheduler, {}});
      } else if (client >= 0) {
        close(client);
      }
    }
  }
  // Stalled connections have been held open until here.
  for (relayed_connection& c : connections) {
    if (!c.closed) end(c);
  }
}

}  // namespace verbanum::testing
