// What the manual page's DIAGNOSTICS and the README's table say of a
// message, tried: each cause they name is made, the program run on it, and
// the message, the status and the entry's number and words compared; each
// thing they say is no cause is made too, and the run ends in order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::scratch_folder;

std::string collapsed(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The arguments of a font macro line (.B, .BR, .RB, .I, .BI, .IR),
// quoted or not; .B and .I set them apart by spaces, the others join them.
std::string macro_text(const std::string& line) {
  const std::size_t space = line.find(' ');
  if (space == std::string::npos) return "";
  const std::string name = line.substr(0, space);
  std::vector<std::string> arguments;
  const std::regex argument("\"([^\"]*)\"|(\\S+)");
  const std::string rest = line.substr(space + 1);
  for (std::sregex_iterator it(rest.begin(), rest.end(), argument), end; it != end; ++it)
    arguments.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  std::string text;
  for (const std::string& a : arguments) {
    if (!text.empty() && (name == ".B" || name == ".I")) text += " ";
    text += a;
  }
  return text;
}

// Text as the reader sees it, for the escapes the page uses.
std::string unescaped(std::string text) {
  const std::pair<std::string, std::string> escapes[] = {
      {"\\(dq", "\""}, {"\\(aq", "'"}, {"\\-", "-"}, {"\\&", ""},
      {"\\%", ""},     {"\\ ", " "},   {"\\e", "\\"}};
  for (const auto& [escape, plain] : escapes) {
    for (std::size_t at = text.find(escape); at != std::string::npos;
         at = text.find(escape, at + plain.size()))
      text.replace(at, escape.size(), plain);
  }
  return text;
}

struct manual_entry {
  int number = -1;
  std::string text;  // as read, on one line
};

// The DIAGNOSTICS entries tagged `.BR "message" " (number)"`, by message.
std::map<std::string, manual_entry> manual_entries() {
  std::ifstream in(VERBANUM_MANUAL_PAGE);
  std::map<std::string, manual_entry> entries;
  bool inside = false;
  manual_entry* current = nullptr;
  bool tag_next = false;
  const std::regex tag("\\.BR \"([^\"]+)\" \" \\(([0-9]+)\\)\"");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(".SH ", 0) == 0) inside = line == ".SH DIAGNOSTICS";
    if (!inside) continue;
    std::smatch found;
    if (line == ".TP") {
      tag_next = true;
      current = nullptr;
    } else if (tag_next) {
      tag_next = false;
      if (std::regex_match(line, found, tag)) {
        current = &entries[unescaped(found[1])];
        current->number = std::stoi(found[2]);
      }
    } else if (line.rfind(".PP", 0) == 0 || line.rfind(".SH", 0) == 0) {
      current = nullptr;
    } else if (current != nullptr) {
      current->text += " " + unescaped(line[0] == '.' ? macro_text(line) : line);
    }
  }
  for (auto& [message, entry] : entries) entry.text = collapsed(entry.text);
  return entries;
}

struct readme_row {
  int number;
  std::string text;
};

// The rows of the README's table of messages, every row a message is in.
std::multimap<std::string, readme_row> readme_rows() {
  std::ifstream in(VERBANUM_SOURCE_DIR "/README.md");
  std::multimap<std::string, readme_row> rows;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inside = line == "## When something goes wrong";
    if (!inside || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream split(line.substr(1));
    for (std::string cell; std::getline(split, cell, '|');) cells.push_back(cell);
    if (cells.size() < 3) continue;
    std::vector<std::string> messages;
    const std::regex quoted("`([^`]+)`");
    for (std::sregex_iterator it(cells[0].begin(), cells[0].end(), quoted), end; it != end; ++it)
      messages.push_back((*it)[1]);
    std::vector<int> numbers;
    const std::regex number("[0-9]+");
    for (std::sregex_iterator it(cells[1].begin(), cells[1].end(), number), end; it != end; ++it)
      numbers.push_back(std::stoi(it->str()));
    for (std::size_t i = 0; i < messages.size() && i < numbers.size(); ++i)
      rows.insert({messages[i], {numbers[i], collapsed(cells[2])}});
  }
  return rows;
}

// The keys of a run that stores one record and ends.
const std::string store_keys = testing::keys_storing("A", 5, "\n") + testing::keys_ending("\n");

std::string letters(int count, char letter) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += std::string(1, letter) + "\n";
  return keys;
}

