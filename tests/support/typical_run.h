#pragma once
// The typical run of the program: SERIAL.DAT holding 4,"XYZ!",908988, the
// word ABC stored under record number 5, no report printed. What the
// installed and packaged programs are checked with.
#include <string>

namespace verbanum::testing {

inline const std::string typical_start_line = "4,\"XYZ!\",908988\r\n";
// The keys, each entry ended with LF as a text file has it.
inline const std::string typical_keys = "1\nA\nB\nC\n!\n1\n5\n0\n0\n";
inline const std::string typical_closing_line = "5,\"5,\"ABC!\",676664.94,\"XYZ!\",908988\"\r\n";

// Redirected standard output of the typical run, today's date in it.
std::string typical_screen();

}  // namespace verbanum::testing
