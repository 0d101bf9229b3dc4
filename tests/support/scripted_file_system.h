#pragma once
// A file system that passes every request to the real one, except those a
// test scripts to fail: failures that cannot be made real cheaply (an I/O
// error in the middle of a write, a lock conflict, a full directory).
#include <functional>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace verbanum::testing {

enum class file_call {
  current_directory,
  directory_exists,
  open_for_reading,
  open_for_writing,
  examine,
  set_raw_mode,
  read,
  write,
  close,
  write_at,
  truncate,
  follow_links,
  remove_stale_copies,
  create_beside,
  take_attributes,
  flush_to_disk,
  name_copy,
  rename_over,
  flush_directory_of,
  let_go_of_directory,
  remove,
  lock,
  lock_copy,
  read_at,
};

const char* name_of(file_call call);

class scripted_file_system final : public host::file_system {
 public:
  explicit scripted_file_system(host::file_system& real) : real_(real) {}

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

  host::file_result current_directory(std::string& path) override;
  bool directory_exists(const std::string& path) override;
  host::file_result open_for_reading(const std::string& path, bool wait) override;
  host::file_result open_for_writing(const std::string& path, bool& through_link,
                                     bool wait) override;
  host::file_result examine(int handle, host::file_facts& facts) override;
  host::file_result set_raw_mode(int handle) override;
  host::file_result read(int handle, unsigned char* into, std::size_t count) override;
  host::file_result write(int handle, const unsigned char* from, std::size_t count) override;
  host::file_result close(int handle) override;
  host::file_result write_at(int handle, long long offset, const unsigned char* from,
                             std::size_t count) override;
  host::file_result truncate(int handle, long long length) override;
  std::string follow_links(const std::string& path) override;
  void remove_stale_copies(const std::string& target) override;
  host::file_result create_beside(const std::string& target, const host::file_facts* original,
                                  std::string& created) override;
  host::file_result take_attributes(int copy, int original, const host::file_facts& facts) override;
  host::file_result flush_to_disk(int handle) override;
  host::file_result name_copy(int handle, const std::string& target, std::string& created) override;
  host::file_result rename_over(const std::string& from, const std::string& to) override;
  host::file_result flush_directory_of(const std::string& path) override;
  void let_go_of_directory() override;
  host::file_result remove(const std::string& path) override;
  host::file_result lock(int handle, const std::string& path, bool exclusive,
                         host::file_facts& facts, bool wait) override;
  host::file_result lock_copy(int handle) override;
  host::file_result read_at(int handle, long long offset, unsigned char* into,
                            std::size_t count) override;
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