// A script that cannot make its case here exits with this.
constexpr int cannot_make_it_here = 77;

struct diagnostic_case {
  const char* name;
  const char* message;  // the entry and the row it tries
  int number;           // the message's number
  bool shown;           // the run ends with the message; else in order (0)
  std::string keys;     // the file keys
  // Run by /bin/sh in a folder holding keys and a SERIAL.DAT with one record
  // line; $1 is the program.
  std::string script;
  // What the manual's entry and the README's row for the message say of
  // it; "" where only the message and its number are tried.
  const char* manual;
  const char* readme;
};

// Where the machine lets a test mount, a tmpfs on m/ for the script's
// `body`, taken away after it.
std::string on_a_tmpfs(const std::string& options, const std::string& body) {
  return "[ \"$(id -u)\" = 0 ] || exit 77; mkdir m && mount -t tmpfs -o " + options +
         " tmpfs m 2>/dev/null || exit 77; " + body + "; s=$?; umount m; exit $s";
}

const std::string as_nobody =
    "as=''; if [ \"$(id -u)\" = 0 ]; then chown -R nobody:nogroup folder || exit 77; "
    "as='setpriv --reuid=nobody --regid=nogroup --clear-groups'; fi; ";

std::vector<diagnostic_case> diagnostic_cases() {
  return {
      {"no register", "File not found", 53, true, "0\n0\n", "rm SERIAL.DAT; exec \"$1\" < keys", "",
       ""},
      {"an empty register", "Input past end of file", 62, true, "0\n0\n",
       ": > SERIAL.DAT; exec \"$1\" < keys", "", ""},
      {"keys that run out", "Input past end of file", 62, true, "1\nA", "exec \"$1\" < keys", "",
       ""},
      {"a read-only register", "Path/File access error", 75, true, store_keys,
       "chmod a-w SERIAL.DAT; exec \"$1\" < keys",
       "at a store, it may not be written by you (a read-only register)",
       "at a store written (a read-only register)"},
      {"a directory", "Path/File access error", 75, true, store_keys,
       "rm SERIAL.DAT; mkdir SERIAL.DAT; exec \"$1\" < keys", "or it is a directory",
       "or it is a directory"},
      {"a read-only folder alone", "Path/File access error", 75, false, store_keys,
       "chmod 711 . && mkdir folder && mv SERIAL.DAT folder/ && " + as_nobody +
           "chmod 555 folder && cd folder && exec $as \"$1\" < ../keys",
       "A read-only folder alone is no cause: the store then writes the register in place",
       "A read-only folder alone is no cause"},
      {"a read-only mount", "Permission denied", 70, true, store_keys,
       on_a_tmpfs("size=64k",
                  "cp SERIAL.DAT m/ && mount -o remount,ro m && cd m && \"$1\" < ../keys; "
                  "s=$?; cd ..; (exit $s)"),
       "At a store: the file system is mounted read-only", "At a store: a read-only file system"},
      {"a busy executable", "Permission denied", 70, true, store_keys,
       // The program is started, and waited for until it runs as SERIAL.DAT.
       "cp /bin/sleep SERIAL.DAT && chmod 755 SERIAL.DAT || exit 77; "
       "./SERIAL.DAT 120 >/dev/null 2>&1 & pid=$!; i=0; "
       "until [ \"$(readlink /proc/$pid/exe)\" = \"$PWD/SERIAL.DAT\" ]; do "
       "i=$((i+1)); [ $i -lt 200000 ] || { kill $pid; exit 77; }; done; "
       "\"$1\" < keys; s=$?; kill $pid; wait $pid; exit $s",
       "or SERIAL.DAT is a program being run (a busy executable)",
       "`SERIAL.DAT` is a program being run (a busy executable)"},
      {"a lock another program holds", "Permission denied", 70, false, store_keys,
       "exec flock -o -x SERIAL.DAT \"$1\" < keys",
       "A lock another program holds on the file is no cause",
       "A lock another program holds on the file is no cause"},
      {"a link into a missing folder", "Path not found", 76, true, store_keys,
       "rm SERIAL.DAT; ln -s nodir/x SERIAL.DAT; exec \"$1\" < keys",
       "SERIAL.DAT is a symbolic link into a folder that does not exist, at the start as at a "
       "store",
       "`SERIAL.DAT` is a link into a missing folder, at the start as at a store"},
      {"a removed current directory", "Device unavailable", 68, true, store_keys,
       "keys=$PWD/keys; mkdir gone && cd gone && rmdir ../gone && exec \"$1\" < \"$keys\"",
       "At the start or at a store: the current directory was removed",
       "At the start or at a store: the current directory was removed"},
      {"the limit of open files", "Too many files", 67, true, store_keys,
       // The lowest limits leave no room to start, or to read the register.
       // The undefined behaviour checker's own run-time needs a free file to
       // check a call, so a sanitized build meets the limit there first.
       "cp SERIAL.DAT first; n=3; while [ $n -lt 64 ]; do n=$((n+1)); "
       "cp first SERIAL.DAT; (ulimit -n $n && exec \"$1\") < keys > out 2>&1; s=$?; "
       "cat out >> all; [ $s = 67 ] && break; done; "
       "[ $s = 67 ] || ! grep -q 'memory cannot be printed' all || exit 77; cat out; exit $s",
       "At a store: the program may open no more files (the limit of open files",
       "At a store: the limit of open files is reached"},
      {"no free inode", "Too many files", 67, false, store_keys,
       on_a_tmpfs("size=1m,nr_inodes=16",
                  "cp SERIAL.DAT m/ && i=0; while touch m/f$i 2>/dev/null; do i=$((i+1)); done; "
                  "cd m && \"$1\" < ../keys; s=$?; cd ..; (exit $s)"),
       "A file system with no free inode is no cause: the store then writes the register in "
       "place",
       "A file system with no free inode is no cause"},
      {"an empty entry", "Illegal function call", 5, true, "1\n\n", "exec \"$1\" < keys", "", ""},
      {"a capital at the 19th place", "Overflow", 6, true, "1\n" + letters(18, 'a') + "A\n",
       "exec \"$1\" < keys",
       "a character that counts toward the serial (a capital letter, a digit, a sign) at the "
       "19th place of a word, whatever the places before hold",
       "a character that counts toward the serial (a capital letter, a digit, a sign) at the "
       "19th place of a word, whatever the places before hold"},
      {"any character at the 20th place", "Overflow", 6, true, "1\n" + letters(20, 'a'),
       "exec \"$1\" < keys", "or any character at the 20th place", "or any character at the 20th"},
      {"a first line too long", "Out of string space", 14, true, "0\n0\n",
       "printf '%030493d\\r\\n' 0 > SERIAL.DAT; exec \"$1\" < keys", "", ""},
  };
}

