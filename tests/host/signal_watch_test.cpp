// The keyboard's signal watch in a process of its own (it sets the whole
// process's handlers): a signal that ends the run keeps cutting short every
// call that blocks, even one begun after the signal was noted; the timer that
// does it is neither an end nor a key; and a signal is given out before the
// keys already read ahead, whatever came before it in the pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include "host/posix_terminal.h"
#include "ports/ports.h"
#include "support/program_run.h"

namespace verbanum {
namespace {

using host::input_kind;

constexpr int child_bound_ms = 5000;

// Runs `body` in a child whose standard input is a pipe holding `input`, its
// writing end kept open, with the display and the keyboard installed; gives
// the child's exit status, or -1 when it had not ended within the bound (it is
// then killed).
int status_of_child(const std::string& input, const std::function<int()>& body) {
  const pid_t pid = fork();
  if (pid == 0) {
    int keys[2];
    if (pipe(keys) != 0 || dup2(keys[0], STDIN_FILENO) < 0) _exit(100);
    if (::write(keys[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
      _exit(101);
    host::install(
        {&host::posix_display_port(), &host::posix_keyboard_port(), nullptr, nullptr, nullptr});
    if (!host::keyboard().start()) _exit(102);
    _exit(body());
  }
  if (pid < 0) return -2;
  const int watch = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  pollfd ended{watch, POLLIN, 0};
  if (watch < 0 || poll(&ended, 1, child_bound_ms) != 1) kill(pid, SIGKILL);
  if (watch >= 0) close(watch);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 0 when `call` failed with EINTR.
int interrupted(long result) {
  if (result >= 0) return 1;
  return errno == EINTR ? 0 : 2;
}

TEST(signal_watch, a_noted_signal_cuts_short_a_call_begun_after_it) {
  struct blocking_case {
    const char* name;
    std::function<int(const testing::scratch_folder&)> call;
  };
  const blocking_case cases[] = {
      {"opening a FIFO no one writes",
       [](const testing::scratch_folder& folder) {
         const std::string fifo = (folder / "SERIAL.DAT").string();
         if (mkfifo(fifo.c_str(), 0644) != 0) return 10;
         return interrupted(::open(fifo.c_str(), O_RDONLY | O_CLOEXEC));
       }},
      {"reading a pipe that holds nothing",
       [](const testing::scratch_folder&) {
         int p[2];
         if (pipe(p) != 0) return 10;
         char byte = 0;
         return interrupted(::read(p[0], &byte, 1));
       }},
      {"writing to a pipe that is full",
       [](const testing::scratch_folder&) {
         int p[2];
         if (pipe2(p, O_NONBLOCK) != 0) return 10;
         const std::string block(4096, 'x');
         while (::write(p[1], block.data(), block.size()) > 0) {
         }
         if (fcntl(p[1], F_SETFL, 0) != 0) return 11;
         return interrupted(::write(p[1], block.data(), block.size()));
       }},
  };
  for (const blocking_case& c : cases) {
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
      SCOPED_TRACE(std::string(c.name) + ", signal " + std::to_string(sig));
      testing::scratch_folder folder;
      const int status = status_of_child("", [&] {
        raise(sig);
        if (!host::termination_noted()) return 20;
        return c.call(folder);
      });
      EXPECT_NE(status, -1) << "the call still blocked after " << child_bound_ms << " ms";
      EXPECT_EQ(status, 0);
    }
  }
}

// The timer's signal ends nothing and is no event of a key wait, before a
// signal that ends the run and after the key wait has taken one.
TEST(signal_watch, the_timers_signal_is_neither_an_end_nor_a_key) {
  const int status = status_of_child("", [] {
    raise(SIGALRM);
    if (host::termination_noted()) return 10;
    if (host::keyboard().read_input(0).kind != input_kind::timeout) return 11;
    raise(SIGTERM);
    const host::input_event taken = host::keyboard().read_input(-1);
    if (taken.kind != input_kind::terminate || taken.signal != SIGTERM) return 12;
    // Still noted: no write or wait of the end is waited out.
    if (!host::termination_noted()) return 13;
    // Long enough for the timer to tick while the wait goes on.
    if (host::keyboard().read_input(200).kind != input_kind::timeout) return 14;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

// A resize ahead of the end in the pipe does not let the keys read ahead
// come before the end.
TEST(signal_watch, every_signal_comes_before_the_keys_read_ahead) {
  const int status = status_of_child("ab", [] {
    const host::input_event first = host::keyboard().read_input(-1);
    if (first.kind != input_kind::byte || first.byte != 'a') return 10;
    raise(SIGWINCH);
    raise(SIGTERM);
    if (host::keyboard().read_input(-1).kind != input_kind::resize) return 11;
    const host::input_event end = host::keyboard().read_input(-1);
    if (end.kind != input_kind::terminate || end.signal != SIGTERM) return 12;
    const host::input_event next = host::keyboard().read_input(-1);
    if (next.kind != input_kind::byte || next.byte != 'b') return 13;
    return 0;
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace verbanum
