#pragma once
// A test with a private scheduler of its own, whose one raw queue is the
// default destination, and a folder holding the register a printing run
// starts from, and a relay in front of the scheduler for each run. Skipped
// where no scheduler can be started here.
#include <gtest/gtest.h>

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
