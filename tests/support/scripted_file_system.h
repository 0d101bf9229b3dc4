#pragma once
// A file system that passes every request to the real one, except those a
// test scripts to fail: failures that cannot be made real cheaply (an I/O
// error in the middle of a write, a lock conflict, a full directory).
#include <functional>
#include <string>
#include <vector>

#include "ports/file_system.h"
#include "ports/ports.h"
#include "support/file_system_calls.h"

namespace verbanum::testing {

// The requests, by name.
#define VERBANUM_FILE_CALL_NAME(type, name, parameters) name,
enum class file_call { VERBANUM_FILE_SYSTEM_CALLS(VERBANUM_FILE_CALL_NAME) };
#undef VERBANUM_FILE_CALL_NAME

const char* name_of(file_call call);

class scripted_file_system final : public host::file_system {
 public:
  explicit scripted_file_system(host::file_system& real) : real_(real) {}
  // Still installed at its end, it is let go: a later use stops the test.
  ~scripted_file_system() override { host::let_go({nullptr, nullptr, this, nullptr, nullptr}); }
  scripted_file_system(const scripted_file_system&) = delete;
  scripted_file_system& operator=(const scripted_file_system&) = delete;

  // The `nth` call (from 1) of `call` fails with `error` and does not reach
  // the real file system. A write (or write_at) scripted with error 0 takes
  // `taken` bytes of what it is given; a lock scripted with error 0 finds
  // another file under the name.
  void fail(file_call call, int error, int nth = 1, long taken = 0);
  // Forgets the script and the requests seen.
  void reset();
  // Runs before every request, the request's name given.
  std::function<void(file_call)> before_each;
  // Every request so far, in order, and the size of every write asked for.
  std::vector<file_call> calls;
  std::vector<std::size_t> write_sizes;
  int count(file_call call) const;

  VERBANUM_FILE_SYSTEM_CALLS(VERBANUM_FILE_SYSTEM_OVERRIDE)
  void set_ending(bool ending) override { real_.set_ending(ending); }

 private:
  struct scripted {
    file_call call;
    int nth;
    int error;
    long taken;
  };
  // The scripted answer for this call, if any.
  const scripted* note(file_call call);

  host::file_system& real_;
  std::vector<scripted> script_;
};

}  // namespace verbanum::testing
