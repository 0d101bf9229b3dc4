// The ends of a run whose standard output is not a file: a socket whose
// reader resets the connection, a pipe left non-blocking by its parent with
// a reader that lets it fill; and the ends met at an entry: a signal with
// output redirected, a standard input that cannot be read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/program_run.h"
#include "support/terminal_harness.h"
#include "support/typical_run.h"

namespace verbanum {
namespace {

using testing::program_result;
using testing::run_command_with;
using testing::scratch_folder;

const std::string& start_line = testing::typical_start_line;
const std::string one_store = "1\rA\r!\r1\r5\r";

// Bytes of `fd` until `count` have come or `timeout_ms` has passed.
std::string read_up_to(int fd, std::size_t count, int timeout_ms) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (got.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) break;
    char block[4096];
    const ssize_t n = read(fd, block, std::min(sizeof block, count - got.size()));
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
  }
  return got;
}

// Whether `process` is blocked in poll on one descriptor without a time
// limit, as in a wait for its output to take more, or has ended, within
// `timeout_ms`.
bool waits_to_write_or_ended(pid_t process, int timeout_ms) {
  const std::string path = "/proc/" + std::to_string(process) + "/syscall";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream file(path);
    std::string call, fds, count, limit;
    if (!(file >> call)) return true;  // gone
    file >> fds >> count >> limit;
    if (call == std::to_string(SYS_poll) && count == "0x1" && limit == "0xffffffff") return true;
    siginfo_t info{};
    if (waitid(P_PID, process, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
      return true;
    }
    pollfd none{-1, 0, 0};
    poll(&none, 1, 1);
  }
  return false;
}

