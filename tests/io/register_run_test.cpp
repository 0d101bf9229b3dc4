// The register through whole runs of the program under odd conditions: a
// full disk in a folder that takes no new file, a file mounted on its own, a
// sticky shared folder, a hard-linked register, a register readable by its
// owner alone, and a word typed with Ctrl-Z.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::run_program_with;
using testing::scratch_folder;

const std::string& old_line = testing::typical_start_line;
const std::string setpriv = "/usr/bin/setpriv";
const std::string prlimit = "/usr/bin/prlimit";
const std::string strace = "/usr/bin/strace";

std::vector<std::string> names_in(const scratch_folder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
    names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The closing line is longer than the old line, so ending the run grows the
// file; the file size limit stands for a full disk (standard output is a
// pipe, which it does not touch).
TEST(register_run, a_full_disk_in_a_folder_that_takes_no_new_file_keeps_the_old_line) {
  if (geteuid() != 0 || access(setpriv.c_str(), X_OK) != 0 || access(prlimit.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and prlimit to run as an unprivileged user";
  }
  // No room at all, less than the old line, just the old line, a few more.
  for (const int room : {0, 10, 17, 20}) {
    SCOPED_TRACE(room);
    scratch_folder folder;
    folder.write("SERIAL.DAT", old_line);
    chmod((folder / "SERIAL.DAT").c_str(), 0666);
    chmod(folder.path().c_str(), 0555);
    const program_result run =
        run_command_with(folder.path(), "0\r0\r",
                         {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", prlimit,
                          "--fsize=" + std::to_string(room), VERBANUM_BINARY});
    EXPECT_EQ(run.exit_status, 61) << run.output;
    EXPECT_NE(run.output.find("Disk full in module VERBANUM"), std::string::npos) << run.output;
    EXPECT_EQ(folder.read("SERIAL.DAT"), old_line);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});
  }
}

// As a container volume of one file: SERIAL.DAT is a mount point that no
// rename can replace.
TEST(register_run, a_register_mounted_on_its_own_is_written_in_place) {
  if (geteuid() != 0 ||
      system("unshare -m sh -c 'mount --bind /dev/null /dev/null' 2>/dev/null") != 0) {
    GTEST_SKIP() << "cannot mount here (needs root and a mount namespace)";
  }
  scratch_folder folder;
  scratch_folder volume;
  folder.write("SERIAL.DAT", "under the mount\r\n");
  volume.write("REGISTER", old_line);
  // The run is traced where strace is there: the store finds the rename
  // refused, and the closing line is written in place at once.
  const bool traced = access(strace.c_str(), X_OK) == 0;
  const std::string trace = (volume / "trace").string();
  const std::string mount =
      "mount --bind " + (volume / "REGISTER").string() + " SERIAL.DAT && exec " +
      (traced ? strace + " -o " + trace + " -e trace=openat,rename " : "") + VERBANUM_BINARY;
  const program_result run = run_command_with(folder.path(), "1\rA\r!\r1\r5\r0\r0\r",
                                              {"/usr/bin/unshare", "-m", "/bin/sh", "-c", mount});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(volume.read("REGISTER"), "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n");
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});
  EXPECT_EQ(folder.read("SERIAL.DAT"), "under the mount\r\n");
  if (!traced) return;
  std::istringstream lines(volume.read("trace"));
  int copies = 0, renames = 0;
  for (std::string line; std::getline(lines, line);) {
    // The coverage build's counters are written at the end; no copy.
    if (line.find(".gcda\"") != std::string::npos) continue;
    if (line.find("O_TMPFILE") != std::string::npos || line.find("O_CREAT") != std::string::npos)
      ++copies;
    if (line.rfind("rename(", 0) == 0) {
      ++renames;
      EXPECT_NE(line.find("EBUSY"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(renames, 1);
}

// A register written with echo or an editor ends its line with LF alone:
// the line is read without it, and the closing line is one line again.
TEST(register_run, a_register_with_lf_line_ends_reads_as_its_lines) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", "hello world\nsecond line\n");
  const program_result run = run_program_with(folder.path(), "0\r0\r");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("hello world\r\n1 TO CREATE"), std::string::npos) << run.output;
  EXPECT_EQ(folder.read("SERIAL.DAT"), "0,\"hello world\"\r\n");
  const program_result again = run_program_with(folder.path(), "0\r0\r");
  EXPECT_EQ(again.exit_status, 0) << again.output;
  EXPECT_EQ(folder.read("SERIAL.DAT"), "0,\"0,\"hello world\"\"\r\n");
}

// A SERIAL.DAT without a write bit is read-only for root too: the store
// gives 75 and the line stays.
TEST(register_run, a_read_only_register_is_read_only_for_root_too) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", old_line);
  chmod((folder / "SERIAL.DAT").c_str(), 0444);
  const program_result run = run_program_with(folder.path(), "0\r0\r");
  EXPECT_EQ(run.exit_status, 75) << run.output;
  EXPECT_NE(run.output.find("4,\"XYZ!\",908988\r\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Path/File access error in module VERBANUM"), std::string::npos)
      << run.output;
  EXPECT_EQ(folder.read("SERIAL.DAT"), old_line);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});
}

