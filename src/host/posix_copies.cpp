// The copies that replace a file whole, over POSIX and Linux.
#include "host/posix_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace verbanum::host {

namespace {

constexpr std::size_t suffix_length = 6;
constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string name_part(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ".SERIAL.DAT." for SERIAL.DAT: every copy's name begins so.
std::string copy_stem(const std::string& target) {
  return "." + name_part(target) + ".";
}

// Six letters or digits; a name that is taken is simply drawn again. The
// noise is drawn from the system once a run and stirred for every further
// name.
std::string random_suffix() {
  static unsigned long long state = 0;
  if (state == 0) {
    if (getrandom(&state, sizeof state, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof state)) {
      state = static_cast<unsigned long long>(this_process().pid) * 2654435761ULL ^
              static_cast<unsigned long long>(std::time(nullptr));
    }
    state |= 1;
  }
  std::string suffix;
  for (std::size_t i = 0; i < suffix_length; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    suffix += letters[(state >> 33) % (sizeof letters - 1)];
  }
  return suffix;
}

// The hidden name of a copy: the stem, the process id, a dash and six
// letters or digits, as in .SERIAL.DAT.4711-x3Fq9Z.
std::string copy_name(const std::string& target) {
  return directory_part(target) + copy_stem(target) + std::to_string(this_process().pid) + "-" +
         random_suffix();
}

// The process that made the copy called `name`, or 0 when `name` is not the
// name of a copy of the file with the stem `stem`.
pid_t maker_of(const std::string& name, const std::string& stem) {
  if (name.size() <= stem.size() || name.compare(0, stem.size(), stem) != 0) return 0;
  const std::string rest = name.substr(stem.size());
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != suffix_length) return 0;
  long pid = 0;
  for (std::size_t i = 0; i < dash; ++i) {
    if (rest[i] < '0' || rest[i] > '9' || pid > 99999999) return 0;
    pid = pid * 10 + (rest[i] - '0');
  }
  for (std::size_t i = dash + 1; i < rest.size(); ++i) {
    if (std::string_view(letters).find(rest[i]) == std::string_view::npos) return 0;
  }
  return static_cast<pid_t>(pid);
}

bool process_gone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

std::optional<process_facts> learnt_process;

}  // namespace

std::string directory_part(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const char* openable(const std::string& directory) {
  return directory.empty() ? "." : directory.c_str();
}

const process_facts& this_process() {
  if (!learnt_process) {
    static const bool forks_forget = pthread_atfork(nullptr, nullptr, forget_process) == 0;
    (void)forks_forget;
    process_facts facts;
    facts.pid = getpid();
    // The umask can only be read by setting it: it is put back at once.
    facts.umask = umask(0);
    umask(facts.umask);
    facts.user = geteuid();
    facts.group = getegid();
    learnt_process = facts;
  }
  return *learnt_process;
}

void forget_process() {
  learnt_process.reset();
}

int create_copy(const std::string& target, unsigned unnamed_mode, unsigned named_mode,
                std::string& created) {
  const std::string directory = directory_part(target);
  created.clear();
  const int unnamed = open(openable(directory), O_TMPFILE | O_RDWR | O_CLOEXEC,
                           static_cast<mode_t>(unnamed_mode));
  if (unnamed >= 0) return unnamed;
  // Refused for any reason: a named copy, which also tells the true reason
  // when the folder takes no new file at all.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = copy_name(target);
    const int handle = open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
                            static_cast<mode_t>(named_mode));
    if (handle >= 0) {
      created = candidate;
      return handle;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int name_copy(int handle, const std::string& target, std::string& created) {
  if (!created.empty()) return 0;
  const std::string self = "/proc/self/fd/" + std::to_string(handle);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = copy_name(target);
    int linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc the handle itself is linked, where the process may.
    if (linked != 0 && errno == ENOENT) {
      linked = linkat(handle, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0) {
      created = candidate;
      return 0;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int remove_stale_copies(const std::string& target, directory_facts& facts) {
  const std::string directory = directory_part(target);
  facts = {};
  const int folder = open(openable(directory), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat own {};
  if (fstat(folder, &own) == 0) {
    facts.known = true;
    facts.gives_group = (own.st_mode & S_ISGID) != 0;
    facts.group = own.st_gid;
    facts.default_acl = fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0;
  }
  const std::string stem = copy_stem(target);
  std::vector<std::string> stale;
  alignas(dirent64) char listing[32768];
  ssize_t got;
  while ((got = getdents64(folder, listing, sizeof listing)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing + at);
      at += entry->d_reclen;
      // A directory or anything else of that name is no copy of ours.
      if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
      const pid_t maker = maker_of(entry->d_name, stem);
      if (maker > 0 && maker != this_process().pid && process_gone(maker))
        stale.emplace_back(entry->d_name);
    }
  }
  for (const std::string& name : stale) {
    struct stat facts {};
    if (fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(facts.st_mode)) {
      unlinkat(folder, name.c_str(), 0);
    }
  }
  return folder;
}

void copy_extended_attributes(int original, int copy) {
  std::vector<char> names(1024);
  ssize_t length;
  while ((length = flistxattr(original, names.data(), names.size())) < 0 && errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  if (length <= 0) return;
  std::vector<char> value(1024);
  for (ssize_t at = 0; at < length;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
    ssize_t size;
    while ((size = fgetxattr(original, name, value.data(), value.size())) < 0 && errno == ERANGE) {
      value.resize(value.size() * 4);
    }
    // Attributes the copy's file system or the process's rights refuse
    // (security or trusted names, say) are passed over.
    if (size >= 0) (void)fsetxattr(copy, name, value.data(), static_cast<std::size_t>(size), 0);
  }
}

}  // namespace verbanum::host
