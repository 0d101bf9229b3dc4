#pragma once
// The copy that replaces a file whole: made unnamed where the file system
// allows it, named beside the file only just before the rename, and the
// copies of killed runs cleared away. The name of a copy tells its process
// and where it runs.
#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "ports/file_system.h"

namespace verbanum::host {

// The directory part of `path` with its slash ("" for a bare name).
std::string directory_part(const std::string& path);
// A directory part as a path to open: "." for the current directory.
const char* openable(const std::string& directory);

// What a new file gets from the process that makes it. The program changes
// none of these, so they are learnt once a run (a forked process learns its
// own again).
struct process_facts {
  pid_t pid = 0;
  mode_t umask = 0;
  uid_t user = 0;   // the effective ids: a new file's owner, and its group
  gid_t group = 0;  // unless the directory gives its own
  // Where the process id names this process: the host's name and the PID
  // namespace's number, as the copies' names give it; sure when both are
  // known and the host's name tells this host from others ("localhost" does
  // not).
  std::string place;
  bool place_sure = false;
};
const process_facts& this_process();
// The next request for the facts learns them again.
void forget_process();

// What a new file gets from its directory, learnt at the run's first store
// there.
struct directory_facts {
  bool known = false;        // false when the directory could not be examined
  bool gives_group = false;  // set-group-id: a new file gets the directory's group
  gid_t group = 0;
  bool default_acl = false;  // a new file's bits then come from it, not the umask
  bool swept = false;        // its stale copies removed (posix_files)
};

// A new copy beside `target` open for writing only, with `unnamed_mode` when
// it is unnamed and `named_mode` when it has a name (less the umask);
// `created` is empty for an unnamed copy. -1 with errno set.
int create_copy(const std::string& target, unsigned unnamed_mode, unsigned named_mode,
                std::string& created);
// Links an unnamed copy under a hidden name; 0, or -1 with errno set.
int name_copy(int handle, const std::string& target, std::string& created);
// Learns the `facts` of the directory of `target` and gives it back open for
// reading (-1 when it cannot be opened), so that the rename can be made
// durable without opening it again.
int open_directory(const std::string& target, directory_facts& facts);
// Removes the copies beside `target` made on this host, in this PID
// namespace, by processes that are gone; the others stay, whatever their
// process id says. `folder` is that directory open for reading, or -1.
void remove_stale_copies(int folder, const std::string& target);
// The extended attributes (ACLs among them) of `original` given to `copy`,
// as far as the copy's file system and the process's rights allow.
void copy_extended_attributes(int original, int copy);

// The facts a file's status gives: its kind, bits, owner, size and links.
void take_facts(const struct stat& st, file_facts& facts);
// Whether a copy whose change of bits was refused (a file system that keeps
// no modes) is readable by no one who cannot read the file; errno stays.
bool no_more_readable(int copy, const file_facts& facts);

}  // namespace verbanum::host
