#pragma once
// The command line: the program takes no arguments. --help and --version are
// answered, and anything else refused, before anything else happens.
#include <optional>
#include <string>
#include <string_view>

namespace verbanum {

inline constexpr int usage_error_status = 2;

struct command_line_answer {
  std::string text;      // ends with a line end
  bool on_error_stream;  // false: standard output
  int status;            // the process's exit status
  const char* subject;   // what it is, for the line when it cannot be written
};

// An answer on standard output that could not be written ends with this
// status, after one line on standard error.
inline constexpr int answer_not_written_status = 1;

// The answer to the arguments after the program's name; nothing when there
// are none and the dialogue runs.
std::optional<command_line_answer> answer_command_line(int argc, const char* const argv[]);

// That line, with the system's words for the failure.
std::string answer_not_written(const command_line_answer& answer, std::string_view reason);

// The version the program reports.
const char* program_version();

}  // namespace verbanum
