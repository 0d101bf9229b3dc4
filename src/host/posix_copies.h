#pragma once
// The copy that replaces a file whole: made unnamed where the file system
// allows it, named beside the file only just before the rename, and the
// copies of killed runs cleared away. The name of a copy tells its process.
#include <string>

namespace verbanum::host {

// A new copy beside `target` open for writing only, with `unnamed_mode` when
// it is unnamed and `named_mode` when it has a name (less the umask);
// `created` is empty for an unnamed copy. -1 with errno set.
int create_copy(const std::string& target, unsigned unnamed_mode, unsigned named_mode,
                std::string& created);
// Links an unnamed copy under a hidden name; 0, or -1 with errno set.
int name_copy(int handle, const std::string& target, std::string& created);
// Removes the copies beside `target` whose process is gone, and gives back
// the directory open for reading (-1 when it cannot be opened), so that the
// rename can be made durable without opening it again.
int remove_stale_copies(const std::string& target);
// The extended attributes (ACLs among them) of `original` given to `copy`,
// as far as the copy's file system and the process's rights allow.
void copy_extended_attributes(int original, int copy);

}  // namespace verbanum::host
