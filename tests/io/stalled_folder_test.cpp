// The register in a folder whose server has stopped answering, as a stalled
// network folder does: a folder served through FUSE by bindfs, its server
// stopped. The screen stands written, the break key ends the wait at once
// as a break, a signal ends it, the keys typed meanwhile are taken once the
// server answers again, and the end of the run waits for it only a while.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "support/stoppable_fuse_mount.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::stoppable_fuse_mount;
using testing::terminal_harness;
using testing::terminal_options;

const std::string& start_line = testing::typical_start_record;
using clock_type = std::chrono::steady_clock;

// In tenths of a millisecond, as the figures are reported.
double milliseconds_since(clock_type::time_point start) {
  const auto tenths =
      std::chrono::duration_cast<std::chrono::microseconds>(clock_type::now() - start).count() /
      100;
  return static_cast<double>(tenths) / 10;
}

// Declared after the run, so that the server answers again before the run
// is waited for: a program still waiting in its request could not end.
struct resumed_first {
  stoppable_fuse_mount& mount;
  ~resumed_first() { mount.resume(); }
};

class stalled_folder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mount_.mounted()) GTEST_SKIP() << mount_.reason;
    std::ofstream(register_path(), std::ios::binary) << start_line << "\r\n";
    options_.directory = mount_.mount_point;
  }
  // The run started by start_stalled inherits its folder.
  terminal_options inheriting() const {
    terminal_options options = options_;
    options.directory.clear();
    return options;
  }
  std::string register_path() const { return mount_.mount_point + "/SERIAL.DAT"; }
  std::string register_contents() const {
    std::ifstream file(register_path(), std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
  }
  // The program waits for its file helper's answer, not in the request.
  static bool waits_for_the_folder(const terminal_harness& t) {
    return t.system_call() == SYS_ppoll;
  }
  // Started with the server stopped, from a shell already in the folder
  // (going into it would wait for the server): the run waits at its first
  // open.
  void start_stalled(terminal_harness& t) {
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(here, 0);
    ASSERT_EQ(chdir(mount_.mount_point.c_str()), 0);
    mount_.stop();
    const bool started = t.start();
    const int back = fchdir(here);
    close(here);
    ASSERT_EQ(back, 0);
    ASSERT_TRUE(started);
    ASSERT_TRUE(t.wait_for_row(1, "VERBANUM", 5000)) << t.dump();
    ASSERT_TRUE(t.wait_until([&] { return waits_for_the_folder(t); }, 5000)) << t.dump();
  }
  // The break report, the key wait, and status 130 once a key is typed,
  // the helper left waiting for the server or not.
  static void ends_as_a_break(terminal_harness& t) {
    const auto typed = clock_type::now();
    t.type("\x03");
    ASSERT_TRUE(t.wait_for_text("*Break*", 5000)) << t.dump();
    const double break_ms = milliseconds_since(typed);
    ASSERT_TRUE(t.wait_for_text("Hit any key", 5000)) << t.dump();
    const auto key = clock_type::now();
    t.type("x");
    ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
    std::cout << "[          ] *Break* shown " << break_ms
              << " ms after the break key; the run ended " << milliseconds_since(key)
              << " ms after the key\n";
    EXPECT_TRUE(t.status().exited);
    EXPECT_EQ(t.status().code, 130);
  }

  stoppable_fuse_mount mount_;
  terminal_options options_;
};

TEST_F(stalled_folder, the_break_key_ends_the_wait_at_the_first_open) {
  terminal_harness t(inheriting());
  const resumed_first resume{mount_};
  start_stalled(t);
  ends_as_a_break(t);
}

TEST_F(stalled_folder, a_signal_ends_the_wait_and_the_run_by_it) {
  for (const int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    terminal_harness t(inheriting());
    const resumed_first resume{mount_};
    start_stalled(t);
    const auto sent = clock_type::now();
    t.signal(sig);
    ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
    std::cout << "[          ] ended " << milliseconds_since(sent) << " ms after signal " << sig
              << "\n";
    EXPECT_EQ(t.status().signal, sig);
  }
}

TEST_F(stalled_folder, keys_typed_during_the_wait_are_taken_once_it_answers) {
  terminal_harness t(inheriting());
  const resumed_first resume{mount_};
  start_stalled(t);
  t.type("1\r");
  mount_.resume();
  ASSERT_TRUE(t.wait_for_text("LAST RECORD", 10000)) << t.dump();
  EXPECT_EQ(t.row_showing(start_line), 2) << t.dump();
  t.signal(SIGTERM);
  ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
  EXPECT_EQ(t.status().signal, SIGTERM);
}

// The server stops between two steps of the run: at the store, and after a
// store, when the end writes the closing line.
TEST_F(stalled_folder, a_store_whose_folder_stops_answering_ends_on_the_break_key) {
  {
    terminal_harness t(options_);
    const resumed_first resume{mount_};
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_for_text("1 TO CREATE", 5000)) << t.dump();
    t.type("1\rA\r!\r1\r");
    ASSERT_TRUE(t.wait_for_text("RECORD#", 5000)) << t.dump();
    ASSERT_TRUE(t.wait_until([&] { return t.waiting_for_keys(); }, 5000)) << t.dump();
    mount_.stop();
    t.type("5\r");
    ASSERT_TRUE(t.wait_until([&] { return waits_for_the_folder(t); }, 5000)) << t.dump();
    ends_as_a_break(t);
  }
  // The register holds the old line or the new one, whole.
  const std::string now = register_contents();
  EXPECT_TRUE(now == start_line + "\r\n" || now == "5,\"A!\",6500\r\n") << now;
}

TEST_F(stalled_folder, the_end_after_a_store_waits_for_the_folder_only_a_while) {
  terminal_harness t(options_);
  const resumed_first resume{mount_};
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_for_text("1 TO CREATE", 5000)) << t.dump();
  t.type(testing::keys_storing("A", 5));
  ASSERT_TRUE(t.wait_for_text("5,\"A!\",6500", 5000)) << t.dump();
  ASSERT_TRUE(t.wait_until([&] { return t.waiting_for_keys(); }, 5000)) << t.dump();
  mount_.stop();
  t.type("\x03");
  ASSERT_TRUE(t.wait_for_text("*Break*", 5000)) << t.dump();
  const auto broken = clock_type::now();
  ASSERT_TRUE(t.wait_for_text("Hit any key", 10000)) << t.dump();
  std::cout << "[          ] the end gave the folder up after " << milliseconds_since(broken)
            << " ms\n";
  t.type("x");
  ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
  EXPECT_EQ(t.status().code, 130);
  EXPECT_NE(t.error_output().find("the closing line was not written: its folder did not answer"),
            std::string::npos)
      << t.error_output();
  mount_.resume();
  EXPECT_EQ(register_contents(), "5,\"A!\",6500\r\n");
}

}  // namespace
}  // namespace verbanum
