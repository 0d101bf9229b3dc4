// The advisory lock that keeps two runs from writing the register at once
// or reading it while the other writes: a store or a read waits for a lock
// another run holds, a name another run's copy has taken while it waited is
// opened again, and a run never waits for its own lock.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/io_channel_fixture.h"
#include "support/scripted_file_system.h"

namespace verbanum::testing {
namespace {

class register_lock : public channel_fixture {
 protected:
  void SetUp() override {
    channel_fixture::SetUp();
    use_files(files);
  }
  scripted_file_system files{host::posix_file_system()};
};

const std::string new_line(1300, 'n');

ino_t inode_of(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

// Whether some request waits for a lock on the file `inode` (/proc/locks
// marks a waiting request with "->").
bool a_request_waits_on(ino_t inode) {
  std::ifstream locks("/proc/locks");
  const std::string ending = ":" + std::to_string(inode) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && (line + " ").find(ending) != std::string::npos)
      return true;
  }
  return false;
}

// Another run writing the register: an exclusive lock on a handle of its own.
class other_run_writing {
 public:
  explicit other_run_writing(const std::string& path)
      : handle_(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    held_ = handle_ >= 0 && fcntl(handle_, F_OFD_SETLK, &whole) == 0;
  }
  ~other_run_writing() { done(); }
  other_run_writing(const other_run_writing&) = delete;
  other_run_writing& operator=(const other_run_writing&) = delete;
  bool held() const { return held_; }
  void done() {
    if (handle_ >= 0) close(handle_);
    handle_ = -1;
  }

 private:
  int handle_;
  bool held_ = false;
};

TEST_F(register_lock, a_store_and_a_read_wait_while_another_run_writes) {
  const bool in_place_cases[] = {false, true};
  for (const bool in_place : in_place_cases) {
    SCOPED_TRACE(in_place ? "in place" : "through a copy");
    write_file("SERIAL.DAT", old_file);
    begin_run();
    files.reset();
    if (in_place) files.fail(file_call::create_beside, EACCES);
    other_run_writing other("SERIAL.DAT");
    if (!other.held()) GTEST_SKIP() << "the file system here keeps no locks";
    const ino_t inode = inode_of("SERIAL.DAT");
    auto store =
        std::async(std::launch::async, [] { return error_of([] { store_line(new_line); }); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!a_request_waits_on(inode) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_TRUE(a_request_waits_on(inode)) << "the store did not wait for the lock";
    EXPECT_EQ(store.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
    EXPECT_EQ(files.count(file_call::create_beside), 0);
    other.done();
    EXPECT_EQ(store.get(), 0);
    EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
  }
  // A read waits too, and then reads the new line whole.
  files.reset();
  other_run_writing other("SERIAL.DAT");
  ASSERT_TRUE(other.held());
  auto read = std::async(std::launch::async, [] { return read_first_line(); });
  const ino_t inode = inode_of("SERIAL.DAT");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!a_request_waits_on(inode) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_TRUE(a_request_waits_on(inode)) << "the read did not wait for the lock";
  EXPECT_EQ(files.count(file_call::read), 0);
  other.done();
  EXPECT_EQ(read.get(), new_line);
}

// While the run waited, another run's copy was renamed over the register:
// the file it locked has no name any more, so it opens the name again and
// reads, or writes in place, the file that has it now.
TEST_F(register_lock, a_name_another_file_took_while_waiting_is_opened_again) {
  const std::string others_line = "7,\"B!\",1234";
  const auto copy_renamed_over = [&](file_call call) {
    if (call == file_call::lock && files.count(file_call::lock) == 0) {
      write_file("OTHER", others_line + "\r\n");
      ASSERT_EQ(rename("OTHER", "SERIAL.DAT"), 0);
    }
  };
  write_file("SERIAL.DAT", old_file);
  files.before_each = copy_renamed_over;
  EXPECT_EQ(read_first_line(), others_line);
  EXPECT_EQ(files.count(file_call::open_for_reading), 2);

  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "through a copy");
    write_file("SERIAL.DAT", old_file);
    begin_run();
    files.reset();
    files.before_each = copy_renamed_over;
    if (in_place) files.fail(file_call::create_beside, EACCES);
    store_line(new_line);
    EXPECT_EQ(files.count(file_call::open_for_writing), 2);
    EXPECT_EQ(files.count(file_call::lock), 2);
    EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
  }
}

// The run reads, through a link, the register it is writing: the lock its
// writing channel holds is its own, and the read does not wait for it. Run
// in a child that an alarm ends, should it wait after all.
TEST_F(register_lock, a_run_never_waits_for_its_own_lock) {
  write_file("SERIAL.DAT", old_file);
  ASSERT_EQ(symlink("SERIAL.DAT", "LINK.DAT"), 0);
  const pid_t child = fork();
  if (child == 0) {
    alarm(10);
    const int error = error_of([] {
      open_channel("SERIAL.DAT", 1, channel_mode::writing);
      open_channel("LINK.DAT", 2, channel_mode::reading);
      select_input_channel(2);
      const bool old = std::string(read_channel_line().view()) == old_line;
      close_channels({});
      if (!old) raise_error(error::input_past_end_of_file, {});
    });
    _exit(error);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the read waited for the run's own lock";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("SERIAL.DAT"), "");
}

}  // namespace
}  // namespace verbanum::testing
