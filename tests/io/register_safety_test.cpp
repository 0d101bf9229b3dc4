// The register survives every failure of a store: a full disk, the process
// killed between any two file requests, links and permission bits kept.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "io/store_driver.h"
#include "ports/file_system.h"
#include "support/io_channel_fixture.h"

namespace verbanum::testing {
namespace {

using register_safety = channel_fixture;

const std::string new_line(1500, 'N');

// Runs `child` in a forked process and gives back its exit status, or -1
// when it did not exit normally.
template <typename Child>
int in_child(Child&& child) {
  const pid_t pid = fork();
  if (pid == 0) {
    int status = 120;
    try {
      status = child();
    } catch (...) {
    }
    _exit(status);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(register_safety, a_full_disk_is_61_and_the_old_line_stays_byte_for_byte) {
  // The store needs 1502 bytes, in requests of 512, 512 and 478.
  for (rlim_t limit : {0, 100, 512, 700, 1024, 1501}) {
    SCOPED_TRACE(limit);
    write_file("SERIAL.DAT", old_file);
    const int status = in_child([limit] {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit room{limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &room) != 0) return 121;
      return error_of([] { store_line(new_line); });
    });
    EXPECT_EQ(status, error::disk_full);
    EXPECT_EQ(read_file("SERIAL.DAT"), old_file);
    EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
  }
  // With room enough the same store goes through.
  const int status = in_child([] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit room{1502, 1502};
    if (setrlimit(RLIMIT_FSIZE, &room) != 0) return 121;
    return error_of([] { store_line(new_line); });
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
}

TEST_F(register_safety, a_link_stays_a_link_to_the_replaced_file) {
  ASSERT_EQ(mkdir("data", 0755), 0);
  write_file("data/register.txt", old_file);
  ASSERT_EQ(chmod("data/register.txt", 0640), 0);
  ASSERT_EQ(symlink("register.txt", "data/middle"), 0);  // a chain of two links
  ASSERT_EQ(symlink("data/middle", "SERIAL.DAT"), 0);
  EXPECT_EQ(read_first_line(), old_line);
  store_line(new_line);

  char points_to[64] = {};
  ASSERT_GT(readlink("SERIAL.DAT", points_to, sizeof points_to - 1), 0);
  EXPECT_STREQ(points_to, "data/middle");
  struct stat facts {};
  ASSERT_EQ(lstat("data/middle", &facts), 0);
  EXPECT_TRUE(S_ISLNK(facts.st_mode));
  ASSERT_EQ(lstat("data/register.txt", &facts), 0);
  EXPECT_TRUE(S_ISREG(facts.st_mode));
  EXPECT_EQ(facts.st_mode & 07777, 0640u);
  EXPECT_EQ(read_file("data/register.txt"), new_line + "\r\n");
  EXPECT_EQ(names_in("."), (std::vector<std::string>{"SERIAL.DAT", "data"}));
  EXPECT_EQ(names_in("data"), (std::vector<std::string>{"middle", "register.txt"}));
}

TEST_F(register_safety, a_link_to_a_file_not_there_yet_creates_it) {
  ASSERT_EQ(mkdir("data", 0755), 0);
  ASSERT_EQ(symlink("data/register.txt", "SERIAL.DAT"), 0);
  store_line("1");
  EXPECT_EQ(read_file("data/register.txt"), "1\r\n");
  ASSERT_EQ(symlink("missing/register.txt", "OTHER.DAT"), 0);
  EXPECT_EQ(error_of([] { store_line("1", "OTHER.DAT"); }), error::path_not_found);
}

TEST_F(register_safety, the_permission_bits_and_the_owner_stay) {
  write_file("SERIAL.DAT", old_file);
  ASSERT_EQ(chmod("SERIAL.DAT", 0604), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown("SERIAL.DAT", 65534, 65534), 0);
  }
  store_line(new_line);
  struct stat facts {};
  ASSERT_EQ(stat("SERIAL.DAT", &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(facts.st_uid, 65534u);
    EXPECT_EQ(facts.st_gid, 65534u);
  }
}

// An ACL is an extended attribute: a version, then its entries by tag.
struct acl_entry {
  std::uint16_t tag, permissions;
  std::uint32_t id;
};
template <std::size_t count>
std::string acl_of(const acl_entry (&entries)[count]) {
  std::string value("\x02\0\0\0", 4);  // version 2, little-endian as the host
  for (const acl_entry& e : entries) value.append(reinterpret_cast<const char*>(&e), sizeof e);
  return value;
}

// One that lets the user nobody write, beside the owner's, group's and
// others' entries and the mask.
std::string acl_for_nobody() {
  const acl_entry entries[] = {{0x01, 6, 0xFFFFFFFF},
                               {0x02, 6, 65534},
                               {0x04, 4, 0xFFFFFFFF},
                               {0x10, 6, 0xFFFFFFFF},
                               {0x20, 0, 0xFFFFFFFF}};
  return acl_of(entries);
}

std::string attribute_of(const char* path, const char* name) {
  char value[256];
  const ssize_t size = getxattr(path, name, value, sizeof value);
  return size < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(size));
}

TEST_F(register_safety, the_extended_attributes_and_acl_stay) {
  write_file("SERIAL.DAT", old_file);
  const std::string acl = acl_for_nobody();
  if (setxattr("SERIAL.DAT", "user.verbanum.note", "kept", 4, 0) != 0 ||
      setxattr("SERIAL.DAT", "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "the file system here takes no extended attributes or ACLs";
  }
  struct stat before {};
  ASSERT_EQ(stat("SERIAL.DAT", &before), 0);
  store_line(new_line);
  EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
  EXPECT_EQ(attribute_of("SERIAL.DAT", "user.verbanum.note"), "kept");
  EXPECT_EQ(attribute_of("SERIAL.DAT", "system.posix_acl_access"), acl);
  struct stat after {};
  ASSERT_EQ(stat("SERIAL.DAT", &after), 0);
  EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
}

// The copy gets what the process and its folder give a new file: the umask
// takes bits, a set-group-id folder gives its group, a folder's default ACL
// sets the bits in the umask's place. Whatever it got, the register keeps
// its bits and its group.
TEST_F(register_safety, the_bits_and_group_stay_whatever_a_new_file_gets) {
  enum class folder_kind { plain, gives_its_group, default_acl };
  struct bits_case {
    const char* name;
    mode_t umask;
    unsigned mode;
    folder_kind folder;
    bool in_folder_group;  // the register's group the folder's, not the writer's
  };
  const bits_case cases[] = {
      {"the umask takes the group's and others' bits", 077, 0644, folder_kind::plain, false},
      {"the umask takes a bit the register has", 022, 0666, folder_kind::plain, false},
      {"the umask takes none of its bits", 027, 0640, folder_kind::plain, false},
      {"a set-group-id folder, the register in its group", 022, 0640, folder_kind::gives_its_group,
       true},
      {"a set-group-id folder, the register in the writer's group", 022, 0640,
       folder_kind::gives_its_group, false},
      {"a default ACL that takes the group's bits", 022, 0644, folder_kind::default_acl, false},
  };
  // Another group than the writer's, for the folder: only root may give it.
  constexpr gid_t other_group = 65534;
  // Reading and writing for the owner, nothing for the group, reading for others.
  const acl_entry without_group[] = {
      {0x01, 6, 0xFFFFFFFF}, {0x04, 0, 0xFFFFFFFF}, {0x20, 4, 0xFFFFFFFF}};
  const std::string default_acl = acl_of(without_group);
  int folder_number = 0;
  for (const bits_case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folder = "case" + std::to_string(++folder_number);
    const std::string target = folder + "/SERIAL.DAT";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    if (c.folder == folder_kind::gives_its_group) {
      if (geteuid() != 0) {
        std::cout << "[  SKIPPED ] " << c.name << ": only root gives a folder any group\n";
        continue;
      }
      ASSERT_EQ(chown(folder.c_str(), static_cast<uid_t>(-1), other_group), 0);
      ASSERT_EQ(chmod(folder.c_str(), 02755), 0);
    }
    if (c.folder == folder_kind::default_acl &&
        setxattr(folder.c_str(), "system.posix_acl_default", default_acl.data(), default_acl.size(),
                 0) != 0) {
      std::cout << "[  SKIPPED ] " << c.name << ": the file system here takes no ACLs\n";
      continue;
    }
    write_file(target, old_file);
    ASSERT_EQ(
        chown(target.c_str(), static_cast<uid_t>(-1), c.in_folder_group ? other_group : getegid()),
        0);
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);

    // A run of its own, which learns this umask.
    begin_run();
    const mode_t usual = umask(c.umask);
    const int error = error_of([&] { store_line(new_line, target); });
    umask(usual);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file(target), new_line + "\r\n");
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // a copy replaced it
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});
  }
}