void write_all(int fd, const std::string& bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// An inetd-style launcher: standard output a TCP connection. The peer reads
// ten bytes and closes with the rest unread, which resets the connection; the
// run's later output meets ECONNRESET. Nobody is left to read: no error.
TEST(redirected_ends, a_reader_that_resets_the_connection_is_no_error) {
  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line);
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int program_end = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(program_end, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const int peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(peer, 0);
  close(listener);
  int keys[2];
  ASSERT_EQ(pipe2(keys, O_CLOEXEC), 0);
  const pid_t child = testing::start_command(
      folder.path(), {"/bin/sh", "-c", "exec \"$0\" 2> errors.txt", VERBANUM_BINARY}, keys[0],
      program_end);
  close(keys[0]);
  close(program_end);
  // The first store's screen has come; the peer takes ten bytes of it and goes.
  write_all(keys[1], one_store);
  EXPECT_EQ(read_up_to(peer, 10, 10000).size(), 10U);
  const std::string more = read_up_to(peer, 200, 10000);
  ASSERT_FALSE(more.empty());
  close(peer);  // with bytes unread: the connection is reset
  write_all(keys[1], one_store + "0\r0\r");
  close(keys[1]);
  const std::optional<int> status = testing::wait_for_command(child, 20000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(folder.read("errors.txt"), "");
  // Nobody reads any more: the run ends in order at its next read of keys,
  // in the second store's dialogue, the first store whole (the closing line
  // around it where the end writes one).
  const std::string line = folder.read("SERIAL.DAT");
  EXPECT_TRUE(line == "5,\"A!\",6500\r\n" || line == "5,\"5,\"A!\",65004,\"XYZ!\",908988\"\r\n")
      << line;
}

// A parent that made its pipe non-blocking and reads only once the pipe is
// full: the program waits until the pipe takes more, loses nothing and ends
// with 0, with the screen it writes to a file.
TEST(redirected_ends, a_non_blocking_output_with_a_slow_reader_loses_nothing) {
  std::string keys;
  for (int n = 1; n <= 100; ++n) keys += "1\rA\r!\r1\r" + std::to_string(n) + "\r";
  keys += "0\r0\r";
  scratch_folder reference;
  reference.write("SERIAL.DAT", start_line);
  const program_result whole = testing::run_program_with(reference.path(), keys);
  ASSERT_EQ(whole.exit_status, 0);

  scratch_folder folder;
  folder.write("SERIAL.DAT", start_line);
  folder.write("keys", keys);
  int screen[2];
  ASSERT_EQ(pipe2(screen, O_CLOEXEC), 0);
  const int capacity = fcntl(screen[1], F_SETPIPE_SZ, 4096);
  ASSERT_GE(capacity, 4096);
  ASSERT_GT(whole.output.size(), static_cast<std::size_t>(capacity) * 4);
  ASSERT_EQ(fcntl(screen[1], F_SETFL, O_NONBLOCK), 0);
  const int input = open((folder / "keys").c_str(), O_RDONLY | O_CLOEXEC);
  const pid_t child = testing::start_command(
      folder.path(), {"/bin/sh", "-c", "exec \"$0\" 2> errors.txt", VERBANUM_BINARY}, input,
      screen[1]);
  close(input);
  close(screen[1]);
  // The reader takes nothing until the program has had to stop writing: it
  // waits in poll for its output alone (one descriptor, no time limit), or
  // it has ended.
  EXPECT_TRUE(waits_to_write_or_ended(child, 10000));
  const std::string output = read_up_to(screen[0], whole.output.size() + 1, 20000);
  close(screen[0]);
  const std::optional<int> status = testing::wait_for_command(child, 20000);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(folder.read("errors.txt"), "");
  EXPECT_EQ(output, whole.output);
  EXPECT_EQ(folder.read("SERIAL.DAT"), reference.read("SERIAL.DAT"));
}

// A standard input that refuses to be read is a device error, not the end
// of the input.
TEST(redirected_ends, a_read_error_on_standard_input_is_57) {
  struct read_case {
    const char* name;
    std::string redirection;
    std::string reason;
  };
  const read_case cases[] = {
      {"a folder", "< /", "Is a directory"},
      {"a descriptor open for writing only", "0> written.txt", "Bad file descriptor"},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line);
    const program_result run = run_command_with(
        folder.path(), "",
        {"/bin/sh", "-c", "exec \"$0\" " + c.redirection + " 2> errors.txt", VERBANUM_BINARY});
    EXPECT_EQ(run.exit_status, 57);
    EXPECT_NE(run.output.find("? \r\nDevice I/O error in module VERBANUM at address "),
              std::string::npos)
        << run.output;
    EXPECT_EQ(folder.read("errors.txt"),
              "verbanum: Device I/O error: standard input: " + c.reason + "\n");
    EXPECT_EQ(folder.read("SERIAL.DAT"), start_line);
  }
}

// A signal at an entry with the screen redirected ends the output's line as
// a terminal shows it: the text read of the entry so far, then CR LF; a
// SIGINT there is the break, its line ended the same way.
TEST(redirected_ends, a_signal_at_an_entry_ends_the_redirected_line) {
  for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(sig);
    scratch_folder folder;
    folder.write("SERIAL.DAT", start_line);
    testing::terminal_options options;
    options.directory = folder.path().string();
    options.stdout_file = (folder / "screen").string();
    testing::terminal_harness t(options);
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.wait_until([&] { return (t.settings().c_lflag & ICANON) == 0; }));
    t.type("1\r");
    ASSERT_TRUE(t.wait_for_row(1, "1")) << t.dump();
    t.type("AB");
    ASSERT_TRUE(t.wait_for_row(2, "AB")) << t.dump();
    ASSERT_TRUE(t.wait_until([&] { return t.waiting_for_keys(); })) << t.dump();
    t.signal(sig);
    ASSERT_TRUE(t.wait_for_exit()) << t.dump();
    const std::string screen = folder.read("screen");
    if (sig == SIGINT) {
      EXPECT_EQ(t.status().code, 130);
      EXPECT_TRUE(screen.ends_with("AND END WITH !\r\n? AB*Break*\r\n")) << screen;
    } else {
      EXPECT_EQ(t.status().signal, sig);
      EXPECT_TRUE(screen.ends_with("AND END WITH !\r\n? AB\r\n")) << screen;
    }
    EXPECT_EQ(folder.read("SERIAL.DAT"), start_line);
  }
}

}  // namespace
}  // namespace verbanum
