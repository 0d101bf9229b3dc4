#include "host/posix_file_waits.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>

#include "host/posix_file_helper.h"
#include "host/posix_helped_calls.h"
#include "host/posix_notes.h"
#include "host/posix_terminal.h"

namespace verbanum::host {

namespace {

// Set while the end of the run writes its history.
bool ending = false;

// How often a wait that asks again and again asks.
constexpr int look_ms = 10;
constexpr char break_key = 0x03;

break_watch* innermost = nullptr;

file_result failure() {
  return {0, errno};
}

// Another run holds the lock.
bool held_elsewhere(int error) {
  return error == EAGAIN || error == EACCES;
}

// The helper's wait ended it: the break key, or a folder that stopped answering.
bool helper_gave_up(int error) {
  return error == ECANCELED || error == ETIMEDOUT;
}

// Waits in the kernel; the break key comes as SIGINT and cuts the wait short.
// Where it does not (the program does not lead its terminal's job), or where
// the helper makes the request (its wait watches the key itself), the
// request is made again and again without waiting, the key looked for among
// the keys in between. `attempt` makes the request once, waiting or not;
// false with errno set when it failed.
file_result wait_breakably(const std::function<bool(bool)>& attempt) {
  break_watch watch;
  const bool in_kernel = !watch.reads_keys() && files_made_here();
  for (;;) {
    if (watch.broken()) return {0, ECANCELED};
    if (cut_short()) return {0, EINTR};
    if (attempt(in_kernel)) return {0, 0};
    if (helper_gave_up(errno)) return failure();
    if (errno != EINTR && (in_kernel || !held_elsewhere(errno))) return failure();
    if (!in_kernel) watch.look(look_ms);
  }
}

// The end of the run asks again and again for a short while: a run that
// holds the lock stopped must not keep this one from ending.
file_result wait_briefly(const std::function<bool(bool)>& attempt) {
  for (int waited = 0; waited < end_wait_ms; waited += look_ms) {
    const timespec pause{0, look_ms * 1'000'000L};
    nanosleep(&pause, nullptr);
    if (attempt(false)) return {0, 0};
    if (!held_elsewhere(errno) && errno != EINTR) return failure();
  }
  note_closing_line_unwritten("another run held its lock for " +
                              std::to_string(end_wait_ms / 1000) + " s");
  return {0, EWOULDBLOCK};
}

// No locks on this file system: the file is used as it always was.
bool no_locks_here(int error) {
  return error != EINTR && error != ECANCELED && error != EWOULDBLOCK && error != ETIMEDOUT &&
         !held_elsewhere(error);
}

}  // namespace

break_watch::break_watch()
    : outer_(innermost),
      keys_read_(!signalled_.in_force() && posix_keyboard_port().input_is_terminal()) {
  innermost = this;
}

// A break ends the run, whose break report drops the keys.
break_watch::~break_watch() {
  innermost = outer_;
  if (!broken_ && !typed_.empty()) keep_typed_ahead(typed_);
}

break_watch* break_watch::active() {
  return innermost;
}

bool break_watch::read_keys() {
  char bytes[256];
  const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (got > 0) typed_.append(bytes, static_cast<std::size_t>(got));
  return got > 0 || (got < 0 && (errno == EINTR || errno == EAGAIN));
}

bool break_watch::broken() {
  if (break_key_noted()) {
    take_break_key();
    broken_ = true;
  }
  if (typed_.find(break_key) != std::string::npos) broken_ = true;
  return broken_;
}

void break_watch::look(int milliseconds) {
  pollfd keys{STDIN_FILENO, POLLIN, 0};
  if (poll(&keys, keys_read_ ? 1 : 0, milliseconds) > 0) read_keys();
}

void note_closing_line_unwritten(const std::string& why) {
  // The register keeps what was last written to it (this run's record, or
  // what another run wrote since): the user is told that this run's closing
  // line, with the history of the earlier runs, is not in it.
  static bool noted = false;
  if (noted) return;
  noted = true;
  leave_note("SERIAL.DAT: the closing line was not written: " + why +
             "; the file keeps the line last written to it");
}

bool cut_short() {
  return termination_noted() && !ending;
}

bool made_again(int error) {
  return error == EINTR && !cut_short();
}

void set_file_requests_ending(bool now_ending) {
  ending = now_ending;
}

bool file_requests_ending() {
  return ending;
}

int open_retrying(const std::string& path, int flags) {
  int handle;
  while ((handle = helped::open(path.c_str(), flags)) < 0 && made_again(errno)) {
  }
  return handle;
}

void wait_on(int handle) {
  const int flags = fcntl(handle, F_GETFL);
  if (flags >= 0) fcntl(handle, F_SETFL, flags & ~O_NONBLOCK);
}

file_result take_lock(int handle, bool exclusive, bool wait, bool& held) {
  struct flock whole {};
  whole.l_type = exclusive ? F_WRLCK : F_RDLCK;
  whole.l_whence = SEEK_SET;
  const auto attempt = [&](bool blocking) {
    return helped::lock(handle, blocking ? F_OFD_SETLKW : F_OFD_SETLK, whole) == 0;
  };
  held = false;
  while (!(held = attempt(false)) && made_again(errno)) {
  }
  if (held) return {0, 0};
  if (!held_elsewhere(errno)) return no_locks_here(errno) ? file_result{0, 0} : failure();
  if (!wait) return {0, EWOULDBLOCK};
  const file_result waited = ending ? wait_briefly(attempt) : wait_breakably(attempt);
  held = !waited.failed();
  return waited.failed() && no_locks_here(waited.error) ? file_result{0, 0} : waited;
}

// Made without waiting, the opening of a FIFO is asked again while it has
// no reader, and a FIFO read is kept open until a writer has come: its
// bytes would be lost with the last handle.
file_result open_breakably(const std::string& path, int flags, int& handle) {
  if (ending) return {0, EWOULDBLOCK};
  int kept = -1;
  const file_result opened = wait_breakably([&](bool waiting) {
    if (waiting) {
      handle = helped::open(path.c_str(), flags);
      return handle >= 0;
    }
    if (kept < 0) kept = helped::open(path.c_str(), flags | O_NONBLOCK);
    if (kept < 0) {
      if (errno == ENXIO) errno = EAGAIN;
      return false;
    }
    pollfd writer{kept, POLLIN, 0};
    if ((flags & O_ACCMODE) == O_RDONLY && poll(&writer, 1, 0) == 0) {
      errno = EAGAIN;
      return false;
    }
    wait_on(kept);
    handle = kept;
    kept = -1;
    return true;
  });
  if (kept >= 0) ::close(kept);
  return opened;
}

}  // namespace verbanum::host
