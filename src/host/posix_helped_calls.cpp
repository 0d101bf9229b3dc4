// The file requests' system calls, each one a call the helper can make.
#include "host/posix_helped_calls.h"

#include <dirent.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "host/posix_file_helper.h"

namespace verbanum::host::helped {

namespace {

using flow = helped_request::flow;

// Fills the number slots by position. The functions handed to make_helped capture nothing, so
// every argument has to travel in the request, and the slot filled here must be the slot read
// there. Slots not given stay 0.
helped_request with(long a = 0, long b = 0, long c = 0, long d = 0) {
  helped_request r;
  r.number[0] = a;
  r.number[1] = b;
  r.number[2] = c;
  r.number[3] = d;
  return r;
}

// A call that names a file and also takes numbers still counts its numbers from slot 0. Only the
// pointer is stored, so the text must outlive the request; a second name goes into path[1] by
// hand.
helped_request with_path(const char* path, long a = 0, long b = 0, long c = 0) {
  helped_request r = with(a, b, c);
  r.path[0] = path;
  return r;
}

// One untyped buffer serves both directions, hence the const_cast; the direction tells which it
// is. Calls given flow::in only read the buffer, flow::out goes with results of fixed size such as
// a struct stat, and flow::out_count with calls whose return value is a byte count.
helped_request with_bytes(helped_request r, const void* bytes, std::size_t size, flow direction) {
  r.bytes = const_cast<void*>(bytes);
  r.size = size;
  r.bytes_flow = direction;
  return r;
}

int as_int(long value) {
  return static_cast<int>(value);
}

// The open, and whether its file or the current folder may stall.
long open_learning(const helped_request& q) {
  const int handle = ::open(q.path[0], as_int(q.number[0]), static_cast<mode_t>(q.number[1]));
  // The statfs calls below may change errno, so the open's own error is kept and put back at the
  // end.
  const int error = errno;
  struct statfs facts {};
  // The current folder is asked about even when the open fails, so a missing file still yields an
  // answer. A statfs that fails counts as no stall.
  bool stalls = ::statfs(".", &facts) == 0 && may_stall(static_cast<long>(facts.f_type));
  if (handle >= 0 && ::fstatfs(handle, &facts) == 0 && may_stall(static_cast<long>(facts.f_type))) {
    stalls = true;
  }
  *static_cast<int*>(q.bytes) = stalls ? 1 : 0;
  errno = error;
  return handle;
}

// One write of at most the helper's transfer limit.
ssize_t write_some(int handle, const void* from, std::size_t count, off_t offset, bool positioned) {
  return make_helped(
      [](const helped_request& q) -> long {
        // Slot 2 chooses the call: 1 writes at the offset in slot 1, 0 writes at the handle's own
        // position and ignores the offset.
        return q.number[2] != 0 ? ::pwrite(as_int(q.number[0]), q.bytes, q.size, q.number[1])
                                : ::write(as_int(q.number[0]), q.bytes, q.size);
      },
      with_bytes(with(handle, offset, positioned ? 1 : 0), from, count, flow::in));
}

// Longer writes go in parts, as a short write would leave them.
ssize_t write_all(int handle, const void* from, std::size_t count, off_t offset, bool positioned) {
  // With a limit of 100 and a count of 250 the parts are 100, 100 and 50. If the second takes only
  // 30 bytes, the loop ends and the result is 130, which the caller treats like any short write.
  const std::size_t limit = helped_transfer_limit();
  if (count <= limit) return write_some(handle, from, count, offset, positioned);
  std::size_t done = 0;
  while (done < count) {
    const std::size_t part = std::min(limit, count - done);
    const ssize_t n = write_some(handle, static_cast<const char*>(from) + done, part,
                                 offset + static_cast<off_t>(done), positioned);
    // An error after some progress is reported as the bytes already written. So -1 means that
    // nothing was taken, and a caller that repeats the whole write after EINTR writes no byte
    // twice.
    if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : -1;
    done += static_cast<std::size_t>(n);
    // A short part ends the loop, since the next part would otherwise be a fresh attempt the
    // caller knows nothing of. This also stops a result of 0 from looping for ever.
    if (static_cast<std::size_t>(n) < part) break;
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

int open(const char* path, int flags, mode_t mode) {
  helped_request r = with_path(path, flags, mode);
  // Once the file system is known, a plain open is enough and the extra statfs calls are saved.
  if (!file_system_unknown()) {
    return as_int(make_helped(
        [](const helped_request& q) -> long {
          return ::open(q.path[0], as_int(q.number[0]), static_cast<mode_t>(q.number[1]));
        },
        r));
  }
  int stalls = 0;
  const long handle = make_helped(open_learning, with_bytes(r, &stalls, sizeof stalls, flow::out));
  // Kept across learn_file_system, so that the caller sees the errno of the open.
  const int error = errno;
  // An open the wait gave up on has learnt nothing.
  if (handle >= 0 || (error != ECANCELED && error != EINTR && error != ETIMEDOUT)) {
    // A plain failure teaches too: after ENOENT, say, the answer rests on the current folder
    // alone.
    learn_file_system(stalls != 0);
  }
  errno = error;
  return as_int(handle);
}

// Made once, as are the other calls here: EINTR goes back to the caller. For a close that matters,
// because on Linux the handle is already gone and a second close could hit a new file that got the
// same number.
int close(int handle) {
  return as_int(make_helped(
      [](const helped_request& q) -> long { return ::close(as_int(q.number[0])); }, with(handle)));
}

int fstat(int handle, struct stat* facts) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::fstat(as_int(q.number[0]), static_cast<struct stat*>(q.bytes));
      },
      with_bytes(with(handle), facts, sizeof *facts, flow::out)));
}

