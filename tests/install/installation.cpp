// The program as an operator gets it: `make install` into a staging folder and
// the Debian package of `make package`, each run from where it lands, and
// both to Debian's standard. Slow beside the unit tests (package builds in
// two fresh copies of the source and lintian), so a test of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "install/installing.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

// The permission bits of everything below `root`, itself included.
std::map<std::string, unsigned> modes_under(const std::filesystem::path& root) {
  std::map<std::string, unsigned> modes;
  struct stat s {};
  if (lstat(root.c_str(), &s) == 0) modes["."] = s.st_mode & 07777;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (lstat(entry.path().c_str(), &s) == 0)
      modes[entry.path().lexically_relative(root).string()] = s.st_mode & 07777;
  }
  return modes;
}

// Debian's modes: folders and the program 0755, every other file 0644.
void expect_debian_modes(const std::filesystem::path& root) {
  for (const auto& [name, mode] : modes_under(root)) {
    const bool directory = std::filesystem::is_directory(root / name);
    const bool program = name.find("bin/") != std::string::npos;
    EXPECT_EQ(mode, directory || program ? 0755u : 0644u) << name;
  }
}

// The file that the manual page's FILES names as the operator's guide.
std::string guide_named_in(const std::string& page) {
  std::smatch found;
  if (!std::regex_search(page, found, std::regex("\n\\.I (/[^\n]*/README[^\n]*)\n"))) return "";
  return found[1];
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

TEST_F(
    installing,
    make_install_puts_the_program_its_manual_and_readme_under_the_prefix_and_uninstall_takes_them) {
  struct prefix_case {
    std::string arguments;
    std::string prefix;             // below DESTDIR
    std::string there_before;       // a folder made before the install, or ""
    std::string install_slash;      // after DESTDIR at the install
    std::string uninstall_slash;    // after DESTDIR at the uninstall
    std::vector<std::string> left;  // the folders left after the uninstall
  };
  const prefix_case cases[] = {
      {"", "usr/local", "usr/local/bin", "", "", {"usr", "usr/local", "usr/local/bin"}},
      {"PREFIX=/usr", "usr", "usr/share/man", "/", "", {"usr", "usr/share", "usr/share/man"}},
      {"PREFIX=/opt/verbanum", "opt/verbanum", "", "", "//", {}},
  };
  const std::filesystem::path source = copies[0]->path();
  const std::string built_page = file_bytes(source / "build/verbanum.1");
  const std::string default_guide = "/usr/local/share/doc/verbanum/README.md";
  ASSERT_EQ(guide_named_in(built_page), default_guide);
  for (const prefix_case& c : cases) {
    SCOPED_TRACE(c.prefix);
    scratch_folder stage;
    if (!c.there_before.empty()) std::filesystem::create_directories(stage / c.there_before);
    // A umask that would keep everything from everyone else.
    const program_result install =
        shell("umask 077 && make -C \"$1\" install DESTDIR=\"$2\" " + c.arguments,
              {source.string(), stage.path().string() + c.install_slash});
    ASSERT_EQ(install.exit_status, 0) << install.output;
    const std::filesystem::path prefix = stage / c.prefix;
    EXPECT_EQ(files_under(stage.path()),
              (std::vector<std::string>{c.prefix + "/bin/verbanum",
                                        c.prefix + "/share/doc/verbanum/README.md",
                                        c.prefix + "/share/man/man1/verbanum.1"}));
    expect_debian_modes(prefix);
    // The page names the guide where this install put it, and is otherwise
    // the page of the build.
    const std::string guide = "/" + c.prefix + "/share/doc/verbanum/README.md";
    const std::string page = file_bytes(prefix / "share/man/man1/verbanum.1");
    EXPECT_EQ(guide_named_in(page), guide);
    EXPECT_TRUE(std::filesystem::exists(stage.path().string() + guide));
    EXPECT_EQ(page, std::regex_replace(built_page, std::regex(default_guide), guide));
    EXPECT_EQ(file_bytes(prefix / "share/doc/verbanum/README.md"),
              file_bytes(VERBANUM_SOURCE_DIR "/README.md"));
    expect_typical_run(prefix / "bin/verbanum");

    // Another DESTDIR than the install's, none included, is refused in a
    // sentence of the uninstall's own, and none removes the staged install,
    // nor its namesakes from the machine itself.
    scratch_folder elsewhere;
    for (const std::string& other : {elsewhere.path().string(), std::string()}) {
      const std::string given = other.empty() ? "no DESTDIR" : "DESTDIR=" + other;
      const program_result wrong =
          shell("make -C \"$1\" uninstall DESTDIR=\"$2\" " + c.arguments, {source.string(), other});
      EXPECT_NE(wrong.exit_status, 0) << wrong.output;
      EXPECT_NE(
          wrong.output.find("make uninstall: nothing was installed with " + given +
                            ", only with DESTDIR=" + stage.path().string() + "; nothing removed."),
          std::string::npos)
          << wrong.output;
      EXPECT_EQ(wrong.output.find("CMake"), std::string::npos) << wrong.output;
      EXPECT_EQ(files_under(stage.path()).size(), 3u);
    }
    // Its own DESTDIR, with or without a trailing slash, is the same.
    const program_result uninstall =
        shell("make -C \"$1\" uninstall DESTDIR=\"$2\" " + c.arguments,
              {source.string(), stage.path().string() + c.uninstall_slash});
    ASSERT_EQ(uninstall.exit_status, 0) << uninstall.output;
    EXPECT_EQ(files_under(stage.path()), std::vector<std::string>{});
    // The folders the install made go with it; one that was there stays.
    EXPECT_EQ(folders_under(stage.path()), c.left) << uninstall.output;
    EXPECT_EQ(install_records_of(source), std::vector<std::string>{});
  }
}

// An install with no DESTDIR (the machine's own, here under a PREFIX of a
// scratch folder) and a staged one after it keep a record each: the
// uninstall with no DESTDIR takes the first with the folders it made, and
// leaves the staged one to the uninstall that names its DESTDIR.
TEST_F(installing, a_staged_install_keeps_the_record_of_the_machines_own) {
  const std::filesystem::path source = copies[0]->path();
  scratch_folder own;
  scratch_folder stage;
  const std::string prefix = own.path().string() + "/opt/x";
  const program_result installs = shell(
      "make -C \"$1\" install PREFIX=\"$2\" && make -C \"$1\" install PREFIX=\"$2\" DESTDIR=\"$3\"",
      {source.string(), prefix, stage.path().string()});
  ASSERT_EQ(installs.exit_status, 0) << installs.output;
  ASSERT_EQ(files_under(own.path()).size(), 3u);
  ASSERT_EQ(files_under(stage.path()).size(), 3u);

  const program_result machines = shell("make -C \"$1\" uninstall", {source.string()});
  EXPECT_EQ(machines.exit_status, 0) << machines.output;
  EXPECT_EQ(folders_under(own.path()), std::vector<std::string>{}) << machines.output;
  EXPECT_EQ(files_under(own.path()), std::vector<std::string>{});
  EXPECT_EQ(files_under(stage.path()).size(), 3u) << machines.output;

  const program_result staged =
      shell("make -C \"$1\" uninstall DESTDIR=\"$2\"", {source.string(), stage.path().string()});
  EXPECT_EQ(staged.exit_status, 0) << staged.output;
  EXPECT_EQ(folders_under(stage.path()), std::vector<std::string>{}) << staged.output;
  EXPECT_EQ(install_records_of(source), std::vector<std::string>{});
}

// The records earlier builds kept in build/ (install_manifest.txt and its
// notes, then the records of each DESTDIR) are taken for the records of
// their DESTDIR, not lost.
TEST_F(installing, an_uninstall_takes_an_install_recorded_by_an_earlier_build) {
  const std::filesystem::path source = copies[0]->path();
  const char* earlier_forms[] = {
      "for note in manifest destdir folders; do "
      "mv ../install-records/install_$note-*.txt install_$note.txt; done",
      "mv ../install-records/install_*.txt ."};
  for (const char* form : earlier_forms) {
    SCOPED_TRACE(form);
    scratch_folder stage;
    const program_result install =
        shell("make -C \"$1\" install DESTDIR=\"$2\" PREFIX=/opt/x && cd \"$1/build\" && " +
                  std::string(form),
              {source.string(), stage.path().string()});
    ASSERT_EQ(install.exit_status, 0) << install.output;
    ASSERT_EQ(install_records_in(source / "install-records"), std::vector<std::string>{});
    const program_result uninstall =
        shell("make -C \"$1\" uninstall DESTDIR=\"$2\"", {source.string(), stage.path().string()});
    EXPECT_EQ(uninstall.exit_status, 0) << uninstall.output;
    EXPECT_EQ(folders_under(stage.path()), std::vector<std::string>{}) << uninstall.output;
    EXPECT_EQ(install_records_of(source), std::vector<std::string>{});
  }
}

// `sudo make install`, then `make uninstall` as the user who built: every
// file it cannot remove is named, and only those it removed are said to be
// removed; the status says so, and the record stays, so that the uninstall
// made again as root takes everything.
TEST_F(installing, an_uninstall_that_cannot_remove_a_file_fails_and_keeps_the_manifest) {
  const std::filesystem::path copy = copies[1]->path();
  scratch_folder stage;
  const program_result install = shell(
      "chown -R nobody:nogroup \"$1\" && chmod 755 \"$2\" && "
      "make -C \"$1\" install DESTDIR=\"$2\" PREFIX=/opt/x",
      {copy.string(), stage.path().string()});
  ASSERT_EQ(install.exit_status, 0) << install.output;
  const std::vector<std::string> records = install_records_of(copy);
  ASSERT_EQ(records.size(), 3u);
  const program_result as_user = shell(
      "setpriv --reuid=nobody --regid=nogroup --clear-groups make -C \"$1\" uninstall "
      "DESTDIR=\"$2\"",
      {copy.string(), stage.path().string()});
  EXPECT_NE(as_user.exit_status, 0) << as_user.output;
  const std::string program = stage.path().string() + "/opt/x/bin/verbanum";
  EXPECT_NE(as_user.output.find("make uninstall: cannot remove " + program + ": Permission denied"),
            std::string::npos)
      << as_user.output;
  EXPECT_EQ(as_user.output.find("Remov"), std::string::npos) << as_user.output;
  const std::string named = " DESTDIR=" + stage.path().string();
  EXPECT_NE(as_user.output.find("sudo make uninstall" + named + " (or make uninstall" + named +
                                " as root)"),
            std::string::npos)
      << as_user.output;
  EXPECT_EQ(install_records_of(copy), records);
  EXPECT_EQ(files_under(stage.path()).size(), 3u);

  const program_result as_root =
      shell("make -C \"$1\" uninstall DESTDIR=\"$2\"", {copy.string(), stage.path().string()});
  ASSERT_EQ(as_root.exit_status, 0) << as_root.output;
  EXPECT_NE(as_root.output.find("Removed " + program + "\n"), std::string::npos) << as_root.output;
  EXPECT_EQ(folders_under(stage.path()), std::vector<std::string>{}) << as_root.output;
  EXPECT_EQ(files_under(stage.path()), std::vector<std::string>{});
  EXPECT_EQ(install_records_of(copy), std::vector<std::string>{});
}

TEST_F(installing, the_package_of_the_same_source_in_two_folders_has_the_same_bytes) {
  EXPECT_EQ(file_bytes(packages[0]), file_bytes(packages[1]));
}

// The fields in the order Debian's own tools write them, the dependencies
// those dpkg computes for the libraries the program is linked with.
TEST_F(installing, the_package_control_has_the_usual_fields_in_the_usual_order) {
  const program_result info = shell("dpkg-deb -f \"$1\"", {packages[0]});
  ASSERT_EQ(info.exit_status, 0) << info.output;
  std::vector<std::string> names;
  std::map<std::string, std::string> fields;
  std::istringstream lines(info.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == ' ') continue;
    const std::size_t colon = line.find(':');
    names.push_back(line.substr(0, colon));
    fields[names.back()] = line.substr(colon + 2);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Package", "Version", "Architecture", "Maintainer",
                                             "Installed-Size", "Depends", "Recommends", "Section",
                                             "Priority", "Multi-Arch", "Description"}));
  EXPECT_EQ(fields["Package"], "verbanum");
  EXPECT_EQ(fields["Version"], VERBANUM_PROJECT_VERSION);
  EXPECT_EQ(fields["Section"], "utils");
  EXPECT_EQ(fields["Priority"], "optional");
  EXPECT_EQ(fields["Multi-Arch"], "foreign");
  // Loaded only when the report is printed: recommended, not depended on.
  EXPECT_EQ(fields["Recommends"], "libcups2");
  EXPECT_TRUE(std::regex_match(fields["Maintainer"], std::regex(".+ <[^ @]+@[^ @]+>")));
  EXPECT_NE(info.output.find("\n VERBANUM keeps a register"), std::string::npos) << info.output;

  const std::string depends = ", " + fields["Depends"] + ",";
  EXPECT_EQ(depends.find("libcups"), std::string::npos) << depends;
  // The libraries the program names itself (not those they load in turn),
  // where the loader finds them, and the package dpkg says holds each.
  const program_result libraries = shell(
      "for so in $(readelf -d \"$1\" | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'); do"
      "  lib=$(ldd \"$1\" | awk -v so=\"$so\" '$1 == so && $2 == \"=>\" { print $3 }');"
      "  dpkg-query -S \"$lib\" 2>/dev/null || dpkg-query -S \"${lib#/usr}\" 2>/dev/null ||"
      "  dpkg-query -S \"/usr$lib\" || exit 1; done",
      {unpacked_path("usr/bin/verbanum").string()});
  ASSERT_EQ(libraries.exit_status, 0) << libraries.output;
  std::istringstream holders(libraries.output);
  int checked = 0;
  for (std::string line; std::getline(holders, line);) {
    const std::string package = line.substr(0, line.find_first_of(":,"));
    if (package.rfind("libcups2", 0) == 0) continue;
    SCOPED_TRACE(line);
    const bool named = depends.find(", " + package + " ") != std::string::npos ||
                       depends.find(", " + package + ",") != std::string::npos;
    EXPECT_TRUE(named) << depends;
    ++checked;
  }
  EXPECT_GT(checked, 0) << "the C++ run-time at least";

  // The guide names each package the program depends on.
  const std::string readme = file_bytes(VERBANUM_SOURCE_DIR "/README.md");
  const std::regex package_name(", ([^ ,]+)");
  for (std::sregex_iterator it(depends.begin(), depends.end(), package_name), end; it != end; ++it)
    EXPECT_NE(readme.find("`" + (*it)[1].str() + "`"), std::string::npos) << (*it)[1];
}

