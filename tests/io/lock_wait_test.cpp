// A run that waits for the register's lock, which another process holds:
// the screen stands written (the banner), the break key ends the wait at
// once as a break, and once the holder lets go the run goes on with the
// keys typed meanwhile. A FIFO register with no writer waits the same way.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

const std::string& start_line = testing::typical_start_record;

// Another run in the middle of a store: the register's exclusive lock.
class holder {
 public:
  explicit holder(const std::string& path) : handle_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    held_ = handle_ >= 0 && fcntl(handle_, F_OFD_SETLK, &whole) == 0;
  }
  ~holder() { let_go(); }
  holder(const holder&) = delete;
  holder& operator=(const holder&) = delete;
  bool held() const { return held_; }
  void let_go() {
    if (handle_ >= 0) close(handle_);
    handle_ = -1;
  }

 private:
  int handle_;
  bool held_ = false;
};

struct wait_case {
  const char* name;
  // Makes the register the run will wait on; the holder, if any, holds it.
  void (*make)(const scratch_folder&);
  bool locked;
  long waits_in;  // the system call the run waits in
};

void regular_register(const scratch_folder& folder) {
  folder.write("SERIAL.DAT", start_line + "\r\n");
}
void fifo_register(const scratch_folder& folder) {
  ASSERT_EQ(mkfifo((folder / "SERIAL.DAT").c_str(), 0644), 0);
}

const wait_case waits[] = {{"a lock another run holds", regular_register, true, SYS_fcntl},
                           {"a FIFO no one writes", fifo_register, false, SYS_openat}};

// Starts the run and waits until it waits where the case means.
void start_waiting(terminal_harness& t, const wait_case& c) {
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.wait_until([&] { return t.system_call() == c.waits_in; }, 10000)) << t.dump();
}

// The same where a script started the run (`sh -c 'verbanum; ...'`): it
// does not lead its terminal's job, so the break key reaches it as a key,
// never as SIGINT, and the wait itself looks for it.
TEST(lock_wait, the_screen_stands_and_the_break_key_ends_the_wait) {
  for (const bool by_script : {false, true}) {
    for (const wait_case& c : waits) {
      SCOPED_TRACE(std::string(c.name) + (by_script ? ", started by a script" : ""));
      scratch_folder folder;
      c.make(folder);
      // A FIFO is not opened here: that would be its writer.
      std::optional<holder> other;
      if (c.locked) {
        other.emplace((folder / "SERIAL.DAT").string());
        if (!other->held()) GTEST_SKIP() << "the file system here keeps no locks";
      }
      terminal_options options;
      options.directory = folder.path();
      if (by_script) {
        options.binary = "/bin/sh";
        options.arguments = {"-c", std::string(VERBANUM_BINARY) + "; exit $?"};
      }
      terminal_harness t(options);
      // The shell's own system call is not the run's.
      if (by_script) {
        ASSERT_TRUE(t.start());
      } else {
        start_waiting(t, c);
      }
      ASSERT_TRUE(t.wait_for_row(1, "VERBANUM", 10000)) << t.dump();
      const auto typed = std::chrono::steady_clock::now();
      t.type("\x03");
      ASSERT_TRUE(t.wait_for_text("*Break*", 5000)) << t.dump();
      const auto ended = std::chrono::steady_clock::now() - typed;
      std::cout << "[          ] the wait ended "
                << std::chrono::duration_cast<std::chrono::milliseconds>(ended).count()
                << " ms after the break key\n";
      ASSERT_TRUE(t.wait_for_text("Hit any key", 5000)) << t.dump();
      t.type("x");
      ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
      EXPECT_TRUE(t.status().exited);
      EXPECT_EQ(t.status().code, 130);
    }
  }
}

// A signal sent by another process ends the wait and the run by it.
TEST(lock_wait, a_signal_ends_the_wait) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    scratch_folder folder;
    regular_register(folder);
    holder other((folder / "SERIAL.DAT").string());
    if (!other.held()) GTEST_SKIP() << "the file system here keeps no locks";
    terminal_options options;
    options.directory = folder.path();
    terminal_harness t(options);
    start_waiting(t, waits[0]);
    t.signal(sig);
    ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
    EXPECT_EQ(t.status().signal, sig);
  }
}

TEST(lock_wait, keys_typed_during_the_wait_are_taken_after_it) {
  const wait_case& c = waits[0];
  scratch_folder folder;
  c.make(folder);
  holder other((folder / "SERIAL.DAT").string());
  if (!other.held()) GTEST_SKIP() << "the file system here keeps no locks";
  terminal_options options;
  options.directory = folder.path();
  terminal_harness t(options);
  start_waiting(t, c);
  t.type("1\r");
  other.let_go();
  ASSERT_TRUE(t.wait_for_text("LAST RECORD", 10000)) << t.dump();
  EXPECT_EQ(t.row_showing(start_line), 2) << t.dump();
  t.signal(SIGTERM);
  ASSERT_TRUE(t.wait_for_exit(5000)) << t.dump();
  EXPECT_EQ(t.status().signal, SIGTERM);
}

}  // namespace
}  // namespace verbanum
