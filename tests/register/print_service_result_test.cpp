// The print service slow, silent or gone at the moment the run waits for
// it, a relay in front of the scheduler's socket making it so: each request
// is given its own bound over its whole answer, the run's result is what the
// scheduler did with the job, and a signal or the break key ends the wait
// at once.
#include <gtest/gtest.h>

#include <atomic>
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

using std::chrono::milliseconds;
using std::chrono::steady_clock;
using testing::print_relay;
using testing::print_scheduler;
using testing::program_result;
using testing::scratch_folder;

using namespace testing::print_run;
const std::string binary = VERBANUM_PRINT_SERVICE_BINARY;
const std::string report =
    "RECORD#  4 " + crlf + " WORD IS XYZ!" + crlf + "SERIAL# IS  908988 " + crlf;

class print_service_result : public testing::print_queue_fixture {
 protected:
  // The program on a terminal, its service the relay; not yet started.
  std::unique_ptr<testing::terminal_harness> on_a_terminal() const {
    testing::terminal_options options;
    options.binary = binary;
    options.directory = folder_.path().string();
    options.environment = scheduler_->client_environment();
    options.environment.push_back(through_relay().front());
    return std::make_unique<testing::terminal_harness>(options);
  }

  // A shell on a terminal that runs the program, its service the relay, then
  // says how it ended and reads one line: `job_control` starts the script.
  testing::terminal_options in_a_shell(const std::string& job_control) const {
    testing::terminal_options options;
    options.binary = "/bin/sh";
    options.arguments = {
        "-c", job_control + "\"$0\"; echo \"rc=$?\"; IFS= read -r line; echo \"shell got [$line]\"",
        binary};
    options.directory = folder_.path().string();
    options.environment = scheduler_->client_environment();
    options.environment.push_back(through_relay().front());
    return options;
  }

  // Starts the program and ends the run at the menu: it waits at the print choice.
  static bool reach_the_print_choice(testing::terminal_harness& t) {
    if (!t.start() || !t.wait_for_row(4, "?")) return false;
    t.type("0\r");
    return t.wait_for_row(6, "?");
  }

  // The run and the scheduler agree: a run that ended as after a print has
  // its one job printed, and a run that reported a printer failure left no
  // job printed or waiting. Nothing is left waiting either way, once the
  // scheduler has finished the job it was printing.
  void expect_result_agrees(const program_result& result, std::size_t printed_before,
                            std::size_t jobs_so_far) {
    const bool finished = [&] {
      const auto deadline = steady_clock::now() + std::chrono::seconds(10);
      while (!scheduler_->unfinished_jobs().empty()) {
        if (steady_clock::now() >= deadline) return false;
      }
      return true;
    }();
    EXPECT_TRUE(finished) << "a job is left waiting";
    EXPECT_EQ(scheduler_->all_jobs().size(), jobs_so_far) << "no second job";
    const bool farewell_shown = result.output.find(farewell) != std::string::npos;
    if (result.exit_status == 0) {
      EXPECT_TRUE(farewell_shown) << result.output;
      const auto jobs = scheduler_->printed(queue, printed_before + 1);
      ASSERT_EQ(jobs.size(), printed_before + 1) << "reported printed, not printed";
      EXPECT_EQ(jobs.back().bytes, report);
    } else {
      EXPECT_TRUE(result.exit_status == 24 || result.exit_status == 25) << result.output;
      EXPECT_FALSE(farewell_shown) << result.output;
      EXPECT_EQ(scheduler_->printed(queue, 0).size(), printed_before)
          << "reported not printed, printed";
    }
    EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
  }
};

TEST_F(print_service_result, a_service_answering_every_request_in_3_5_s_prints) {
  print_relay::plan slow;
  slow.answer_delay = milliseconds(3500);
  const auto r = relay(slow);
  ASSERT_TRUE(r->listening());
  const program_result result =
      scheduler_->run_program(folder_.path(), "0\r1\r", binary, through_relay(), 90);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_NE(result.output.find(farewell), std::string::npos) << result.output;
  const auto jobs = scheduler_->printed(queue, 1);
  ASSERT_EQ(jobs.size(), 1U);
  EXPECT_EQ(jobs.front().bytes, report);
  EXPECT_EQ(scheduler_->all_jobs().size(), 1U);
  EXPECT_EQ(scheduler_->unfinished_jobs(), std::vector<std::string>{});
}

TEST_F(print_service_result, an_answer_that_trickles_in_is_bounded_as_a_whole) {
  print_relay::plan trickle;
  trickle.what = print_relay::at_document::trickle_its_answer;
  trickle.trickle_interval = milliseconds(150);
  const auto r = relay(trickle);
  ASSERT_TRUE(r->listening());
  const auto started = steady_clock::now();
  const program_result result =
      scheduler_->run_program(folder_.path(), "0\r1\r", binary, through_relay(), 90);
  const auto took = steady_clock::now() - started;
  EXPECT_TRUE(r->document_caught(0));
  // The completion is given its 10 s, and no more, however its answer comes;
  // the answer itself would take far longer.
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(14));
  EXPECT_FALSE(r->answer_done(0));
  // The scheduler did print the job: so does the run report it.
  expect_result_agrees(result, 0, 1);
  EXPECT_EQ(result.exit_status, 0);
}

