// Every end after a store that is not the orderly one writes the closing
// line, so that the register keeps the history of the earlier runs: a slip
// at an entry, the break key, a signal. Where the register itself ended the
// run, it keeps the line it had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <string>

#include "support/program_run.h"
#include "support/terminal_harness.h"

namespace verbanum {
namespace {

using testing::scratch_folder;
using testing::terminal_harness;
using testing::terminal_options;

// A register whose line holds two earlier runs.
const std::string earlier_runs = "6,\"6,\"B!\",66005,\"5,\"A!\",65004,\"XYZ!\",908988\"\"";
const std::string stored = "7,\"C!\",6700";
const std::string closing_line = "7,\"" + stored + earlier_runs + "\"\r\n";

struct end_case {
  const char* name;
  std::function<void(terminal_harness&, const scratch_folder&)> end;
  int code;    // the exit status, or
  int signal;  // the signal that ends the run
  std::string register_after;
  const char* error_line = "";  // what standard error says of it
};

// Holds SERIAL.DAT's lock as another run storing would, until the case ends.
int hold_lock(const scratch_folder& folder) {
  const int handle = open((folder / "SERIAL.DAT").c_str(), O_RDWR | O_CLOEXEC);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (handle >= 0 && fcntl(handle, F_OFD_SETLK, &whole) != 0) {
    close(handle);
    return -1;
  }
  return handle;
}

// Some process waits in the kernel for a lock on SERIAL.DAT.
bool lock_waited_for(const scratch_folder& folder) {
  struct stat facts {};
  if (stat((folder / "SERIAL.DAT").c_str(), &facts) != 0) return false;
  const std::string inode = ":" + std::to_string(facts.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST(history_at_end, every_end_after_a_store_keeps_the_earlier_runs) {
  int holder = -1;
  const end_case cases[] = {
      {"Enter alone at a letter entry",
       [](terminal_harness& t, const scratch_folder&) { t.type("1\r\r"); }, 5, 0, closing_line},
      {"a 19th letter",
       [](terminal_harness& t, const scratch_folder&) {
         std::string keys = "1\r";
         for (int n = 0; n < 19; ++n) keys += "A\r";
         t.type(keys);
       },
       6, 0, closing_line},
      {"the break key at the menu",
       [](terminal_harness& t, const scratch_folder&) { t.type("\x03"); }, 130, 0, closing_line},
      {"the break key at the record number",
       [](terminal_harness& t, const scratch_folder&) {
         t.type("1\rD\r!\r1\r");
         ASSERT_TRUE(t.wait_for_text("RECORD#", 10000)) << t.dump();
         t.type("\x03");
       },
       130, 0, closing_line},
      {"SIGTERM", [](terminal_harness& t, const scratch_folder&) { t.signal(SIGTERM); }, 0, SIGTERM,
       closing_line},
      {"SIGHUP (the window closed)",
       [](terminal_harness& t, const scratch_folder&) { t.signal(SIGHUP); }, 0, SIGHUP,
       closing_line},
      // The orderly end broken off while it waits for another run's lock:
      // the end writes the closing line once the other run lets go.
      {"the break key while the finish waits for the lock",
       [&holder](terminal_harness& t, const scratch_folder& folder) {
         holder = hold_lock(folder);
         ASSERT_GE(holder, 0);
         t.type("0\r");
         ASSERT_TRUE(t.wait_until([&] { return lock_waited_for(folder); }, 10000)) << t.dump();
         t.type("\x03");
         ASSERT_TRUE(t.wait_for_text("*Break*", 10000)) << t.dump();
         close(holder);
         holder = -1;
       },
       130, 0, closing_line},
      // The register refuses the next store: it keeps the line it has.
      {"a store refused by the register",
       [](terminal_harness& t, const scratch_folder& folder) {
         ASSERT_EQ(chmod((folder / "SERIAL.DAT").c_str(), 0444), 0);
         t.type("1\rD\r!\r1\r8\r");
       },
       75, 0, stored + "\r\n"},
      // Another run holds the lock past the end's bound: the register keeps
      // the record, and the user is told that the history is not in it.
      {"the lock held elsewhere past the bound",
       [&holder](terminal_harness& t, const scratch_folder& folder) {
         holder = hold_lock(folder);
         ASSERT_GE(holder, 0);
         t.type("1\r\r");
       },
       5, 0, stored + "\r\n", "the closing line was not written"},
  };
  // A register with a second name is written in place, not by a copy.
  for (const bool second_name : {false, true}) {
    for (const end_case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (second_name ? ", written in place" : ", by a copy"));
      scratch_folder folder;
      folder.write("SERIAL.DAT", earlier_runs + "\r\n");
      if (second_name) {
        ASSERT_EQ(link((folder / "SERIAL.DAT").c_str(), (folder / "BACKUP.DAT").c_str()), 0);
      }
      terminal_options options;
      options.directory = folder.path();
      terminal_harness t(options);
      ASSERT_TRUE(t.start());
      ASSERT_TRUE(t.wait_for_row(4, "?", 10000)) << t.dump();
      // Each entry typed once the one before it is read.
      const std::pair<const char*, const char*> entries[] = {
          {"1\r", "END WITH !"}, {"C\r", "? C"}, {"!\r", "OK INPUT"}, {"1\r", "RECORD#"}};
      for (const auto& [keys, then] : entries) {
        t.type(keys);
        ASSERT_TRUE(t.wait_for_text(then, 10000)) << t.dump();
      }
      t.type("7\r");
      ASSERT_TRUE(
          t.wait_until([&] { return t.row_showing(stored) > 0 && t.waiting_for_keys(); }, 10000))
          << t.dump();
      c.end(t, folder);
      if (c.signal == 0) {
        ASSERT_TRUE(t.wait_for_text("Hit any key", 10000)) << t.dump();
        t.type("x");
      }
      ASSERT_TRUE(t.wait_for_exit(10000)) << t.dump();
      if (c.signal == 0) {
        EXPECT_TRUE(t.status().exited);
        EXPECT_EQ(t.status().code, c.code) << t.dump();
      } else {
        EXPECT_EQ(t.status().signal, c.signal);
      }
      EXPECT_EQ(folder.read("SERIAL.DAT"), c.register_after);
      EXPECT_NE(t.error_output().find(c.error_line), std::string::npos) << t.error_output();
      if (holder >= 0) close(holder);
      holder = -1;
    }
  }
}

}  // namespace
}  // namespace verbanum