TEST_F(installing, lintian_prints_no_tag_at_all_for_the_package) {
  const program_result lintian =
      shell("lintian -EvIL +pedantic --display-info \"$1\"", {packages[0]});
  std::cout << "lintian says:\n" << lintian.output;
  EXPECT_EQ(lintian.exit_status, 0) << lintian.output;
  std::istringstream lines(lintian.output);
  for (std::string line; std::getline(lines, line);) {
    // Its one remark on being run by root is no tag.
    if (line.empty() || line == "running with root privileges is not recommended!") continue;
    ADD_FAILURE() << line;
  }
}

TEST_F(installing, the_package_holds_the_program_and_its_documents_at_debians_modes_and_runs) {
  EXPECT_EQ(files_under(unpacked->path()),
            (std::vector<std::string>{"usr/bin/verbanum", "usr/share/doc/verbanum/README.md.gz",
                                      "usr/share/doc/verbanum/changelog.gz",
                                      "usr/share/doc/verbanum/copyright",
                                      "usr/share/man/man1/verbanum.1.gz"}));
  // Made under a umask of 077.
  expect_debian_modes(unpacked->path());
  const program_result readme =
      shell("gzip -dc \"$1\"", {unpacked_path("usr/share/doc/verbanum/README.md.gz").string()});
  EXPECT_EQ(readme.output, file_bytes(VERBANUM_SOURCE_DIR "/README.md"));
  const program_result manual =
      shell("gzip -dc \"$1\"", {unpacked_path("usr/share/man/man1/verbanum.1.gz").string()});
  EXPECT_EQ(guide_named_in(manual.output), "/usr/share/doc/verbanum/README.md.gz");
  EXPECT_EQ(manual.output, std::regex_replace(file_bytes(VERBANUM_BUILD_DIR "/verbanum.1"),
                                              std::regex("/usr/local/share/doc/verbanum/README.md"),
                                              "/usr/share/doc/verbanum/README.md.gz"));
  expect_typical_run(unpacked_path("usr/bin/verbanum"));
}

