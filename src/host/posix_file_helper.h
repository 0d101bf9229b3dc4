#pragma once
// The file requests of a run whose register lies where its server may stop
// answering (a network folder, a FUSE server): each is made by a helper
// process that shares the program's open files and current folder, while
// the program waits for its answer, the break key or a signal. The kernel
// ends no wait of such a server for a signal, not even SIGKILL: a thread
// left in one would keep the program from ending, a helper process keeps
// only itself. Elsewhere the requests are made at once, at no cost.
#include <cstddef>

namespace verbanum::host {

// One request's arguments. Where the helper makes it, the paths and the
// bytes are copied into a room it shares with the program, and the bytes
// come back from there as `flow` says.
struct helped_request {
  long number[4] = {};
  const char* path[2] = {};
  void* bytes = nullptr;
  std::size_t size = 0;
  enum class flow {
    none,
    in,         // the call reads the bytes
    out,        // the call fills all `size` bytes (a status) when it succeeds
    out_count,  // the call fills as many as it returns (a read)
  } bytes_flow = flow::none;
};
// The call itself: a system call's result, -1 with errno set. Made in the
// helper, it may touch nothing but its request.
using helped_call = long (*)(const helped_request&);

// Makes `call`: at once where the files cannot stall, else by the helper.
// Its result, or -1 with errno: the call's own, ECANCELED for the break
// key, EINTR for a signal that ends the run, ETIMEDOUT where the folder
// stopped answering at the end of the run (after 2 s). While a request
// given up is still unanswered the others fail at once: as that one did,
// or with ETIMEDOUT at the end.
long make_helped(helped_call call, const helped_request& request);
// Whether the requests are made at once, here: the files are local.
bool files_made_here();
// Whether the files are not yet known to be local: the first open of the
// run is made by the helper, which then tells (learn_file_system).
bool file_system_unknown();
// The first open's answer: `stalls` tells whether its file or the current
// folder is on a file system whose server may stop answering.
void learn_file_system(bool stalls);
// Whether a file system type (statfs's f_type) is one of those.
bool may_stall(long type);
// The most bytes one request moves where the helper makes it.
std::size_t helped_transfer_limit();
// A new run (tests play several in one process): the files are learnt again.
void forget_file_helper();

}  // namespace verbanum::host
