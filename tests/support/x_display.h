#pragma once
// A private X server (Xvfb) for the tests that run a real terminal emulator:
// the first display number from 90 up (or in VERBANUM_X_DISPLAYS) whose lock
// file is free. The server is ended by its pid with the object.
#include <sys/types.h>

#include <string>
#include <vector>

namespace verbanum::testing {

class x_display {
 public:
  x_display();
  ~x_display();
  x_display(const x_display&) = delete;
  x_display& operator=(const x_display&) = delete;

  bool started() const { return server_ > 0; }
  // Why no server runs (no Xvfb installed, none would start).
  const std::string& failure() const { return failure_; }
  // ":93"
  const std::string& name() const { return name_; }
  // `command` run with this display, its standard output; waits at most
  // `timeout_ms`.
  std::string run(const std::vector<std::string>& command, int timeout_ms = 10000) const;
  // `command` started with this display, in `folder`, its output to `log`.
  pid_t start(const std::vector<std::string>& command, const std::string& folder,
              const std::string& log) const;
  // The window of class `window_class` once it is mapped, 0 when none comes.
  std::string window_of(const std::string& window_class, int timeout_ms = 15000) const;
  // The keys, by X key name ("Delete", "ctrl+End", "a"), typed on the X
  // keyboard into `window`, which takes the input focus first.
  void press(const std::string& window, const std::vector<std::string>& keys) const;
  // The whole screen as a PPM file.
  bool screenshot(const std::string& path) const;

 private:
  std::vector<std::string> with_display(const std::vector<std::string>& command) const;

  pid_t server_ = -1;
  std::string name_;
  std::string failure_;
};

// Whether `program` is found on PATH.
bool on_path(const std::string& program);

}  // namespace verbanum::testing
