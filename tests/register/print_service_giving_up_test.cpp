// A job given up is cancelled, and the run's result is what the scheduler
// did with the job, also when more than one answer is lost or the scheduler
// freezes in the middle of an operation and goes on long after: a relay in
// front of its socket loses the chosen answers or freezes it as the chosen
// request comes. Once the scheduler has gone on, its queue and the capture
// backend agree with the run: a run that said the job may still print is
// the only one whose job may print after a failure.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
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
using rule = testing::print_relay::operation_rule;
namespace op = testing::ipp_operation;

using namespace testing::print_run;
const std::string binary = VERBANUM_PRINT_SERVICE_BINARY;
const std::string report =
    "RECORD#  4 " + crlf + " WORD IS XYZ!" + crlf + "SERIAL# IS  908988 " + crlf;
const std::string first_job = "verbanum_test-1";
const std::string may_still_print = "job " + first_job + " may still print";

rule lose(int operation, int occurrence = 1) {
  rule r;
  r.operation = operation;
  r.occurrence = occurrence;
  r.lose_answer = true;
  return r;
}

class print_service_giving_up : public testing::print_queue_fixture {
 protected:
  rule freeze_at(int operation) {
    rule r;
    r.operation = operation;
    r.when_met = [this] { scheduler_->freeze(); };
    return r;
  }
  rule resume_at(int operation) {
    rule r;
    r.operation = operation;
    r.when_met = [this] { scheduler_->resume(); };
    return r;
  }

  // The run and the scheduler agree, once the scheduler has done what it
  // will: a run that ended as after a print has its one job printed (or
  // accepted, `held` jobs waiting); one that reported a failure has none
  // printed or left, unless it said the job may still print.
  void expect_queue_agrees(const printing_run& run, std::size_t held = 0, std::size_t jobs = 1) {
    const bool may_print = run.errors.find(may_still_print) != std::string::npos;
    if (!may_print) {
      EXPECT_EQ(jobs_left(held).size(), held) << run.errors;
    }
    EXPECT_EQ(scheduler_->all_jobs().size(), jobs) << "one job, never a second";
    const bool farewell_shown = run.result.output.find(farewell) != std::string::npos;
    const std::size_t printed = scheduler_->printed(queue, 0).size();
    if (run.result.exit_status == 0) {
      EXPECT_TRUE(farewell_shown) << run.result.output;
      if (held == 0) {
        ASSERT_EQ(printed, 1U) << "reported printed, not printed";
        EXPECT_EQ(scheduler_->printed(queue, 1).front().bytes, report);
      }
    } else {
      EXPECT_FALSE(farewell_shown) << run.result.output;
      if (!may_print) {
        EXPECT_EQ(printed, 0U) << "reported not printed, printed: " << run.errors;
      }
      EXPECT_LE(printed, 1U);
    }
    EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
  }

  // The program on a terminal, its service the relay, waiting at the print choice.
  std::unique_ptr<testing::terminal_harness> at_the_print_choice() const {
    testing::terminal_options options;
    options.binary = binary;
    options.directory = folder_.path().string();
    options.environment = scheduler_->client_environment();
    options.environment.push_back(through_relay().front());
    auto t = std::make_unique<testing::terminal_harness>(options);
    if (!t->start() || !t->wait_for_row(4, "?")) return nullptr;
    t->type("0\r");
    if (!t->wait_for_row(6, "?")) return nullptr;
    return t;
  }
};

