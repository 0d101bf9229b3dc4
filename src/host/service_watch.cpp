#include "host/service_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <system_error>

#include "host/posix_terminal.h"

namespace verbanum::host {

namespace {

using std::chrono::steady_clock;

// How often the watcher looks at the clock and the signal note: well within
// the tenth of a second in which a noted signal is to end the run.
constexpr int look_interval_ms = 20;
constexpr char break_key = 0x03;
// The slice of the library's own waits in a watched call, after which it
// asks the watch whether to go on.
constexpr double library_slice_seconds = 0.05;

// The library reads the flag through an int.
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

}  // namespace

service_watch::service_watch(const cups_library& cups, http_t* http, watch_settings settings)
    : cups_(cups), http_(http), settings_(settings) {
  deadline_ = steady_clock::now() + settings_.bound;
  // Made here, on the program's thread, which alone sets the terminal.
  if (settings_.keys) {
    break_key_.emplace();
    read_keys_ = !break_key_->in_force() && posix_keyboard_port().input_is_terminal();
    settings_.keys = break_key_->in_force();
  }
  // Taken here, where the library is not at work on the connection.
  if (const int fd = cups_.http_get_fd(http_); fd > STDERR_FILENO) {
    connection_ = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  }
  cups_.http_set_timeout(http_, library_slice_seconds, go_on, this);
  if (pipe2(stop_, O_CLOEXEC) != 0) return;
  try {
    thread_ = std::thread([this] { watch(); });
  } catch (const std::system_error&) {
    // Unwatched, the library's own waits still end the call.
  }
}

service_watch::~service_watch() {
  end();
  for (int fd : {stop_[0], stop_[1], connection_}) {
    if (fd >= 0) close(fd);
  }
}

int service_watch::go_on(http_t*, void* watch) {
  return static_cast<service_watch*>(watch)->end_ == wait_end::answered ? 1 : 0;
}

wait_end service_watch::end() {
  if (ended_) return end_;
  ended_ = true;
  if (thread_.joinable()) {
    const char stop = 's';
    while (write(stop_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  cups_.http_set_timeout(http_, library_wait_seconds, nullptr, nullptr);
  if (!keys_read_.empty()) keep_typed_ahead(keys_read_);
  keys_read_.clear();
  if (break_key_) {
    break_key_.reset();
    // Typed as the step ended, or with no watcher, or seen by the watcher
    // as the signal it comes as: a break all the same.
    if (break_key_noted()) {
      take_break_key();
      if (end_ == wait_end::answered || (end_ == wait_end::signalled && !termination_noted())) {
        end_ = wait_end::broken;
      }
    }
  }
  return end_;
}

void service_watch::cut(wait_end why) {
  end_ = why;
  cancel_.store(1);
  if (connection_ >= 0) shutdown(connection_, SHUT_RDWR);
}

void service_watch::watch() {
  // The program's thread takes every signal, as where nothing is watched.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  bool keys = read_keys_;
  for (;;) {
    const auto now = steady_clock::now();
    if (end_ == wait_end::answered) {
      if (now >= deadline_) {
        cut(wait_end::timed_out);
      } else if (settings_.keys && break_key_noted()) {
        cut(wait_end::broken);
      } else if (settings_.signals && termination_noted()) {
        cut(wait_end::signalled);
      }
    }
    if (end_ != wait_end::answered) keys = false;
    int wait_ms = look_interval_ms;
    if (end_ == wait_end::answered) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - now);
      wait_ms = static_cast<int>(std::clamp<long long>(left.count() + 1, 0, look_interval_ms));
    }
    pollfd watched[2] = {{stop_[0], POLLIN, 0}, {keys ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(watched, 2, wait_ms) < 0 && errno != EINTR) {
      // Unwatched, the step's bound would no longer hold: it fails.
      if (end_ == wait_end::answered) cut(wait_end::unwatched);
      return;
    }
    if (watched[0].revents != 0) return;
    if (watched[1].revents != 0) {
      char bytes[256];
      const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0) {
        keys = false;  // the end of the input, or its error, is the keyboard's to meet
        continue;
      }
      keys_read_.append(bytes, static_cast<std::size_t>(n));
      if (std::find(bytes, bytes + n, break_key) != bytes + n) cut(wait_end::broken);
    }
  }
}

}  // namespace verbanum::host