// The calls strace made fail, counted from the trace.
int injected_in(const std::string& trace) {
  std::istringstream lines(trace);
  int injected = 0;
  for (std::string line; std::getline(lines, line);) {
    injected += line.find("(INJECTED)") != std::string::npos ? 1 : 0;
  }
  return injected;
}

// The number of the call (among the openat calls of a run with `keys` over
// the old line) that makes the unnamed copy, 0 when there is none.
int unnamed_copy_call(const std::string& keys) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", old_line);
  const std::string trace = (folder / "trace").string();
  run_command_with(folder.path(), keys,
                   {strace, "-o", trace, "-e", "trace=openat", VERBANUM_BINARY});
  std::istringstream lines(folder.read("trace"));
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("openat(", 0) != 0) continue;
    ++n;
    if (line.find("O_TMPFILE") != std::string::npos) return n;
  }
  return 0;
}

// What a file system without modes, owners or attributes (FAT on a USB
// stick) refuses, and what a kernel may refuse: the calls fail for real,
// made so by strace. A refusal costs nothing where the copy is no more
// readable than the register; where it would be more readable, the store
// gives 75 and the line stays.
TEST(register_run, refused_bits_owner_attributes_and_unnamed_files) {
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  struct refusal_case {
    const char* name;
    unsigned mode;
    bool nobodys;                      // the register is the user nobody's
    bool attribute;                    // the register has a user attribute
    bool no_unnamed;                   // the unnamed copy is refused
    std::vector<std::string> refused;  // strace's injections
    int exit_status;
  };
  const std::vector<refusal_case> cases = {
      {"bits refused, the copy less open",
       0666,
       false,
       false,
       false,
       {"inject=fchmod:error=EPERM"},
       0},
      {"owner refused", 0644, true, false, false, {"inject=fchown:error=EPERM"}, 0},
      {"attributes refused", 0644, false, true, false, {"inject=fsetxattr:error=EOPNOTSUPP"}, 0},
      {"unnamed files refused", 0640, false, false, true, {}, 0},
      {"all of them, as on FAT",
       0666,
       true,
       true,
       true,
       {"inject=fchmod:error=EPERM", "inject=fchown:error=EPERM",
        "inject=fsetxattr:error=EOPNOTSUPP"},
       0},
      {"bits refused as a FUSE server refuses a call it lacks",
       0666,
       false,
       false,
       true,
       {"inject=fchmod:error=ENOSYS"},
       0},
      {"all of them, as FAT through FUSE",
       0666,
       true,
       true,
       true,
       {"inject=fchmod:error=ENOSYS", "inject=fchown:error=ENOSYS",
        "inject=fsetxattr:error=ENOSYS"},
       0},
      {"bits refused, the copy more open",
       0200,
       false,
       false,
       true,
       {"inject=fchmod:error=EPERM"},
       75},
  };
  const std::string keys = "0\r0\r";
  const std::string closing_line = "4,\"4,\"XYZ!\",908988\"\r\n";
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.nobodys && geteuid() != 0) {
      std::cout << "[  SKIPPED ] " << c.name << ": only root gives a file to nobody\n";
      continue;
    }
    scratch_folder folder;
    folder.write("SERIAL.DAT", old_line);
    const std::string target = (folder / "SERIAL.DAT").string();
    ASSERT_EQ(chmod(target.c_str(), c.mode), 0);
    if (c.nobodys) {
      ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
    }
    if (c.attribute && setxattr(target.c_str(), "user.verbanum", "kept", 4, 0) != 0) {
      std::cout << "[  SKIPPED ] " << c.name << ": the file system takes no attributes\n";
      continue;
    }
    std::vector<std::string> command = {strace, "-o", (folder / "trace").string(), "-e",
                                        "trace=openat,fchmod,fchown,fsetxattr"};
    std::size_t expected_injections = c.refused.size();
    if (c.no_unnamed) {
      const int n = unnamed_copy_call(keys);
      ASSERT_GT(n, 0) << "the file system here makes no unnamed files";
      command.insert(command.end(),
                     {"-e", "inject=openat:error=EOPNOTSUPP:when=" + std::to_string(n)});
      ++expected_injections;
    }
    for (const std::string& refusal : c.refused) command.insert(command.end(), {"-e", refusal});
    std::string line = "umask 022 && exec";
    for (const std::string& word : command) line += " '" + word + "'";
    line += std::string(" ") + VERBANUM_BINARY;
    const program_result run = run_command_with(folder.path(), keys, {"/bin/sh", "-c", line});
    EXPECT_EQ(run.exit_status, c.exit_status) << run.output;
    // Each refusal was met (the owner's twice: the owner, then the group).
    EXPECT_GE(static_cast<std::size_t>(injected_in(folder.read("trace"))), expected_injections)
        << folder.read("trace");
    unlink((folder / "trace").c_str());
    EXPECT_EQ(folder.read("SERIAL.DAT"), c.exit_status == 0 ? closing_line : old_line);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});
    struct stat facts {};
    ASSERT_EQ(stat(target.c_str(), &facts), 0);
    // Never more readable than it was.
    EXPECT_EQ(facts.st_mode & 0444 & ~c.mode, 0u);
  }
}