// DEP-5, the licence's text that of LICENSE.
TEST_F(installing, the_package_copyright_is_the_mit_licence_of_the_source) {
  const std::string copyright = file_bytes(unpacked_path("usr/share/doc/verbanum/copyright"));
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  const std::string license = file_bytes(VERBANUM_SOURCE_DIR "/LICENSE");
  std::smatch holders;
  ASSERT_TRUE(std::regex_search(license, holders, std::regex("\nCopyright \\(c\\) ([^\n]+)\n")));
  EXPECT_NE(copyright.find("\nFiles: *\nCopyright: " + holders[1].str() + "\nLicense: Expat\n"),
            std::string::npos)
      << copyright;
  // The permission text, each line indented, an empty one as " .".
  const std::string text = license.substr(license.find("Permission is hereby"));
  std::string indented = "\nLicense: Expat\n";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    indented += line.empty() ? " .\n" : " " + line + "\n";
  EXPECT_NE(copyright.find(indented), std::string::npos) << copyright;
}

// The log of a package build, behind the line a Debian package build begins
// with: every compiler and linker line has the hardening flags as Debian
// spells them.
TEST_F(installing, debians_build_log_checker_finds_every_hardening_flag) {
  const program_result architecture = shell("dpkg --print-architecture");
  scratch_folder logs;
  logs.write("build.log",
             "dpkg-buildpackage: info: host architecture " + architecture.output + made[1].output);
  ASSERT_NE(made[1].output.find("-o verbanum "), std::string::npos) << "a verbose log";
  const program_result checked = shell("blhc --all \"$1\"", {(logs / "build.log").string()});
  EXPECT_EQ(checked.exit_status, 0) << checked.output;
  EXPECT_EQ(checked.output, "");
}

