// The signals of the run, noted by a handler that writes each to a
// self-pipe, where the program waits for input: those that end the run, the
// resize, and the stops and continue of job control. A timer cuts short
// again whatever call blocks while a signal that ends the run is noted, or
// while a key is read and a signal came just before the read began.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "host/posix_keyboard_state.h"
#include "host/posix_terminal.h"

namespace verbanum::host {

namespace detail {

int signal_pipe[2] = {-1, -1};
std::atomic<int> signals_in_pipe = 0;
static_assert(std::atomic<int>::is_always_lock_free, "counted in a signal handler");
std::atomic<int> termination = 0;
bool terminal_raw = false;
std::atomic<int> break_key_signalled = 0;
std::atomic<int> break_key_came = 0;
std::atomic<int> resizes_in_pipe = 0;
volatile sig_atomic_t reading_keys = 0;

// Settings made at once: neither what the terminal holds nor what it is still
// to show is dropped or waited for.
bool set_terminal_now(const termios& settings) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &settings) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// The pipe's next signal byte, or 0 when it held none.
unsigned char take_signal_byte() {
  unsigned char s = 0;
  if (::read(signal_pipe[0], &s, 1) != 1) return 0;
  --signals_in_pipe;
  return s;
}

}  // namespace detail

using namespace detail;

namespace {

// While a signal that ends the run is noted, SIGALRM comes every so often and
// cuts short again whatever call blocks: one begun just after the signal came
// (after its check of the note) does not wait for ever. The timer stops itself
// at its first tick once a key wait has taken the signal.
constexpr long interruption_interval_ns = 50'000'000;
timer_t interruption_timer{};
volatile sig_atomic_t timer_made = 0;
// Set while a caller that watches the note itself holds the ticks off.
volatile sig_atomic_t interruptions_held = 0;

void set_interruptions(long interval_ns) {
  if (timer_made == 0) return;
  const timespec every{0, interval_ns};
  const itimerspec setting{every, every};
  timer_settime(interruption_timer, 0, &setting, nullptr);
}

// The signals noted through the pipe: those that end the run, the resize,
// and the stops and the continue of job control.
constexpr int watched_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGWINCH,
                                   SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT};

extern "C" void note_signal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  const bool ends_run = signal == SIGINT || signal == SIGTERM || signal == SIGHUP;
  // The terminal's own SIGINT is the kernel's; one that a process sends
  // (kill) is the user's, and ends the run quietly as anywhere else. Noted
  // before the signal is: a watch that sees the signal sees the key too.
  if (signal == SIGINT && info != nullptr && info->si_code == SI_KERNEL &&
      break_key_signalled.load() != 0) {
    break_key_came.store(1);
  }
  if (ends_run) termination = signal;
  const unsigned char byte = static_cast<unsigned char>(signal);
  if (::write(signal_pipe[1], &byte, 1) == 1) {
    ++signals_in_pipe;
    if (signal == SIGWINCH) ++resizes_in_pipe;
  }
  if ((ends_run || reading_keys != 0) && interruptions_held == 0) {
    set_interruptions(interruption_interval_ns);
  }
  errno = saved;
}

// Only cuts the blocking call short: no signal of the run, no event of a key wait.
extern "C" void interrupt_again(int) {
  const int saved = errno;
  // A key read goes on being cut short until it has seen the signal noted.
  const bool read_owes = reading_keys != 0 && signals_in_pipe > 0;
  if ((termination == 0 && !read_owes) || interruptions_held != 0) set_interruptions(0);
  errno = saved;
}

}  // namespace

bool detail::start_signal_watch() {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  sigevent on_tick{};
  on_tick.sigev_notify = SIGEV_SIGNAL;
  on_tick.sigev_signo = SIGALRM;
  if (timer_create(CLOCK_MONOTONIC, &on_tick, &interruption_timer) != 0) return false;
  timer_made = 1;
  struct sigaction action {};
  // Neither handler runs inside the other: a tick that finds no signal
  // noted cannot stop the timer just after a signal has started it.
  sigemptyset(&action.sa_mask);
  for (int s : watched_signals) sigaddset(&action.sa_mask, s);
  sigaddset(&action.sa_mask, SIGALRM);
  // No SA_RESTART: a call that blocks (a printer write, the opening of a
  // FIFO) returns with EINTR, so the signal is not lost behind it.
  action.sa_flags = SA_SIGINFO;
  action.sa_sigaction = note_signal;
  for (int s : watched_signals) {
    // A signal ignored when the run starts stays ignored (nohup, trap '',
    // a shell's background job): whoever started the program wants it so.
    struct sigaction found {};
    const bool ignored = sigaction(s, nullptr, &found) == 0 && found.sa_handler == SIG_IGN;
    if (!ignored || s == SIGWINCH || s == SIGCONT) sigaction(s, &action, nullptr);
  }
  action.sa_flags = 0;
  action.sa_handler = interrupt_again;
  sigaction(SIGALRM, &action, nullptr);
  // A closed standard output loses bytes silently; a full disk is an error
  // of the write, not the end of the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  return true;
}

bool termination_noted() {
  return termination != 0;
}

ticks_held::ticks_held() {
  interruptions_held = 1;
  set_interruptions(0);
}

// A signal noted while the ticks were held starts them now.
ticks_held::~ticks_held() {
  interruptions_held = 0;
  if (termination != 0) set_interruptions(interruption_interval_ns);
}

}  // namespace verbanum::host
