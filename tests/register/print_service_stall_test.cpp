// The print service going silent or away once the report is on its way: the
// job has been made, its document is being sent, and the service's answer
// to it never comes. A relay in front of the scheduler's socket stalls or
// drops that one connection; the job is then cancelled over another.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "support/print_queue_fixture.h"
#include "support/print_relay.h"
#include "support/print_scheduler.h"
#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::print_relay;
using testing::print_scheduler;
using testing::program_result;
using testing::scratch_folder;

using namespace testing::print_run;
const std::string binary = VERBANUM_PRINT_SERVICE_BINARY;

class print_service_stall : public testing::print_queue_fixture {};

TEST_F(print_service_stall, a_document_unanswered_is_a_printer_failure_and_its_job_cancelled) {
  struct stall_case {
    const char* name;
    print_relay::at_document what;
    int status;
    std::string report;  // the line between its line ends
    bool cancelled = true;
    std::chrono::seconds longest = std::chrono::seconds(16);
  };
  const stall_case cases[] = {
      // The service is given its 10 s to answer.
      {"silent", print_relay::at_document::stall, 24,
       "\r\nDevice timeout in module VERBANUM at address 2400:0508\r\n"},
      {"gone", print_relay::at_document::drop_at_its_end, 25,
       "\r\nDevice fault in module VERBANUM at address 2400:0508\r\n"},
      // The question of what became of the job is given 10 s of its own,
      // the cancelling then 2 s; the job is then left.
      {"silent to the cancelling too", print_relay::at_document::stall_all, 24,
       "\r\nDevice timeout in module VERBANUM at address 2400:0508\r\n", false,
       std::chrono::seconds(26)},
  };
  std::size_t jobs = 0;
  for (const stall_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("SERIAL.DAT", start_line + crlf);
    const auto r = relay(c.what);
    ASSERT_TRUE(r->listening());
    const auto started = std::chrono::steady_clock::now();
    const program_result result =
        scheduler_->run_program(folder_.path(), "0\r1\r", binary, through_relay(), 40);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(r->document_caught(0));
    EXPECT_EQ(result.exit_status, c.status) << result.output;
    EXPECT_NE(result.output.find(c.report), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find(farewell), std::string::npos) << result.output;
    if (c.status == 24) {
      EXPECT_GE(took, std::chrono::seconds(9));
    }
    EXPECT_LT(took, c.longest);
    EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
    if (c.cancelled) {
      expect_job_cancelled(++jobs);
    } else {
      EXPECT_EQ(scheduler_->unfinished_jobs().size(), 1U);
    }
  }
}

TEST_F(print_service_stall, a_signal_while_the_document_is_unanswered_ends_the_run_by_it) {
  struct signal_case {
    const char* name;
    int signal;
    std::chrono::milliseconds into_the_wait;
  };
  const signal_case cases[] = {
      {"SIGTERM at once", SIGTERM, std::chrono::milliseconds(0)},
      {"SIGTERM after a second", SIGTERM, std::chrono::milliseconds(1000)},
      {"SIGINT after a second", SIGINT, std::chrono::milliseconds(1000)},
      {"SIGHUP after three seconds", SIGHUP, std::chrono::milliseconds(3000)},
  };
  std::size_t jobs = 0;
  for (const signal_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("SERIAL.DAT", start_line + crlf);
    const auto r = relay(print_relay::at_document::stall);
    ASSERT_TRUE(r->listening());
    testing::terminal_options options;
    options.binary = binary;
    options.directory = folder_.path().string();
    options.environment = scheduler_->client_environment();
    options.environment.push_back(through_relay().front());
    testing::terminal_harness t(options);
    const std::string before = t.stty_settings();
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
    t.type("0\r");
    ASSERT_TRUE(t.wait_for_row(6, "?")) << t.dump();
    t.type("1\r");
    ASSERT_TRUE(r->document_caught(5000)) << t.dump();
    // The moment chosen for the signal, the program still waiting then.
    const auto moment = std::chrono::steady_clock::now() + c.into_the_wait;
    ASSERT_TRUE(t.wait_until(
        [&] { return std::chrono::steady_clock::now() >= moment && t.waiting_for_input(); },
        c.into_the_wait.count() + 5000))
        << t.dump();
    t.signal(c.signal);
    // Well within the 10 s the service would be given.
    ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
    EXPECT_EQ(t.status().signal, c.signal) << t.dump();
    EXPECT_EQ(t.row_showing(farewell), 0) << t.dump();
    EXPECT_EQ(t.row_showing("Device timeout"), 0) << t.dump();
    EXPECT_EQ(t.stty_settings(), before);
    EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
    expect_job_cancelled(++jobs);
  }
}

}  // namespace
}  // namespace verbanum
