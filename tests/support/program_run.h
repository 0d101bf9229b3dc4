#pragma once
// Runs the built program with redirected standard input and output in a
// folder of its own, as an operator's script or a batch job would.
#include <filesystem>
#include <string>
#include <vector>

namespace verbanum::testing {

struct program_result {
  std::string output;  // everything written to standard output
  int exit_status;     // -1 when ended by a signal
  int end_signal;      // the signal that ended it, or 0
};

// A fresh temporary folder, removed with the object.
class scratch_folder {
 public:
  scratch_folder();
  ~scratch_folder();
  scratch_folder(const scratch_folder&) = delete;
  scratch_folder& operator=(const scratch_folder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// Runs `binary` in `folder` with `input` as standard input (a file) and
// standard output captured, waiting at most `timeout_seconds`.
program_result run_program_with(const std::filesystem::path& folder, const std::string& input,
                                const std::string& binary = VERBANUM_BINARY,
                                int timeout_seconds = 20);

// The same for any command: `command` is the program and its arguments.
program_result run_command_with(const std::filesystem::path& folder, const std::string& input,
                                const std::vector<std::string>& command, int timeout_seconds = 20);

// Today's date as the dialogue shows it, MM-DD-YYYY.
std::string todays_date_text();

}  // namespace verbanum::testing