// The copy of a register of mode 0600 is never readable by others: it is
// made with no more bits than the register has (none for others), has the
// register's bits before its first byte, and still has them when it is named
// beside the register (a run killed just then leaves it there to look at).
TEST(register_run, the_copy_of_a_private_register_is_never_readable_by_others) {
  if (access(strace.c_str(), X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  for (const unsigned mode : {0600u, 0640u}) {
    SCOPED_TRACE(mode);
    scratch_folder folder;
    folder.write("SERIAL.DAT", old_line);
    chmod((folder / "SERIAL.DAT").c_str(), mode);
    const std::string trace = (folder / "trace").string();
    run_command_with(
        folder.path(), "0\r0\r",
        {strace, "-o", trace, "-e", "trace=openat,fchmod,write,linkat,rename", VERBANUM_BINARY});
    // openat(AT_FDCWD, ".", O_WRONLY|O_CLOEXEC|O_TMPFILE, 0600) = 5
    const std::regex created(
        R"re(^openat\([^"]*"([^"]*)", [A-Z_|]*(O_TMPFILE|O_CREAT)[A-Z_|]*, (0[0-7]+)\) = ([0-9]+))re");
    const std::regex mode_change(R"re(^fchmod\(([0-9]+), (0[0-7]+)\))re");
    std::istringstream lines(folder.read("trace"));
    std::string line;
    std::smatch m;
    std::string copy_handle;
    unsigned copy_mode = 0;
    bool written = false;
    while (std::getline(lines, line)) {
      if (copy_handle.empty() && std::regex_search(line, m, created)) {
        copy_mode = static_cast<unsigned>(std::stoi(m[3], nullptr, 8));
        // Unnamed, no one else can open it; named, it is the writer's alone.
        EXPECT_EQ(copy_mode & (m[2] == "O_TMPFILE" ? ~mode : 077u), 0u) << line;
        copy_handle = m[4];
      } else if (!copy_handle.empty() && std::regex_search(line, m, mode_change) &&
                 m[1] == copy_handle) {
        EXPECT_FALSE(written) << line;
        copy_mode = static_cast<unsigned>(std::stoi(m[2], nullptr, 8));
      } else if (!copy_handle.empty() && line.rfind("write(" + copy_handle + ",", 0) == 0) {
        EXPECT_EQ(copy_mode, mode) << "written before it had the register's bits";
        written = true;
      }
    }
    ASSERT_FALSE(copy_handle.empty()) << folder.read("trace");
    EXPECT_TRUE(written);
    unlink(trace.c_str());

    folder.write("SERIAL.DAT", old_line);
    const program_result killed = run_command_with(
        folder.path(), "0\r0\r",
        {strace, "-o", "/dev/null", "-e", "inject=rename:signal=KILL:when=1", VERBANUM_BINARY});
    EXPECT_TRUE(killed.end_signal == SIGKILL || killed.exit_status == 128 + SIGKILL);
    EXPECT_EQ(folder.read("SERIAL.DAT"), old_line);
    int copies = 0;
    for (const std::string& name : names_in(folder)) {
      if (name == "SERIAL.DAT") continue;
      ++copies;
      EXPECT_EQ(name.rfind(".SERIAL.DAT.", 0), 0u) << name;
      struct stat facts {};
      ASSERT_EQ(stat((folder / name).c_str(), &facts), 0);
      EXPECT_EQ(facts.st_mode & 07777, mode) << name;
    }
    EXPECT_EQ(copies, 1);
  }
}

