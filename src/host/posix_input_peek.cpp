// A pipe is peeked at by copying its next byte into a pipe of our own (tee
// takes nothing from the pipe it copies from); a socket by MSG_PEEK.
#include "host/posix_input_peek.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace verbanum::host {

namespace {

bool peek_pipe(int fd, unsigned char& byte) {
  int copy[2];
  if (pipe2(copy, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  const bool copied = tee(fd, copy[1], 1, SPLICE_F_NONBLOCK) == 1 && ::read(copy[0], &byte, 1) == 1;
  close(copy[0]);
  close(copy[1]);
  return copied;
}

}  // namespace

bool peek_input_byte(int fd, int timeout_ms, unsigned char& byte) {
  pollfd p{fd, POLLIN, 0};
  // A signal that cuts the wait short ends it: nothing is taken then.
  if (poll(&p, 1, timeout_ms) != 1 || (p.revents & POLLIN) == 0) return false;
  const ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n == 1) return true;
  if (n < 0 && errno == ENOTSOCK) return peek_pipe(fd, byte);
  return false;
}

}  // namespace verbanum::host
