#pragma once
// A look at the next byte of an input that cannot be seeked, leaving it there
// for whoever reads the input next.

namespace verbanum::host {

// Waits at most `timeout_ms` for a byte on `fd` (a pipe, a FIFO or a socket)
// and copies it into `byte` without taking it; false when none came in time,
// the input is at its end, or it is of a kind that cannot be peeked at.
bool peek_input_byte(int fd, int timeout_ms, unsigned char& byte);

}  // namespace verbanum::host