TEST_F(print_service_result, a_lost_or_late_answer_gives_the_result_the_job_had) {
  struct loss_case {
    const char* name;
    print_relay::plan plan;
  };
  // Read by the relay's thread too.
  std::atomic<std::size_t> printed = 0;
  // The answer goes once the scheduler has printed the job, if it does.
  const auto once_printed = [&] { scheduler_->printed(queue, printed.load() + 1, 5000); };
  print_relay::plan lost;
  lost.what = print_relay::at_document::drop_its_answer;
  lost.when_answer_met = once_printed;
  // Stopped as the document comes and let go when the program next
  // connects, which passes once the job has printed, if it does.
  print_relay::plan frozen;
  frozen.when_document_met = [this] { scheduler_->freeze(); };
  frozen.when_next_connection_met = [&] {
    scheduler_->resume();
    once_printed();
  };
  const loss_case cases[] = {
      {"the answer lost on its way back", lost},
      {"the scheduler frozen at the document and resumed", frozen},
  };
  std::size_t jobs = 0;
  for (const loss_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("SERIAL.DAT", start_line + crlf);
    const auto r = relay(c.plan);
    ASSERT_TRUE(r->listening());
    const program_result result =
        scheduler_->run_program(folder_.path(), "0\r1\r", binary, through_relay(), 60);
    scheduler_->resume();
    EXPECT_TRUE(r->document_caught(0));
    expect_result_agrees(result, printed.load(), ++jobs);
    if (result.exit_status == 0) ++printed;
  }
}

TEST_F(print_service_result, a_job_that_ends_before_it_is_cancelled_was_printed) {
  // The printer stopped: the job waits in the queue when it is asked about,
  // and has printed by the time the cancelling comes, which is then not
  // possible.
  ASSERT_EQ(scheduler_->client({"cupsdisable", queue}).exit_status, 0);
  print_relay::plan lost;
  lost.what = print_relay::at_document::drop_its_answer;
  lost.when_next_answer_met = [this] {
    scheduler_->client({"cupsenable", queue});
    scheduler_->printed(queue, 1, 10000);
  };
  const auto r = relay(lost);
  ASSERT_TRUE(r->listening());
  const program_result result =
      scheduler_->run_program(folder_.path(), "0\r1\r", binary, through_relay(), 60);
  EXPECT_TRUE(r->answer_done(0));
  EXPECT_EQ(result.exit_status, 0) << result.output;
  expect_result_agrees(result, 0, 1);
}

