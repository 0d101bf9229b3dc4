#include "support/print_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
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
// Enough of the client's last bytes to find a mark split between reads.
constexpr std::size_t kept = 64;

sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

int connect_to(const fs::path& path) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
  if (s >= 0 && connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return s;
  }
  if (s >= 0) close(s);
  return -1;
}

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

using clock = std::chrono::steady_clock;

// Bytes of an answer held back until their time comes.
struct held_bytes {
  clock::time_point due;
  std::string bytes;
};

struct relayed_connection {
  int client;
  int scheduler;
  std::string recent{};  // the client's last bytes, for a mark split between reads
  bool sends_document = false;
  bool document_ended = false;  // its last chunk has passed
  bool answer_met = false;
  bool next = false;  // the first connection after the document's
  bool stalled = false;
  bool closed = false;
  bool scheduler_gone = false;  // the held bytes go out, then the connection ends
  std::deque<held_bytes> to_client{};
};

print_relay::plan plan_for(print_relay::at_document what) {
  print_relay::plan p;
  p.what = what;
  return p;
}

}  // namespace

print_relay::print_relay(const fs::path& path, const fs::path& scheduler, at_document what)
    : print_relay(path, scheduler, plan_for(what)) {}

print_relay::print_relay(const fs::path& path, const fs::path& scheduler, plan p)
    : scheduler_(scheduler), plan_(std::move(p)) {
  socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un address = address_of(path);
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

namespace {

bool wait_for(const std::atomic<bool>& flag, int timeout_ms) {
  const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!flag) {
    if (clock::now() >= deadline) return false;
    poll(nullptr, 0, 10);
  }
  return true;
}

}  // namespace

bool print_relay::document_caught(int timeout_ms) const {
  return wait_for(caught_, timeout_ms);
}

bool print_relay::answer_done(int timeout_ms) const {
  return wait_for(answered_, timeout_ms);
}

void print_relay::relay() {
  std::vector<relayed_connection> connections;
  bool document_chosen = false;
  bool next_connection_met = false;
  auto end = [](relayed_connection& c) {
    close(c.client);
    if (c.scheduler >= 0) close(c.scheduler);
    c.closed = true;
  };
  const at_document what = plan_.what;
  const std::string_view mark_text =
      plan_.request_mark.empty() ? send_document_mark : std::string_view(plan_.request_mark);
  for (;;) {
    // Held answers go out when their time comes.
    const auto now = clock::now();
    int timeout_ms = -1;
    for (relayed_connection& c : connections) {
      while (!c.closed && !c.to_client.empty() && c.to_client.front().due <= now) {
        const std::string& bytes = c.to_client.front().bytes;
        if (!send_all(c.client, bytes.data(), bytes.size())) end(c);
        c.to_client.pop_front();
        if (c.document_ended && what == at_document::trickle_its_answer && c.to_client.empty()) {
          answered_ = true;
        }
      }
      if (!c.closed && c.scheduler_gone && c.to_client.empty()) end(c);
      if (!c.closed && !c.to_client.empty()) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(c.to_client.front().due - now)
                .count() +
            1;
        if (timeout_ms < 0 || wait < timeout_ms) timeout_ms = static_cast<int>(wait);
      }
    }
    std::erase_if(connections, [](const relayed_connection& c) { return c.closed; });
    std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
    std::vector<relayed_connection*> owners;
    for (relayed_connection& c : connections) {
      if (c.stalled) continue;
      watched.push_back({c.client, POLLIN, 0});
      watched.push_back({c.scheduler_gone ? -1 : c.scheduler, POLLIN, 0});
      owners.push_back(&c);
    }
    if (poll(watched.data(), watched.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) break;
    for (std::size_t i = 0; i < owners.size(); ++i) {
      relayed_connection& c = *owners[i];
      char bytes[8192];
      if (watched[2 + 2 * i].revents != 0) {
        const ssize_t n = recv(c.client, bytes, sizeof bytes, 0);
        if (n <= 0) {
          end(c);
          continue;
        }
        c.recent.append(bytes, static_cast<std::size_t>(n));
        if (!document_chosen) {
          const std::size_t mark = c.recent.find(mark_text);
          if (mark != std::string::npos) {
            // From here on the end of the document is looked for.
            document_chosen = true;
            c.sends_document = true;
            c.recent.erase(0, mark + mark_text.size());
            // A request of its own length is sent whole with its mark.
            if (!plan_.request_mark.empty()) c.recent.append(last_chunk);
            if (plan_.when_document_met) plan_.when_document_met();
            if (what == at_document::pass) caught_ = true;
            if (what == at_document::stall || what == at_document::stall_all) {
              caught_ = true;
              c.stalled = true;
              continue;
            }
          }
        }
        if (c.sends_document && !c.document_ended &&
            c.recent.find(last_chunk) != std::string::npos) {
          c.document_ended = true;
          if (what == at_document::drop_at_its_end) {
            caught_ = true;
            end(c);
            continue;
          }
          if (what == at_document::drop_its_answer || what == at_document::trickle_its_answer) {
            caught_ = true;
          }
        }
        c.recent.erase(0, c.recent.size() - std::min(c.recent.size(), kept));
        if (!send_all(c.scheduler, bytes, static_cast<std::size_t>(n))) {
          end(c);
          continue;
        }
      }
      if (!c.closed && watched[3 + 2 * i].revents != 0) {
        const ssize_t n = recv(c.scheduler, bytes, sizeof bytes, 0);
        if (n <= 0) {
          c.scheduler_gone = true;
          continue;
        }
        if (c.document_ended && !c.answer_met) {
          c.answer_met = true;
          if (plan_.when_answer_met) plan_.when_answer_met();
        }
        if (c.next && !c.answer_met) {
          c.answer_met = true;
          if (plan_.when_next_answer_met) plan_.when_next_answer_met();
        }
        if (c.document_ended && what == at_document::drop_its_answer) {
          answered_ = true;
          end(c);
          continue;
        }
        const auto at = clock::now();
        if (c.document_ended && what == at_document::trickle_its_answer) {
          clock::time_point due = c.to_client.empty() ? at : c.to_client.back().due;
          for (ssize_t k = 0; k < n; ++k) {
            due = std::max(due, at) + plan_.trickle_interval;
            c.to_client.push_back({due, std::string(1, bytes[k])});
          }
        } else {
          c.to_client.push_back({at + plan_.answer_delay, std::string(bytes, bytes + n)});
        }
      }
    }
    std::erase_if(connections, [](const relayed_connection& c) { return c.closed; });
    if (watched[1].revents & POLLIN) {
      const int client = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0 && caught_ && what == at_document::stall_all) {
        relayed_connection silent{client, -1};
        silent.stalled = true;
        connections.push_back(std::move(silent));
        continue;
      }
      const bool next = client >= 0 && document_chosen && !next_connection_met;
      if (next) {
        next_connection_met = true;
        if (plan_.when_next_connection_met) plan_.when_next_connection_met();
      }
      const int scheduler = client >= 0 ? connect_to(scheduler_) : -1;
      if (scheduler >= 0) {
        relayed_connection passed{client, scheduler};
        passed.next = next;
        connections.push_back(std::move(passed));
      } else if (client >= 0) {
        close(client);
      }
    }
  }
  for (relayed_connection& c : connections) {
    if (!c.closed) end(c);
  }
}

}  // namespace verbanum::testing
