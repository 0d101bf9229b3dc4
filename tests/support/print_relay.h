#pragma once
// A relay in front of a print scheduler's socket, for the tests of a service
// that is slow, goes silent or goes away in the middle of a job. Every
// connection made to the relay's socket is passed through to the scheduler,
// byte for byte, both ways, each answer held back for the plan's delay,
// except on the first connection on which a Send-Document request arrives
// (or the first request holding a text the test names).
// That one is stalled from the request on (nothing more passes either way,
// the client's end held open until the relay goes, the scheduler's closed
// so that it waits for nothing); or dropped (both ends closed)
// when the end of the document arrives, the request passed on until then;
// or its request passes whole and its answer is lost (the connection dropped
// as the answer comes) or trickles back a byte at a time. Later
// connections, such as one that cancels the job, pass as usual, or, when the
// whole service is to fall silent, are taken and stalled too. The test may
// be called at each of these moments, to freeze the scheduler or to wait
// for what it does. Besides, any request can be chosen by its operation
// and its place among the requests of that operation: the test is called
// as it is met, before any of it passes (to freeze the scheduler, or let it
// go on), and its answer can be lost (the connection dropped as the final
// answer comes; an interim 100 Continue still passes).
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace verbanum::testing {

struct relayed_connection;

// The operations of the requests a printing run makes.
namespace ipp_operation {
constexpr int create_job = 0x0005;
constexpr int send_document = 0x0006;
constexpr int cancel_job = 0x0008;
constexpr int get_job_attributes = 0x0009;
constexpr int get_jobs = 0x000A;
constexpr int get_printer_attributes = 0x000B;
constexpr int get_default = 0x4001;
}  // namespace ipp_operation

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

  // A request chosen by its operation.
  struct operation_rule {
    int operation = 0;
    // The first one, the second one...; 0 for every one.
    int occurrence = 1;
    bool lose_answer = false;
    // The connection dropped as the request is met: none of it passes.
    bool drop_request = false;
    // Called on the relay's thread as the request is met, before any of it passes.
    std::function<void()> when_met;
  };

  struct plan {
    at_document what = at_document::pass;
    std::vector<operation_rule> operations;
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
  // How many requests of `operation` have been met, and how many of their
  // answers lost, so far.
  int requests_met(int operation) const;
  int answers_lost(int operation) const;
  // When the first request of `operation` was met (the clock's start when none was).
  std::chrono::steady_clock::time_point first_met(int operation) const;

 private:
  void relay();
  // The client's bytes of a request, and the scheduler's of its answer.
  // False when the request is to be dropped.
  bool meet_request(relayed_connection& c, const char* bytes, std::size_t count);
  bool meet_answer(relayed_connection& c, const char* bytes, std::size_t count);

  std::filesystem::path scheduler_;
  plan plan_;
  int socket_ = -1;
  int stop_[2] = {-1, -1};
  bool listening_ = false;
  std::atomic<bool> caught_{false};
  std::atomic<bool> answered_{false};
  // Counted for the operations of IPP (up to 0x1F) and of CUPS (0x4000 on).
  static constexpr int operations_counted = 64;
  static int slot_of(int operation);
  std::atomic<int> met_[operations_counted] = {};
  std::atomic<int> lost_[operations_counted] = {};
  std::atomic<std::chrono::steady_clock::rep> first_met_[operations_counted] = {};
  std::thread thread_;
};

}  // namespace verbanum::testing
