#include "io/file_replacement.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "io/failure_points.h"
#include "io/system_errors.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

host::file_system& files() {
  return host::files();
}

// The unit a disk writes whole: a line within it is the old or the new one
// after a power loss.
constexpr std::size_t disk_block = 512;

void give_back(int& handle) {
  if (handle >= 0) files().close(handle);
  handle = -1;
}

// The replacement is thrown away before the failure is raised, so the end of
// the run does not meet it again.
void check(file_replacement& r, const host::file_result& result, failure_point where) {
  if (!result.failed()) return;
  abandon_replacement(r);
  raise_system_error(file_request::transfer, result.error, false, where, r.target);
}

// The first `count` bytes of the file as they are now: what a failed write
// in place must put back. Where they cannot all be read back, nothing is
// written: a short write could then be undone only in part.
std::string old_bytes(file_replacement& r, std::size_t count) {
  std::string old;
  if (count == 0) return old;
  const host::file_result opened = files().open_for_reading(r.target, false);
  check(r, opened, io_point::read_bytes);
  int handle = static_cast<int>(opened.value);
  unsigned char chunk[4096];
  while (old.size() < count) {
    host::file_result got = files().read(handle, chunk, std::min(sizeof chunk, count - old.size()));
    // Shorter than it was when it was opened: not the file it was.
    if (!got.failed() && got.value == 0) got.error = EIO;
    if (got.failed()) give_back(handle);
    check(r, got, io_point::read_bytes);
    old.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(got.value));
  }
  give_back(handle);
  return old;
}

// A failed or short write in place puts back the old bytes the new line
// covers, once any of its bytes went in, and the old length, and asks for
// them on disk: the old line stays.
void put_old_line_back(file_replacement& r, const std::string& old, bool written) {
  if (written && !old.empty()) {
    files().write_at(r.original, 0, reinterpret_cast<const unsigned char*>(old.data()), old.size());
  }
  const auto length = static_cast<std::size_t>(r.facts.size);
  if (r.written.size() > length) files().truncate(r.original, r.facts.size);
  files().flush_to_disk(r.original);
}

// The bytes of the new line from `from` on, `count` of them, in one request
// and then on disk. `written` tells whether any new byte is in the file yet;
// `completes` that these make the new line whole: a failed flush then
// leaves it.
void write_part(file_replacement& r, const std::string& old, std::size_t from, std::size_t count,
                bool& written, bool completes) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(r.written.data()) + from;
  const host::file_result result =
      files().write_at(r.original, static_cast<long long>(from), bytes, count);
  if (result.failed() || static_cast<std::size_t>(result.value) != count) {
    put_old_line_back(r, old, written || (!result.failed() && result.value > 0));
    abandon_replacement(r);
    if (result.failed()) {
      raise_system_error(file_request::transfer, result.error, false, io_point::failed_write,
                         r.target);
    }
    raise_error(error::disk_full, io_point::short_write,
                cause_of(r.target, "a write was cut short (no room left)"));
  }
  written = true;
  const host::file_result flushed = files().flush_to_disk(r.original);
  if (flushed.failed() && !completes) put_old_line_back(r, old, true);
  check(r, flushed, io_point::flush_file);
}

// The file itself gets the new bytes, in an order that leaves a whole first
// line after a kill or a power loss, whichever the file system puts on disk
// first, the length or the bytes; each step is on disk before the next. A
// longer line first makes room (the old line, then zero bytes, stays the
// line read), then takes the bytes past the first disk block (the old line,
// whole in that block, still ends there), then the first block. A shorter
// one goes over the old one (the new line, then the rest of the old one)
// and then the file is cut. A line is thus the old or the new one unless
// the old and the new both pass the first block, which no rewrite in place
// can keep from tearing under a power loss.
kept_lock write_in_place(file_replacement& r, bool keep_lock) {
  const std::size_t length = r.written.size();
  const auto old_length = static_cast<std::size_t>(r.facts.size);
  const std::string old = old_bytes(r, std::min(length, old_length));
  bool written = false;
  std::size_t first_part = length;
  if (length > old_length) {
    const host::file_result grown = files().truncate(r.original, static_cast<long long>(length));
    if (grown.failed()) put_old_line_back(r, old, false);
    check(r, grown, io_point::truncate_file);
    const host::file_result flushed = files().flush_to_disk(r.original);
    if (flushed.failed()) put_old_line_back(r, old, false);
    check(r, flushed, io_point::flush_file);
    first_part = std::min(length, disk_block);
    if (length > first_part) {
      write_part(r, old, first_part, length - first_part, written, false);
    }
  }
  if (first_part > 0) {
    write_part(r, old, 0, first_part, written, true);
  } else {
    // An empty line: nothing goes in before the cut.
    check(r, files().flush_to_disk(r.original), io_point::flush_file);
  }
  // Equal lengths are done with this flush; a shorter line is cut only
  // once it is on disk.
  if (length < old_length) {
    check(r, files().truncate(r.original, static_cast<long long>(length)), io_point::truncate_file);
    check(r, files().flush_to_disk(r.original), io_point::flush_file);
  }
  // No rename to make durable.
  files().let_go_of_directory();
  if (keep_lock) {
    const kept_lock kept{r.original, false};
    r.original = -1;
    return kept;
  }
  const host::file_result closed = files().close(r.original);
  r.original = -1;
  check(r, closed, io_point::close_handle);
  return {};
}