int stat(const char* path, struct stat* facts) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::stat(q.path[0], static_cast<struct stat*>(q.bytes));
      },
      with_bytes(with_path(path), facts, sizeof *facts, flow::out)));
}

// Tells about the link itself, not what it points to; follow_links and open_for_writing find links
// this way.
int lstat(const char* path, struct stat* facts) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::lstat(q.path[0], static_cast<struct stat*>(q.bytes));
      },
      with_bytes(with_path(path), facts, sizeof *facts, flow::out)));
}

// The folder comes first in the numbers and the flags second, though the name stands between them
// in the call.
int fstatat(int folder, const char* name, struct stat* facts, int flags) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::fstatat(as_int(q.number[0]), q.path[0], static_cast<struct stat*>(q.bytes),
                         as_int(q.number[1]));
      },
      with_bytes(with_path(name, folder, flags), facts, sizeof *facts, flow::out)));
}

// Unlike a write, the read goes out as one request whatever its count. The caller must go by the
// result, which may be less than asked for and is 0 at the end of the file.
ssize_t read(int handle, void* into, std::size_t count) {
  return make_helped(
      [](const helped_request& q) -> long { return ::read(as_int(q.number[0]), q.bytes, q.size); },
      with_bytes(with(handle), into, count, flow::out_count));
}

ssize_t pread(int handle, void* into, std::size_t count, off_t offset) {
  return make_helped(
      [](const helped_request& q) -> long {
        return ::pread(as_int(q.number[0]), q.bytes, q.size, q.number[1]);
      },
      with_bytes(with(handle, offset), into, count, flow::out_count));
}

ssize_t write(int handle, const void* from, std::size_t count) {
  return write_all(handle, from, count, 0, false);
}

ssize_t pwrite(int handle, const void* from, std::size_t count, off_t offset) {
  return write_all(handle, from, count, offset, true);
}

int fsync(int handle) {
  return as_int(make_helped(
      [](const helped_request& q) -> long { return ::fsync(as_int(q.number[0])); }, with(handle)));
}

int ftruncate(int handle, off_t length) {
  return as_int(make_helped(
      [](const helped_request& q) -> long { return ::ftruncate(as_int(q.number[0]), q.number[1]); },
      with(handle, length)));
}

