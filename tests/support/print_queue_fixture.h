#pragma once
// A test with a private scheduler of its own, whose one raw queue is the
// default destination, and a folder holding the register a printing run
// starts from, and a relay in front of the scheduler for each run. Skipped
// where no scheduler can be started here.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/print_relay.h"
#include "support/print_scheduler.h"
#include "support/program_run.h"

namespace verbanum::testing {

class print_queue_fixture : public ::testing::Test {
 protected:
  static inline const std::string queue = "verbanum_test";

  void SetUp() override {
    const std::string reason = print_scheduler::unavailable_reason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    scheduler_ = std::make_unique<print_scheduler>();
    ASSERT_TRUE(scheduler_->running()) << scheduler_->start_log();
    ASSERT_TRUE(scheduler_->add_queue(queue));
    ASSERT_TRUE(scheduler_->make_default(queue));
    folder_.write("SERIAL.DAT", print_run::start_line + print_run::crlf);
  }

  // A relay of its own for each run: it catches one document only.
  std::unique_ptr<print_relay> relay(print_relay::plan plan) {
    std::filesystem::remove(folder_ / "relay.sock");
    return std::make_unique<print_relay>(folder_ / "relay.sock", scheduler_->socket_path(),
                                         std::move(plan));
  }
  std::unique_ptr<print_relay> relay(print_relay::at_document what) {
    std::filesystem::remove(folder_ / "relay.sock");
    return std::make_unique<print_relay>(folder_ / "relay.sock", scheduler_->socket_path(), what);
  }

  environment through_relay() const { return {{"CUPS_SERVER", (folder_ / "relay.sock").string()}}; }

  // A run that ends the dialogue and prints, its service the relay, from
  // the register's first line; what it wrote on standard error beside.
  struct printing_run {
    program_result result;
    std::string errors;
  };
  printing_run print_through_relay(const std::string& binary, int timeout_seconds = 60) {
    folder_.write("SERIAL.DAT", print_run::start_line + print_run::crlf);
    const std::string errors = (folder_ / "errors.txt").string();
    environment env = scheduler_->client_environment();
    env.push_back(through_relay().front());
    printing_run run{
        run_command_with(
            folder_.path(), "0\r1\r",
            with_environment(env, {"/bin/sh", "-c", "exec \"$0\" 2> '" + errors + "'", binary}),
            timeout_seconds),
        ""};
    run.errors = folder_.read("errors.txt");
    return run;
  }

  // The scheduler's jobs not yet finished, once no more than `held` are
  // left or a bounded time has passed: a job held stays.
  std::vector<std::string> jobs_left(std::size_t held = 0) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::vector<std::string> left = scheduler_->unfinished_jobs();
    while (left.size() > held && std::chrono::steady_clock::now() < deadline) {
      left = scheduler_->unfinished_jobs();
    }
    return left;
  }

  // The job was made, never printed, and is no longer waiting in the queue.
  void expect_job_cancelled(std::size_t jobs_so_far) {
    EXPECT_EQ(scheduler_->all_jobs().size(), jobs_so_far);
    EXPECT_EQ(scheduler_->unfinished_jobs(), std::vector<std::string>{});
    EXPECT_EQ(scheduler_->printed(queue, 0).size(), 0U);
  }

  scratch_folder folder_;
  std::unique_ptr<print_scheduler> scheduler_;
};

}  // namespace verbanum::testing