TEST_F(print_service_result, a_job_whose_number_never_came_back_is_found_and_cancelled) {
  // The answer to Create-Job, the one request that carries the job's title.
  print_relay::plan lost;
  lost.what = print_relay::at_document::drop_its_answer;
  lost.request_mark = "VERBANUM";
  const auto r = relay(lost);
  ASSERT_TRUE(r->listening());
  const program_result result =
      scheduler_->run_program(folder_.path(), "0\r1\r", binary, through_relay(), 60);
  EXPECT_TRUE(r->answer_done(0));
  EXPECT_EQ(result.exit_status, 68) << result.output;
  EXPECT_NE(result.output.find("Device unavailable in module VERBANUM at address 2400:0500"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find(farewell), std::string::npos) << result.output;
  EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
  expect_job_cancelled(1);
}

TEST_F(print_service_result, the_break_key_while_the_document_is_unanswered_is_a_break) {
  print_relay::plan stall;
  stall.what = print_relay::at_document::stall;
  const auto r = relay(stall);
  ASSERT_TRUE(r->listening());
  const auto t = on_a_terminal();
  const std::string before = t->stty_settings();
  ASSERT_TRUE(reach_the_print_choice(*t)) << t->dump();
  t->type("1\r");
  ASSERT_TRUE(r->document_caught(5000)) << t->dump();
  ASSERT_TRUE(t->wait_until([&] { return t->waiting_for_input(); })) << t->dump();
  const auto typed = steady_clock::now();
  t->type("\x03");
  ASSERT_TRUE(t->wait_for_text("*Break*", 1000)) << t->dump();
  EXPECT_LT(steady_clock::now() - typed, std::chrono::seconds(1));
  ASSERT_TRUE(t->wait_until([&] {
    return t->output().find("Hit any key") != std::string::npos && t->waiting_for_input();
  })) << t->dump();
  EXPECT_EQ(t->row_showing(farewell), 0) << t->dump();
  EXPECT_EQ(t->row_showing("Device"), 0) << t->dump();
  t->type("x");
  ASSERT_TRUE(t->wait_for_exit()) << t->dump();
  EXPECT_EQ(t->status().code, 130);
  EXPECT_EQ(t->stty_settings(), before);
  EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
  expect_job_cancelled(1);
}

// Run by a shell, the break key during the print wait is the program's
// break alone, and the shell goes on after it: with job control, as at a
// prompt, the key comes as a signal for the wait; in a script's job, whose
// leader the signal would end too, the watch reads it among the keys.
TEST_F(print_service_result, the_break_key_while_printing_in_a_shells_job_leaves_the_shell) {
  struct shell_case {
    const char* name;
    const char* job_control;
    bool as_signal;
  };
  const shell_case cases[] = {
      {"a job of its own", "set -m; ", true},
      {"in the script's job", "", false},
  };
  std::size_t jobs = 0;
  for (const shell_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("SERIAL.DAT", start_line + crlf);
    print_relay::plan stall;
    stall.what = print_relay::at_document::stall;
    const auto r = relay(stall);
    ASSERT_TRUE(r->listening());
    testing::terminal_harness t(in_a_shell(c.job_control));
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
    t.type("0\r1\r");
    ASSERT_TRUE(r->document_caught(5000)) << t.dump();
    // The program waits for the answer, the break key a signal meanwhile
    // or a key the watch reads.
    ASSERT_TRUE(t.wait_until([&] {
      const pid_t program = testing::first_child(t.process());
      return program > 0 && testing::process_waits_in_poll(program) &&
             ((t.settings().c_lflag & ISIG) != 0) == c.as_signal;
    })) << t.dump();
    t.type("\x03");
    ASSERT_TRUE(t.wait_for_text("*Break*", 1000)) << t.dump();
    ASSERT_TRUE(t.wait_for_text("Hit any key")) << t.dump();
    t.type("x");
    ASSERT_TRUE(t.wait_until([&] { return t.row_showing("rc=130") != 0; })) << t.dump();
    t.type("next\n");
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    EXPECT_EQ(t.status().code, 0);
    EXPECT_NE(t.output().find("shell got [next]"), std::string::npos) << t.dump();
    expect_job_cancelled(++jobs);
  }
}

// Keys typed while the report prints are not the program's: run as a job of
// its own, as a shell with job control runs it (the break key then comes as
// a signal), the run takes none of them, and a shell after its orderly end
// reads them. Every answer comes late, so that each wait for the service is
// long enough for a watch that read the terminal to meet the keys.
TEST_F(print_service_result, keys_typed_while_the_report_prints_reach_the_shell) {
  struct shell_case {
    const char* name;
    const char* job_control;
  };
  const shell_case cases[] = {
      {"a job of its own", "set -m; "},
  };
  std::size_t printed = 0;
  for (const shell_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("SERIAL.DAT", start_line + crlf);
    print_relay::plan late;
    late.answer_delay = milliseconds(300);
    const auto r = relay(late);
    ASSERT_TRUE(r->listening());
    testing::terminal_harness t(in_a_shell(c.job_control));
    const std::string before = t.stty_settings();
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for_row(4, "?")) << t.dump();
    // In one go: the run's last two answers, then what the shell is to get.
    t.type("0\r1\recho TYPEAHEAD\r");
    ASSERT_TRUE(t.wait_until([&] { return t.row_showing("rc=0") != 0; }, 30000)) << t.dump();
    EXPECT_NE(t.row_showing(farewell), 0) << t.dump();
    // The CR typed in raw mode ends no line of the shell's: a LF does.
    t.type("\n");
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    EXPECT_EQ(t.status().code, 0);
    EXPECT_NE(t.output().find("shell got [echo TYPEAHEAD"), std::string::npos) << t.dump();
    EXPECT_EQ(t.stty_settings(), before);
    const auto jobs = scheduler_->printed(queue, ++printed);
    ASSERT_EQ(jobs.size(), printed);
    EXPECT_EQ(jobs.back().bytes, report);
  }
}

TEST_F(print_service_result, a_signal_in_the_first_second_of_a_request_ends_the_run_at_once) {
  print_relay::plan stall;
  stall.what = print_relay::at_document::stall;
  const auto r = relay(stall);
  ASSERT_TRUE(r->listening());
  const auto t = on_a_terminal();
  ASSERT_TRUE(reach_the_print_choice(*t)) << t->dump();
  t->type("1\r");
  // The request of the document meets silence from here on.
  ASSERT_TRUE(r->document_caught(5000)) << t->dump();
  const auto moment = steady_clock::now() + milliseconds(400);
  ASSERT_TRUE(
      t->wait_until([&] { return steady_clock::now() >= moment && t->waiting_for_input(); }, 5000))
      << t->dump();
  const auto signalled = steady_clock::now();
  t->signal(SIGTERM);
  ASSERT_TRUE(t->wait_for_exit(5000)) << t->dump();
  EXPECT_LT(steady_clock::now() - signalled, milliseconds(300));
  EXPECT_EQ(t->status().signal, SIGTERM) << t->dump();
  EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
  expect_job_cancelled(1);
}

}  // namespace
}  // namespace verbanum
