#pragma once
// A relay in front of a print scheduler's socket, for the tests of a service
// that goes silent or away in the middle of a job. Every connection made to
// the relay's socket is passed through to the scheduler, byte for byte, both
// ways, except the first one on which a Send-Document request arrives. That
// one is stalled from the request on (nothing more passes either way, both
// ends held open until the relay goes), or it is dropped (both ends closed)
// when the end of the document arrives, the request passed on until then.
// Later connections, such as one that cancels the job, pass as usual, or,
// when the whole service is to fall silent, are taken and stalled too.
#include <atomic>
#include <filesystem>
#include <thread>

namespace verbanum::testing {

class print_relay {
 public:
  enum class at_document { stall, stall_all, drop_at_its_end };

  // Listens at `path` and relays to the scheduler listening at `scheduler`.
  print_relay(const std::filesystem::path& path, const std::filesystem::path& scheduler,
              at_document what);
  ~print_relay();
  print_relay(const print_relay&) = delete;
  print_relay& operator=(const print_relay&) = delete;

  bool listening() const { return listening_; }
  // Whether the Send-Document request has been met (and stalled) or its
  // document's end (and the connection dropped), waiting at most `timeout_ms`.
  bool document_caught(int timeout_ms) const;

 private:
  void relay();

  std::filesystem::path scheduler_;
  at_document what_;
  int socket_ = -1;
  int stop_[2] = {-1, -1};
  bool listening_ = false;
  std::atomic<bool> caught_{false};
  std::thread thread_;
};

}  // namespace verbanum::testing
