#pragma once
// Writing a disk file whole: the bytes go into a copy beside it, which takes
// the file's place in one rename at the end, so no failure and no kill leaves
// the file empty or half written. Where no copy can be made or put in the
// file's place (a folder that takes no new file, a file mounted on its own),
// the file is written in place, in one request at the end, and its old line
// is put back when that request fails.
#include <cstddef>
#include <string>

#include "host/file_system.h"

namespace verbanum {

struct file_replacement {
  std::string target;           // the file replaced, its links followed
  int original = -1;            // the existing file, open for writing; -1 for a new file
  host::file_facts facts;       // of the existing file
  int copy = -1;                // the copy, open for writing
  std::string copy_name;        // the copy's hidden name, once it has one
  bool in_place = false;        // the file itself is written at the end
  std::string written;          // every byte given, for the file written in place
};

// Starts replacing the file at `path`: `original` is the existing regular
// file opened for writing (its facts in `facts`), or -1 when there is none
// yet. The replacement owns the handle from here on.
void begin_replacement(file_replacement& r, const std::string& path, int original,
                       const host::file_facts& facts);
// One request of the channel's bytes; the channel sorts a failure or a
// short count.
host::file_result write_replacement(file_replacement& r, const unsigned char* bytes,
                                    std::size_t count);
// Puts the bytes in the file's place. A failure throws the replacement away
// (or puts the old line back) before its error is raised.
void finish_replacement(file_replacement& r);
// Throws the replacement away: the file keeps its old contents.
void abandon_replacement(file_replacement& r);

}  // namespace verbanum
