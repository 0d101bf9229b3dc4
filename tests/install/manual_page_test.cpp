// The manual page against the program: clean under mandoc's checker, its exit
// statuses and error messages those the program holds, and its examples what
// the program really does when run with them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lifecycle/command_line.h"
#include "lifecycle/fatal.h"
#include "program/run.h"
#include "register/register_file.h"
#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;

std::vector<std::string> manual_lines() {
  std::ifstream in(VERBANUM_MANUAL_PAGE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of section `name`, from its .SH line to the next.
std::vector<std::string> section(const std::string& name) {
  const std::vector<std::string> lines = manual_lines();
  std::vector<std::string> found;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind(".SH ", 0) == 0) inside = line == ".SH " + name;
    if (inside) found.push_back(line);
  }
  return found;
}

// Text as the reader sees it, for the few escapes the page uses in quoted texts.
std::string unescaped(std::string text) {
  const std::pair<std::string, std::string> escapes[] = {
      {"\\(dq", "\""}, {"\\-", "-"}, {"\\&", ""}, {"\\%", ""}, {"\\ ", " "}, {"\\e", "\\"}};
  for (const auto& [escape, plain] : escapes) {
    for (std::size_t at = text.find(escape); at != std::string::npos;
         at = text.find(escape, at + plain.size()))
      text.replace(at, escape.size(), plain);
  }
  return text;
}

// The literal blocks (.EX to .EE) of a section, each as its lines.
std::vector<std::vector<std::string>> examples_in(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> blocks;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line == ".EX") {
      inside = true;
      blocks.emplace_back();
    } else if (line == ".EE") {
      inside = false;
    } else if (inside) {
      blocks.back().push_back(unescaped(line));
    }
  }
  return blocks;
}

// The bytes a printf '...' command line of the page produces.
std::string printf_output(const std::string& command) {
  const std::size_t open = command.find('\'');
  const std::size_t close = command.find('\'', open + 1);
  const std::string format = command.substr(open + 1, close - open - 1);
  std::string bytes;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '\\' && i + 1 < format.size()) {
      const char next = format[++i];
      bytes.push_back(next == 'n' ? '\n' : next == 'r' ? '\r' : next);
    } else {
      bytes.push_back(format[i]);
    }
  }
  return bytes;
}

std::string without_trailing_blanks(const std::string& screen) {
  return std::regex_replace(screen, std::regex(" +\r\n"), "\r\n");
}

TEST(manual_page, is_clean_under_mandoc_lint) {
  scratch_folder folder;
  const testing::program_result lint = testing::run_command_with(
      folder.path(), "",
      {"/bin/sh", "-c", "exec mandoc -T lint \"$0\" 2>&1", VERBANUM_MANUAL_PAGE});
  EXPECT_EQ(lint.exit_status, 0);
  EXPECT_EQ(lint.output, "");
}

TEST(manual_page, exit_status_is_the_programs) {
  const std::vector<std::string> lines = section("EXIT STATUS");
  ASSERT_FALSE(lines.empty());

  // The statuses of their own, each a tag: .TP, then .B and the number.
  std::set<int> tagged;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == ".TP" && lines[i + 1].rfind(".B ", 0) == 0)
      tagged.insert(std::stoi(lines[i + 1].substr(3)));
  }
  const std::set<int> own = {0, start_up_failure_status, usage_error_status, break_exit_status,
                             floating_point_failure_status};
  EXPECT_EQ(tagged, own);

  // The fatal errors: the table's rows are the program's message table.
  std::map<int, std::string> table;
  bool in_table = false;
  bool format_line = false;
  for (const std::string& line : lines) {
    if (line == ".TS") {
      in_table = format_line = true;
    } else if (line == ".TE") {
      in_table = false;
    } else if (in_table && format_line) {
      format_line = false;
    } else if (in_table) {
      const std::size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      table[std::stoi(line.substr(0, tab))] = unescaped(line.substr(tab + 1));
    }
  }
  std::map<int, std::string> messages;
  for (int number = 1; number <= 255; ++number) {
    const std::string_view message = error_message(number);
    if (message != "Unprintable error") messages[number] = std::string(message);
  }
  EXPECT_EQ(table, messages);

  // --help names the same statuses of their own.
  const char* const help_arguments[] = {"verbanum", "--help"};
  const std::string help = answer_command_line(2, help_arguments)->text;
  const std::string listed = help.substr(help.find("Exit status:\n"));
  std::set<int> in_help;
  const std::regex status_line("\n  ([0-9]+) ");
  for (std::sregex_iterator it(listed.begin(), listed.end(), status_line), end; it != end; ++it)
    in_help.insert(std::stoi((*it)[1]));
  EXPECT_EQ(in_help, own);
}