// What hardening-check reads from a program, read here with readelf.
TEST_F(installing, the_packaged_program_is_hardened_and_stripped_as_debian_builds_are) {
  const std::string program = unpacked_path("usr/bin/verbanum").string();
  const program_result dynamic = shell("readelf -dW \"$1\"", {program});
  EXPECT_TRUE(std::regex_search(dynamic.output, std::regex("FLAGS_1\\)[^\n]*\\bPIE\\b")))
      << dynamic.output;
  EXPECT_TRUE(
      std::regex_search(dynamic.output, std::regex("\\bBIND_NOW\\b|FLAGS_1\\)[^\n]*\\bNOW\\b")))
      << dynamic.output;
  const program_result segments = shell("readelf -lW \"$1\"", {program});
  EXPECT_NE(segments.output.find("GNU_RELRO"), std::string::npos) << segments.output;
  const program_result symbols = shell("readelf --dyn-syms -W \"$1\"", {program});
  EXPECT_NE(symbols.output.find(" __stack_chk_fail"), std::string::npos) << "stack protector";
  EXPECT_TRUE(std::regex_search(symbols.output, std::regex(" __[a-z_]+_chk\\b"))) << "fortify";
  const program_result sections = shell("readelf -SW \"$1\"", {program});
  for (const char* unneeded : {" .comment ", " .note ", " .symtab ", " .debug_info "})
    EXPECT_EQ(sections.output.find(unneeded), std::string::npos) << unneeded;
}

