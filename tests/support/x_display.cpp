/*
 * Gives a test an X server of its own and runs X programs on it. The constructor tries display
 * numbers until an Xvfb it started holds one, and leaves either server_ and name_ or a reason in
 * failure_. The other methods put DISPLAY in front of a command through with_display, then run it
 * to its end or leave it going, and xdotool, xwd and convert do the work on windows and pictures.
 * They need a constructor that succeeded.
 */
#include "support/x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "support/program_run.h"

namespace verbanum::testing {

namespace {

// The display numbers tried, 90 to 140 unless VERBANUM_X_DISPLAYS names a
// range of its own ("140-149"), so that runs side by side keep apart.
std::pair<int, int> display_numbers() {
  const char* range = std::getenv("VERBANUM_X_DISPLAYS");
  int first = 0;
  int last = 0;
  // "140-149" gives 140 and 149; "140" alone or "149-140" falls through to the default range.
  if (range != nullptr && std::sscanf(range, "%d-%d", &first, &last) == 2 && first <= last) {
    return {first, last};
  }
  return {90, 140};
}

bool exists(const std::string& path) {
  return access(path.c_str(), F_OK) == 0;
}

// Waits in steps of 20 ms, at most `timeout_ms`, until `ready`.
template <class condition>
bool poll_for(condition ready, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

bool still_running(pid_t process) {
  int status = 0;
  // waitpid gives 0 only while the child runs. Once it has ended, the first call reaps it and
  // later ones fail, and both count as not running.
  return waitpid(process, &status, WNOHANG) == 0;
}

}  // namespace

bool on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    folder += '/';
    folder += program;
    if (access(folder.c_str(), X_OK) == 0) return true;
  }
  return false;
}

x_display::x_display() {
  if (!on_path("Xvfb")) {
    failure_ = "Xvfb is not installed";
    return;
  }
  if (!on_path("xdotool")) {
    failure_ = "xdotool is not installed";
    return;
  }
  const auto [first_display, last_display] = display_numbers();
  for (int number = first_display; number <= last_display; ++number) {
    const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
    // A lock file left behind by a server that has gone also makes its number pass as taken.
    if (exists(lock)) continue;
    const std::string display = ":" + std::to_string(number);
    const int null = open("/dev/null", O_RDWR);
    // With -noreset the server keeps its state when its last client leaves, which happens here
    // after many a short xdotool call.
    const pid_t server = start_command("/",
                                       {"/usr/bin/env", "Xvfb", display, "-screen", "0",
                                        "1920x1200x24", "-nolisten", "tcp", "-noreset"},
                                       null, null);
    close(null);
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    // Another test may take the same number at the same moment: the server
    // that lost ends at once, and the next number is tried.
    // Ours once its lock file names it and its socket is there.
    const auto owns = [&] {
      std::ifstream file(lock);
      pid_t holder = 0;
      return file >> holder && holder == server && exists(socket);
    };
    // The wait ends on ownership or on the server's death, so the second check tells the two
    // apart. A server that does neither within 10 seconds is given up as well.
    if (poll_for([&] { return owns() || !still_running(server); }, 10000) &&
        still_running(server)) {
      server_ = server;
      name_ = display;
      return;
    }
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
  }
  failure_ = "no Xvfb server would start on a display from :" + std::to_string(first_display) +
             " to :" + std::to_string(last_display);
}

x_display::~x_display() {
  if (server_ <= 0) return;
  // SIGTERM lets Xvfb remove its lock file and socket, which frees the number for another test.
  kill(server_, SIGTERM);
  wait_for_command(server_, 5000);
}

std::vector<std::string> x_display::with_display(const std::vector<std::string>& command) const {
  // env sets DISPLAY for this one command; the test's own environment stays as it is, so displays
  // can exist side by side.
  std::vector<std::string> all{"/usr/bin/env", "DISPLAY=" + name_};
  all.insert(all.end(), command.begin(), command.end());
  return all;
}

std::string x_display::run(const std::vector<std::string>& command, int timeout_ms) const {
  // Milliseconds are rounded up to whole seconds: 1500 becomes 2, and 1 becomes 1 rather than 0.
  return run_command_with("/", "", with_display(command), (timeout_ms + 999) / 1000).output;
}

pid_t x_display::start(const std::vector<std::string>& command, const std::string& folder,
                       const std::string& log) const {
  const int null = open("/dev/null", O_RDONLY);
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t child = start_command(folder, with_display(command), null, out);
  // The child has its own copies of both descriptors; these would otherwise pile up in the test
  // with each start.
  close(null);
  close(out);
  return child;
}

std::string x_display::window_of(const std::string& window_class, int timeout_ms) const {
  std::string window;
  poll_for(
      [&] {
        // The class (kitty, st) or the instance name (rxvt-unicode's -name).
        for (const char* by : {"--class", "--classname"}) {
          std::stringstream found(run({"xdotool", "search", "--onlyvisible", by, window_class}));
          // Takes the first id when several windows match. If none turns up in time, the empty
          // string is returned.
          found >> window;
          if (!window.empty()) return true;
        }
        return false;
      },
      timeout_ms);
  return window;
}

void x_display::press(const std::string& window, const std::vector<std::string>& keys) const {
  // The key step names no window, so the keys go to whichever has the focus; --sync waits until
  // `window` has it before the first key is sent.
  std::vector<std::string> command{"xdotool", "windowfocus",      "--sync",  window,
                                   "key",     "--clearmodifiers", "--delay", "30"};
  command.insert(command.end(), keys.begin(), keys.end());
  run(command);
}

bool x_display::screenshot(const std::string& path) const {
  // The picture is written under another name and moved into place only if convert succeeded, so a
  // half-written one is not seen at `path`. `path` stands between single quotes and must not hold
  // one.
  run({"sh", "-c",
       "xwd -root -silent | convert xwd:- ppm:'" + path + ".part' && mv '" + path + ".part' '" +
           path + "'"});
  return exists(path);
}

}  // namespace verbanum::testing
