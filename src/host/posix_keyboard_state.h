#pragma once
// What the keyboard's signal watch shares with the break key's watch: the
// self-pipe the handler writes each signal to, the note of a signal that
// ends the run, and whether the terminal is in the program's raw mode.
#include <termios.h>

#include <atomic>
#include <csignal>

namespace verbanum::host::detail {

extern int signal_pipe[2];
// The signal bytes in the pipe, so that no byte already read ahead is given
// out before any of them. Counted up in the handler and down as each is read.
extern std::atomic<int> signals_in_pipe;
// The signal that ends the run, for the calls it cuts short away from the
// key waits; taken back when a key wait gives it out. Atomic: the print
// service's watch thread reads it too (termination_noted).
extern std::atomic<int> termination;
// The terminal is in the program's raw mode: set at the start, given back at the end.
extern bool terminal_raw;
// The break key comes as SIGINT (break_key_as_signal in force), and it came.
extern std::atomic<int> break_key_signalled;
extern std::atomic<int> break_key_came;
// The resizes put in the pipe (forget_resizes spends them).
extern std::atomic<int> resizes_in_pipe;
// Set while the keyboard blocks in a read of a key: a signal noted then
// (just before the read began, where the read would not see it) starts
// the timer that cuts the read short.
extern volatile sig_atomic_t reading_keys;

// Settings made at once: neither what the terminal holds nor what it is still
// to show is dropped or waited for.
bool set_terminal_now(const termios& settings);
// The pipe's next signal byte, or 0 when it held none.
unsigned char take_signal_byte();
// The pipe, the timer and the handlers; false when they cannot be had.
bool start_signal_watch();

}  // namespace verbanum::host::detail