// A rename that cannot put anything in the file's place: a file mounted on
// its own (EBUSY) or across file systems (EXDEV), or one of another owner in
// a sticky shared folder (EPERM), which its operator may still write.
bool cannot_replace(const host::file_result& result) {
  return result.error == EBUSY || result.error == EXDEV || result.error == EPERM;
}

// A folder that takes no new file beside a file that may be written: that
// stays so for the run.
bool takes_no_copy(int error) {
  return error == EACCES || error == EPERM;
}

// No room for another file or its bytes (no free inode or block, a quota),
// though the file itself may well be rewritten; another store may find room
// again.
bool no_room_for_a_copy(int error) {
  return error == ENOSPC || error == EDQUOT;
}

// The files of this run that take no copy, by their whole names.
std::set<std::string> written_in_place;

}  // namespace

void begin_replacement(file_replacement& r, const std::string& path, const std::string& full_name,
                       bool through_link, int original, const host::file_facts& facts) {
  r = {};
  r.target = through_link ? files().follow_links(path) : path;
  r.full_name = full_name;
  r.original = original;
  r.facts = facts;
  const bool existing = original >= 0;
  // A file of several names stays the same file under each of them.
  if (existing && (facts.links > 1 || written_in_place.count(full_name) != 0)) {
    r.in_place = true;
    return;
  }
  files().remove_stale_copies(r.target, original);
  const host::file_result created =
      files().create_beside(r.target, existing ? &r.facts : nullptr, r.copy_name);
  if (created.failed()) {
    if (existing && (takes_no_copy(created.error) || no_room_for_a_copy(created.error))) {
      if (takes_no_copy(created.error)) written_in_place.insert(full_name);
      r.in_place = true;
      return;
    }
    abandon_replacement(r);
    if (existing) {
      raise_system_error(file_request::replace, created.error, false, io_point::create_replacement,
                         r.target);
    }
    raise_system_error(file_request::create, created.error, false, io_point::create_new_file,
                       r.target);
  }
  r.copy = static_cast<int>(created.value);
  // Before any byte goes in: the copy is never readable by more than the
  // file is.
  if (existing)
    check(r, files().take_attributes(r.copy, r.original, r.facts), io_point::keep_attributes);
}

host::file_result write_replacement(file_replacement& r, const unsigned char* bytes,
                                    std::size_t count) {
  // An existing file may still have to be written in place at the end.
  if (r.original >= 0) r.written.append(reinterpret_cast<const char*>(bytes), count);
  if (r.in_place) return {static_cast<long>(count), 0};
  const host::file_result result = files().write(r.copy, bytes, count);
  // No room for the copy's bytes: the file's own blocks may still hold the
  // line.
  if (result.failed() && r.original >= 0 && no_room_for_a_copy(result.error)) {
    give_back(r.copy);
    if (!r.copy_name.empty()) files().remove(r.copy_name);
    r.copy_name.clear();
    r.in_place = true;
    return {static_cast<long>(count), 0};
  }
  return result;
}

kept_lock finish_replacement(file_replacement& r, bool keep_lock) {
  if (r.in_place) return write_in_place(r, keep_lock);
  check(r, files().flush_to_disk(r.copy), io_point::flush_file);
  check(r, files().name_copy(r.copy, r.target, r.copy_name), io_point::name_copy);
  if (keep_lock) {
    // Locked before it has the file's name, the copy is never a file that
    // another run could lock first.
    check(r, files().lock_copy(r.copy), io_point::lock_file);
  } else {
    const host::file_result closed = files().close(r.copy);
    r.copy = -1;
    check(r, closed, io_point::close_handle);
  }
  const host::file_result renamed = files().rename_over(r.copy_name, r.target);
  if (renamed.failed() && r.original >= 0 && cannot_replace(renamed)) {
    written_in_place.insert(r.full_name);
    give_back(r.copy);
    files().remove(r.copy_name);
    r.copy_name.clear();
    return write_in_place(r, keep_lock);
  }
  check(r, renamed, io_point::replace_file);
  r.copy_name.clear();
  // The lock of the file replaced is let go only now that the copy, locked,
  // has its name.
  give_back(r.original);
  kept_lock kept{r.copy, true};
  r.copy = -1;
  // The new contents are in place; a failure here only means they might not
  // survive a loss of power.
  const host::file_result flushed = files().flush_directory_of(r.target);
  if (flushed.failed()) {
    give_back(kept.handle);
    raise_system_error(file_request::transfer, flushed.error, false, io_point::flush_directory,
                       r.target);
  }
  return keep_lock ? kept : kept_lock{};
}

void abandon_replacement(file_replacement& r) {
  give_back(r.copy);
  if (!r.copy_name.empty()) files().remove(r.copy_name);
  r.copy_name.clear();
  give_back(r.original);
  files().let_go_of_directory();
}

void forget_files_written_in_place() {
  written_in_place.clear();
}

}  // namespace verbanum
