/*
 * Runs a real cupsd for the tests, with its folders, configuration and socket inside one scratch
 * folder. The constructor writes the configuration, forks the scheduler and polls lpstat until it
 * answers; running_ stays false when it does not. Client programs run under env, which points them
 * at the private socket, so the test process's own environment is left alone. Jobs go through a
 * small shell backend into files under out/<queue>, which printed() reads back, while jobs() asks
 * the scheduler for its own list. pid_ is above zero only while there is a child to signal and
 * reap, and stop() depends on that.
 */
#include "support/print_scheduler.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <utility>

namespace verbanum::testing {

namespace {

namespace fs = std::filesystem;

constexpr const char* scheduler_binary = "/usr/sbin/cupsd";
constexpr auto start_bound = std::chrono::seconds(20);
constexpr auto stop_bound = std::chrono::seconds(10);
constexpr auto poll_interval = std::chrono::milliseconds(20);

// Jobs are kept by the queue's backend: each job's bytes in <id>.data, the
// copies asked for in <id>.copies, then its title in <id>.title, written
// last, so a title means a whole job.
constexpr const char* capture_backend = R"(#!/bin/sh
# Without arguments a backend names itself; with them it prints one job.
if [ $# -eq 0 ]; then echo 'direct capture "Unknown" "Capture"'; exit 0; fi
dir="${DEVICE_URI#capture:}"
if [ -n "$6" ]; then cat "$6" > "$dir/$1.data"; else cat > "$dir/$1.data"; fi
printf '%s' "$4" > "$dir/$1.copies"
printf '%s' "$3" > "$dir/$1.part" && mv "$dir/$1.part" "$dir/$1.title"
)";

// The unnamed stream is destroyed at the end of the statement, so the bytes are flushed and the
// file closed before this returns. The scheduler, started later, therefore finds whole files. A
// failed write is not reported.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A file that is absent or cannot be opened reads as an empty string, so a log not yet written
// needs no special case.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Does nothing when there is no user lp, and a failed chown is passed over.
void give_to_lp(const fs::path& path) {
  if (const passwd* lp = getpwnam("lp")) {
    [[maybe_unused]] const int ignored = chown(path.c_str(), lp->pw_uid, lp->pw_gid);
  }
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

}  // namespace

// The empty values are orders to remove: with_environment turns them into -u options, so a PRINTER
// or LPDEST set where the tests run cannot choose the queue.
environment print_client_environment(const fs::path& server, const fs::path& client_folder) {
  return {{"CUPS_SERVER", server.string()},
          {"CUPS_SERVERROOT", client_folder.string()},
          {"HOME", client_folder.string()},
          {"PRINTER", ""},
          {"LPDEST", ""}};
}

std::vector<std::string> with_environment(const environment& env,
                                          const std::vector<std::string>& command) {
  // Later settings win: a test's own setting replaces the client's.
  std::map<std::string, std::string> settings;
  // Assigning by name keeps the last value. A later empty value thus turns an earlier setting into
  // a removal, and a later text undoes an earlier removal.
  for (const auto& [name, value] : env) settings[name] = value;
  std::vector<std::string> line = {"/usr/bin/env"};
  // env takes its removals before its settings.
  for (const auto& [name, value] : settings) {
    if (value.empty()) line.insert(line.end(), {"-u", name});
  }
  for (const auto& [name, value] : settings) {
    if (value.empty()) continue;
    std::string setting = name;
    setting += '=';
    setting += value;
    line.push_back(std::move(setting));
  }
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

std::string print_scheduler::unavailable_reason() {
  if (geteuid() != 0) return "a CUPS scheduler of its own needs root";
  if (access(scheduler_binary, X_OK) != 0) return "no CUPS scheduler (cups-daemon) installed";
  if (getpwnam("lp") == nullptr) return "no user lp for the scheduler to run its backends as";
  return "";
}

print_scheduler::print_scheduler(const std::string& settings) {
  const fs::path t = folder_.path();
  // The scheduler's helpers run as lp and must reach their folders.
  fs::permissions(t, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec);
  for (const char* sub : {"bin/backend", "spool", "cache", "state", "log", "out", "client"}) {
    fs::create_directories(t / sub);
  }
  for (const char* sub : {"spool", "cache", "state", "log", "out"}) give_to_lp(t / sub);
  // ServerBin is the private bin folder, so that the scheduler finds the capture backend there;
  // its filters and daemon helpers are still the installed ones, reached through these links.
  fs::create_symlink("/usr/lib/cups/filter", t / "bin/filter");
  fs::create_symlink("/usr/lib/cups/daemon", t / "bin/daemon");
  write_text(t / "bin/backend/capture", capture_backend);
  fs::permissions(t / "bin/backend/capture", fs::perms::owner_all | fs::perms::group_read |
                                                 fs::perms::group_exec | fs::perms::others_read |
                                                 fs::perms::others_exec);
  const fs::path socket = t / "cups.sock";
  // The settings are put in as they stand, right before the <Location /> line, so a text that is
  // not empty has to end with a newline.
  write_text(t / "cupsd.conf", "Listen " + socket.string() +
                                   "\n"
                                   "LogLevel warn\n"
                                   "WebInterface No\n"
                                   "Browsing No\n"
                                   "DefaultShared No\n" +
                                   settings +
                                   "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                   "<Policy default>\n  <Limit All>\n    Order deny,allow\n"
                                   "  </Limit>\n</Policy>\n");
  // Every folder the scheduler keeps things in lies inside the temporary one.
  std::string files = "FileDevice Yes\nUser lp\nGroup lp\nSystemGroup root\n";
  const std::pair<const char*, fs::path> places[] = {
      {"ServerRoot", t},
      {"ServerBin", t / "bin"},
      {"RequestRoot", t / "spool"},
      {"CacheDir", t / "cache"},
      {"StateDir", t / "state"},
      {"TempDir", t / "spool"},
      {"ErrorLog", t / "log/error_log"},
      {"AccessLog", t / "log/access_log"},
      {"PageLog", t / "log/page_log"},
  };
  for (const auto& [key, place] : places) files += std::string(key) + " " + place.string() + "\n";
  write_text(t / "cups-files.conf", files);
  client_ = print_client_environment(socket, t / "client");

  // These strings are built before the fork, so that the child only has to take their c_str() and
  // allocates nothing between fork and exec.
  const std::string conf = (t / "cupsd.conf").string();
  const std::string files_conf = (t / "cups-files.conf").string();
  const std::string output = (t / "log/cupsd.out").string();
  pid_ = fork();
  if (pid_ == 0) {
    // Ended with the test process, whatever ends that.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const int nothing = open("/dev/null", O_RDONLY);
    dup2(nothing, STDIN_FILENO);
    // With -f the scheduler stays in the foreground, so the forked process remains the scheduler
    // itself and pid_ can be signalled and waited for.
    execl(scheduler_binary, "cupsd", "-f", "-c", conf.c_str(), "-s", files_conf.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and stream buffers copied from
    // the test process; the parent's waitpid loop then sees the child end.
    _exit(127);
  }
  if (pid_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + start_bound;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // The child is reaped here, so pid_ must be cleared, or stop() would signal a number that the
    // system may have given to another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;  // it gave up at its start
      return;
    }
    // When the time runs out instead, running_ stays false but pid_ is kept, so the destructor
    // still ends the slow scheduler.
    if (client({"lpstat", "-r"}).output.find("scheduler is running") != std::string::npos) {
      running_ = true;
      return;
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

print_scheduler::~print_scheduler() {
  // The members are destroyed after this body, so the scheduler has ended before folder_ removes
  // the files it uses.
  stop();
}

void print_scheduler::freeze() const {
  // The check matters: kill with -1 would signal every process the caller may signal, and this
  // runs as root.
  if (pid_ > 0) kill(pid_, SIGSTOP);
}

void print_scheduler::resume() const {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

void print_scheduler::stop() {
  if (pid_ <= 0) return;
  // A frozen scheduler could not act on its end.
  resume();
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + stop_bound;
  int status = 0;
  // Zero means that the child still runs. Its end, or an error of waitpid, leaves the loop; past
  // the bound, SIGKILL is followed by a blocking wait so that no zombie remains.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(poll_interval);
  }
  pid_ = -1;
  running_ = false;
}

std::string print_scheduler::start_log() const {
  return read_text(folder_ / "log/cupsd.out") + read_text(folder_ / "log/error_log");
}

program_result print_scheduler::client(const std::vector<std::string>& command) const {
  return run_command_with(folder_.path(), "", with_environment(client_, command));
}

program_result print_scheduler::run_program(const fs::path& folder, const std::string& keys,
                                            const std::string& binary, const environment& extra,
                                            int timeout_seconds) const {
  environment env = client_;
  // The extra settings come after the client's, so they win in with_environment, and an empty one
  // removes a client setting.
  env.insert(env.end(), extra.begin(), extra.end());
  return run_command_with(folder, keys, with_environment(env, {binary}), timeout_seconds);
}

bool print_scheduler::add_queue(const std::string& name, const std::string& ppd) {
  // The folder carries the queue's name because printed() looks for it there. It must belong to lp
  // before a job comes, since the backend writes into it as that user.
  const fs::path out = folder_ / "out" / name;
  fs::create_directories(out);
  give_to_lp(out);
  std::vector<std::string> command = {"lpadmin", "-p", name, "-v", "capture:" + out.string()};
  if (!ppd.empty()) {
    const fs::path driver = folder_ / (name + ".ppd");
    write_text(driver, ppd);
    command.insert(command.end(), {"-P", driver.string()});
  }
  // Placed after -p, -E enables the queue and lets it accept jobs; before -p, lpadmin would read
  // it as a request for encryption.
  command.emplace_back("-E");
  return client(command).exit_status == 0;
}

bool print_scheduler::make_default(const std::string& name) {
  return client({"lpadmin", "-d", name}).exit_status == 0;
}

// May return more than `count` jobs, or fewer once the time is up, so the caller has to check the
// size. A folder that does not exist counts as no jobs.
std::vector<printed_job> print_scheduler::printed(const std::string& queue, std::size_t count,
                                                  int timeout_ms) const {
  const fs::path out = folder_ / "out" / queue;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    std::vector<int> ids;
    std::error_code absent;
    for (const auto& entry : fs::directory_iterator(out, absent)) {
      // Only .title files count, as they appear last and by a rename; a .part or .data file alone
      // is a job still being written.
      if (entry.path().extension() == ".title") ids.push_back(std::stoi(entry.path().stem()));
    }
    if (ids.size() >= count || std::chrono::steady_clock::now() >= deadline) {
      // Sorted as numbers, so that job 9 comes before job 10; as text, 10 would come first.
      std::sort(ids.begin(), ids.end());
      std::vector<printed_job> jobs;
      for (int id : ids) {
        const std::string stem = std::to_string(id);
        jobs.push_back({read_text(out / (stem + ".title")), read_text(out / (stem + ".data")),
                        read_text(out / (stem + ".copies"))});
      }
      return jobs;
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

// The jobs the scheduler lists, asked again while it does not answer (busy
// or just resumed), so that a list it never gave does not read as no job.
std::vector<std::string> print_scheduler::jobs(const std::string& which) const {
  // The bound is looked at between two calls of lpstat, so a call that hangs can overrun it. After
  // the last failure, whatever lpstat printed is returned.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  program_result listed = client({"lpstat", "-W", which, "-o"});
  while (listed.exit_status != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(poll_interval);
    listed = client({"lpstat", "-W", which, "-o"});
  }
  return lines_of(listed.output);
}

std::vector<std::string> print_scheduler::all_jobs() const {
  return jobs("all");
}

std::vector<std::string> print_scheduler::unfinished_jobs() const {
  return jobs("not-completed");
}

}  // namespace verbanum::testing
