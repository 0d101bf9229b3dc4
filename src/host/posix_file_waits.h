#pragma once
// The waits of the host's file requests: a noted signal that ends the run
// cuts them short, the register's lock is waited for with the break key in
// force, and an open that waits for another process (a FIFO) likewise.
#include <string>

#include "host/posix_terminal.h"
#include "ports/file_system.h"

namespace verbanum::host {

// The break key's watch over a wait that is no entry: it comes as SIGINT
// where the terminal can send it, else it is looked for among the keys read
// meanwhile, which are kept for the entries after the wait unless it came.
// Made and ended on the program's thread; a wait inside another one uses
// the outer one's (active).
class break_watch {
 public:
  break_watch();
  ~break_watch();
  break_watch(const break_watch&) = delete;
  break_watch& operator=(const break_watch&) = delete;
  static break_watch* active();
  // Whether the keys are read during the wait: no SIGINT comes for the key.
  bool reads_keys() const { return keys_read_; }
  // Takes the keys waiting on standard input; false once it has ended.
  bool read_keys();
  // Whether the break key came; its note is taken.
  bool broken();
  // Waits `milliseconds` for a key (reading it) or a signal.
  void look(int milliseconds);

 private:
  break_key_as_signal signalled_;
  break_watch* outer_;
  bool keys_read_;
  bool broken_ = false;
  std::string typed_;
};

// Whether a noted signal cuts the requests short: not while the end that it
// is part of writes the history.
bool cut_short();
// A call that failed with EINTR is made again unless the signal that cut it
// short ends the run: then the request fails with EINTR and the run ends.
bool made_again(int error);
// While the end of the run writes its history: see file_system::set_ending.
void set_file_requests_ending(bool now_ending);
bool file_requests_ending();
// How long the end of the run waits for another run's lock, or for a folder
// that does not answer, before it leaves the register as it is.
constexpr int end_wait_ms = 2000;
// The note the end leaves when it could not write the closing line.
void note_closing_line_unwritten(const std::string& why);

// Opens `path` with `flags`, made again after an interruption as made_again
// says; the handle or -1 with errno set.
int open_retrying(const std::string& path, int flags);
// The blocking flag of a file description opened without it set again.
void wait_on(int handle);

// The open file description lock on `handle`, whole, shared or exclusive.
// `held` tells that it is held; a file system that keeps no locks (NFS
// without its lock service, some FUSE servers) is no failure, the lock not
// held. Another run's lock: EWOULDBLOCK without `wait`; with it, waited for
// until the break key (ECANCELED) or a signal that ends the run (EINTR);
// at the end of the run, only a short while (then EWOULDBLOCK).
file_result take_lock(int handle, bool exclusive, bool wait, bool& held);

// Opens `path` with `flags`, waiting for the other end of a FIFO as the lock
// is waited for; `handle` is the handle opened. The end of the run waits for
// no FIFO (EWOULDBLOCK).
file_result open_breakably(const std::string& path, int flags, int& handle);

}  // namespace verbanum::host
