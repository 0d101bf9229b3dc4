// The host's files over POSIX.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "host/file_system.h"

namespace verbanum::host {

namespace {

file_result success(long value = 0) {
  return {value, 0};
}
file_result failure() {
  return {0, errno};
}

// The directory part of `path` with its slash ("" for a bare name).
std::string directory_part(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string name_part(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six letters or digits; a leftover of an earlier run never stands in the way
// of a new one, since a name that is taken is simply drawn again. The noise
// is drawn from the system once a run and stirred for every further name.
std::string random_suffix() {
  static constexpr char letters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static unsigned long long state = 0;
  if (state == 0) {
    if (getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state)) {
      state = static_cast<unsigned long long>(getpid()) * 2654435761ULL ^
              static_cast<unsigned long long>(std::time(nullptr));
    }
    state |= 1;
  }
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    suffix += letters[(state >> 33) % (sizeof letters - 1)];
  }
  return suffix;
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
    return stat(path.empty() ? "." : path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
  }

  file_result open_for_reading(const std::string& path) override {
    const int handle = open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) return failure();
    struct stat facts {};
    if (fstat(handle, &facts) == 0) {
      if (S_ISDIR(facts.st_mode)) {
        ::close(handle);
        return {0, EISDIR};
      }
      // The channel examines the handle next: it gets these facts.
      examined_handle_ = handle;
      examined_ = facts;
    }
    return success(handle);
  }

  file_result open_for_writing(const std::string& path) override {
    const int handle = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return handle < 0 ? failure() : success(handle);
  }

  file_result examine(int handle, file_facts& facts) override {
    struct stat st {};
    if (handle == examined_handle_) {
      st = examined_;
      examined_handle_ = -1;
    } else if (fstat(handle, &st) != 0) {
      return failure();
    }
    facts.kind = S_ISREG(st.st_mode)   ? file_kind::regular
                 : S_ISDIR(st.st_mode) ? file_kind::directory
                 : S_ISCHR(st.st_mode) ? file_kind::character_device
                                       : file_kind::other;
    // Only a character device can be a terminal; a file is not asked.
    facts.terminal = S_ISCHR(st.st_mode) && isatty(handle) == 1;
    facts.permissions = st.st_mode & 07777;
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
    return success();
  }

  file_result set_raw_mode(int handle) override {
    termios settings{};
    if (tcgetattr(handle, &settings) != 0) return failure();
    cfmakeraw(&settings);
    if (tcsetattr(handle, TCSANOW, &settings) != 0) return failure();
    return success();
  }

  file_result read(int handle, unsigned char* into, std::size_t count) override {
    for (;;) {
      const ssize_t got = ::read(handle, into, count);
      if (got >= 0) return success(got);
      if (errno != EINTR) return failure();
    }
  }

  file_result write(int handle, const unsigned char* from, std::size_t count) override {
    for (;;) {
      const ssize_t taken = ::write(handle, from, count);
      if (taken >= 0) return success(taken);
      if (errno != EINTR) return failure();
    }
  }

  file_result close(int handle) override {
    if (handle == examined_handle_) examined_handle_ = -1;
    // After EINTR the handle is gone all the same on Linux.
    if (::close(handle) != 0 && errno != EINTR) return failure();
    return success();
  }

  std::string follow_links(const std::string& path) override {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
      struct stat facts {};
      if (lstat(at.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode)) return at;
      std::string points_to(static_cast<std::size_t>(facts.st_size) + 256, '\0');
      const ssize_t length = readlink(at.c_str(), points_to.data(), points_to.size());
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

  file_result create_beside(const std::string& target, std::string& created) override {
    const std::string stem = directory_part(target) + "." + name_part(target) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = stem + random_suffix();
      const int handle =
          open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
      if (handle >= 0) {
        created = candidate;
        return success(handle);
      }
      if (errno != EEXIST) return failure();
    }
    return {0, EEXIST};
  }

  file_result truncate(int handle) override {
    for (;;) {
      if (ftruncate(handle, 0) == 0) return success();
      if (errno != EINTR) return failure();
    }
  }

  file_result flush_to_disk(int handle) override {
    for (;;) {
      if (fsync(handle) == 0) return success();
      if (errno != EINTR) return failure();
    }
  }

  file_result take_attributes(int handle, const file_facts& facts) override {
    // Usually the new file has them already: the writer's own file, made
    // with the usual mode.
    struct stat now {};
    if (fstat(handle, &now) == 0 && now.st_uid == facts.owner && now.st_gid == facts.group &&
        (now.st_mode & 07777) == facts.permissions) {
      return success();
    }
    // The owner is kept where the process may give it (as root); elsewhere
    // the file simply becomes the writer's own, as a rewritten file would.
    if (fchown(handle, facts.owner, facts.group) != 0) {
      (void)fchown(handle, static_cast<uid_t>(-1), facts.group);
    }
    if (fchmod(handle, facts.permissions) != 0) return failure();
    return success();
  }

  file_result rename_over(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0 ? success() : failure();
  }

  file_result flush_directory_of(const std::string& path) override {
    const std::string directory = directory_part(path);
    const int handle =
        open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return failure();
    file_result result = flush_to_disk(handle);
    ::close(handle);
    // A file system that cannot flush a directory keeps renames in order
    // all the same.
    if (result.error == EINVAL) result.error = 0;
    return result;
  }

  file_result remove(const std::string& path) override {
    return unlink(path.c_str()) == 0 ? success() : failure();
  }

 private:
  // The facts of the handle just opened for reading, until it is examined
  // or closed.
  int examined_handle_ = -1;
  struct stat examined_ {};
};

}  // namespace

file_system& posix_file_system() {
  static posix_files files;
  return files;
}

}  // namespace verbanum::host