TEST_F(register_safety, leftovers_of_earlier_runs_do_not_stand_in_the_way) {
  write_file("SERIAL.DAT", old_file);
  // What a killed run could have left, and worse: names of the same form
  // taken by a directory and a read-only file.
  write_file(".SERIAL.DAT.AAAAAA", "half a line");
  ASSERT_EQ(mkdir(".SERIAL.DAT.BBBBBB", 0755), 0);
  write_file(".SERIAL.DAT.CCCCCC", "");
  ASSERT_EQ(chmod(".SERIAL.DAT.CCCCCC", 0), 0);
  for (int run = 0; run < 3; ++run) store_line(new_line + std::to_string(run));
  EXPECT_EQ(read_first_line(), new_line + "2");
  EXPECT_EQ(names_in(".").size(), 4u);
}

// This host and its PID namespace as a copy's name gives them, learnt here
// on their own; "" where they tell this host from no other.
std::string this_place() {
  utsname names{};
  struct stat space {};
  if (uname(&names) != 0 || stat("/proc/self/ns/pid", &space) != 0) return "";
  const std::string host = names.nodename;
  if (host.empty() || host == "localhost" || host.rfind("localhost.", 0) == 0) return "";
  if (host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_") !=
      std::string::npos) {
    return "";  // escaped in the name: not worth spelling out here
  }
  return host + "@" + std::to_string(space.st_ino);
}

