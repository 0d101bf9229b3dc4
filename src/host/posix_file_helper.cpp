// The helper process of the file requests that may stall, and the program's
// wait for each of its answers.
#include "host/posix_file_helper.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "host/posix_file_waits.h"

namespace verbanum::host {

namespace {

// The request in the room: asked by the program, running in the helper,
// answered; or given up by the program, and then left by the helper once
// its call returns.
enum : int { idle, asked, running, answered, given_up, left };

struct room_header {
  std::atomic<int> state{idle};
  pid_t program = 0;
  int asks = -1;     // the helper reads a byte here for each request
  int answers = -1;  // and writes one here for each answer
  helped_call call = nullptr;
  helped_request request;
  long result = 0;
  int error = 0;
};
static_assert(std::atomic<int>::is_always_lock_free, "shared by two processes");

// The room holds the paths and the bytes of one request: far more than the
// longest line of the register.
constexpr std::size_t room_bytes = std::size_t{1} << 20;
constexpr std::size_t data_offset = 256;
static_assert(sizeof(room_header) <= data_offset);
constexpr std::size_t path_room = std::size_t{2} * (PATH_MAX + 16);
constexpr std::size_t stack_bytes = std::size_t{256} << 10;

struct helper {
  pid_t pid = -1;
  int asks[2] = {-1, -1};
  int answers[2] = {-1, -1};
  room_header* room = nullptr;
};

enum class files_are { unknown, here, helped };
files_are where = files_are::unknown;
helper current;
// Helpers given up on while their call still waited in the kernel.
std::vector<helper> stuck;
// Why the last was given up before the end of the run: the break key
// (ECANCELED) or a signal (EINTR), which the run is ending by.
int given_up_for = 0;

unsigned char* data_of(room_header* room) {
  return reinterpret_cast<unsigned char*>(room) + data_offset;
}

// The helper's loop. Its open files are the program's own: once the
// program has given a request up it touches none of them again, not even
// its pipes, and goes.
int serve(void* argument) {
  auto* room = static_cast<room_header*>(argument);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != room->program) _exit(0);
  for (;;) {
    unsigned char byte = 0;
    const ssize_t got = read(room->asks, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) _exit(0);
    int expected = asked;
    if (room->state.compare_exchange_strong(expected, running)) {
      errno = 0;
      const long result = room->call(room->request);
      room->error = result < 0 ? errno : 0;
      room->result = result;
      expected = running;
      if (room->state.compare_exchange_strong(expected, answered)) {
        while (write(room->answers, &byte, 1) < 0 && errno == EINTR) {
        }
        continue;
      }
    }
    room->state.store(left);
    _exit(0);
  }
}

void close_pair(int pair[2]) {
  for (int i = 0; i < 2; ++i) {
    if (pair[i] >= 0) ::close(pair[i]);
    pair[i] = -1;
  }
}

void release(helper& h) {
  close_pair(h.asks);
  close_pair(h.answers);
  if (h.room != nullptr) munmap(h.room, room_bytes);
  h = {};
}

void reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Every signal is blocked in the helper from its first instruction: the
// program's handlers, copied into it, must never run there.
bool start(helper& h) {
  h = {};
  void* room = mmap(nullptr, room_bytes, PROT_READ | PROT_WRITE,
                    MAP_SHARED | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return false;
  h.room = new (room) room_header;
  void* stack = mmap(nullptr, stack_bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED || pipe2(h.asks, O_CLOEXEC) != 0 || pipe2(h.answers, O_CLOEXEC) != 0) {
    if (stack != MAP_FAILED) munmap(stack, stack_bytes);
    release(h);
    return false;
  }
  h.room->program = getpid();
  h.room->asks = h.asks[0];
  h.room->answers = h.answers[1];
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  h.pid = clone(serve, static_cast<char*>(stack) + stack_bytes, CLONE_FILES | CLONE_FS | SIGCHLD,
                h.room);
  const int error = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  // The helper has its own copy of the stack.
  munmap(stack, stack_bytes);
  if (h.pid < 0) {
    release(h);
    errno = error;
    return false;
  }
  return true;
}

void stop(helper& h) {
  if (h.pid > 0) {
    kill(h.pid, SIGKILL);
    reap(h.pid);
  }
  release(h);
}

// Whether a helper given up on still waits in the kernel: the folder has
// not answered it yet. Those that are done go.
bool folder_stalled() {
  for (auto it = stuck.begin(); it != stuck.end();) {
    if (it->room->state.load() == left) {
      reap(it->pid);
      release(*it);
      it = stuck.erase(it);
    } else {
      ++it;
    }
  }
  return !stuck.empty();
}

enum class outcome { answered, broken, signalled, timed_out };

// Where the break key is looked for among the keys, those typed within this
// are left where they are: the answer usually comes first.
constexpr int grace_ms = 50;

// Waits until `deadline` for the helper's answer (true), or a signal that
// ends the run. The signals are let in only inside the wait, so none comes
// between the look at their notes and the wait.
class answer_wait {
 public:
  explicit answer_wait(const helper& h) : answers_(h.answers[0]) {
    sigset_t ending_signals;
    sigemptyset(&ending_signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending_signals, s);
    pthread_sigmask(SIG_BLOCK, &ending_signals, &before_);
  }
  ~answer_wait() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  answer_wait(const answer_wait&) = delete;
  answer_wait& operator=(const answer_wait&) = delete;

  // -1: the deadline passed; 0: a signal or a key came; 1: the answer.
  int until(std::chrono::steady_clock::time_point deadline, break_watch* keys) {
    const auto left_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             deadline - std::chrono::steady_clock::now())
                             .count();
    if (left_ns <= 0) return -1;
    const timespec rest{static_cast<time_t>(left_ns / 1'000'000'000),
                        static_cast<long>(left_ns % 1'000'000'000)};
    pollfd waits[2] = {{answers_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    const bool reading = keys != nullptr && keys_open_;
    if (ppoll(waits, reading ? 2 : 1, &rest, &before_) <= 0) return 0;
    if ((waits[0].revents & POLLIN) != 0) {
      unsigned char byte;
      while (read(answers_, &byte, 1) < 0 && errno == EINTR) {
      }
      return 1;
    }
    // Input that has ended is looked at no more.
    if (reading && waits[1].revents != 0 && !keys->read_keys()) keys_open_ = false;
    return 0;
  }

 private:
  int answers_;
  sigset_t before_{};
  bool keys_open_ = true;
};

// Waits for the helper's answer, the break key or a signal that ends the
// run; at the end of the run, for the answer alone and a short while.
outcome await_answer(const helper& h) {
  using clock = std::chrono::steady_clock;
  const bool at_end = file_requests_ending();
  std::optional<break_watch> own;
  if (!at_end && break_watch::active() == nullptr) own.emplace();
  break_watch* watch = at_end ? nullptr : break_watch::active();
  break_watch* keys = watch != nullptr && watch->reads_keys() ? watch : nullptr;
  const auto start = clock::now();
  const auto end_deadline = start + std::chrono::milliseconds(end_wait_ms);
  auto grace = keys != nullptr ? start + std::chrono::milliseconds(grace_ms) : clock::time_point{};
  answer_wait wait(h);
  for (;;) {
    if (watch != nullptr && watch->broken()) return outcome::broken;
    if (cut_short()) return outcome::signalled;
    const bool in_grace = grace != clock::time_point{};
    auto deadline = at_end ? end_deadline : clock::time_point::max();
    if (in_grace) deadline = std::min(deadline, grace);
    const int got = wait.until(deadline, in_grace ? nullptr : keys);
    if (got == 1) return outcome::answered;
    if (got < 0 && !in_grace) return outcome::timed_out;
    if (got < 0) grace = {};
  }
}

// The request given up: the helper is left to its call, and the next
// request gets a new one. False when it answered all the same, just then.
bool give_up(helper& h) {
  int state = h.room->state.load();
  while (state == asked || state == running) {
    if (h.room->state.compare_exchange_weak(state, given_up)) {
      stuck.push_back(h);
      h = {};
      return true;
    }
  }
  unsigned char byte;
  while (read(h.answers[0], &byte, 1) < 0 && errno == EINTR) {
  }
  return false;
}

// The end tells the user why the history is not in the register. Before
// it, the requests that follow a break or a signal fail as the one given
// up did, so the run ends by what ended its wait.
long stalled(bool timed_out) {
  if (file_requests_ending()) {
    note_closing_line_unwritten(timed_out ? "its folder did not answer for " +
                                                std::to_string(end_wait_ms / 1000) + " s"
                                          : "its folder stopped answering");
    errno = ETIMEDOUT;
  } else {
    errno = given_up_for != 0 ? given_up_for : ETIMEDOUT;
  }
  return -1;
}

// The request's paths and bytes put in the room; false when they do not fit.
bool put_in_room(room_header* room, const helped_request& request, helped_request& copy) {
  copy = request;
  unsigned char* data = data_of(room);
  const std::size_t capacity = room_bytes - data_offset;
  std::size_t used = 0;
  for (int i = 0; i < 2; ++i) {
    if (request.path[i] == nullptr) continue;
    const std::size_t length = std::strlen(request.path[i]) + 1;
    if (used + length > path_room) return false;
    std::memcpy(data + used, request.path[i], length);
    copy.path[i] = reinterpret_cast<const char*>(data + used);
    used += length;
  }
  used = (used + 15) / 16 * 16;
  copy.bytes = data + used;
  copy.size = std::min(request.size, capacity - used);
  if (request.bytes_flow == helped_request::flow::none) copy.bytes = nullptr;
  if (request.bytes_flow == helped_request::flow::in) {
    if (copy.size < request.size) return false;
    if (copy.size > 0) std::memcpy(copy.bytes, request.bytes, copy.size);
  }
  return true;
}

}  // namespace

long make_helped(helped_call call, const helped_request& request) {
  if (where == files_are::here) return call(request);
  if (folder_stalled()) return stalled(false);
  // Without a helper the requests are made here, as they always were.
  if (current.pid < 0 && !start(current)) return call(request);
  room_header* room = current.room;
  helped_request copy;
  if (!put_in_room(room, request, copy)) {
    errno = E2BIG;
    return -1;
  }
  room->call = call;
  room->request = copy;
  room->state.store(asked);
  const unsigned char byte = 1;
  if (write(current.asks[1], &byte, 1) != 1) {
    stop(current);
    return call(request);
  }
  const outcome met = await_answer(current);
  if (met != outcome::answered && give_up(current)) {
    if (met == outcome::timed_out) return stalled(true);
    given_up_for = met == outcome::broken ? ECANCELED : EINTR;
    errno = given_up_for;
    return -1;
  }
  if (met == outcome::broken || met == outcome::signalled) {
    // Answered just as the wait ended: the break or the signal still ends the run.
    errno = met == outcome::broken ? ECANCELED : EINTR;
    return -1;
  }
  room->state.store(idle);
  const long result = room->result;
  using flow = helped_request::flow;
  if (request.bytes_flow == flow::out && copy.size > 0) {
    std::memcpy(request.bytes, copy.bytes, copy.size);
  }
  if (request.bytes_flow == flow::out_count && result > 0) {
    std::memcpy(request.bytes, copy.bytes, std::min(static_cast<std::size_t>(result), copy.size));
  }
  errno = room->error;
  return result;
}

bool files_made_here() {
  return where == files_are::here;
}

bool file_system_unknown() {
  return where == files_are::unknown;
}

void learn_file_system(bool stalls) {
  where = stalls ? files_are::helped : files_are::here;
  if (!stalls) stop(current);
}

// Network file systems, and FUSE, whose servers (sshfs, a FAT image's, a
// bindfs view, a virtual machine's shared folder) are processes of their own.
bool may_stall(long type) {
  constexpr unsigned long remote[] = {
      0x65735546,  // FUSE
      0x6969,      // NFS
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x5346414F,  // AFS
      0x6B414653,  // kAFS
      0x73757245,  // Coda
      0x564C,      // NCP
      0x7461636F,  // OCFS2
      0x01161970,  // GFS2
      0x13661366,  // OrangeFS
      0x0BD00BD0,  // Lustre
      0x47504653,  // GPFS
      0x786F4256,  // VirtualBox shared folders
  };
  const auto kind = static_cast<unsigned long>(type) & 0xFFFFFFFFUL;
  return std::find(std::begin(remote), std::end(remote), kind) != std::end(remote);
}

std::size_t helped_transfer_limit() {
  return room_bytes - data_offset - path_room - 16;
}

void forget_file_helper() {
  stop(current);
  given_up_for = 0;
  where = files_are::unknown;
}

}  // namespace verbanum::host
