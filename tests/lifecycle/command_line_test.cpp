// The command line through the built program: --help and --version answer on
// standard output; anything else is refused with one line on standard error
// and status 2 before the program touches the terminal or SERIAL.DAT.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;

const std::string& register_line = testing::typical_start_line;

struct streams {
  std::string output;
  std::string error;
  int status;
};

// The program in `folder` with `arguments`, standard error kept in a file of
// another folder so that the program's own folder shows what it touched.
streams run_with_arguments(const scratch_folder& folder,
                           const std::vector<std::string>& arguments) {
  scratch_folder elsewhere;
  std::vector<std::string> command = {"/bin/sh", "-c",
                                      "exec \"$0\" \"$@\" 2>'" + (elsewhere / "err").string() + "'",
                                      VERBANUM_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const testing::program_result run = testing::run_command_with(folder.path(), "", command);
  return {run.output, elsewhere.read("err"), run.exit_status};
}

timespec modification_time(const std::filesystem::path& path) {
  struct stat s {};
  stat(path.c_str(), &s);
  return s.st_mtim;
}

std::vector<std::string> names_in(const scratch_folder& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    names.push_back(entry.path().filename().string());
  return names;
}

// -h is the short form every Unix user tries first.
TEST(command_line, help_tells_what_the_program_does_and_where_to_read_more) {
  for (const char* asked : {"--help", "-h"}) {
    SCOPED_TRACE(asked);
    scratch_folder folder;
    const streams run = run_with_arguments(folder, {asked});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output.rfind("Usage: verbanum\n", 0), 0u) << run.output;
    for (const char* part :
         {"SERIAL.DAT", "Exit status:", "-h, --help", "--version", "verbanum(1)"})
      EXPECT_NE(run.output.find(part), std::string::npos) << part;
    EXPECT_EQ(run.output.back(), '\n');
    EXPECT_TRUE(names_in(folder).empty()) << "the help creates nothing";
  }
}

// "--" ends the options: with nothing after it the run is an ordinary one.
TEST(command_line, a_double_dash_alone_starts_the_run) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", register_line);
  const testing::program_result run =
      testing::run_command_with(folder.path(), "0\r0\r", {VERBANUM_BINARY, "--"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("THANKS FOR USING VERBANUM"), std::string::npos) << run.output;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// GNU style: the version, the copyright of LICENSE, the licence.
TEST(command_line, version_is_the_projects_with_its_copyright_and_licence) {
  scratch_folder folder;
  const streams run = run_with_arguments(folder, {"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.error, "");
  std::istringstream lines(run.output);
  std::string version, copyright, licence;
  std::getline(lines, version);
  std::getline(lines, copyright);
  std::getline(lines, licence);
  EXPECT_EQ(version, "verbanum " VERBANUM_PROJECT_VERSION);
  const std::string license_file = file_text(VERBANUM_SOURCE_DIR "/LICENSE");
  EXPECT_EQ(license_file.rfind("MIT License\n", 0), 0u);
  std::smatch holders;
  ASSERT_TRUE(
      std::regex_search(license_file, holders, std::regex("\nCopyright \\(c\\) ([^\n]+)\n")));
  EXPECT_EQ(copyright, "Copyright (C) " + holders[1].str());
  EXPECT_EQ(licence.rfind("License MIT", 0), 0u) << licence;
  EXPECT_EQ(run.output.back(), '\n');
}

// An answer that could not be written is not reported as a success, and one
// line on standard error says why; a refusal stays a refusal.
TEST(command_line, an_answer_not_written_fails_with_one_line) {
  struct unwritten_case {
    const char* argument;
    const char* redirection;  // the answer's stream onto a full device
    int status;
    std::string error;
  };
  const unwritten_case cases[] = {
      {"--help", ">/dev/full", 1, "verbanum: cannot write the help: No space left on device\n"},
      {"--version", ">/dev/full", 1,
       "verbanum: cannot write the version: No space left on device\n"},
      {"--bogus", "2>/dev/full", 2, ""},
  };
  for (const unwritten_case& c : cases) {
    SCOPED_TRACE(c.argument);
    scratch_folder folder;
    scratch_folder elsewhere;
    const testing::program_result run =
        testing::run_command_with(folder.path(), "",
                                  {"/bin/sh", "-c",
                                   std::string("exec \"$0\" \"$1\" 2>'") +
                                       (elsewhere / "err").string() + "' " + c.redirection,
                                   VERBANUM_BINARY, c.argument});
    EXPECT_EQ(run.exit_status, c.status);
    EXPECT_EQ(elsewhere.read("err"), c.error);
    EXPECT_TRUE(names_in(folder).empty());
  }
}

TEST(command_line, any_other_argument_is_refused_before_anything_else) {
  const std::string usage = " (usage: verbanum [-h | --help | --version])\n";
  struct refusal_case {
    std::vector<std::string> arguments;
    std::string line;
  };
  // Every refusal names the first argument that cannot stand where it is.
  const refusal_case cases[] = {
      {{"-x"}, "verbanum: unexpected argument '-x'" + usage},
      {{"-h", "x"}, "verbanum: unexpected argument 'x'" + usage},
      {{"--", "--help"}, "verbanum: unexpected argument '--'" + usage},
      {{"--helpx"}, "verbanum: unexpected argument '--helpx'" + usage},
      {{"help"}, "verbanum: unexpected argument 'help'" + usage},
      {{""}, "verbanum: unexpected argument ''" + usage},
      {{"SERIAL.DAT"}, "verbanum: unexpected argument 'SERIAL.DAT'" + usage},
      {{"--version", "x"}, "verbanum: unexpected argument 'x'" + usage},
      {{"--help", "extra"}, "verbanum: unexpected argument 'extra'" + usage},
      {{"--version", "--help"}, "verbanum: unexpected argument '--help'" + usage},
      {{"--help", "--help"}, "verbanum: unexpected argument '--help'" + usage},
      {{"x", "--help"}, "verbanum: unexpected argument 'x'" + usage},
      // A control character must not break the line or reach the terminal.
      {{"a\nb\x1b[2J"}, "verbanum: unexpected argument 'a?b?[2J'" + usage},
  };
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.line);
    scratch_folder folder;
    folder.write("SERIAL.DAT", register_line);
    const timespec before = modification_time(folder / "SERIAL.DAT");
    const streams run = run_with_arguments(folder, c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.error, c.line);
    EXPECT_EQ(folder.read("SERIAL.DAT"), register_line);
    const timespec after = modification_time(folder / "SERIAL.DAT");
    EXPECT_EQ(after.tv_sec, before.tv_sec);
    EXPECT_EQ(after.tv_nsec, before.tv_nsec);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"SERIAL.DAT"});
  }
}