// A process id of a process that has ended.
pid_t an_ended_process() {
  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  if (gone > 0) waitpid(gone, nullptr, 0);
  return gone;
}

// Copies are named after the process that made them and where it ran:
// those of processes of this host and PID namespace that are gone are
// removed by the next store, the others stay. A process id from another
// host or namespace, or from a name that does not tell where it was made,
// says nothing of the process here.
TEST_F(register_safety, copies_of_processes_that_are_gone_are_removed) {
  const std::string here = this_place();
  if (here.empty()) GTEST_SKIP() << "this host's name tells it from no other";
  const pid_t gone = an_ended_process();
  ASSERT_GT(gone, 0);
  const std::string ended = std::to_string(gone);
  const std::string space = here.substr(here.rfind('@') + 1);
  const std::string host = here.substr(0, here.rfind('@'));
  const std::string of_gone = ".SERIAL.DAT." + here + "." + ended + "-Ab3dE9";
  const std::string of_running = ".SERIAL.DAT." + here + ".1-Zz0Yy1";  // the first process runs
  const std::string of_this = ".SERIAL.DAT." + here + "." + std::to_string(getpid()) + "-aaaaaa";
  const std::string of_another_host =
      ".SERIAL.DAT.x" + host + "@" + space + "." + ended + "-Ab3dE9";
  const std::string of_another_space =
      ".SERIAL.DAT." + host + "@1" + space + "." + ended + "-Ab3dE9";
  const std::string not_telling_where = ".SERIAL.DAT." + ended + "-Ab3dE9";
  const std::string not_a_copy = ".SERIAL.DAT." + here + "." + ended + "-toolong1";
  const std::string a_folder = ".SERIAL.DAT." + here + "." + ended + "-FOLDER";
  const std::string of_another_file = ".OTHER.DAT." + here + "." + ended + "-Ab3dE9";
  write_file("SERIAL.DAT", old_file);
  for (const std::string& name : {of_gone, of_running, of_this, of_another_host, of_another_space,
                                  not_telling_where, not_a_copy, of_another_file}) {
    write_file(name, "left behind");
  }
  ASSERT_EQ(mkdir(a_folder.c_str(), 0755), 0);
  store_line(new_line);
  std::vector<std::string> staying = {"SERIAL.DAT",    of_running,       of_this,
                                      of_another_host, of_another_space, not_telling_where,
                                      not_a_copy,      a_folder,         of_another_file};
  std::sort(staying.begin(), staying.end());
  EXPECT_EQ(names_in("."), staying);
  EXPECT_EQ(read_file("SERIAL.DAT"), new_line + "\r\n");
}

// Only a store that holds the register's lock removes copies: the store that
// creates the register holds none, so the next store does it.
TEST_F(register_safety, the_store_that_creates_the_register_removes_no_copy) {
  const std::string here = this_place();
  if (here.empty()) GTEST_SKIP() << "this host's name tells it from no other";
  const pid_t gone = an_ended_process();
  ASSERT_GT(gone, 0);
  const std::string of_gone = ".SERIAL.DAT." + here + "." + std::to_string(gone) + "-Ab3dE9";
  write_file(of_gone, "left behind");
  store_line(new_line);
  std::vector<std::string> staying = {of_gone, "SERIAL.DAT"};
  std::sort(staying.begin(), staying.end());
  EXPECT_EQ(names_in("."), staying);
  store_line(new_line);
  EXPECT_EQ(names_in("."), std::vector<std::string>{"SERIAL.DAT"});
}

