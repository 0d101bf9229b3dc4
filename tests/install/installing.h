#pragma once
// The fixture of the install tests: two fresh copies of the source, each
// built and packaged as a builder would do it, and what the tests read of
// the folders an install touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"

namespace verbanum {

using testing::program_result;
using testing::scratch_folder;

inline constexpr int slow_step_seconds = 240;

// A command run through the shell; make's job server of an outer `make test`
// is not handed down.
inline program_result shell(const std::string& script,
                            const std::vector<std::string>& arguments = {}) {
  scratch_folder folder;
  std::vector<std::string> command = {
      "/usr/bin/env", "-u", "MAKEFLAGS",      "-u", "MFLAGS", "-u", "MAKELEVEL",
      "/bin/sh",      "-c", script + " 2>&1", "sh"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testing::run_command_with(folder.path(), "", command, slow_step_seconds);
}

// Every file below `root` (directories aside), relative to it, sorted.
inline std::vector<std::string> files_under(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every folder below `root`, relative to it, sorted.
inline std::vector<std::string> folders_under(const std::filesystem::path& root) {
  std::vector<std::string> folders;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) folders.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// The records of make install in a folder (manifests and their notes): in a
// copy's install-records/, or left in its build/ by an earlier version.
inline std::vector<std::string> install_records_in(const std::filesystem::path& folder) {
  std::vector<std::string> records;
  if (!std::filesystem::is_directory(folder)) return records;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("install_", 0) == 0 && name != "install_manifest_verbanum.txt")
      records.push_back(name);
  }
  std::sort(records.begin(), records.end());
  return records;
}

// The records of make install kept for a copy of the source: those of
// install-records/, then any in build/ as "build/NAME".
inline std::vector<std::string> install_records_of(const std::filesystem::path& copy) {
  std::vector<std::string> records = install_records_in(copy / "install-records");
  for (const std::string& name : install_records_in(copy / "build"))
    records.push_back("build/" + name);
  return records;
}

// Two fresh copies of the source, each built and packaged as a builder would
// do it: `make` then `make package`, the first under a umask of 077, neither
// with SOURCE_DATE_EPOCH set. Making them is the slow part, so once for all;
// the installs are made from them too, which leaves the manifest of an
// install from the working tree alone.
class installing : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const program_result architecture = shell("dpkg --print-architecture");
    const std::string arch = architecture.output.substr(0, architecture.output.find('\n'));
    const std::string name = "verbanum_" VERBANUM_PROJECT_VERSION "_" + arch + ".deb";
    for (int i = 0; i < 2; ++i) {
      copies[i] = std::make_unique<scratch_folder>();
      // The second with the build's command lines in its log, as Debian's
      // log checker reads a package build's.
      made[i] = shell(std::string(i == 0 ? "umask 077 && " : "export VERBOSE=1 && ") +
                          "cd \"$1\" && tar -c --exclude=./build --exclude=./build-sanitize "
                          "--exclude=./build-fuzz --exclude=./build-coverage --exclude=./run "
                          "--exclude=./install-records "
                          "--exclude=./.git . | "
                          "tar -x -C \"$2\" && cd \"$2\" && env -u SOURCE_DATE_EPOCH make && "
                          "env -u SOURCE_DATE_EPOCH make package",
                      {VERBANUM_SOURCE_DIR, copies[i]->path().string()});
      packages[i] = copies[i]->path() / "build" / name;
    }
    unpacked = std::make_unique<scratch_folder>();
    unpacking = shell("dpkg-deb -x \"$1\" \"$2\"", {packages[0], unpacked->path().string()});
  }

  static void TearDownTestSuite() {
    for (auto& copy : copies) copy.reset();
    unpacked.reset();
  }

  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(made[i].exit_status, 0) << made[i].output;
      ASSERT_TRUE(std::filesystem::exists(packages[i])) << made[i].output;
    }
    ASSERT_EQ(unpacking.exit_status, 0) << unpacking.output;
  }

  static std::filesystem::path unpacked_path(const std::string& name) {
    return unpacked->path() / name;
  }

  static inline std::unique_ptr<scratch_folder> copies[2];
  static inline std::filesystem::path packages[2];
  static inline program_result made[2];
  static inline std::unique_ptr<scratch_folder> unpacked;
  static inline program_result unpacking;
};

}  // namespace verbanum
