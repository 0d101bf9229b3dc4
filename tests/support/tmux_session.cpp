/*
 * Drives a program in a tmux window by running the tmux command once for each action and reading
 * what it prints through a pipe. The constructors build different command lines and hand them to
 * start(), which opens session "t" on a socket in the scratch folder and learns the server's pid.
 * Later calls go through run(), which names that socket, so start() has to come first. What comes
 * back is a snapshot, so a change in the program is awaited by polling with wait_until. The
 * destructor ends the processes before it removes their folder.
 */
#include "support/tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace verbanum::testing {

namespace {

// The steady clock keeps deadlines right when the system's time of day is changed.
long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Runs tmux with `arguments`, waiting for its end; its standard output.
std::string run_tmux(const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe(out) != 0) return "";
  const pid_t child = fork();
  if (child < 0) {
    close(out[0]);
    close(out[1]);
    return "";
  }
  if (child == 0) {
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDERR_FILENO);
    }
    close(out[0]);
    close(out[1]);
    // Not the tmux the tests may themselves run in.
    unsetenv("TMUX");
    // The last argument 0 keeps a TERM that is already set.
    setenv("TERM", "xterm-256color", 0);
    std::vector<char*> argv;
    static char tmux[] = "tmux";
    argv.push_back(tmux);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    // _exit skips the exit handlers and the stdio buffers copied by fork; 127 makes the parent
    // return an empty string.
    _exit(127);
  }
  // With this write end left open, read would never report the end and the loop below would hang.
  close(out[1]);
  std::string got;
  char buffer[4096];
  // The pipe is emptied before waitpid: a child with more output than the pipe holds would block
  // in its write and never end.
  for (;;) {
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // A failed command gives the same empty string as one that printed nothing; callers cannot tell
  // them apart.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return got;
}

std::string hex_pairs(std::string_view bytes) {
  std::string out;
  char pair[4];
  for (char c : bytes) {
    // Without the cast a signed char 0xc3 would widen to ffffffc3 and be cut to "fff" in this
    // buffer; with it the pair is "c3".
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(c));
    if (!out.empty()) out += ' ';
    out += pair;
  }
  return out;
}

}  // namespace

bool tmux_session::available() {
  return !run_tmux({"-V"}).empty();
}

tmux_session::tmux_session(int rows, int columns, const std::string& directory,
                           const std::string& binary)
    : tmux_session(rows, columns, directory, binary, "", "") {}

tmux_session::tmux_session(int rows, int columns, const std::string& directory,
                           const std::string& binary, const std::string& before,
                           const std::string& after)
    : binary_(binary), directory_(directory), rows_(rows) {
  char name[] = "/tmp/verbanum-tmux-XXXXXX";
  // On failure server_ stays -1, so started() is false and the destructor finds nothing to end or
  // remove.
  if (mkdtemp(name) == nullptr) return;
  folder_ = name;
  std::string command = "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen '" + binary + "'";
  // With no `after`, exec puts the program in the shell's place, so the pane's pid is its own.
  // With one, the shell has to stay to run it, and program() looks for its child. `binary` and
  // `before` go between single quotes and must not hold one.
  command = after.empty() ? "exec " + command : command + "; " + after;
  if (!before.empty()) command = "printf '%s' '" + before + "'; " + command;
  start(rows, columns, directory, command);
}

tmux_session::tmux_session(int rows, int columns, const std::string& directory,
                           const std::string& binary, const std::string& before, in_gnu_screen)
    : binary_(binary), directory_(directory), in_screen_(true), rows_(rows) {
  char name[] = "/tmp/verbanum-tmux-XXXXXX";
  if (mkdtemp(name) == nullptr) return;
  folder_ = name;
  // Its sockets in the scratch folder, so that no other screen sees them.
  const std::string screens = folder_ + "/screens";
  // screen refuses a socket folder that others can enter, hence 0700.
  mkdir(screens.c_str(), 0700);
  // The unnamed stream is closed at the end of its statement, so both files are complete on disk
  // before start() runs screen.
  std::ofstream(folder_ + "/screenrc")
      << "startup_message off\nhardstatus off\ndefscrollback 2000\n";
  std::ofstream(folder_ + "/run.sh")
      << "printf '%s' '" << before << "'\nexec env LANG=C.UTF-8 LC_ALL=C.UTF-8 '" << binary
      << "'\n";
  start(rows, columns, directory,
        "exec env -u TMUX SCREENDIR='" + screens + "' screen -c '" + folder_ +
            "/screenrc' -S verbanum -T screen sh '" + folder_ + "/run.sh'");
}

