// The copies that replace a file whole, over POSIX and Linux.
#include "host/posix_copies.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "host/posix_helped_calls.h"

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

bool all_digits(std::string_view chars) {
  return !chars.empty() && chars.find_first_not_of("0123456789") == std::string_view::npos;
}

// The host's name as it may stand in a file name: letters, digits, '.', '-'
// and '_' as they are, any other byte as %XX.
std::string escaped(std::string_view host) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : host) {
    const auto byte = static_cast<unsigned char>(c);
    // ASCII alone, whatever the locale: every run spells the host alike.
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain || c == '.' || c == '-' || c == '_') {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 15];
    }
  }
  return out;
}

// Names that every machine may have, which tell no host from another.
bool names_a_host(std::string_view host) {
  return !host.empty() && host != "(none)" && host != "localhost" &&
         host.rfind("localhost.", 0) != 0;
}

// Where a process id names one process: this host and its PID namespace, as
// "vm@4026531836". Sure only where both are known and the host's name is its
// own.
void learn_place(process_facts& facts) {
  utsname names{};
  const std::string host = uname(&names) == 0 ? names.nodename : "";
  struct stat space {};
  const bool space_known = stat("/proc/self/ns/pid", &space) == 0;
  facts.place = escaped(host) + "@" + std::to_string(space_known ? space.st_ino : 0);
  facts.place_sure = space_known && names_a_host(host);
}

// The hidden name of a copy: the stem, where its process runs, a dot, the
// process id, a dash and six letters or digits, as in
// .SERIAL.DAT.vm@4026531836.4711-x3Fq9Z. A name that would be too long with
// the place has none: its copy is then one that no sweep removes.
std::string copy_name(const std::string& target) {
  const std::string pid_part = std::to_string(this_process().pid) + "-" + random_suffix();
  std::string name = copy_stem(target) + this_process().place + "." + pid_part;
  if (name.size() > NAME_MAX) name = copy_stem(target) + pid_part;
  return directory_part(target) + name;
}

// The process that made a copy, and where it ran ("" for a name of the
// plain form "<pid>-XXXXXX", which does not tell).
struct copy_maker {
  std::string place;
  pid_t pid = 0;  // 0: no copy's name
};

// Who made the copy called `name`: pid 0 when `name` is not the name of a
// copy of the file with the stem `stem`.
copy_maker maker_of(std::string_view name, std::string_view stem) {
  if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem) return {};
  const std::string_view rest = name.substr(stem.size());
  const auto dash = rest.rfind('-');
  if (dash == std::string_view::npos || rest.size() - dash - 1 != suffix_length) return {};
  if (rest.find_first_not_of(letters, dash + 1) != std::string_view::npos) return {};
  const std::string_view head = rest.substr(0, dash);
  const auto dot = head.rfind('.');
  const std::string_view pid = dot == std::string_view::npos ? head : head.substr(dot + 1);
  if (!all_digits(pid) || pid.size() > 8) return {};
  copy_maker maker;
  maker.pid = static_cast<pid_t>(std::stol(std::string(pid)));
  if (dot == std::string_view::npos) return maker;
  const std::string_view place = head.substr(0, dot);
  const auto at = place.rfind('@');
  if (at == 0 || at == std::string_view::npos || !all_digits(place.substr(at + 1))) return {};
  maker.place = std::string(place);
  return maker;
}