// The range only goes in, which suits the commands that set or release a lock. A query such as
// F_GETLK writes its answer into the struct, and this one is const.
int lock(int handle, int command, const struct flock& range) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::fcntl(as_int(q.number[0]), as_int(q.number[1]),
                       static_cast<struct flock*>(q.bytes));
      },
      with_bytes(with(handle, command), &range, sizeof range, flow::in)));
}

// An id of -1 leaves that owner or group as it is. It survives the trip through long: cast back to
// uid_t or gid_t it is again the value with all bits set, which take_attributes relies on to
// change the group alone.
int fchown(int handle, uid_t owner, gid_t group) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::fchown(as_int(q.number[0]), static_cast<uid_t>(q.number[1]),
                        static_cast<gid_t>(q.number[2]));
      },
      with(handle, owner, group)));
}

int fchmod(int handle, mode_t mode) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::fchmod(as_int(q.number[0]), static_cast<mode_t>(q.number[1]));
      },
      with(handle, mode)));
}

int rename(const char* from, const char* to) {
  helped_request r = with_path(from);
  r.path[1] = to;
  return as_int(make_helped(
      [](const helped_request& q) -> long { return ::rename(q.path[0], q.path[1]); }, r));
}

int unlink(const char* path) {
  return as_int(make_helped([](const helped_request& q) -> long { return ::unlink(q.path[0]); },
                            with_path(path)));
}

int unlinkat(int folder, const char* name, int flags) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::unlinkat(as_int(q.number[0]), q.path[0], as_int(q.number[1]));
      },
      with_path(name, folder, flags)));
}

// The system adds no closing null byte and cuts a longer target without an error. The result is
// the only length there is, and one equal to `size` may mean a cut target.
ssize_t readlink(const char* path, char* into, std::size_t size) {
  return make_helped(
      [](const helped_request& q) -> long {
        return ::readlink(q.path[0], static_cast<char*>(q.bytes), q.size);
      },
      with_bytes(with_path(path), into, size, flow::out_count));
}

// Slots 0 and 1 hold the two folders and slot 2 the flags; each name is taken relative to the
// folder with the same index.
int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
  helped_request r = with_path(from, from_folder, to_folder, flags);
  r.path[1] = to;
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::linkat(as_int(q.number[0]), q.path[0], as_int(q.number[1]), q.path[1],
                        as_int(q.number[2]));
      },
      r));
}

// Fills the buffer with as many whole directory records as fit and moves the folder's position on,
// so it is called again until it gives 0.
ssize_t getdents64(int folder, void* into, std::size_t size) {
  return make_helped(
      [](const helped_request& q) -> long {
        return ::getdents64(as_int(q.number[0]), q.bytes, q.size);
      },
      with_bytes(with(folder), into, size, flow::out_count));
}

ssize_t flistxattr(int handle, char* into, std::size_t size) {
  return make_helped(
      [](const helped_request& q) -> long {
        return ::flistxattr(as_int(q.number[0]), static_cast<char*>(q.bytes), q.size);
      },
      with_bytes(with(handle), into, size, flow::out_count));
}

// The attribute's name travels in the path slot, as it is the request's place for text. The value
// is raw bytes with no closing null, its length being the result.
ssize_t fgetxattr(int handle, const char* name, void* into, std::size_t size) {
  return make_helped(
      [](const helped_request& q) -> long {
        return ::fgetxattr(as_int(q.number[0]), q.path[0], q.bytes, q.size);
      },
      with_bytes(with_path(name, handle), into, size, flow::out_count));
}

// Flags of 0 create the attribute or replace it; XATTR_CREATE and XATTR_REPLACE allow only the one
// or the other.
int fsetxattr(int handle, const char* name, const void* value, std::size_t size, int flags) {
  return as_int(make_helped(
      [](const helped_request& q) -> long {
        return ::fsetxattr(as_int(q.number[0]), q.path[0], q.bytes, q.size, as_int(q.number[1]));
      },
      with_bytes(with_path(name, handle, flags), value, size, flow::in)));
}

}  // namespace verbanum::host::helped