// The unprivileged user the read-only case runs as.
constexpr uid_t nobody = 65534;

TEST_F(register_safety, a_read_only_register_reads_and_refuses_writing_with_75) {
  // Only the file's own bits refuse: the folder lets anyone make files.
  ASSERT_EQ(chmod(".", 0777), 0);
  // The file itself, and through a link: opened again, the link followed.
  for (const bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a link" : "the file itself");
    const std::string file = through_link ? "register.txt" : "SERIAL.DAT";
    if (through_link) {
      ASSERT_EQ(unlink("SERIAL.DAT"), 0);
      ASSERT_EQ(symlink(file.c_str(), "SERIAL.DAT"), 0);
    }
    write_file(file, old_file);
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    const int status = in_child([] {
      if (geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)) {
        return 122;
      }
      if (geteuid() == 0) return 123;  // still root: the bits would not count
      if (read_first_line() != old_line) return 124;
      return error_of([] { open_channel("SERIAL.DAT", 1, channel_mode::writing); });
    });
    if (status == 122 || status == 123) {
      GTEST_SKIP() << "cannot become an unprivileged user here, and root ignores permission bits";
    }
    EXPECT_EQ(status, error::path_file_access_error);
    EXPECT_EQ(read_file(file), old_file);
    const std::vector<std::string> names =
        through_link ? std::vector<std::string>{"SERIAL.DAT", "register.txt"}
                     : std::vector<std::string>{"SERIAL.DAT"};
    EXPECT_EQ(names_in("."), names);
  }
}

// --- The store step killed part-way -----------------------------------------

struct driver_run {
  int exit_status = -1;  // -1: ended by a signal
  int signal = 0;
  std::vector<std::string> requests;  // the file requests of a run not killed
};

driver_run run_store_driver(std::size_t length, long kill_at) {
  int output[2];
  driver_run run;
  if (pipe(output) != 0) return run;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    const std::string length_argument = std::to_string(length);
    const std::string kill_argument = std::to_string(kill_at);
    execl(VERBANUM_STORE_DRIVER, VERBANUM_STORE_DRIVER, length_argument.c_str(),
          kill_argument.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(output[1]);
  std::string listed;
  char chunk[512];
  for (ssize_t got; (got = read(output[0], chunk, sizeof chunk)) > 0;) listed.append(chunk, got);
  close(output[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  for (std::size_t start = 0, end; (end = listed.find('\n', start)) != std::string::npos;
       start = end + 1) {
    run.requests.push_back(listed.substr(start, end - start));
  }
  return run;
}

TEST_F(register_safety, a_store_killed_anywhere_leaves_the_old_line_or_the_new_one) {
  const std::size_t length = 1300;
  const std::string new_file = store_driver_line(length) + "\r\n";
  write_file("SERIAL.DAT", old_file);
  const driver_run whole = run_store_driver(length, 0);
  ASSERT_EQ(whole.exit_status, 0);
  ASSERT_EQ(read_file("SERIAL.DAT"), new_file);
  std::size_t rename_at = 0;
  for (std::size_t i = 0; i < whole.requests.size(); ++i) {
    if (whole.requests[i] == "rename_over") rename_at = i + 1;
  }
  ASSERT_GT(rename_at, 0u);

  for (long kill_at = 1; kill_at <= static_cast<long>(whole.requests.size()); ++kill_at) {
    SCOPED_TRACE("killed before request " + std::to_string(kill_at) + ", " +
                 whole.requests[kill_at - 1]);
    write_file("SERIAL.DAT", old_file);
    const driver_run killed = run_store_driver(length, kill_at);
    ASSERT_EQ(killed.signal, SIGKILL);
    // Before the rename the old line, whole; from it on the new one.
    EXPECT_EQ(read_file("SERIAL.DAT"),
              kill_at <= static_cast<long>(rename_at) ? old_file : new_file);
    // Whatever the killed run left behind, the next run reads and stores.
    EXPECT_EQ(read_first_line().size(),
              kill_at <= static_cast<long>(rename_at) ? old_line.size() : length);
    EXPECT_EQ(run_store_driver(length, 0).exit_status, 0);
    EXPECT_EQ(read_file("SERIAL.DAT"), new_file);
    for (const std::string& name : names_in(".")) {
      if (name != "SERIAL.DAT") {
        EXPECT_EQ(name.rfind(".SERIAL.DAT.", 0), 0u) << name;
      }
    }
  }
}

}  // namespace
}  // namespace verbanum::testing