// A copy whose process is surely gone: made on this host, in this PID
// namespace, by another process that no longer runs. A copy that does not
// say where it was made (the plain form) may be another host's or another
// namespace's, whose process id says nothing here: it stays.
bool surely_stale(const copy_maker& maker) {
  const process_facts& self = this_process();
  return maker.pid > 0 && self.place_sure && maker.place == self.place && maker.pid != self.pid &&
         kill(maker.pid, 0) != 0 && errno == ESRCH;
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
    learn_place(facts);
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
  const int unnamed = helped::open(openable(directory), O_TMPFILE | O_RDWR | O_CLOEXEC,
                                   static_cast<mode_t>(unnamed_mode));
  if (unnamed >= 0) return unnamed;
  // Refused for any reason: a named copy, which also tells the true reason
  // when the folder takes no new file at all.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = copy_name(target);
    const int handle =
        helped::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC,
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
    int linked =
        helped::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc the handle itself is linked, where the process may.
    if (linked != 0 && errno == ENOENT) {
      linked = helped::linkat(handle, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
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

int open_directory(const std::string& target, directory_facts& facts) {
  facts = {};
  const int folder =
      helped::open(openable(directory_part(target)), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return -1;
  struct stat own {};
  if (helped::fstat(folder, &own) == 0) {
    facts.known = true;
    facts.gives_group = (own.st_mode & S_ISGID) != 0;
    facts.group = own.st_gid;
    facts.default_acl = helped::fgetxattr(folder, "system.posix_acl_default", nullptr, 0) >= 0;
  }
  return folder;
}

void remove_stale_copies(int folder, const std::string& target) {
  const int listed = folder >= 0 ? dup(folder)
                                 : helped::open(openable(directory_part(target)),
                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  const std::string stem = copy_stem(target);
  std::vector<std::string> stale;
  alignas(dirent64) char listing[32768];
  ssize_t got;
  // From the start, whoever read the folder before: a duplicate shares the
  // position.
  lseek(listed, 0, SEEK_SET);
  while ((got = helped::getdents64(listed, listing, sizeof listing)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing + at);
      at += entry->d_reclen;
      // A directory or anything else of that name is no copy of ours.
      if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
      if (surely_stale(maker_of(entry->d_name, stem))) stale.emplace_back(entry->d_name);
    }
  }
  for (const std::string& name : stale) {
    struct stat found {};
    if (helped::fstatat(listed, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(found.st_mode)) {
      helped::unlinkat(listed, name.c_str(), 0);
    }
  }
  helped::close(listed);
}

void copy_extended_attributes(int original, int copy) {
  std::vector<char> names(1024);
  ssize_t length;
  while ((length = helped::flistxattr(original, names.data(), names.size())) < 0 &&
         errno == ERANGE) {
    names.resize(names.size() * 4);
  }
  if (length <= 0) return;
  std::vector<char> value(1024);
  for (ssize_t at = 0; at < length;) {
    const char* name = names.data() + at;
    at += static_cast<ssize_t>(std::char_traits<char>::length(name)) + 1;
    ssize_t size;
    while ((size = helped::fgetxattr(original, name, value.data(), value.size())) < 0 &&
           errno == ERANGE) {
      value.resize(value.size() * 4);
    }
    // Attributes the copy's file system or the process's rights refuse
    // (security or trusted names, say) are passed over.
    if (size >= 0)
      (void)helped::fsetxattr(copy, name, value.data(), static_cast<std::size_t>(size), 0);
  }
}

// The facts of a file from its status.
void take_facts(const struct stat& st, file_facts& facts) {
  facts.kind = S_ISREG(st.st_mode)   ? file_kind::regular
               : S_ISDIR(st.st_mode) ? file_kind::directory
               : S_ISCHR(st.st_mode) ? file_kind::character_device
                                     : file_kind::other;
  facts.terminal = false;
  facts.permissions = st.st_mode & 07777;
  facts.owner = st.st_uid;
  facts.group = st.st_gid;
  facts.size = st.st_size;
  facts.links = static_cast<unsigned>(st.st_nlink);
}

// A file system that keeps no modes (FAT) refuses a change of bits (a FUSE
// server that implements no such call answers ENOSYS): no harm where the
// copy is then readable by no one who cannot read the file itself. The
// errno of the refusal stays.
bool no_more_readable(int copy, const file_facts& facts) {
  const int refused = errno;
  struct stat seen {};
  const bool harmless =
      (refused == EPERM || refused == EACCES || refused == EOPNOTSUPP || refused == ENOSYS) &&
      helped::fstat(copy, &seen) == 0 && (seen.st_mode & 0444 & ~facts.permissions) == 0;
  errno = refused;
  return harmless;
}

}  // namespace verbanum::host