// The calls named in a trace by strace, and their results.
std::vector<std::string> calls_in(const std::string& trace, const std::string& name) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // strace -f puts the process id first.
    const auto call = line.find_first_not_of("0123456789 ");
    if (call != std::string::npos && line.compare(call, name.size() + 1, name + "(") == 0)
      calls.push_back(line.substr(call));
  }
  return calls;
}

const std::string store_keys = testing::keys_storing("A", 5) + testing::keys_ending();
const std::string closing_line = "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n";

// A shared folder with the sticky bit, SERIAL.DAT root's and writable by
// all, the run another user's: the folder takes its copy, but only the
// file's owner may rename over it. The register is written in place at once
// from then on, and stays root's, the same file.
TEST(register_run, a_register_of_another_owner_in_a_sticky_folder_is_written_in_place) {
  if (geteuid() != 0 || access(setpriv.c_str(), X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run as an unprivileged user";
  }
  struct sticky_case {
    const char* name;
    mode_t mode;
    gid_t group;  // the folder's and the register's
  };
  const sticky_case cases[] = {
      {"1777, root's", 01777, 0},
      {"1775, a group's the user is in", 01775, 65534},
      {"3775, a group's that new files get", 03775, 65534},
  };
  const bool traced = access(strace.c_str(), X_OK) == 0;
  for (const sticky_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    scratch_folder traces;
    folder.write("SERIAL.DAT", old_line);
    const std::string target = (folder / "SERIAL.DAT").string();
    ASSERT_EQ(chown(target.c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(target.c_str(), 0666), 0);
    ASSERT_EQ(chown(folder.path().c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(folder.path().c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(stat(target.c_str(), &before), 0);
    std::vector<std::string> command = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups",
                                        VERBANUM_BINARY};
    const std::string trace = (traces / "trace").string();
    if (traced) {
      command.insert(command.begin(), {strace, "-f", "-o", trace, "-e", "trace=openat,rename"});
    }
    const program_result run = run_command_with(folder.path(), store_keys, command);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    EXPECT_EQ(folder.read("SERIAL.DAT"), closing_line);
    struct stat after {};
    ASSERT_EQ(stat(target.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(after.st_gid, c.group);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});
    if (!traced) continue;
    // One copy tried, its rename refused; the closing line went in place.
    const std::vector<std::string> renames = calls_in(traces.read("trace"), "rename");
    ASSERT_EQ(renames.size(), 1u) << traces.read("trace");
    EXPECT_NE(renames[0].find("EPERM"), std::string::npos) << renames[0];
  }
}

// A register with a second name (ln SERIAL.DAT BACKUP.DAT) stays one file:
// each name shows the closing line.
TEST(register_run, a_hard_linked_register_stays_one_file) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", old_line);
  ASSERT_EQ(link((folder / "SERIAL.DAT").c_str(), (folder / "BACKUP.DAT").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat((folder / "SERIAL.DAT").c_str(), &before), 0);
  const program_result run = run_program_with(folder.path(), store_keys);
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(folder.read("SERIAL.DAT"), closing_line);
  EXPECT_EQ(folder.read("BACKUP.DAT"), closing_line);
  struct stat after {};
  ASSERT_EQ(stat((folder / "SERIAL.DAT").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"BACKUP.DAT", "SERIAL.DAT"}));
}

// 0x1A is never written to the register, so the record line of a word typed
// with Ctrl-Z reads back whole, its serial with it.
TEST(register_run, a_word_with_ctrl_z_reads_back_whole) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", old_line);
  // A, Ctrl-Z (code 26), then the word's end; record 5; then the end.
  const program_result run = run_program_with(folder.path(), "1\rA\r\x1A\r!\r1\r5\r0\r0\r");
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("RECORD#5\r\n5,\"A!\",2665\r\n"), std::string::npos) << run.output;
  EXPECT_EQ(folder.read("SERIAL.DAT"), "5,\"5,\"A!\",26654,\"XYZ!\",908988\"\r\n");
}

}  // namespace
}  // namespace verbanum