// `make run` in a built tree: the program's screen is all it shows, from
// VERBANUM on, with no line of the build above it.
TEST_F(installing, make_run_shows_the_programs_screen_alone) {
  const program_result run =
      shell("cd \"$1\" && printf '0\\n0\\n' | make run", {copies[0]->path().string()});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_EQ(run.output.rfind("VERBANUM\r\n4,\"XYZ!\",908988\r\n", 0), 0u) << run.output;
}

// `sudo make install` after `make` as a user: neither configured nor built
// again as root, nothing changed in the user's build folder, and the record
// given back to the user.
TEST_F(installing, an_install_by_root_after_a_users_build_changes_nothing_in_it) {
  const std::filesystem::path copy = copies[1]->path();
  scratch_folder stage;
  const program_result install = shell(
      "chown -R nobody:nogroup \"$1\" && touch \"$2/mark\" && "
      "make -C \"$1\" install DESTDIR=\"$2/root\" && "
      "find \"$1/build\" \"$1/install-records\" -mindepth 1 \\( -newer \"$2/mark\" -o ! -user "
      "nobody \\) | sort",
      {copy.string(), stage.path().string()});
  ASSERT_EQ(install.exit_status, 0) << install.output;
  std::istringstream lines(install.output);
  std::vector<std::string> changed;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(copy.string() + "/", 0) == 0)
      changed.push_back(line.substr(copy.string().size()));
  }
  // The record of this DESTDIR's install alone.
  ASSERT_EQ(changed.size(), 3u) << install.output;
  const std::regex record("/install-records/install_(destdir|folders|manifest)-[0-9a-f]{12}\\.txt");
  for (const std::string& name : changed) {
    EXPECT_TRUE(std::regex_match(name, record)) << name;
    struct stat status {};
    ASSERT_EQ(stat((copy.string() + name).c_str(), &status), 0);
    EXPECT_NE(status.st_uid, 0u) << name << " given back to the folder's owner";
  }
  struct stat records {};
  ASSERT_EQ(stat((copy / "install-records").c_str(), &records), 0);
  EXPECT_NE(records.st_uid, 0u);
  EXPECT_EQ(install.output.find("Configuring"), std::string::npos) << install.output;
  EXPECT_EQ(install.output.find("Linking"), std::string::npos) << install.output;
  EXPECT_TRUE(std::filesystem::exists(stage / "root/usr/local/bin/verbanum"));
  const program_result uninstall =
      shell("make -C \"$1\" uninstall DESTDIR=\"$2/root\"", {copy.string(), stage.path().string()});
  EXPECT_EQ(uninstall.exit_status, 0) << uninstall.output;
  EXPECT_EQ(install_records_of(copy), std::vector<std::string>{});
}

}  // namespace
}  // namespace verbanum
