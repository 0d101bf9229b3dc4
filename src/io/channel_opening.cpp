#include <cerrno>
#include <string>

#include "console/screen/screen.h"
#include "io/failure_points.h"
#include "io/file_channel.h"
#include "io/file_names.h"
#include "io/system_errors.h"
#include "lifecycle/ends.h"
#include "ports/file_system.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

constexpr std::size_t device_buffer_size = 1;

host::file_system& files() {
  return host::files();
}

// Everything the screen owes goes out before the run waits for another
// process.
void put_out_screen() {
  if (!host::display_installed()) return;
  flush_screen();
  host::display().flush();
}

// Any open may wait (a slow network folder), so the screen owes nothing
// when it is made. One that would wait for another process (a FIFO with no
// other end) is then made again waiting, and the break key ends it as a
// break.
template <typename open_request>
host::file_result opened_waiting(open_request open) {
  put_out_screen();
  host::file_result opened = open(false);
  if (opened.error == EWOULDBLOCK) {
    put_out_screen();
    opened = open(true);
  }
  if (opened.error == ECANCELED) break_run();
  return opened;
}

// A handle that names a character device gets the device mark and bytes
// pass it unchanged.
void take_device(channel& c, const host::file_facts& facts) {
  if (facts.kind != host::file_kind::character_device) return;
  if (facts.terminal && files().set_raw_mode(c.handle).failed()) {
    files().close(c.handle);
    raise_error(error::device_io_error, io_point::raw_mode,
                cause_of(c.name, "the device cannot be set to pass bytes unchanged"));
  }
  c.device = true;
  c.buffer.resize(device_buffer_size);
}

host::file_facts examine_handle(int handle, const channel& c) {
  host::file_facts facts;
  const host::file_result result = files().examine(handle, facts);
  if (result.failed()) {
    files().close(handle);
    raise_system_error(file_request::transfer, result.error, false, io_point::examine_file, c.name);
  }
  return facts;
}

// Holding the file's lock, a handle still on the file of that name; false
// when another file has taken the name since it was opened (another run's
// copy renamed over it), the handle given back.
bool locked(int handle, const std::string& path, bool exclusive, host::file_facts& facts) {
  host::file_result result = files().lock(handle, path, exclusive, facts, false);
  if (result.error == EWOULDBLOCK) {
    put_out_screen();
    result = files().lock(handle, path, exclusive, facts, true);
  }
  if (!result.failed() && result.value == 1) return true;
  files().close(handle);
  if (result.error == ECANCELED) break_run();
  if (result.failed()) {
    raise_system_error(file_request::transfer, result.error, false, io_point::lock_file, path);
  }
  return false;
}

}  // namespace

kept_span& held_span() {
  static kept_span span;
  return span;
}

// A disk file is read while no other run writes it, whole, and as the name
// stands then.
void open_file_for_reading(const std::string& path, channel& c) {
  // The line a store just wrote, read back under the lock it kept.
  if (held_span().lock.readable && held_span().full_name == c.full_name) {
    c.handle = held_span().lock.handle;
    c.on_kept_handle = true;
    return;
  }
  const host::file_result opened =
      opened_waiting([&](bool wait) { return files().open_for_reading(path, wait); });
  if (opened.failed()) {
    // A missing folder on the way is 76, also where a symbolic link leads
    // into one; a missing file in a folder that is there is 53.
    if (opened.error == ENOENT &&
        (!files().directory_exists(directory_of(path)) ||
         !files().directory_exists(directory_of(files().follow_links(path))))) {
      raise_error(error::path_not_found, io_point::reading_path_missing,
                  cause_of(path, "no such folder"));
    }
    raise_system_error(file_request::open_for_reading, opened.error, false,
                       io_point::open_for_reading, path);
  }
  c.handle = static_cast<int>(opened.value);
  host::file_facts facts = examine_handle(c.handle, c);
  if (facts.kind == host::file_kind::regular && !locked(c.handle, path, false, facts)) {
    // Another file has the name now: that one is read.
    c.handle = -1;
    open_file_for_reading(path, c);
    return;
  }
  take_device(c, facts);
}

void open_file_for_writing(const std::string& path, channel& c) {
  // The file itself is opened first, so that a read-only or locked file is
  // refused at the opening exactly as when it is written in place.
  bool through_link = false;
  const host::file_result opened =
      opened_waiting([&](bool wait) { return files().open_for_writing(path, through_link, wait); });
  if (opened.failed()) {
    if (opened.error != ENOENT) {
      raise_system_error(file_request::open_for_writing, opened.error, false,
                         io_point::open_for_writing, path);
    }
    if (!files().directory_exists(directory_of(path))) {
      raise_error(error::path_not_found, io_point::writing_path_missing,
                  cause_of(path, "no such folder"));
    }
    begin_replacement(c.replacement, path, c.full_name, through_link, -1, {});
    c.replacing = true;
    return;
  }
  const int handle = static_cast<int>(opened.value);
  host::file_facts facts = examine_handle(handle, c);
  if (facts.kind != host::file_kind::regular) {
    c.handle = handle;
    take_device(c, facts);
    return;
  }
  // Held from here until the file has its new line; another file that has
  // taken the name meanwhile is the one written.
  if (!locked(handle, path, true, facts)) {
    open_file_for_writing(path, c);
    return;
  }
  // No write bit for anybody: read-only for every user, root included, who
  // could open it all the same.
  if ((facts.permissions & 0222) == 0) {
    files().close(handle);
    raise_error(error::path_file_access_error, io_point::open_for_writing,
                cause_of(path, "the file is read-only (no write permission for anybody)"));
  }
  begin_replacement(c.replacement, path, c.full_name, through_link, handle, facts);
  c.replacing = true;
}

}  // namespace verbanum
