#pragma once
// Runs the built program with redirected standard input and output in a
// folder of its own, as an operator's script or a batch job would.
#include <sys/types.h>

#include <filesystem>
#include <optional>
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

// What standard input is: a file holding the input (seekable), or a pipe or
// a FIFO that a writer of the test fills while the command reads it.
enum class input_source { file, pipe, fifo };

// The same for any command: `command` is the program and its arguments.
program_result run_command_with(const std::filesystem::path& folder, const std::string& input,
                                const std::vector<std::string>& command, int timeout_seconds = 20,
                                input_source source = input_source::file);

// Starts `command` in `folder` with `input_fd` and `output_fd` as its
// standard input and output, for a test that holds the other ends itself.
pid_t start_command(const std::filesystem::path& folder, const std::vector<std::string>& command,
                    int input_fd, int output_fd);

// Waits at most `timeout_ms` for `child` to end and gives its exit status
// (-1 when a signal ended it); nullopt when it still ran, and it is killed.
std::optional<int> wait_for_command(pid_t child, int timeout_ms);

// Today's date as the dialogue shows it, MM-DD-YYYY.
std::string todays_date_text();

}  // namespace verbanum::testing
