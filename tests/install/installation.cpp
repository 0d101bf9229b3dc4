// The program as an operator gets it: `make install` into a staging folder and
// the Debian package of `make package`, each run from where it lands. Slow
// beside the unit tests (a package build and lintian), so a test of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
using testing::scratch_folder;

constexpr int slow_step_seconds = 240;

// A command run through the shell; make's job server of an outer `make test`
// is not handed down.
program_result shell(const std::string& script, const std::vector<std::string>& arguments = {}) {
  scratch_folder folder;
  std::vector<std::string> command = {
      "/usr/bin/env", "-u", "MAKEFLAGS",      "-u", "MFLAGS", "-u", "MAKELEVEL",
      "/bin/sh",      "-c", script + " 2>&1", "sh"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testing::run_command_with(folder.path(), "", command, slow_step_seconds);
}

// Every file below `root` (directories aside), relative to it, sorted.
std::vector<std::string> files_under(const std::filesystem::path& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(entry.path().lexically_relative(root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// The typical run with `binary`, from a folder of its own.
void expect_typical_run(const std::filesystem::path& binary) {
  SCOPED_TRACE(binary.string());
  scratch_folder folder;
  folder.write("SERIAL.DAT", testing::typical_start_line);
  const program_result run =
      testing::run_program_with(folder.path(), testing::typical_keys, binary.string());
  EXPECT_EQ(run.output, testing::typical_screen());
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(folder.read("SERIAL.DAT"), testing::typical_closing_line);
}

TEST(make_install, puts_the_program_its_manual_and_its_readme_under_the_prefix) {
  struct prefix_case {
    std::string arguments;
    std::string prefix;  // below DESTDIR
  };
  const prefix_case cases[] = {{"", "usr/local"}, {"PREFIX=/opt/verbanum", "opt/verbanum"}};
  for (const prefix_case& c : cases) {
    SCOPED_TRACE(c.prefix);
    scratch_folder stage;
    const program_result install = shell("make -C \"$1\" install DESTDIR=\"$2\" " + c.arguments,
                                         {VERBANUM_SOURCE_DIR, stage.path().string()});
    ASSERT_EQ(install.exit_status, 0) << install.output;
    const std::filesystem::path prefix = stage / c.prefix;
    EXPECT_EQ(files_under(stage.path()),
              (std::vector<std::string>{c.prefix + "/bin/verbanum",
                                        c.prefix + "/share/doc/verbanum/README.md",
                                        c.prefix + "/share/man/man1/verbanum.1"}));
    struct stat program {};
    ASSERT_EQ(stat((prefix / "bin/verbanum").c_str(), &program), 0);
    EXPECT_EQ(program.st_mode & 07777, 0755u);
    EXPECT_EQ(file_bytes(prefix / "share/man/man1/verbanum.1"),
              file_bytes(VERBANUM_BUILD_DIR "/verbanum.1"));
    EXPECT_EQ(file_bytes(prefix / "share/doc/verbanum/README.md"),
              file_bytes(VERBANUM_SOURCE_DIR "/README.md"));
    expect_typical_run(prefix / "bin/verbanum");
  }
}

// One package for all the checks: making it is the slow part.
class debian_package : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const program_result architecture = shell("dpkg --print-architecture");
    const std::string arch = architecture.output.substr(0, architecture.output.find('\n'));
    package_path = VERBANUM_BUILD_DIR "/verbanum_" VERBANUM_PROJECT_VERSION "_" + arch + ".deb";
    std::filesystem::remove(package_path);
    made = shell("make -C \"$1\" package", {VERBANUM_SOURCE_DIR});
  }

  void SetUp() override {
    ASSERT_EQ(made.exit_status, 0) << made.output;
    ASSERT_TRUE(std::filesystem::exists(package_path)) << made.output;
  }

  static std::string field(const std::string& control, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(control, found, std::regex("\n " + name + ": ([^\n]*)"))) return "";
    return found[1];
  }

  static inline std::string package_path;
  static inline program_result made;
};

// Every shared library the program is linked with must come with the package
// that holds it on this machine, as dpkg itself knows it.
TEST_F(debian_package, control_has_the_computed_dependencies_section_maintainer_description) {
  const program_result info = shell("dpkg-deb --info \"$1\"", {package_path});
  ASSERT_EQ(info.exit_status, 0) << info.output;
  const std::string control = "\n" + info.output;
  EXPECT_EQ(field(control, "Package"), "verbanum");
  EXPECT_EQ(field(control, "Version"), VERBANUM_PROJECT_VERSION);
  EXPECT_EQ(field(control, "Section"), "utils");
  EXPECT_TRUE(std::regex_match(field(control, "Maintainer"), std::regex(".+ <[^ @]+@[^ @]+>")))
      << control;
  EXPECT_NE(field(control, "Description"), "");
  EXPECT_NE(control.find("\n  VERBANUM keeps a register"), std::string::npos) << control;

  const std::string depends = ", " + field(control, "Depends") + ",";
  // The libraries the program names itself (not those they load in turn),
  // where the loader finds them, and the package dpkg says holds each.
  const program_result libraries = shell(
      "for so in $(readelf -d \"$1\" | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'); do"
      "  lib=$(ldd \"$1\" | awk -v so=\"$so\" '$1 == so && $2 == \"=>\" { print $3 }');"
      "  dpkg-query -S \"$lib\" 2>/dev/null || dpkg-query -S \"${lib#/usr}\" 2>/dev/null ||"
      "  dpkg-query -S \"/usr$lib\" || exit 1; done",
      {VERBANUM_BUILD_DIR "/verbanum"});
  ASSERT_EQ(libraries.exit_status, 0) << libraries.output;
  std::istringstream lines(libraries.output);
  int checked = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::string package = line.substr(0, line.find_first_of(":,"));
    SCOPED_TRACE(line);
    const bool named = depends.find(", " + package + " ") != std::string::npos ||
                       depends.find(", " + package + ",") != std::string::npos;
    EXPECT_TRUE(named) << depends;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "the C++ run-time at least";
}

TEST_F(debian_package, lintian_finds_no_error) {
  const program_result lintian = shell("lintian --fail-on error \"$1\"", {package_path});
  std::cout << "lintian says:\n" << lintian.output;
  EXPECT_EQ(lintian.exit_status, 0) << lintian.output;
  EXPECT_FALSE(std::regex_search(lintian.output, std::regex("(^|\n)E: "))) << lintian.output;
}

TEST_F(debian_package, unpacked_it_holds_the_program_and_its_documents_and_runs) {
  scratch_folder stage;
  const program_result unpack =
      shell("dpkg-deb -x \"$1\" \"$2\"", {package_path, stage.path().string()});
  ASSERT_EQ(unpack.exit_status, 0) << unpack.output;
  EXPECT_EQ(files_under(stage.path()),
            (std::vector<std::string>{"usr/bin/verbanum", "usr/share/doc/verbanum/README.md",
                                      "usr/share/doc/verbanum/changelog.gz",
                                      "usr/share/doc/verbanum/copyright",
                                      "usr/share/man/man1/verbanum.1.gz"}));
  const program_result manual =
      shell("gzip -dc \"$1\"", {(stage / "usr/share/man/man1/verbanum.1.gz").string()});
  EXPECT_EQ(manual.output, file_bytes(VERBANUM_BUILD_DIR "/verbanum.1"));
  expect_typical_run(stage / "usr/bin/verbanum");
}

}  // namespace
}  // namespace verbanum
