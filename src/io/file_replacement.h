#pragma once
// Writing a disk file whole: the bytes go into a copy beside it, which takes
// the file's place in one rename at the end, so no failure and no kill leaves
// the file empty or half written. Where no copy can be made or put in the
// file's place (a folder that takes no new file, no free inode or block, a
// file mounted on its own, one of another owner in a sticky folder), and
// where the file has more than one name, it is written in place at the end,
// in an order that leaves its first line old or new after a power loss
// unless both pass one disk block, and its old line is put back when the
// write fails. A folder or a rename found to refuse a copy has the file
// written in place at once for the rest of the run.
#include <cstddef>
#include <string>

#include "ports/file_system.h"

namespace verbanum {

struct file_replacement {
  std::string target;      // the file replaced, its links followed
  std::string full_name;   // the name it was opened by, whole: what the run remembers
  int original = -1;       // the existing file, open for writing; -1 for a new file
  host::file_facts facts;  // of the existing file
  int copy = -1;           // the copy, open for writing
  std::string copy_name;   // the copy's hidden name, once it has one
  bool in_place = false;   // the file itself is written at the end
  std::string written;     // every byte given, for the file written in place
};

// Starts replacing the file at `path` (`full_name` with the current
// directory in front): `original` is the existing regular file opened for
// writing (its facts in `facts`), or -1 when there is none yet;
// `through_link` tells that `path` is a symbolic link, whose chain is
// followed to the file replaced. The replacement owns the handle from here on.
void begin_replacement(file_replacement& r, const std::string& path, const std::string& full_name,
                       bool through_link, int original, const host::file_facts& facts);
// One request of the channel's bytes; the channel sorts a failure or a
// short count.
host::file_result write_replacement(file_replacement& r, const unsigned char* bytes,
                                    std::size_t count);
// The handle a store keeps open, and the file's lock with it, once the file
// has its new line: -1 for none. `readable` where it reads the file (the
// copy that took the file's place).
struct kept_lock {
  int handle = -1;
  bool readable = false;
};
// Puts the bytes in the file's place. A failure throws the replacement away
// (or puts the old line back) before its error is raised. With `keep_lock`
// the lock is not let go: the handle that holds it is given back.
kept_lock finish_replacement(file_replacement& r, bool keep_lock);
// Throws the replacement away: the file keeps its old contents.
void abandon_replacement(file_replacement& r);
// A new run: no file is known yet to take no copy.
void forget_files_written_in_place();

}  // namespace verbanum