TEST_F(print_service_giving_up, lost_answers_end_as_the_job_did) {
  struct loss_case {
    const char* name;
    std::vector<rule> rules;
    int status;
    std::string cause;  // in the line on standard error
    std::size_t jobs = 1;
  };
  const std::string printer = "printer \"" + queue + "\": ";
  const loss_case cases[] = {
      {"the default destination's answer lost",
       {lose(op::get_default)},
       68,
       "print service \"" + (folder_ / "relay.sock").string() + "\": the connection was lost",
       0},
      {"the destination's description lost",
       {lose(op::get_printer_attributes)},
       68,
       printer + "the connection was lost",
       0},
      // The job's number never came, nor the first list of jobs: it is
      // found on the next try, and cancelled.
      {"Create-Job's answer and then Get-Jobs' lost",
       {lose(op::create_job), lose(op::get_jobs)},
       68,
       printer + "the connection was lost"},
      // Asked again, the scheduler says the job printed.
      {"Send-Document's answer, the first question and the first cancelling lost",
       {lose(op::send_document), lose(op::get_job_attributes), lose(op::cancel_job)},
       0,
       ""},
      // Never told the state: the cancelling, answered "not possible",
      // says the job is done.
      {"Send-Document's answer and every question lost",
       {lose(op::send_document), lose(op::get_job_attributes, 0)},
       0,
       ""},
      {"the connection lost as Send-Document is sent",
       {[] {
         rule r;
         r.operation = op::send_document;
         r.drop_request = true;
         return r;
       }()},
       25,
       printer + "the connection was lost"},
  };
  for (const loss_case& c : cases) {
    SCOPED_TRACE(c.name);
    print_relay::plan plan;
    plan.operations = c.rules;
    auto r = relay(plan);
    ASSERT_TRUE(r->listening());
    const printing_run run = print_through_relay(binary);
    EXPECT_EQ(run.result.exit_status, c.status) << run.result.output << run.errors;
    if (!c.cause.empty()) {
      EXPECT_NE(run.errors.find(c.cause), std::string::npos) << run.errors;
    }
    EXPECT_EQ(run.errors.find("may still print"), std::string::npos) << run.errors;
    // The first loss at least was met (a later one only where the run asked).
    if (c.rules.front().lose_answer) {
      EXPECT_EQ(r->answers_lost(c.rules.front().operation), 1);
    }
    expect_queue_agrees(run, 0, c.jobs);
    // Each case with a scheduler of its own; the relay, whose hooks reach
    // the scheduler, goes first.
    r.reset();
    TearDown();
    SetUp();
  }
}

TEST_F(print_service_giving_up, a_job_on_a_stopped_printer_is_accepted_though_its_answer_was_lost) {
  ASSERT_EQ(scheduler_->client({"cupsdisable", queue}).exit_status, 0);
  print_relay::plan plan;
  plan.operations = {lose(op::send_document)};
  const auto r = relay(plan);
  ASSERT_TRUE(r->listening());
  const printing_run run = print_through_relay(binary);
  EXPECT_EQ(run.result.exit_status, 0) << run.result.output << run.errors;
  EXPECT_EQ(r->answers_lost(op::send_document), 1);
  EXPECT_EQ(r->requests_met(op::cancel_job), 0);
  expect_queue_agrees(run, 1);
  // Started, the printer prints it.
  ASSERT_EQ(scheduler_->client({"cupsenable", queue}).exit_status, 0);
  const auto printed = scheduler_->printed(queue, 1);
  ASSERT_EQ(printed.size(), 1U);
  EXPECT_EQ(printed.front().bytes, report);
}

TEST_F(print_service_giving_up, a_job_held_by_the_queue_is_the_farewell_and_a_note) {
  ASSERT_EQ(scheduler_->client({"lpadmin", "-p", queue, "-o", "job-hold-until-default=indefinite"})
                .exit_status,
            0);
  struct held_case {
    const char* name;
    std::vector<rule> rules;
  };
  const held_case cases[] = {
      {"answered", {}},
      {"Send-Document's answer lost", {lose(op::send_document)}},
  };
  for (const held_case& c : cases) {
    SCOPED_TRACE(c.name);
    print_relay::plan plan;
    plan.operations = c.rules;
    auto r = relay(plan);
    ASSERT_TRUE(r->listening());
    const printing_run run = print_through_relay(binary);
    EXPECT_EQ(run.result.exit_status, 0) << run.result.output << run.errors;
    std::string note = "verbanum: printer \"" + queue;
    note += "\": job " + first_job + " is held and waits for release (lp -i ";
    note += first_job + " -H resume)\n";
    EXPECT_EQ(run.errors, note);
    expect_queue_agrees(run, 1);
    // Released, it prints.
    ASSERT_EQ(scheduler_->client({"lp", "-i", first_job, "-H", "resume"}).exit_status, 0);
    const auto printed = scheduler_->printed(queue, 1);
    ASSERT_EQ(printed.size(), 1U);
    EXPECT_EQ(printed.front().bytes, report);
    r.reset();  // its hooks reach the scheduler
    TearDown();
    SetUp();
    ASSERT_EQ(
        scheduler_->client({"lpadmin", "-p", queue, "-o", "job-hold-until-default=indefinite"})
            .exit_status,
        0);
  }
}

// The scheduler frozen as the document comes and long after the run: the
// run gives the job up, its cancelling is written but cannot be answered,
// and the run says the job may still print. (The scheduler, gone on, drops
// the requests of connections that have gone: the job stays, unprinted,
// until it is cancelled or its making times out.)
TEST_F(print_service_giving_up, a_job_given_up_at_a_frozen_service_is_said_to_may_still_print) {
  print_relay::plan plan;
  plan.operations = {freeze_at(op::send_document)};
  const auto r = relay(plan);
  ASSERT_TRUE(r->listening());
  const printing_run run = print_through_relay(binary);
  scheduler_->resume();
  EXPECT_EQ(run.result.exit_status, 24) << run.result.output << run.errors;
  EXPECT_GE(r->requests_met(op::cancel_job), 1);
  EXPECT_NE(run.errors.find("the print service stopped answering"), std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find(may_still_print), std::string::npos) << run.errors;
  expect_queue_agrees(run);
}

