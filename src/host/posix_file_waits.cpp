#include "host/posix_file_waits.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>

#include "host/posix_notes.h"
#include "host/posix_terminal.h"

namespace verbanum::host {

namespace {

// Set while the end of the run writes its history.
bool ending = false;

// How long the end of the run waits for another run's lock before it leaves
// the register as it is, and how often a wait that reads the keys asks.
constexpr int end_lock_wait_ms = 2000;
constexpr int look_ms = 10;
constexpr char break_key = 0x03;

file_result failure() {
  return {0, errno};
}

// Another run holds the lock.
bool held_elsewhere(int error) {
  return error == EAGAIN || error == EACCES;
}

// Waits in the kernel; the break key comes as SIGINT and cuts the wait short
// (or, where the program does not lead its terminal's job, is looked for
// among the keys, which are kept for the entries). `attempt` makes the
// request once, waiting or not; false with errno set when it failed.
file_result wait_breakably(const std::function<bool(bool)>& attempt) {
  const break_key_as_signal signalled;
  const bool keys_read = !signalled.in_force() && posix_keyboard_port().input_is_terminal();
  std::string typed;
  file_result result{0, ECANCELED};
  for (;;) {
    if (break_key_noted()) {
      take_break_key();
      break;
    }
    if (cut_short()) {
      result = {0, EINTR};
      break;
    }
    if (attempt(!keys_read)) {
      result = {0, 0};
      break;
    }
    if (errno != EINTR && (!keys_read || !held_elsewhere(errno))) {
      result = failure();
      break;
    }
    if (!keys_read) continue;
    pollfd keys{STDIN_FILENO, POLLIN, 0};
    if (poll(&keys, 1, look_ms) > 0) {
      char bytes[256];
      const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (got > 0) typed.append(bytes, static_cast<std::size_t>(got));
      if (typed.find(break_key) != std::string::npos) break;
    }
  }
  // A break ends the run, whose break report drops the keys.
  if (result.error != ECANCELED && !typed.empty()) keep_typed_ahead(typed);
  return result;
}

// The end of the run asks again and again for a short while: a run that
// holds the lock stopped must not keep this one from ending.
file_result wait_briefly(const std::function<bool(bool)>& attempt) {
  for (int waited = 0; waited < end_lock_wait_ms; waited += look_ms) {
    const timespec pause{0, look_ms * 1'000'000L};
    nanosleep(&pause, nullptr);
    if (attempt(false)) return {0, 0};
    if (!held_elsewhere(errno) && errno != EINTR) return failure();
  }
  // The register keeps the last record stored: the user is told that the
  // closing line, with the history of the earlier runs, is not in it.
  leave_note("SERIAL.DAT: the closing line was not written: another run held its lock for " +
             std::to_string(end_lock_wait_ms / 1000) +
             " s; the file keeps the last record stored, without the earlier records");
  return {0, EWOULDBLOCK};
}

// No locks on this file system: the file is used as it always was.
bool no_locks_here(int error) {
  return error != EINTR && error != ECANCELED && error != EWOULDBLOCK && !held_elsewhere(error);
}

}  // namespace

bool cut_short() {
  return termination_noted() && !ending;
}

bool made_again(int error) {
  return error == EINTR && !cut_short();
}

void set_file_requests_ending(bool now_ending) {
  ending = now_ending;
}

int open_retrying(const std::string& path, int flags) {
  int handle;
  while ((handle = open(path.c_str(), flags)) < 0 && made_again(errno)) {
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
    return fcntl(handle, blocking ? F_OFD_SETLKW : F_OFD_SETLK, &whole) == 0;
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

file_result open_breakably(const std::string& path, int flags, int& handle) {
  if (ending) return {0, EWOULDBLOCK};
  return wait_breakably([&](bool) {
    handle = open(path.c_str(), flags);
    return handle >= 0;
  });
}

}  // namespace verbanum::host