// Status 1 is told in the same words by --help, the manual page and the
// README, words that say what to do.
TEST(manual_page, status_1_is_worded_as_help_and_the_readme_word_it) {
  const auto collapsed = [](const std::string& text) {
    return std::regex_replace(text, std::regex("\\s+"), " ");
  };
  const char* const help_arguments[] = {"verbanum", "--help"};
  const std::string help = answer_command_line(2, help_arguments)->text;
  std::smatch status_1;
  ASSERT_TRUE(std::regex_search(help, status_1, std::regex("\n  1    ([^]*?)\n  2 ")));
  const std::string words = collapsed(status_1[1]);
  const std::string cause = words.substr(0, words.find(", or "));
  EXPECT_NE(cause.find("close some and try again"), std::string::npos) << cause;

  std::string page;
  for (const std::string& line : section("EXIT STATUS")) page += unescaped(line) + " ";
  EXPECT_NE(collapsed(page).find(cause), std::string::npos) << cause;
  std::ifstream in(VERBANUM_SOURCE_DIR "/README.md");
  const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(collapsed(readme).find(cause), std::string::npos) << cause;
}

TEST(manual_page, states_the_bound_of_the_closing_line_the_program_keeps) {
  std::string description;
  for (const std::string& line : section("DESCRIPTION")) description += line + " ";
  std::smatch bound;
  ASSERT_TRUE(std::regex_search(description, bound, std::regex("bound of ([0-9,]+) characters")));
  const std::string digits = std::regex_replace(bound[1].str(), std::regex(","), "");
  EXPECT_EQ(std::stoul(digits), closing_line_bound);
}

// groff's own checks, and the page as `man` shows it in the C locale: every
// character plain ASCII, nothing left for the device to guess.
TEST(manual_page, is_clean_under_groff_and_reads_in_the_c_locale) {
  scratch_folder folder;
  for (const char* device : {"", "-Tascii", "-Tutf8"}) {
    SCOPED_TRACE(device);
    const testing::program_result warnings = testing::run_command_with(
        folder.path(), "",
        {"/bin/sh", "-c", std::string("LC_ALL=C exec groff -man -ww -z ") + device + " \"$0\" 2>&1",
         VERBANUM_MANUAL_PAGE});
    EXPECT_EQ(warnings.exit_status, 0);
    EXPECT_EQ(warnings.output, "");
  }
  const testing::program_result shown = testing::run_command_with(
      folder.path(), "",
      {"/bin/sh", "-c", "LC_ALL=C exec groff -man -Tascii -P-c -P-b -P-u \"$0\" 2>&1",
       VERBANUM_MANUAL_PAGE});
  ASSERT_EQ(shown.exit_status, 0);
  // Bold and underline are overstruck with backspaces; the rest is the text.
  std::string text;
  for (const char c : shown.output) {
    if (c == '\b') {
      text.pop_back();
      continue;
    }
    ASSERT_TRUE(c == '\n' || (c >= ' ' && c <= '~'))
        << "byte " << int(static_cast<unsigned char>(c));
    text.push_back(c);
  }
  // Wherever groff breaks the line, the glyphs are named in words.
  EXPECT_NE(std::regex_replace(text, std::regex("\\s+"), " ").find("a white smiling face"),
            std::string::npos);
}

