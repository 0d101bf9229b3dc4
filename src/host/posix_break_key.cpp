// The break key as SIGINT while the print service is waited for, and the
// note of it: made and ended on the program's thread.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "host/posix_keyboard_state.h"
#include "host/posix_terminal.h"

namespace verbanum::host {

using namespace detail;

break_key_as_signal::break_key_as_signal() {
  // The terminal sends the signal to its foreground process group: the
  // program's own job, as a shell with job control runs it. Not where the
  // program is a member of another's group (a script's), whose leader the
  // signal could end, nor where the group is not the foreground or the
  // terminal not the program's, which would send it elsewhere or nowhere:
  // the wait then has no break key.
  if (!terminal_raw || getpgrp() != getpid() || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
  if (tcgetattr(STDIN_FILENO, &before_) != 0) return;
  termios signalled = before_;
  signalled.c_lflag |= ISIG | NOFLSH;
  signalled.c_cc[VINTR] = 0x03;
  signalled.c_cc[VQUIT] = _POSIX_VDISABLE;
  signalled.c_cc[VSUSP] = _POSIX_VDISABLE;
  break_key_signalled.store(1);
  in_force_ = set_terminal_now(signalled);
  if (!in_force_) break_key_signalled.store(0);
}

break_key_as_signal::~break_key_as_signal() {
  if (!in_force_) return;
  // Once the run has given the terminal back, its own settings stay.
  if (terminal_raw) set_terminal_now(before_);
  // Kept on until the terminal no longer sends it: a key typed as the
  // settings changed is noted all the same.
  break_key_signalled.store(0);
}

bool break_key_noted() {
  return break_key_came.load() != 0;
}

void take_break_key() {
  if (break_key_came.exchange(0) == 0) return;
  // Not noted again while the pipe is gone through.
  sigset_t noted, before;
  sigemptyset(&noted);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGWINCH}) sigaddset(&noted, s);
  pthread_sigmask(SIG_BLOCK, &noted, &before);
  std::string kept;
  int ending = 0;
  while (signals_in_pipe > 0) {
    const unsigned char s = take_signal_byte();
    if (s == 0) break;
    if (s == SIGINT) continue;
    kept.push_back(static_cast<char>(s));
    if (s != SIGWINCH) ending = s;
  }
  for (const char s : kept) {
    if (::write(signal_pipe[1], &s, 1) == 1) ++signals_in_pipe;
  }
  if (termination == SIGINT) termination = ending;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace verbanum::host
