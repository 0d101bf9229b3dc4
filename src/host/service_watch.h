#pragma once
// One wait for the print service, watched from a thread of its own. The
// library waits for its answers on the program's thread, in waits of its own
// making that neither a signal nor the clock of the step ends (it starts them
// again after an interruption, and a trickle of bytes renews them), so the
// watcher ends the connection itself (shutdown) once the step's bound has
// passed, a signal that ends the run is noted, or the break key is typed at
// the terminal: the library then meets a closed connection and returns.
// Nothing of the connection is touched from the watcher but a copy of its
// descriptor taken before the call (the library may make the connection
// anew within the call); a connection made anew is ended on the program's
// thread, by the library's own wait, which asks the watch whether to go on.
// What the watcher shares with the program's thread is atomic.
// Where the program leads its terminal's job, the keys are not read here:
// the break key comes as a signal for the wait (break_key_as_signal), and
// every other key stays in the terminal for whatever reads it next, the
// shell after the run included. Elsewhere (a member of a script's job) the
// watcher reads the keys to find the break key, and hands the others to the
// keyboard, as the program reads them at an entry.
#include <cups/cups.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "host/cups_library.h"
#include "host/posix_terminal.h"

namespace verbanum::host {

enum class wait_end {
  answered,   // the call returned of itself
  timed_out,  // the step's bound passed first
  signalled,  // a signal that ends the run was noted
  broken,     // the break key was typed at the terminal
  unwatched,  // the wait could no longer be watched (its poll failed)
};

// The library's own wait for each piece of an answer outside a watch,
// beyond every bound: only the watch of a step ends a wait.
constexpr double library_wait_seconds = 60.0;

struct watch_settings {
  std::chrono::steady_clock::duration bound;
  // Whether the break key typed at the terminal ends the wait.
  bool keys = false;
  // Whether a noted signal ends the wait; not for the giving up of a job
  // that the signal may be why it is given up.
  bool signals = true;
};

class service_watch {
 public:
  // Watches the connection `http`, which may still be being made, until end().
  service_watch(const cups_library& cups, http_t* http, watch_settings settings);
  ~service_watch();
  service_watch(const service_watch&) = delete;
  service_watch& operator=(const service_watch&) = delete;

  // Set once the wait has been ended, for the library's making of a
  // connection: the library reads it as an int between its polls.
  int* cancel_flag() { return reinterpret_cast<int*>(&cancel_); }
  // Stops watching: how the wait ended. A break key that ended it is taken.
  wait_end end();

 private:
  void watch();
  void cut(wait_end why);
  // The library's wait for a piece of the answer passed a slice: whether to go on.
  static int go_on(http_t* http, void* watch);

  const cups_library& cups_;
  http_t* http_;
  watch_settings settings_;
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<wait_end> end_{wait_end::answered};
  std::atomic<int> cancel_{0};
  int connection_ = -1;  // the watcher's own copy of the connection's descriptor
  int stop_[2] = {-1, -1};
  std::optional<break_key_as_signal> break_key_;
  bool read_keys_ = false;  // the break key is looked for among the keys read
  std::string keys_read_;
  std::thread thread_;
  bool ended_ = false;
};

}  // namespace verbanum::host
