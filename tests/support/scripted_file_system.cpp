/*
 * Passes requests on to a real file system unless the test has scripted an answer for them. A
 * request first goes through note, which runs the test's hook, records the call and looks for a
 * script entry with the same kind and running number. Without an entry the real file system
 * answers. With one, the macro returns the scripted error at once, while writes, close and the
 * calls that return no file_result treat the entry in their own way.
 */
#include "support/scripted_file_system.h"

#include <algorithm>

namespace verbanum::testing {

using host::file_result;

// The names and the enumerators are expanded from the same list, so an enumerator's value is also
// the index of its name.
const char* name_of(file_call call) {
#define VERBANUM_FILE_CALL_TEXT(type, name, parameters) #name,
  static constexpr const char* names[] = {VERBANUM_FILE_SYSTEM_CALLS(VERBANUM_FILE_CALL_TEXT)};
#undef VERBANUM_FILE_CALL_TEXT
  return names[static_cast<int>(call)];
}

// `nth` is compared with the total since the last reset, not since this call. After two reads, an
// entry for the next read needs `nth` 3.
void scripted_file_system::fail(file_call call, int error, int nth, long taken) {
  script_.push_back({call, nth, error, taken});
}

// Clearing `calls` also restarts the numbering that `nth` refers to. The hook in before_each stays
// in place.
void scripted_file_system::reset() {
  script_.clear();
  calls.clear();
  write_sizes.clear();
}

int scripted_file_system::count(file_call call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

// The hook runs before the call is recorded and before the script is searched, so it can still
// script an answer for the very call it is told of. Of two entries for the same call and number,
// the first added wins. The pointer returned points into `script_` and holds only until the script
// changes.
const scripted_file_system::scripted* scripted_file_system::note(file_call call) {
  if (before_each) before_each(call);
  calls.push_back(call);
  const int nth = count(call);
  for (const auto& entry : script_) {
    if (entry.call == call && entry.nth == nth) return &entry;
  }
  return nullptr;
}

// `real_call` stands in the last return, so it is not evaluated when an entry matches. An entry
// with error 0 gives value 0 and no error, still without reaching the real file system.
#define SCRIPTED(call_name, real_call)                                      \
  if (const scripted* s = note(file_call::call_name)) return {0, s->error}; \
  return real_call

file_result scripted_file_system::current_directory(std::string& path) {
  SCRIPTED(current_directory, real_.current_directory(path));
}

bool scripted_file_system::directory_exists(const std::string& path) {
  // A bool has no room for an error number, so a matching entry simply means "no".
  if (note(file_call::directory_exists)) return false;
  return real_.directory_exists(path);
}

file_result scripted_file_system::open_for_reading(const std::string& path, bool wait) {
  SCRIPTED(open_for_reading, real_.open_for_reading(path, wait));
}

file_result scripted_file_system::open_for_writing(const std::string& path, bool& through_link,
                                                   bool wait) {
  // Set before the macro, because a scripted answer returns without the real call that would fill
  // it.
  through_link = false;
  SCRIPTED(open_for_writing, real_.open_for_writing(path, through_link, wait));
}

file_result scripted_file_system::examine(int handle, host::file_facts& facts) {
  SCRIPTED(examine, real_.examine(handle, facts));
}

file_result scripted_file_system::set_raw_mode(int handle) {
  SCRIPTED(set_raw_mode, real_.set_raw_mode(handle));
}

file_result scripted_file_system::read(int handle, unsigned char* into, std::size_t count) {
  SCRIPTED(read, real_.read(handle, into, count));
}

file_result scripted_file_system::write(int handle, const unsigned char* from, std::size_t count) {
  // The size asked for is recorded even when the write then fails or is cut short.
  write_sizes.push_back(count);
  if (const scripted* s = note(file_call::write)) {
    if (s->error != 0) return {0, s->error};
    // A short write: the part taken really reaches the file.
    const auto taken = std::min<std::size_t>(count, static_cast<std::size_t>(s->taken));
    const file_result partial = real_.write(handle, from, taken);
    return partial.failed() ? partial : file_result{partial.value, 0};
  }
  return real_.write(handle, from, count);
}

file_result scripted_file_system::write_at(int handle, long long offset, const unsigned char* from,
                                           std::size_t count) {
  write_sizes.push_back(count);
  if (const scripted* s = note(file_call::write_at)) {
    if (s->error != 0) return {0, s->error};
    // With 10 bytes at offset 100 and `taken` 4, bytes 100 to 103 are written and the caller is
    // told 4.
    const auto taken = std::min<std::size_t>(count, static_cast<std::size_t>(s->taken));
    const file_result partial = real_.write_at(handle, offset, from, taken);
    return partial.failed() ? partial : file_result{partial.value, 0};
  }
  return real_.write_at(handle, offset, from, count);
}

file_result scripted_file_system::close(int handle) {
  // A failed close gives the handle back all the same.
  if (const scripted* s = note(file_call::close)) {
    real_.close(handle);
    return {0, s->error};
  }
  return real_.close(handle);
}

std::string scripted_file_system::follow_links(const std::string& path) {
  // The result is ignored: a script entry changes nothing here, but the call is counted and the
  // hook runs.
  note(file_call::follow_links);
  return real_.follow_links(path);
}

void scripted_file_system::remove_stale_copies(const std::string& target, int locked) {
  // With no result to return, a matching entry makes the call do nothing.
  if (note(file_call::remove_stale_copies)) return;
  real_.remove_stale_copies(target, locked);
}

file_result scripted_file_system::truncate(int handle, long long length) {
  SCRIPTED(truncate, real_.truncate(handle, length));
}

file_result scripted_file_system::create_beside(const std::string& target,
                                                const host::file_facts* original,
                                                std::string& created) {
  SCRIPTED(create_beside, real_.create_beside(target, original, created));
}

file_result scripted_file_system::take_attributes(int copy, int original,
                                                  const host::file_facts& facts) {
  SCRIPTED(take_attributes, real_.take_attributes(copy, original, facts));
}

file_result scripted_file_system::flush_to_disk(int handle) {
  SCRIPTED(flush_to_disk, real_.flush_to_disk(handle));
}

file_result scripted_file_system::name_copy(int handle, const std::string& target,
                                            std::string& created) {
  SCRIPTED(name_copy, real_.name_copy(handle, target, created));
}

file_result scripted_file_system::rename_over(const std::string& from, const std::string& to) {
  SCRIPTED(rename_over, real_.rename_over(from, to));
}

file_result scripted_file_system::flush_directory_of(const std::string& path) {
  SCRIPTED(flush_directory_of, real_.flush_directory_of(path));
}

void scripted_file_system::let_go_of_directory() {
  note(file_call::let_go_of_directory);
  real_.let_go_of_directory();
}

file_result scripted_file_system::remove(const std::string& path) {
  SCRIPTED(remove, real_.remove(path));
}

file_result scripted_file_system::lock(int handle, const std::string& path, bool exclusive,
                                       host::file_facts& facts, bool wait) {
  SCRIPTED(lock, real_.lock(handle, path, exclusive, facts, wait));
}

file_result scripted_file_system::lock_copy(int handle) {
  SCRIPTED(lock_copy, real_.lock_copy(handle));
}

file_result scripted_file_system::read_at(int handle, long long offset, unsigned char* into,
                                          std::size_t count) {
  SCRIPTED(read_at, real_.read_at(handle, offset, into, count));
}

}  // namespace verbanum::testing
