// The host's files over POSIX.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>

#include "host/posix_copies.h"
#include "host/posix_file_helper.h"
#include "host/posix_file_waits.h"
#include "host/posix_helped_calls.h"
#include "host/posix_terminal.h"
#include "ports/file_system.h"

namespace verbanum::host {

namespace {

file_result success(long value = 0) {
  return {value, 0};
}
file_result failure() {
  return {0, errno};
}

class posix_files final : public file_system {
 public:
  file_result current_directory(std::string& path) override {
    std::string room(256, '\0');
    for (;;) {
      if (getcwd(room.data(), room.size()) != nullptr) {
        path.assign(room.c_str());
        return success();
      }
      if (errno != ERANGE) return failure();
      room.resize(room.size() * 2);
    }
  }

  bool directory_exists(const std::string& path) override {
    struct stat facts {};
    return helped::stat(openable(path), &facts) == 0 && S_ISDIR(facts.st_mode);
  }

  // The opening of a FIFO waits for its other end, so it is not begun once
  // the run is ending, and is first made without waiting.
  file_result open_for_reading(const std::string& path, bool wait) override {
    if (cut_short()) return {0, EINTR};
    int handle = -1;
    if (wait) {
      const file_result waited = open_breakably(path, O_RDONLY | O_NOCTTY | O_CLOEXEC, handle);
      if (waited.failed()) return waited;
    } else {
      handle = open_retrying(path, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
    if (handle < 0) return failure();
    struct stat facts {};
    if (helped::fstat(handle, &facts) == 0) {
      if (S_ISDIR(facts.st_mode)) {
        helped::close(handle);
        return {0, EISDIR};
      }
      if (!wait && S_ISFIFO(facts.st_mode)) {
        helped::close(handle);
        return {0, EWOULDBLOCK};
      }

      // The channel examines the handle next: it gets these facts.
      examined_handle_ = handle;
      examined_ = facts;
      identities_[handle] = {facts.st_dev, facts.st_ino};
    }
    return success(handle);
  }

  // Usually the file is no link: opened without following one, it needs no
  // look for one before its replacement. Only a link is opened again,
  // followed, and then meets the errors it always met.
  // Made first without waiting: a FIFO with no reader refuses it (ENXIO).
  file_result open_for_writing(const std::string& path, bool& through_link, bool wait) override {
    through_link = false;
    if (cut_short()) return {0, EINTR};
    int handle = -1;
    if (wait) {
      struct stat named {};
      through_link = helped::lstat(path.c_str(), &named) == 0 && S_ISLNK(named.st_mode);
      const file_result waited = open_breakably(path, O_WRONLY | O_NOCTTY | O_CLOEXEC, handle);
      if (waited.failed()) return waited;
    } else {
      handle = open_retrying(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (handle < 0 && errno == ELOOP) {
        through_link = true;
        handle = open_retrying(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
      }
      struct stat named {};
      if (handle < 0 && errno == ENXIO && helped::stat(path.c_str(), &named) == 0 &&
          S_ISFIFO(named.st_mode)) {
        return {0, EWOULDBLOCK};
      }
    }
    if (handle < 0) return failure();
    return success(handle);
  }

  file_result examine(int handle, file_facts& facts) override {
    struct stat st {};
    if (handle == examined_handle_) {
      st = examined_;
      examined_handle_ = -1;
    } else if (helped::fstat(handle, &st) != 0) {
      return failure();
    }
    identities_[handle] = {st.st_dev, st.st_ino};
    take_facts(st, facts);
    // Only the first open was made without waiting: a device waits as it
    // always did.
    if (!S_ISREG(st.st_mode)) wait_on(handle);
    // Only a character device can be a terminal; a file is not asked.
    facts.terminal = S_ISCHR(st.st_mode) && isatty(handle) == 1;
    return success();
  }

  file_result set_raw_mode(int handle) override {
    termios settings{};
    if (tcgetattr(handle, &settings) != 0) return failure();
    cfmakeraw(&settings);
    if (tcsetattr(handle, TCSANOW, &settings) != 0) return failure();
    return success();
  }

  // A read that goes on and on (a device that never ends) is looked at
  // between its requests: the signal noted since the last one ends it.
  file_result read(int handle, unsigned char* into, std::size_t count) override {
    for (;;) {
      if (cut_short()) return {0, EINTR};
      const ssize_t got = helped::read(handle, into, count);
      if (got >= 0) return success(got);
      if (!made_again(errno)) return failure();
    }
  }

  file_result write(int handle, const unsigned char* from, std::size_t count) override {
    for (;;) {
      const ssize_t taken = helped::write(handle, from, count);
      if (taken >= 0) return success(taken);
      if (!made_again(errno)) return failure();
    }
  }

  file_result write_at(int handle, long long offset, const unsigned char* from,
                       std::size_t count) override {
    for (;;) {
      const ssize_t taken = helped::pwrite(handle, from, count, static_cast<off_t>(offset));
      if (taken >= 0) return success(taken);
      if (!made_again(errno)) return failure();
    }
  }

  file_result close(int handle) override {
    if (handle == examined_handle_) examined_handle_ = -1;
    identities_.erase(handle);
    locks_.erase(handle);
    if (handle == made_.handle) made_ = {};
    // After EINTR the handle is gone all the same on Linux.
    if (helped::close(handle) != 0 && errno != EINTR) return failure();
    return success();
  }

  // An open file description lock: it belongs to the handle, not to the
  // process, so another handle of this process on the same file would wait
  // for it; such a request counts as held instead.
  file_result lock(int handle, const std::string& path, bool exclusive, file_facts& facts,
                   bool wait) override {
    identity id{};
    if (!identity_of(handle, id)) return failure();
    for (const auto& [other, held] : locks_) {
      if (other != handle && held.file == id && (exclusive || held.exclusive)) {
        return examine(handle, facts).failed() ? failure() : success(1);
      }
    }
    bool held = false;
    if (const file_result taken = take_lock(handle, exclusive, wait, held); taken.failed()) {
      return taken;
    }
    if (held) locks_[handle] = {id, exclusive};
    // The name, looked up again, tells the file's facts as they are now.
    struct stat named {};
    if (helped::stat(path.c_str(), &named) != 0 || identity{named.st_dev, named.st_ino} != id) {
      return success(0);
    }
    take_facts(named, facts);
    return success(1);
  }

  // Nobody else has the copy open: the lock is had at once.
  file_result lock_copy(int handle) override {
    bool held = false;
    return take_lock(handle, true, false, held);
  }

  file_result read_at(int handle, long long offset, unsigned char* into,
                      std::size_t count) override {
    for (;;) {
      if (cut_short()) return {0, EINTR};
      const ssize_t got = helped::pread(handle, into, count, static_cast<off_t>(offset));
      if (got >= 0) return success(got);
      if (!made_again(errno)) return failure();
    }
  }

  void set_ending(bool now) override { set_file_requests_ending(now); }

  std::string follow_links(const std::string& path) override {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
      struct stat facts {};
      if (helped::lstat(at.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) return at;
      std::string points_to(static_cast<std::size_t>(facts.st_size) + 256, '\0');
      const ssize_t length = helped::readlink(at.c_str(), points_to.data(), points_to.size());
      if (length < 0) return at;
      points_to.resize(static_cast<std::size_t>(length));
      if (points_to.front() == '/') {
        at = points_to;
      } else {
        at = directory_part(at);
        at += points_to;
      }
    }
    return at;
  }

  // Once a run for each directory, at its first store there under the file's
  // lock: a run's own copies never stay behind (named only just before the
  // rename, removed when a store fails), so those of killed runs are all
  // there then. Without the lock (a new file, a file system that keeps no
  // locks) another run may be in the middle of its store: nothing goes.
  void remove_stale_copies(const std::string& target, int locked) override {
    const std::string directory = directory_part(target);
    if (directories_.count(directory) == 0) {
      forget_directory();
      directory_handle_ = open_directory(target, directories_[directory]);
      directory_of_handle_ = directory;
    }
    directory_facts& facts = directories_[directory];
    if (facts.swept || !holds_exclusive_lock(locked)) return;
    facts.swept = true;
    host::remove_stale_copies(directory == directory_of_handle_ ? directory_handle_ : -1, target);
  }

  // No one else can open an unnamed copy, so it may have the file's bits
  // from the start (and usually need no change of mode).
  file_result create_beside(const std::string& target, const file_facts* original,
                            std::string& created) override {
    const unsigned unnamed_mode = original == nullptr ? 0666 : original->permissions;
    const unsigned named_mode = original == nullptr ? 0666 : 0600;
    const int handle = create_copy(target, unnamed_mode, named_mode, created);
    if (handle < 0) return failure();
    note_copy(handle, target, created.empty() ? unnamed_mode : named_mode);
    return success(handle);
  }

  file_result truncate(int handle, long long length) override {
    for (;;) {
      if (helped::ftruncate(handle, static_cast<off_t>(length)) == 0) return success();
      if (!made_again(errno)) return failure();
    }
  }

  file_result flush_to_disk(int handle) override {
    for (;;) {
      if (helped::fsync(handle) == 0) return success();
      if (!made_again(errno)) return failure();
    }
  }

  // The owner first: a change of owner or group clears the set-id bits; the
  // ACL last, since a change of mode changes it.
  file_result take_attributes(int copy, int original, const file_facts& facts) override {
    // Usually the new file has the owner, group and bits already: the
    // writer's own file, made with the file's mode.
    made_copy now = copy == made_.handle ? made_ : made_copy{};
    made_ = {};
    struct stat seen {};
    if (!now.known) {
      if (helped::fstat(copy, &seen) != 0) return failure();
      now = {copy, true, seen.st_mode & 07777, seen.st_uid, seen.st_gid};
    }
    const bool other_owner = now.owner != facts.owner || now.group != facts.group;
    if (other_owner) {
      // The owner is kept where the process may give it (as root); elsewhere
      // the file becomes the writer's own, as a rewritten file would, and
      // keeps its group where the writer belongs to it.
      if (helped::fchown(copy, facts.owner, facts.group) != 0 &&
          helped::fchown(copy, static_cast<uid_t>(-1), facts.group) != 0) {
        // Neither may be given: the copy stays the writer's own.
      }
    }
    if (now.permissions != facts.permissions || (other_owner && (facts.permissions & 06000) != 0)) {
      if (helped::fchmod(copy, facts.permissions) != 0 && !no_more_readable(copy, facts))
        return failure();
    }
    copy_extended_attributes(original, copy);
    return success();
  }

  file_result name_copy(int handle, const std::string& target, std::string& created) override {
    return host::name_copy(handle, target, created) == 0 ? success() : failure();
  }

  file_result rename_over(const std::string& from, const std::string& to) override {
    return helped::rename(from.c_str(), to.c_str()) == 0 ? success() : failure();
  }

  file_result flush_directory_of(const std::string& path) override {
    const std::string directory = directory_part(path);
    // Usually the directory that the run's first store looked through for
    // stale copies: it stays open for the run's later stores there.
    if (directory != directory_of_handle_ || directory_handle_ < 0) {
      forget_directory();
      directory_handle_ = helped::open(openable(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (directory_handle_ < 0) return failure();
      directory_of_handle_ = directory;
    }
    file_result result = flush_to_disk(directory_handle_);
    // A file system that cannot flush a directory keeps renames in order
    // all the same.
    if (result.error == EINVAL) result.error = 0;
    return result;
  }

  void let_go_of_directory() override { forget_directory(); }

  file_result remove(const std::string& path) override {
    return helped::unlink(path.c_str()) == 0 ? success() : failure();
  }

  void forget_run() {
    forget_directory();
    directories_.clear();
    identities_.clear();
    locks_.clear();
    made_ = {};
    forget_process();
    forget_file_helper();
  }

 private:
  // What the copy just made got, from what the run knows of the process and
  // of the directory, so that it need not be looked at. Not known where the
  // directory's default ACL decides the bits, or the kernel may drop a
  // set-id bit asked for; then the copy is looked at.
  struct made_copy {
    int handle = -1;
    bool known = false;
    unsigned permissions = 0;
    unsigned owner = 0;
    unsigned group = 0;
  };
  void note_copy(int handle, const std::string& target, unsigned mode) {
    made_ = {};
    const auto directory = directories_.find(directory_part(target));
    if (directory == directories_.end() || !directory->second.known ||
        directory->second.default_acl || (mode & 07000) != 0) {
      return;
    }
    const process_facts& process = this_process();
    made_ = {handle, true, mode & ~static_cast<unsigned>(process.umask) & 07777, process.user,
             directory->second.gives_group ? directory->second.group : process.group};
  }
  made_copy made_;

  // The file each handle examined is open on, and the locks held.
  struct identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const identity&) const = default;
  };
  struct held_lock {
    identity file;
    bool exclusive = false;
  };
  std::map<int, identity> identities_;
  std::map<int, held_lock> locks_;

  // Whether this run holds the exclusive lock of the file open on `handle`.
  bool holds_exclusive_lock(int handle) const {
    identity id{};
    if (handle < 0 || !identity_of(handle, id)) return false;
    return std::any_of(locks_.begin(), locks_.end(), [&id](const auto& held) {
      return held.second.file == id && held.second.exclusive;
    });
  }
  // The file open on `handle`; false (errno set) when it cannot be examined.
  bool identity_of(int handle, identity& id) const {
    if (const auto known = identities_.find(handle); known != identities_.end()) {
      id = known->second;
      return true;
    }
    struct stat st {};
    if (helped::fstat(handle, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
  }

  // What the run learnt of each directory it stored in.
  std::map<std::string, directory_facts> directories_;

  // The facts of the handle just opened for reading, until it is examined
  // or closed.
  int examined_handle_ = -1;
  struct stat examined_ {};

  // The directory of the run's stores, open since its stale copies were
  // looked for, until the run ends or stores elsewhere.
  void forget_directory() {
    if (directory_handle_ >= 0) helped::close(directory_handle_);
    directory_handle_ = -1;
    directory_of_handle_.clear();
  }
  int directory_handle_ = -1;
  std::string directory_of_handle_;
};

}  // namespace

namespace {
posix_files& the_files() {
  static posix_files files;
  return files;
}
}  // namespace

file_system& posix_file_system() {
  return the_files();
}

void begin_posix_file_run() {
  the_files().forget_run();
}

}  // namespace verbanum::host
