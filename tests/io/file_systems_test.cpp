// The register on real file systems, where the machine lets a test make
// them: loop-mounted ext4, xfs, btrfs and vfat images, FAT and exFAT images
// served through FUSE, a tmpfs whose inodes are all used and one whose blocks are. Each takes a
// store through a copy and a store in place; a file system that cannot be made here is skipped with
// the reason.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/io_channel_fixture.h"
#include "support/mounted_file_system.h"
#include "support/scripted_file_system.h"

namespace verbanum::testing {
namespace {

struct file_system_case {
  const char* type;
  const char* make;
  long megabytes;
  const char* options;
  bool keeps_modes;
  bool cuts_files = true;  // a file's length may be changed (in place)
};

void PrintTo(const file_system_case& c, std::ostream* out) {
  *out << c.type;
}

class file_systems : public channel_fixture,
                     public ::testing::WithParamInterface<file_system_case> {};

ino_t inode_of(const std::string& path) {
  struct stat facts {};
  return stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

TEST_P(file_systems, the_register_takes_a_copy_and_a_store_in_place) {
  const file_system_case& c = GetParam();
  mounted_file_system fs(c.type, c.make, c.megabytes, c.options);
  if (!fs.mounted()) GTEST_SKIP() << fs.reason;
  const std::string folder = fs.mount_point + "/register";
  const std::string target = folder + "/SERIAL.DAT";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  write_file(target, old_file);
  // A file system that keeps no modes may refuse the change.
  if (chmod(target.c_str(), 0640) != 0) {
    ASSERT_FALSE(c.keeps_modes) << "chmod refused";
  }
  struct stat before {};
  ASSERT_EQ(stat(target.c_str(), &before), 0);

  // Through a copy renamed over it: the bits stay where the file system
  // keeps them, nothing stays beside it.
  const std::string long_line(1300, 'n');
  store_line(long_line, target);
  EXPECT_EQ(read_file(target), long_line + "\r\n");
  EXPECT_EQ(read_first_line(target), long_line);
  struct stat after {};
  ASSERT_EQ(stat(target.c_str(), &after), 0);
  if (c.keeps_modes) {
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});

  if (!c.cuts_files) return;
  // In place, where the folder takes no copy: shorter, longer, and the
  // later stores of the run at once.
  scripted_file_system files(host::posix_file_system());
  use_files(files);
  files.fail(file_call::create_beside, EACCES);
  const ino_t in_place = inode_of(target);
  for (const std::string& line : {old_line, std::string(400, 'g'), std::string("1")}) {
    store_line(line, target);
    EXPECT_EQ(read_file(target), line + "\r\n");
  }
  EXPECT_EQ(files.count(file_call::create_beside), 1);
  EXPECT_EQ(inode_of(target), in_place);
  EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});
}

std::string type_name(const ::testing::TestParamInfo<file_system_case>& info) {
  std::string name = info.param.type;
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    file_systems, file_systems,
    ::testing::Values(file_system_case{"ext4", "mkfs.ext4 -q -F {}", 32, "rw", true},
                      file_system_case{"xfs", "mkfs.xfs -q -f {}", 300, "rw", true},
                      file_system_case{"btrfs", "mkfs.btrfs -q -f {}", 128, "rw", true},
                      file_system_case{"vfat", "mkfs.vfat {}", 32, "rw", false},
                      // A FAT stick through FUSE, whose server answers the
                      // mode, owner and attribute calls with ENOSYS and
                      // refuses any change of a file's length.
                      file_system_case{"fusefat", "mkfs.vfat -F 32 {}", 40, "rw+", false, false},
                      // An exFAT stick through FUSE, whose server takes a
                      // change of bits and keeps none.
                      file_system_case{"mount.exfat-fuse", "mkfs.exfat {}", 32, "", false}),
    type_name);

using tmpfs = channel_fixture;

// With every inode used, no copy can be made: the register is rewritten in
// place, longer and shorter. A new register cannot be made there: 67.
TEST_F(tmpfs, a_tmpfs_without_a_free_inode_rewrites_the_register_in_place) {
  mounted_file_system fs("tmpfs", "", 0, "nr_inodes=16,size=1m,mode=0755");
  if (!fs.mounted()) GTEST_SKIP() << fs.reason;
  const std::string target = fs.mount_point + "/SERIAL.DAT";
  write_file(target, old_file);
  int used = 0;
  for (;; ++used) {
    const std::string filler = fs.mount_point + "/filler" + std::to_string(used);
    const int handle = open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (handle < 0) {
      ASSERT_EQ(errno, ENOSPC);
      break;
    }
    close(handle);
  }
  ASSERT_GT(used, 0);
  ASSERT_LT(open((fs.mount_point).c_str(), O_TMPFILE | O_WRONLY, 0600), 0);
  for (const std::string& line : {std::string(1300, 'n'), std::string("1")}) {
    EXPECT_EQ(error_of([&] { store_line(line, target); }), 0);
    EXPECT_EQ(read_file(target), line + "\r\n");
  }
  EXPECT_EQ(names_in(fs.mount_point).size(), static_cast<std::size_t>(used) + 1);
  EXPECT_EQ(error_of([&] { store_line("1", fs.mount_point + "/NEW.DAT"); }), error::too_many_files);
}

// With every block used, a copy gets no room for its bytes, but the
// register's own block still takes a line that fits in it: written in place.
// A line that needs a block more gives 61, the old line kept.
TEST_F(tmpfs, a_full_tmpfs_stores_a_line_that_fits_in_the_register_in_place) {
  mounted_file_system fs("tmpfs", "", 0, "size=256k,mode=0755");
  if (!fs.mounted()) GTEST_SKIP() << fs.reason;
  const std::string target = fs.mount_point + "/SERIAL.DAT";
  write_file(target, old_file);
  const int filler = open((fs.mount_point + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(filler, 0);
  const std::string block(4096, 'f');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  ASSERT_EQ(errno, ENOSPC);
  close(filler);
  const ino_t in_place = inode_of(target);
  for (const std::string& line : {std::string("5,\"A!\",6500"), std::string(3000, 'n'), old_line}) {
    EXPECT_EQ(error_of([&] { store_line(line, target); }), 0);
    EXPECT_EQ(read_file(target), line + "\r\n");
  }
  EXPECT_EQ(error_of([&] { store_line(std::string(5000, 'n'), target); }), error::disk_full);
  EXPECT_EQ(read_file(target), old_file);
  EXPECT_EQ(inode_of(target), in_place);
  EXPECT_EQ(names_in(fs.mount_point), (std::vector<std::string>{"SERIAL.DAT", "filler"}));
}

}  // namespace
}  // namespace verbanum::testing