// Without SERIAL.DAT the dialogue would end with 53: the refusal comes first.
TEST(command_line, a_refusal_comes_before_the_register_is_looked_for) {
  scratch_folder folder;
  const streams run = run_with_arguments(folder, {"--bogus"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_TRUE(names_in(folder).empty());
}

// On a terminal the refusal leaves the screen and the line settings alone:
// not one byte, not even the cursor position request of start-up.
TEST(command_line, a_refusal_shows_nothing_on_the_terminal) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", register_line);
  testing::terminal_options options;
  options.arguments = {"--bogus"};
  options.directory = folder.path().string();
  testing::terminal_harness terminal(options);
  const std::string settings_before = terminal.stty_settings();
  ASSERT_TRUE(terminal.start());
  ASSERT_TRUE(terminal.wait_for_exit());
  EXPECT_TRUE(terminal.status().exited);
  EXPECT_EQ(terminal.status().code, 2);
  EXPECT_EQ(terminal.output(), "");
  EXPECT_EQ(
      terminal.error_output(),
      "verbanum: unexpected argument '--bogus' (usage: verbanum [-h | --help | --version])\n");
  EXPECT_EQ(terminal.stty_settings(), settings_before);
  EXPECT_EQ(folder.read("SERIAL.DAT"), register_line);
}

// --version on a terminal is plain text: no screen set-up around it.
TEST(command_line, the_version_on_a_terminal_is_plain_text) {
  testing::terminal_options options;
  options.arguments = {"--version"};
  testing::terminal_harness terminal(options);
  ASSERT_TRUE(terminal.start());
  ASSERT_TRUE(terminal.wait_for_exit());
  EXPECT_EQ(terminal.status().code, 0);
  // The terminal's own output processing turns the line end into CR LF.
  EXPECT_EQ(terminal.output().rfind("verbanum " VERBANUM_PROJECT_VERSION "\r\nCopyright (C) ", 0),
            0u)
      << terminal.output();
}

}  // namespace
}  // namespace verbanum
