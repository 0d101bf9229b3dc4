/*
 * Stands between a printing client and the scheduler on Unix sockets and spoils the exchange where
 * a plan says so. One thread runs relay(): it polls all connections, passes client bytes on at
 * once and queues answers with a due time. meet_request and meet_answer apply the rules for single
 * operations, while relay() itself follows the one chosen document. Tests read the atomic flags
 * and counters from their own thread. The plan's hooks run on the relay's thread, so a slow hook
 * holds up every connection.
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

// The zeroed structure and the byte left out of the copy keep the path ended by a NUL.
sockaddr_un address_of(const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  return address;
}

// The caller owns the descriptor returned; on failure nothing is left open and the result is -1.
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
    // send may take fewer bytes than offered, hence the loop. Without MSG_NOSIGNAL, a peer that
    // has hung up would end the whole test process by SIGPIPE.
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

}  // namespace

// One connection through the relay, client and scheduler.
struct relayed_connection {
  // Both descriptors belong to the connection but are closed by end() in relay(), not by a
  // destructor, so the structure can move about inside its vector. The scheduler's is -1 once
  // stalled.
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
  // The request on its way: its first bytes until they tell its operation.
  std::string head{};
  bool operation_known = false;
  int operation = 0;
  bool lose_answer = false;
  bool answer_begun = false;  // the final answer to it has begun to come
};

namespace {

// The operation of the request whose first bytes are `head` (the IPP body
// follows the HTTP header, in a first chunk when it is sent in chunks), or
// 0 while they do not yet tell.
int operation_in(const std::string& head) {
  const std::size_t end = head.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::size_t body = end + 4;
  std::string header = head.substr(0, end);
  std::transform(header.begin(), header.end(), header.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (header.find("transfer-encoding: chunked") != std::string::npos) {
    const std::size_t line = head.find("\r\n", body);
    if (line == std::string::npos) return 0;
    body = line + 2;
  }
  // The operation is the third and fourth byte of the body, high byte first: 02 00 40 01 gives
  // 0x4001. Fewer than four bytes leave the answer open, and the caller tries again with more.
  if (head.size() < body + 4) return 0;
  return (static_cast<unsigned char>(head[body + 2]) << 8) |
         static_cast<unsigned char>(head[body + 3]);
}

// The length of the interim answer (100 Continue) at the start of `bytes`, or 0.
std::size_t interim_length(std::string_view bytes) {
  if (!bytes.starts_with("HTTP/1.1 100") && !bytes.starts_with("HTTP/1.0 100")) return 0;
  const std::size_t end = bytes.find("\r\n\r\n");
  // An interim answer whose end has not come counts as taking up all the bytes, so meet_answer
  // goes on waiting for the final one.
  return end == std::string_view::npos ? bytes.size() : end + 4;
}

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
  // The socket listens before the thread starts, so a client may connect as soon as the
  // constructor returns. If a step fails, as bind does when the path already exists, no thread is
  // started.
  listening_ = socket_ >= 0 && pipe2(stop_, O_CLOEXEC) == 0 &&
               bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               listen(socket_, 16) == 0;
  if (listening_) thread_ = std::thread([this] { relay(); });
}

// The byte in the pipe wakes a poll that may have no timeout. The thread must be joined before the
// descriptors are closed, because it uses them until it ends.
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

// The flag is looked at before the deadline, so a timeout of 0 still reports one already set. The
// empty poll is a sleep of 10 ms.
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

// Two ranges of operations share one table: the low numbers fill its first half and those from
// 0x4000 its second, so 0x4001 goes to half + 1. Anything else, 0 included, gives -1 and is not
// counted.
int print_relay::slot_of(int operation) {
  constexpr int cups_operations = 0x4000;
  constexpr int half = operations_counted / 2;
  if (operation > 0 && operation < half) return operation;
  if (operation >= cups_operations && operation < cups_operations + half) {
    return half + operation - cups_operations;
  }
  return -1;
}

int print_relay::requests_met(int operation) const {
  const int slot = slot_of(operation);
  return slot >= 0 ? met_[slot].load() : 0;
}

std::chrono::steady_clock::time_point print_relay::first_met(int operation) const {
  const int slot = slot_of(operation);
  return clock::time_point(clock::duration(slot >= 0 ? first_met_[slot].load() : 0));
}

int print_relay::answers_lost(int operation) const {
  const int slot = slot_of(operation);
  return slot >= 0 ? lost_[slot].load() : 0;
}

// Called with each read from the client before it is passed on; false means the caller must end
// the connection and not forward these bytes. Reads that came before the operation was known have
// already gone through.
bool print_relay::meet_request(relayed_connection& c, const char* bytes, std::size_t count) {
  // Client bytes after the final answer has begun are taken as a new request, so the state of the
  // last one is cleared. An interim answer does not set answer_begun, or the body sent after it
  // would be read as a new request.
  if (c.answer_begun) {
    // The next request on the connection.
    c.operation_known = false;
    c.answer_begun = false;
    c.lose_answer = false;
    c.head.clear();
  }
  if (c.operation_known) return true;
  c.head.append(bytes, count);
  const int operation = operation_in(c.head);
  if (operation == 0) return true;
  c.operation_known = true;
  c.operation = operation;
  c.head.clear();
  const int slot = slot_of(operation);
  // An operation outside the table has nth 0, so it is matched only by rules whose occurrence is
  // 0, meaning every time.
  const int nth = slot >= 0 ? ++met_[slot] : 0;
  if (nth == 1) first_met_[slot] = clock::now().time_since_epoch().count();
  bool drop = false;
  for (const operation_rule& rule : plan_.operations) {
    if (rule.operation != operation || (rule.occurrence != 0 && rule.occurrence != nth)) continue;
    // Several rules may match one request; their effects add up, and each one's hook runs.
    c.lose_answer = c.lose_answer || rule.lose_answer;
    drop = drop || rule.drop_request;
    if (rule.when_met) rule.when_met();
  }
  return !drop;
}

bool print_relay::meet_answer(relayed_connection& c, const char* bytes, std::size_t count) {
  if (!c.operation_known || c.answer_begun) return true;
  const std::size_t interim = interim_length(std::string_view(bytes, count));
  // The read holds nothing beyond an interim answer, so the final one is still to come.
  if (interim >= count) return true;
  c.answer_begun = true;
  if (!c.lose_answer) return true;
  // The client still gets its leave to go on, sent directly since the caller now ends the
  // connection; the final answer after it is thrown away.
  if (interim > 0) send_all(c.client, bytes, interim);
  if (const int slot = slot_of(c.operation); slot >= 0) ++lost_[slot];
  return false;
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
    // Without held bytes, poll waits until something happens; otherwise until the earliest due
    // time.
    int timeout_ms = -1;
    for (relayed_connection& c : connections) {
      while (!c.closed && !c.to_client.empty() && c.to_client.front().due <= now) {
        const std::string& bytes = c.to_client.front().bytes;
        if (!send_all(c.client, bytes.data(), bytes.size())) end(c);
        // Popped only after sending, as bytes refers to the front entry.
        c.to_client.pop_front();
        if (c.document_ended && what == at_document::trickle_its_answer && c.to_client.empty()) {
          answered_ = true;
        }
      }
      if (!c.closed && c.scheduler_gone && c.to_client.empty()) end(c);
      if (!c.closed && !c.to_client.empty()) {
        // The cast cuts off part milliseconds: 2.7 ms becomes 2, and the added 1 makes 3. Without
        // it poll would wake too early and the loop would spin until the time came.
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(c.to_client.front().due - now)
                .count() +
            1;
        if (timeout_ms < 0 || wait < timeout_ms) timeout_ms = static_cast<int>(wait);
      }
    }
    std::erase_if(connections, [](const relayed_connection& c) { return c.closed; });
    // Places 0 and 1 are the stop pipe and the listening socket; owner i has its client at 2 + 2i
    // and its scheduler at 3 + 2i. The owners point into connections, so that vector must not
    // change until the loop over them is done.
    std::vector<pollfd> watched = {{stop_[0], POLLIN, 0}, {socket_, POLLIN, 0}};
    std::vector<relayed_connection*> owners;
    for (relayed_connection& c : connections) {
      if (c.stalled) continue;
      watched.push_back({c.client, POLLIN, 0});
      // poll ignores a descriptor of -1. A closed scheduler socket would be ready on every turn
      // and keep the loop busy while held bytes wait.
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
        if (!meet_request(c, bytes, static_cast<std::size_t>(n))) {
          end(c);
          continue;
        }
        c.recent.append(bytes, static_cast<std::size_t>(n));
        // Only one document is chosen in the relay's life; later marks pass unheeded.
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
              // The scheduler is not left waiting for the rest of a request
              // it has begun to read (it would wait for it, deaf to every
              // other connection): silence is the client's to meet.
              close(c.scheduler);
              c.scheduler = -1;
              continue;
            }
          }
        }
        if (c.sends_document && !c.document_ended &&
            c.recent.find(last_chunk) != std::string::npos) {
          c.document_ended = true;
          // The read holding the document's end is not forwarded, so the scheduler sees the
          // request break off.
          if (what == at_document::drop_at_its_end) {
            caught_ = true;
            end(c);
            continue;
          }
          if (what == at_document::drop_its_answer || what == at_document::trickle_its_answer) {
            caught_ = true;
          }
        }
        // Trimmed after both searches, so a mark split between two reads is still found: of 8000
        // bytes the last 64 stay, and 40 are all kept.
        c.recent.erase(0, c.recent.size() - std::min(c.recent.size(), kept));
        if (!send_all(c.scheduler, bytes, static_cast<std::size_t>(n))) {
          end(c);
          continue;
        }
      }
      if (!c.closed && watched[3 + 2 * i].revents != 0) {
        const ssize_t n = recv(c.scheduler, bytes, sizeof bytes, 0);
        if (n <= 0) {
          // The connection is not ended yet, since answer bytes may still be held; the top of the
          // loop ends it when they have gone.
          c.scheduler_gone = true;
          continue;
        }
        if (!meet_answer(c, bytes, static_cast<std::size_t>(n))) {
          end(c);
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
        // The whole request has been forwarded by now, so the scheduler can act on it while the
        // client never learns the outcome.
        if (c.document_ended && what == at_document::drop_its_answer) {
          answered_ = true;
          end(c);
          continue;
        }
        const auto at = clock::now();
        if (c.document_ended && what == at_document::trickle_its_answer) {
          clock::time_point due = c.to_client.empty() ? at : c.to_client.back().due;
          for (ssize_t k = 0; k < n; ++k) {
            // Each byte follows the one before by the interval. With 10 ms and three bytes read at
            // 100 they are due at 110, 120 and 130; a byte read at 115 then waits until 140.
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
      // The client is accepted but never served or watched, and its descriptor stays open until
      // the relay stops.
      if (client >= 0 && caught_ && what == at_document::stall_all) {
        relayed_connection silent{client, -1};
        silent.stalled = true;
        connections.push_back(std::move(silent));
        continue;
      }
      // Counted from the moment the document's mark is met, not from its end.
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
        // When the scheduler cannot be reached, the client sees its connection closed instead of
        // waiting.
        close(client);
      }
    }
  }
  // Stalled connections are closed here as well, which is where their clients' silence ends.
  for (relayed_connection& c : connections) {
    if (!c.closed) end(c);
  }
}

}  // namespace verbanum::testing