// No SERIAL.DAT is broken at a hyphen: every one in the running text is
// marked \%.
TEST(manual_page, never_hyphenates_the_registers_name) {
  for (const std::string& line : manual_lines()) {
    if (line.rfind(".\\\"", 0) == 0 || line.rfind("printf ", 0) == 0) continue;
    for (std::size_t at = line.find("SERIAL.DAT"); at != std::string::npos;
         at = line.find("SERIAL.DAT", at + 1))
      EXPECT_TRUE(at >= 2 && line.compare(at - 2, 2, "\\%") == 0) << line;
  }
}

// The worked examples of the serial rule are what the program stores.
TEST(manual_page, the_worked_serials_are_what_the_program_stores) {
  const std::vector<std::string> lines = section("DESCRIPTION");
  std::vector<std::pair<std::string, std::string>> examples;
  bool in_table = false;
  int row = 0;
  for (const std::string& line : lines) {
    if (line == ".TS") {
      in_table = true;
      row = 0;
    } else if (line == ".TE") {
      in_table = false;
    } else if (in_table && row++ >= 2) {
      const std::size_t first = line.find('\t');
      const std::size_t last = line.rfind('\t');
      examples.emplace_back(line.substr(0, first), line.substr(last + 1));
    }
  }
  ASSERT_EQ(examples.size(), 4u);
  for (const auto& [word, serial] : examples) {
    SCOPED_TRACE(word);
    std::string keys = "1\n";
    for (const char letter : word) keys += std::string(1, letter) + "\n";
    keys += "!\n1\n5\n0\n0\n";
    scratch_folder folder;
    folder.write("SERIAL.DAT", testing::typical_start_line);
    const testing::program_result run = testing::run_program_with(folder.path(), keys);
    EXPECT_EQ(run.exit_status, 0);
    std::string record = "\r\n5,\"";
    record += word;
    record += "!\",";
    record += serial;
    record += "\r\n";
    EXPECT_NE(run.output.find(record), std::string::npos) << run.output;
  }
}

// The guide's examples of the first register: printf's line and echo's.
TEST(manual_page, a_first_register_made_as_the_page_says_is_read) {
  const auto seeding = examples_in(section("DESCRIPTION"));
  ASSERT_EQ(seeding.size(), 1u);
  for (const std::string& line : {printf_output(seeding[0][0]), std::string("any line\n")}) {
    SCOPED_TRACE(line);
    scratch_folder folder;
    folder.write("SERIAL.DAT", line);
    const testing::program_result run = testing::run_program_with(folder.path(), "0\n0\n");
    EXPECT_EQ(run.exit_status, 0) << run.output;
  }
}

// The examples are run as they stand: the register the page seeds, the keys of
// its batch example, and the screen and closing line it shows.
TEST(manual_page, the_examples_are_what_the_program_does) {
  const auto seeding = examples_in(section("DESCRIPTION"));
  ASSERT_EQ(seeding.size(), 1u);
  ASSERT_EQ(seeding[0].size(), 1u);
  const std::string start_line = printf_output(seeding[0][0]);

  const auto examples = examples_in(section("EXAMPLES"));
  ASSERT_EQ(examples.size(), 3u);
  const std::vector<std::string>& screen_lines = examples[0];
  ASSERT_FALSE(screen_lines.empty());
  EXPECT_EQ(screen_lines[0], "$ verbanum");
  std::string shown;
  for (std::size_t i = 1; i < screen_lines.size(); ++i) {
    const bool date = std::regex_match(screen_lines[i], std::regex("[0-9]{2}-[0-9]{2}-[0-9]{4}"));
    shown += (date ? testing::todays_date_text() : screen_lines[i]) + "\r\n";
  }
  ASSERT_EQ(examples[1].size(), 1u);
  const std::string closing_line = examples[1][0] + "\r\n";
  const std::vector<std::string>& batch = examples[2];
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch[1], "$ verbanum < keys.txt > screen.txt; echo $?");
  const std::string keys = printf_output(batch[0]);

  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line);
  const testing::program_result run = testing::run_program_with(folder.path(), keys);
  EXPECT_EQ(without_trailing_blanks(run.output), shown);
  EXPECT_EQ(std::to_string(run.exit_status), batch[2]);
  EXPECT_EQ(folder.read("SERIAL.DAT"), closing_line);
}

}  // namespace
}  // namespace verbanum