TEST(diagnostics, each_cause_the_manual_and_the_readme_name_is_what_the_program_does) {
  const std::map<std::string, manual_entry> entries = manual_entries();
  const std::multimap<std::string, readme_row> rows = readme_rows();
  ASSERT_FALSE(entries.empty());
  ASSERT_FALSE(rows.empty());
  for (const diagnostic_case& c : diagnostic_cases()) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    folder.write("SERIAL.DAT", testing::typical_start_line);
    folder.write("keys", c.keys);
    const testing::program_result run = testing::run_command_with(
        folder.path(), "", {"/bin/sh", "-c", c.script, "sh", VERBANUM_BINARY});
    if (run.exit_status == cannot_make_it_here) {
      std::cout << "Not tried here: " << c.name << "\n";
    } else {
      const std::string shown = std::string(c.message) + " in module VERBANUM at address";
      if (c.shown) {
        EXPECT_EQ(run.exit_status, c.number) << run.output;
        EXPECT_NE(run.output.find(shown), std::string::npos) << run.output;
      } else {
        EXPECT_EQ(run.exit_status, 0) << run.output;
        EXPECT_NE(run.output.find("THANKS FOR USING VERBANUM"), std::string::npos) << run.output;
      }
    }

    const auto entry = entries.find(c.message);
    ASSERT_NE(entry, entries.end()) << "no DIAGNOSTICS entry";
    EXPECT_EQ(entry->second.number, c.number);
    EXPECT_NE(entry->second.text.find(c.manual), std::string::npos) << entry->second.text;

    const auto [first, last] = rows.equal_range(c.message);
    ASSERT_NE(first, last) << "no row in the README's table";
    bool said = false;
    for (auto row = first; row != last; ++row) {
      EXPECT_EQ(row->second.number, c.number) << row->second.text;
      said = said || row->second.text.find(c.readme) != std::string::npos;
    }
    EXPECT_TRUE(said) << c.readme;
  }
}

}  // namespace
}  // namespace verbanum
