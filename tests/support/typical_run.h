#pragma once
// The typical run of the program: SERIAL.DAT holding 4,"XYZ!",908988, the
// word ABC stored under record number 5, no report printed. What the
// installed and packaged programs are checked with.
#include <string>
#include <string_view>
#include <vector>

namespace verbanum::testing {

// The keys of a dialogue, each entry ended with `end`: Enter at a terminal
// ("\r"), a text file's LF, or CR LF.
// The entries that store `word` from the menu: 1, its letters one entry
// each, !, 1 to keep it, and the record number; the menu follows again.
std::string keys_storing(std::string_view word, int record, std::string_view end = "\r");
// The entries that end the run from the menu and print nothing: 0 and 0.
std::string keys_ending(std::string_view end = "\r");
// A run of an operator storing the one-letter word `letter`! `count` times,
// under the records from `first` on, then ending it.
std::string keys_storing_records(char letter, int count, int first);
// The lines shown right after each RECORD#: the lines read back.
std::vector<std::string> read_back_lines(const std::string& output);

// The record SERIAL.DAT starts with, and the line that holds it.
inline const std::string typical_start_record = "4,\"XYZ!\",908988";
inline const std::string typical_start_line = typical_start_record + "\r\n";
// The keys, each entry ended with LF as a text file has it.
inline const std::string typical_keys = keys_storing("ABC", 5, "\n") + keys_ending("\n");
inline const std::string typical_closing_line = "5,\"5,\"ABC!\",676664.94,\"XYZ!\",908988\"\r\n";

// Redirected standard output of the typical run, today's date in it.
std::string typical_screen();

}  // namespace verbanum::testing
