#pragma once
// The register file SERIAL.DAT: one line, a record line after a store step
// or the closing line after an orderly end, always on channel 1.
#include <string_view>

#include "lifecycle/text.h"

namespace verbanum {

inline constexpr std::string_view register_file_name = "SERIAL.DAT";
inline constexpr int register_channel = 1;

// The first line of SERIAL.DAT.
text read_back_line();

// record number , "word" , serial  CR LF
void write_record_line(float record_number, const text& word, float serial);

// record number , "run history"  CR LF
void write_closing_line(float record_number, const text& run_history);

// The record number of the closing line: the value of the run history's
// newest line, rounded to single.
float closing_record_number(const text& run_history);

// The word and serial of a record line: number, comma, quoted word, comma,
// number and nothing after. `found` is false for any other line.
struct record_fields {
  bool found;
  text word;
  float serial;
};
record_fields fields_of_record_line(const text& line);

}  // namespace verbanum
