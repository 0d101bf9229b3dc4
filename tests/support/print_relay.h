#pragma once
// A relay in front of a print scheduler's socket, for the tests of a service
// that is slow, goes silent or goes away in the middle of a job. Every
// connection made to the relay's socket is passed through to the scheduler,
// byte for byte, both ways, each answer held back for the plan's delay,
// except on the first connection on which a Send-Document request arrives
// (or the first request holding a text the test names).
// That one is stalled from the request on (nothing more passes either way,
// both ends held open until the relay goes); or dropped (both ends closed)
// when the end of the document arrives, the request passed on until then;
// or its request passes whole and its answer is lost (the connection dropped
// as the answer comes) or trickles back a byte at a time. Later
// connections, such as one that cancels the job, pass as usual, or, when the
// whole service is to fall silent, are taken and stalled too. The test may
// be called at each of these moments, to freeze the scheduler or to wait
// for what it does.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace verbanum::testing {

class print_relay {
 public:
  enum class at_document {
    pass,
    stall,
    stall_all,
    drop_at_its_end,
    drop_its_answer,
    trickle_its_answer,
  };

  struct plan {
    at_document what = at_document::pass;
    // Every answer, on every connection, reaches the client this much later
    // than the scheduler gave it.
    std::chrono::milliseconds answer_delay{0};
    // When not empty, the request that is caught instead of the document's:
    // the first one whose bytes hold this text (a short one, sent whole).
    std::string request_mark;
    // The time between two bytes of a trickled answer.
    std::chrono::milliseconds trickle_interval{150};
    // Called on the relay's thread as the Send-Document request is met,
    // before any of it passes, and as the first connection after it is
    // taken, before anything passes on it.
    std::function<void()> when_document_met;
    std::function<void()> when_next_connection_met;
    // Called on the relay's thread as the answer to the document comes,
    // before it is lost or passes; and as the first answer on the first
    // connection after it comes, before it passes.
    std::function<void()> when_answer_met;
    std::function<void()> when_next_answer_met;
  };

  // Listens at `path` and relays to the scheduler listening at `scheduler`.
  print_relay(const std::filesystem::path& path, const std::filesystem::path& scheduler,
              at_document what);
  print_relay(const std::filesystem::path& path, const std::filesystem::path& scheduler, plan p);
  ~print_relay();
  print_relay(const print_relay&) = delete;
  print_relay& operator=(const print_relay&) = delete;

  bool listening() const { return listening_; }
  // Whether the Send-Document request has been met (and stalled, or passed
  // on with the plan's hook called), or its document's end (and the
  // connection dropped, or its answer awaited), waiting at most `timeout_ms`.
  bool document_caught(int timeout_ms) const;
  // Whether the answer to the document has been lost or has trickled to its
  // end, waiting at most `timeout_ms`.
  bool answer_done(int timeout_ms) const;

 private:
  void relay();

  std::filesystem::path scheduler_;
  plan plan_;
  int socket_ = -1;
  int stop_[2] = {-1, -1};
  bool listening_ = false;
  std::atomic<bool> caught_{false};
  std::atomic<bool> answered_{false};
  std::thread thread_;
};

}  // namespace verbanum::testing