// Frozen as the job is made or its document comes, and going on as the
// cancelling comes, or after the run: the break key and a signal end the
// wait at once and the cancelling follows, all within 2.1 s.
TEST_F(print_service_giving_up, a_break_or_signal_at_a_frozen_service_ends_the_run_in_time) {
  struct frozen_case {
    const char* name;
    int operation;
    bool resumed_by_the_cancelling;
    int signal;        // 0: the break key
    std::string note;  // on standard error, the terminal, after the run
  };
  const frozen_case cases[] = {
      {"the break key, frozen at Create-Job", op::create_job, false, 0,
       "a job titled VERBANUM may be left in the queue, with nothing to print"},
      {"the break key, frozen at Send-Document", op::send_document, false, 0, may_still_print},
      {"SIGTERM, frozen at Send-Document", op::send_document, false, SIGTERM, may_still_print},
      {"the break key, frozen at Send-Document until the cancelling", op::send_document, true, 0,
       ""},
  };
  for (const frozen_case& c : cases) {
    SCOPED_TRACE(c.name);
    folder_.write("SERIAL.DAT", start_line + crlf);
    print_relay::plan plan;
    plan.operations = {freeze_at(c.operation)};
    if (c.resumed_by_the_cancelling) plan.operations.push_back(resume_at(op::cancel_job));
    auto r = relay(plan);
    ASSERT_TRUE(r->listening());
    const auto t = at_the_print_choice();
    ASSERT_NE(t, nullptr);
    t->type("1\r");
    ASSERT_TRUE(t->wait_until([&] { return r->requests_met(c.operation) == 1; }, 5000))
        << t->dump();
    ASSERT_TRUE(t->wait_until([&] { return t->waiting_for_input(); })) << t->dump();
    const auto moment = steady_clock::now();
    if (c.signal != 0) {
      t->signal(c.signal);
      ASSERT_TRUE(t->wait_for_exit(5000)) << t->dump();
      EXPECT_EQ(t->status().signal, c.signal);
    } else {
      t->type("\x03");
      ASSERT_TRUE(t->wait_for_text("*Break*", 5000)) << t->dump();
    }
    const auto took = steady_clock::now() - moment;
    EXPECT_LT(took, milliseconds(2100)) << t->dump();
    // The wait was ended first: the giving up's first request (the search
    // for a job whose number never came, or its cancelling) followed within
    // a tenth of a second.
    const int first = c.operation == op::create_job ? op::get_jobs : op::cancel_job;
    ASSERT_GE(r->requests_met(first), 1);
    const auto wait_ended = r->first_met(first) - moment;
    EXPECT_LT(wait_ended, milliseconds(100));
    if (c.signal == 0) {
      ASSERT_TRUE(t->wait_for_text("Hit any key")) << t->dump();
      t->type("x");
      ASSERT_TRUE(t->wait_for_exit()) << t->dump();
      EXPECT_EQ(t->status().code, 130);
    }
    scheduler_->resume();
    ASSERT_TRUE(t->wait_for_exit()) << t->dump();
    if (c.note.empty()) {
      EXPECT_EQ(t->error_output(), "");
    } else {
      EXPECT_NE(t->error_output().find(c.note), std::string::npos) << t->error_output();
    }
    // Nothing printed after a break, but where the run could not tell.
    EXPECT_EQ(folder_.read("SERIAL.DAT"), closing_file);
    // A job that may still print may also stay: not waited for.
    const std::vector<std::string> left =
        c.note.empty() ? jobs_left() : scheduler_->unfinished_jobs();
    const std::size_t printed = scheduler_->printed(queue, 0).size();
    if (c.note != may_still_print) {
      EXPECT_EQ(printed, 0U);
    }
    if (c.resumed_by_the_cancelling) {
      EXPECT_EQ(left.size(), 0U);
    }
    std::cerr << c.name << ": wait ended in "
              << std::chrono::duration_cast<milliseconds>(wait_ended).count() << " ms, run in "
              << std::chrono::duration_cast<milliseconds>(took).count() << " ms, " << left.size()
              << " left, " << printed << " printed\n";
    r.reset();  // its hooks reach the scheduler
    TearDown();
    SetUp();
  }
}

}  // namespace
}  // namespace verbanum