void tmux_session::start(int rows, int columns, const std::string& directory,
                         const std::string& command) {
  socket_ = folder_ + "/socket";
  const std::string config = folder_ + "/tmux.conf";
  // tmux reads the configuration only when its server starts, so the file has to be there before
  // new-session, the first command on this socket.
  std::ofstream(config) << "set -g status off\nset -g history-limit 2000\n";
  run({"-f", config, "new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y",
       std::to_string(rows), "-c", directory, command});
  const std::string pid = run({"display-message", "-p", "-t", "t", "#{pid}"});
  // If tmux did not come up the answer is empty, atol gives 0, and started() is false.
  server_ = static_cast<pid_t>(std::atol(pid.c_str()));
}

// `binary` is not run here, only remembered so that program() can recognise it once the test has
// typed a command line.
tmux_session::tmux_session(int rows, int columns, const std::string& directory,
                           const std::string& binary, with_shell)
    : binary_(binary), directory_(directory), in_shell_(true), rows_(rows) {
  char name[] = "/tmp/verbanum-tmux-XXXXXX";
  if (mkdtemp(name) == nullptr) return;
  folder_ = name;
  start(rows, columns, directory,
        "exec env -u TMUX LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen PS1='$ ' "
        "bash --norc --noprofile -i");
}

std::string tmux_session::pane_format(const std::string& format) {
  std::string got = run({"display-message", "-p", "-t", "t", format});
  while (!got.empty() && got.back() == '\n') got.pop_back();
  return got;
}

bool tmux_session::screen_available() {
  return std::system("screen -v > /dev/null 2>&1") == 0;
}

