#pragma once
// A private CUPS scheduler for the print service tests: started by the test
// in a temporary folder, listening on a socket of its own and never the
// machine's, and ended by its pid when the object goes, also when the test
// fails (and by the kernel if the test process dies first).
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/program_run.h"
#include "support/typical_run.h"

namespace verbanum::testing {

struct printed_job {
  std::string title;
  std::string bytes;
  std::string copies;  // as the queue was asked to print them
};

using environment = std::vector<std::pair<std::string, std::string>>;

// The environment of a client of the print service at `server` (a socket
// path): its own lpoptions and client.conf folder, its own home, and no
// PRINTER or LPDEST of the test's. An empty value removes the variable.
environment print_client_environment(const std::filesystem::path& server,
                                     const std::filesystem::path& client_folder);

// `command` run with `env` set, as a command line for run_command_with.
std::vector<std::string> with_environment(const environment& env,
                                          const std::vector<std::string>& command);

class print_scheduler {
 public:
  // Why no scheduler can be started here, or empty when one can.
  static std::string unavailable_reason();

  // Starts the scheduler, with `settings` added to its configuration, and
  // waits, for a bounded time, until it runs.
  explicit print_scheduler(const std::string& settings = "");
  ~print_scheduler();
  print_scheduler(const print_scheduler&) = delete;
  print_scheduler& operator=(const print_scheduler&) = delete;

  bool running() const { return running_; }
  // What went wrong at the start, for the failure message.
  std::string start_log() const;

  const environment& client_environment() const { return client_; }
  // The clients' home and configuration folder (~/.cups/lpoptions in it).
  std::filesystem::path client_folder() const { return folder_ / "client"; }
  // The socket the scheduler listens at.
  std::filesystem::path socket_path() const { return folder_ / "cups.sock"; }
  // Runs a client command (lpadmin, cupsreject, lpstat...) against this
  // scheduler; the result holds its output and exit status.
  program_result client(const std::vector<std::string>& command) const;
  // Runs `binary` in `folder` as a client, `keys` its standard input,
  // waiting at most `timeout_seconds`.
  program_result run_program(const std::filesystem::path& folder, const std::string& keys,
                             const std::string& binary, const environment& extra = {},
                             int timeout_seconds = 20) const;

  // Adds a queue that keeps every job it prints, each in files of its own,
  // and accepts jobs; true when the scheduler took it. A raw queue, or one
  // with the driver that the PPD text `ppd` describes.
  bool add_queue(const std::string& name, const std::string& ppd = "");
  bool make_default(const std::string& name);
  // The jobs `queue` has printed, oldest first, once `count` of them have
  // arrived or `timeout_ms` has passed.
  std::vector<printed_job> printed(const std::string& queue, std::size_t count,
                                   int timeout_ms = 20000) const;
  // The scheduler's list of jobs in every state, one line per job.
  std::vector<std::string> all_jobs() const;
  std::vector<std::string> unfinished_jobs() const;

  // Stops the scheduler where it is (SIGSTOP), as a machine too busy to
  // answer, and lets it go on (SIGCONT). Safe from any thread.
  void freeze() const;
  void resume() const;

 private:
  void stop();
  std::vector<std::string> jobs(const std::string& which) const;

  scratch_folder folder_;
  environment client_;
  pid_t pid_ = -1;
  bool running_ = false;
};

// The register a printing run starts from and ends with, and the farewell
// that an orderly end shows and a printing failure leaves out.
namespace print_run {
inline const std::string crlf = "\r\n";
inline const std::string& start_line = typical_start_record;
inline const std::string closing_file = "4,\"4,\"XYZ!\",908988\"" + crlf;
inline const std::string farewell = "THANKS FOR USING VERBANUM";
}  // namespace print_run

}  // namespace verbanum::testing
