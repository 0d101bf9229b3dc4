/*
 * Runs programs for the tests and collects what they print and how they end, with temporary
 * folders to run them in. run_command_with does the whole course: it prepares standard input as a
 * file, pipe or FIFO, forks, reads the output until it ends or the time is up, then reaps the
 * child and joins the thread that fed it. start_command and wait_for_command split this for a test
 * that works with the program while it runs; the first gives the pid that the second reaps.
 */
#include "support/program_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>

// Handed to posix_spawn, so that a started command inherits the test's environment.
extern char** environ;

namespace verbanum::testing {

scratch_folder::scratch_folder() {
  // mkdtemp writes the chosen name over the X's in this very string, so the path is taken from it
  // only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "verbanum-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// A test may have taken the owner's rights from the folder, and then its entries could not be
// removed, so they are given back first. Errors are dropped, as a destructor must not throw.
scratch_folder::~scratch_folder() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void scratch_folder::write(const std::string& name, const std::string& bytes) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A missing file reads as empty; exists() tells the two apart.
std::string scratch_folder::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool scratch_folder::exists(const std::string& name) const {
  return std::filesystem::exists(path_ / name);
}

program_result run_program_with(const std::filesystem::path& folder, const std::string& input,
                                const std::string& binary, int timeout_seconds) {
  return run_command_with(folder, input, {binary}, timeout_seconds);
}

namespace {

// Standard input as a file, as `verbanum < keys.txt` gives it.
int input_file(const std::string& input) {
  // mkstemp fills in the name here, so this must be a writable array.
  char input_path[] = "/tmp/verbanum-input-XXXXXX";
  const int input_fd = mkstemp(input_path);
  if (input_fd < 0) throw std::runtime_error("mkstemp failed");
  if (!input.empty() &&
      ::write(input_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    throw std::runtime_error("input write failed");
  }
  // The child's standard input shares this file offset; without the rewind it would start at the
  // end and read nothing.
  lseek(input_fd, 0, SEEK_SET);
  // The name goes at once, and the file itself lives until the last descriptor on it is closed.
  unlink(input_path);
  return input_fd;
}

// Writes the input into a pipe or FIFO as far as its readers take it, then
// closes it. SIGPIPE is held off in this thread alone: once every reader has
// gone the write fails and the writer ends.
void write_input(int fd, const std::string& input) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::string_view rest = input;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The reader meets the end of its input only when the write end is closed.
  close(fd);
}

}  // namespace

// Only standard output is collected; standard error stays the test's own. A command that ends by
// itself gives its exit status and end_signal 0, one ended by a signal gives -1 and the signal's
// number, which is SIGKILL after a timeout.
program_result run_command_with(const std::filesystem::path& folder, const std::string& input,
                                const std::vector<std::string>& command, int timeout_seconds,
                                input_source source) {
  std::vector<char*> argv;
  // The pointers lead into the strings of command, which outlive the child's exec. The cast only
  // suits execv's signature.
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int out_pipe[2];
  if (pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  int input_fd = -1;
  std::thread writer;
  std::optional<scratch_folder> fifo_folder;
  std::string fifo_path;
  if (source == input_source::file) {
    input_fd = input_file(input);
  } else if (source == input_source::pipe) {
    int in_pipe[2];
    // The child inherits the write end as well. Unless exec closed it, the command would itself
    // hold a writer of its own input and never see the end.
    if (pipe2(in_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    input_fd = in_pipe[0];
    // The thread gets its own copies of the descriptor and the text.
    writer = std::thread(write_input, in_pipe[1], input);
  } else {
    // A folder of its own keeps the FIFO out of the one the command runs in.
    fifo_folder.emplace();
    fifo_path = (*fifo_folder / "input").string();
    if (mkfifo(fifo_path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    // The opening waits for the command, which opens the FIFO as it starts.
    writer = std::thread([&fifo_path, &input] {
      const int fd = open(fifo_path.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd >= 0) write_input(fd, input);
    });
  }

  const pid_t child = fork();
  if (child == 0) {
    // Waits until the writer thread opens the other end, and so the two openings release each
    // other.
    if (source == input_source::fifo) input_fd = open(fifo_path.c_str(), O_RDONLY);
    dup2(input_fd, STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    close(out_pipe[0]);
    close(out_pipe[1]);
    close(input_fd);
    setsid();  // no controlling terminal: the program meets files only
    // The folder is entered before the exec, so a relative program path is looked up from there.
    if (chdir(folder.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    // A program that cannot be executed shows up as exit status 127, and a folder that cannot be
    // entered as 126.
    _exit(127);
  }
  // While the parent held this end, the read below would never report the end of the output.
  close(out_pipe[1]);
  // Once the command has gone, a writer with input left must find no reader, or it would block on
  // a full pipe. With a FIFO the parent has nothing open here.
  if (input_fd >= 0) close(input_fd);

  program_result result{"", -1, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  char buffer[4096];
  // Ends when every holder of the pipe's write end has closed it, so a background process that
  // keeps the command's output open prolongs the loop up to the deadline.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(child, SIGKILL);
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which alone decides when
    // to give up.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(out_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  close(out_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (writer.joinable()) {
    // A writer still waiting for a reader of the FIFO is let through, into a
    // FIFO that nobody reads any more.
    if (source == input_source::fifo) {
      // A non-blocking open for reading returns at once whether or not there is a writer, so it
      // does not hang when the writer has already finished.
      const int released = open(fifo_path.c_str(), O_RDONLY | O_NONBLOCK);
      if (released >= 0) close(released);
    }
    // The FIFO's writer refers to the path and input of this call, so it must end before they do.
    writer.join();
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.end_signal = WTERMSIG(status);
  return result;
}

// Returns while the command runs, and the caller must reap the pid, as wait_for_command does. Both
// descriptors stay the caller's to close. posix_spawn does not search PATH, so the first word must
// be a path.
pid_t start_command(const std::filesystem::path& folder, const std::vector<std::string>& command,
                    int input_fd, int output_fd) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t child = 0;
  // The error number is the return value here, not errno.
  const int failed = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("posix_spawn failed");
  return child;
}

// Gives the exit status, -1 when a signal ended the command, or nothing when it had to be killed
// for taking too long. The pid is reaped in each of these cases and must not be used afterwards.
std::optional<int> wait_for_command(pid_t child, int timeout_ms) {
  // This descriptor becomes readable when the process ends, which gives a wait with a timeout that
  // waitpid lacks. It also works for a child that has ended but is not yet reaped.
  const int ended = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  if (ended < 0) throw std::runtime_error("pidfd_open failed");
  pollfd p{ended, POLLIN, 0};
  const bool in_time = poll(&p, 1, timeout_ms) == 1;
  close(ended);
  if (!in_time) kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  if (!in_time) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Month first, in local time. tm_mon counts from 0 and tm_year from 1900, so tm_mon 2 with tm_mday
// 5 begins "03-05-".
std::string todays_date_text() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[40];
  std::snprintf(date, sizeof date, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return date;
}

}  // namespace verbanum::testing