tmux_session::~tmux_session() {
  // The program's end ends its screen session, which outlives tmux else.
  if (in_screen_) {
    if (const pid_t target = program(); target > 0) {
      kill(target, SIGKILL);
      const long deadline = now_ms() + 5000;
      // Signal 0 sends nothing and only asks whether the pid exists. The program is not a child of
      // the test, so waitpid cannot be used for it.
      while (kill(target, 0) == 0 && now_ms() < deadline) {
        // poll skips a negative descriptor, which makes this a plain sleep of 10 ms.
        pollfd none{-1, 0, 0};
        poll(&none, 0, 10);
      }
    }
  }
  if (server_ > 0) {
    kill(server_, SIGTERM);
    const long deadline = now_ms() + 5000;
    while (kill(server_, 0) == 0 && now_ms() < deadline) {
      pollfd none{-1, 0, 0};
      poll(&none, 0, 10);
    }
    if (kill(server_, 0) == 0) kill(server_, SIGKILL);
  }
  if (!folder_.empty()) {
    // The overload with an error code does not throw on a file system error; an exception leaving
    // a destructor would end the whole test process.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::string tmux_session::run(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"-S", socket_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run_tmux(all);
}

void tmux_session::type(std::string_view bytes) {
  // With -H each argument is a byte in hex, so control bytes and words that tmux takes for key
  // names arrive as plain bytes: "1\r" is sent as 31 0d.
  std::vector<std::string> args{"send-keys", "-t", "t", "-H"};
  std::istringstream pairs(hex_pairs(bytes));
  for (std::string pair; pairs >> pair;) args.push_back(pair);
  run(args);
}

void tmux_session::resize(int rows, int columns) {
  // rows() sizes its result by rows_, so it has to follow the window.
  rows_ = rows;
  run({"resize-window", "-t", "t", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::vector<std::string> tmux_session::rows() {
  std::istringstream captured(run({"capture-pane", "-t", "t", "-p"}));
  std::vector<std::string> all;
  for (std::string row; std::getline(captured, row);) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    all.push_back(row);
  }
  // Pads with empty rows, so a test can index any row of the window even when the capture failed.
  all.resize(static_cast<std::size_t>(rows_));
  return all;
}

std::vector<std::string> tmux_session::history_and_rows() {
  // "-S -" starts the capture at the oldest line kept. The result is not padded, so its length
  // grows with the history.
  std::istringstream captured(run({"capture-pane", "-t", "t", "-p", "-S", "-"}));
  std::vector<std::string> all;
  for (std::string row; std::getline(captured, row);) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    all.push_back(row);
  }
  return all;
}

pid_t tmux_session::program() {
  if (in_screen_ || in_shell_) {
    // The child of screen's own server, or one of a pipeline the shell
    // runs: the process of the binary working in the session's folder.
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process that has ended, or whose links may not be read, gives an empty path and matches
      // nothing. The links hold absolute, resolved paths, so binary_ and directory_ must be given
      // in that form to match.
      const auto exe = std::filesystem::read_symlink(entry.path() / "exe", ignored);
      const auto cwd = std::filesystem::read_symlink(entry.path() / "cwd", ignored);
      if (exe == binary_ && cwd == std::filesystem::path(directory_)) {
        return static_cast<pid_t>(std::atol(name.c_str()));
      }
    }
    return 0;
  }
  const std::string shell = run({"display-message", "-p", "-t", "t", "#{pane_pid}"});
  pid_t target = static_cast<pid_t>(std::atol(shell.c_str()));
  // A shell around the program has it as its one child.
  std::ifstream children("/proc/" + std::to_string(target) + "/task/" + std::to_string(target) +
                         "/children");
  long child = 0;
  // An empty list keeps the pane's own pid, as when exec replaced the shell. A failed tmux call
  // gives pid 0, for which /proc has no entry, and 0 is returned.
  if (children >> child && child > 0) target = static_cast<pid_t>(child);
  return target > 0 ? target : 0;
}

void tmux_session::signal(int number) {
  // The check matters: kill with pid 0 would signal the test's own process group.
  if (const pid_t target = program(); target > 0) kill(target, number);
}

bool tmux_session::resize_and_settle(int rows, int columns, int timeout_ms) {
  const pid_t target = program();
  // Counted before the resize, or a quick answer could already be in the count and never show as
  // an increase.
  const long before = process_bytes_written(target);
  resize(rows, columns);
  return wait_until(
             [&] {
               // Waiting for keys alone would hold at once, before the program has noticed the
               // signal; new bytes alone could be half an answer. A resize answered with no output
               // therefore runs into the timeout.
               return process_bytes_written(target) > before && process_waits_for_keys(target);
             },
             timeout_ms) &&
         (in_screen_ || all_output_shown(target, timeout_ms));
}

// tmux reads the pane's terminal in its own time: a title set behind the
// bytes the program wrote, once tmux shows it, tells that they have all been
// taken (GNU screen between them keeps titles of its own).
bool tmux_session::all_output_shown(pid_t target, int timeout_ms) {
  std::error_code ignored;
  std::filesystem::path terminal;
  // Standard output comes first; the others serve when it is redirected.
  for (const char* handle : {"1", "0", "2"}) {
    terminal =
        std::filesystem::read_symlink("/proc/" + std::to_string(target) + "/fd/" + handle, ignored);
    if (terminal.string().starts_with("/dev/pts/")) break;
  }
  // With no terminal on these handles there is no output on its way to the pane to wait for.
  if (!terminal.string().starts_with("/dev/pts/")) return true;
  // The number makes each title new, so one left by an earlier resize cannot pass for this one.
  const std::string title = "verbanum-settled-" + std::to_string(++settles_);
  const std::string mark = "\x1b]2;" + title + "\x07";
  // O_NOCTTY keeps the pane from becoming the test's controlling terminal, and O_NONBLOCK keeps a
  // full terminal buffer from stalling the test.
  const int handle = open(terminal.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return false;
  const bool sent = write(handle, mark.data(), mark.size()) == static_cast<ssize_t>(mark.size());
  close(handle);
  return sent &&
         wait_until(
             [&] {
               std::string shown = run({"display-message", "-p", "-t", "t", "#{pane_title}"});
               while (!shown.empty() && shown.back() == '\n') shown.pop_back();
               return shown == title;
             },
             timeout_ms);
}

cursor_position tmux_session::cursor() {
  const std::string at = run({"display-message", "-p", "-t", "t", "#{cursor_y} #{cursor_x}"});
  std::istringstream in(at);
  int row = -1, column = -1;
  in >> row >> column;
  // tmux counts from 0 and the result from 1: "4 10" becomes row 5, column 11. An empty answer
  // leaves both at -1 and gives 0;0, which is no real cell.
  return {row + 1, column + 1};
}

bool tmux_session::wait_until(const std::function<bool()>& condition, int timeout_ms) {
  const long deadline = now_ms() + timeout_ms;
  for (;;) {
    // Tested before the clock, so the condition is tried at least once even with a timeout of 0.
    if (condition()) return true;
    if (now_ms() > deadline) return false;
    pollfd none{-1, 0, 0};
    poll(&none, 0, 20);
  }
}

std::string tmux_session::dump() {
  std::ostringstream out;
  const std::vector<std::string> all = rows();
  for (std::size_t i = 0; i < all.size(); ++i) out << (i + 1) << "|" << all[i] << "\n";
  // A second tmux call: a program still drawing may have moved on since the rows were taken.
  const cursor_position at = cursor();
  out << "cursor " << at.row << ";" << at.column << "\n";
  return out.str();
}

}  // namespace verbanum::testing
