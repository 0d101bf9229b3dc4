#pragma once
// The host's files: each request is one system call (or a short fixed run of
// them) and reports failure as the errno it met, so the channel layer above
// can sort it into its error numbers and a test double can stand in for it.
// A request cut short by a signal that ends the run fails with EINTR; one
// interrupted by any other signal is simply made again. Any request may
// wait for a folder whose server does not answer: the break key ends that
// wait (ECANCELED), a signal that ends the run too (EINTR); at the end of
// the run it is waited for 2 s at most (ETIMEDOUT), and while a request
// given up is left unanswered the others fail at once, as it did.
#include <cstddef>
#include <string>

namespace verbanum::host {

// A handle or a byte count in `value`; `error` is the errno of a failed
// request, 0 when it succeeded.
struct file_result {
  long value = 0;
  int error = 0;
  bool failed() const { return error != 0; }
};

enum class file_kind { regular, directory, character_device, other };

struct file_facts {
  file_kind kind = file_kind::other;
  bool terminal = false;
  unsigned permissions = 0;  // the mode bits 07777
  unsigned owner = 0;
  unsigned group = 0;
  long long size = 0;  // in bytes
  unsigned links = 1;  // the names the file has
};

class file_system {
 public:
  virtual ~file_system() = default;

  // The absolute path of the current directory; ENOENT once it was removed.
  virtual file_result current_directory(std::string& path) = 0;
  // Whether `path` is an existing directory; "" is the current directory.
  virtual bool directory_exists(const std::string& path) = 0;

  // An existing file for reading only; EISDIR for a directory. An open that
  // would wait for another process (a FIFO with no writer) is made without
  // `wait` only as far as EWOULDBLOCK, so that the screen can be put out
  // first; with `wait` the break key ends it (ECANCELED) as for a lock.
  virtual file_result open_for_reading(const std::string& path, bool wait) = 0;
  // An existing file for writing only, its contents left as they are;
  // ENOENT when there is none. `through_link` tells whether `path` is a
  // symbolic link (whether the open succeeded or not). Waits as
  // open_for_reading does (a FIFO with no reader).
  virtual file_result open_for_writing(const std::string& path, bool& through_link, bool wait) = 0;
  virtual file_result examine(int handle, file_facts& facts) = 0;
  // Bytes pass the terminal unchanged in both directions.
  virtual file_result set_raw_mode(int handle) = 0;
  // One request of at most `count` bytes; `value` is the count taken.
  virtual file_result read(int handle, unsigned char* into, std::size_t count) = 0;
  virtual file_result write(int handle, const unsigned char* from, std::size_t count) = 0;
  virtual file_result close(int handle) = 0;
  // One request writing `count` bytes at `offset`, whatever the handle's
  // position; `value` is the count taken.
  virtual file_result write_at(int handle, long long offset, const unsigned char* from,
                               std::size_t count) = 0;
  // Cuts (or extends) the file open on `handle` to `length` bytes.
  virtual file_result truncate(int handle, long long length) = 0;
  // The advisory lock on the regular file open on `handle`, shared (a
  // reading handle) or exclusive (a writing one), held until the handle is
  // closed, so that two runs never read or write a file while the other one
  // writes it. Without `wait` a lock another run holds is only asked for:
  // EWOULDBLOCK, so that the caller can put out the screen before it waits.
  // With `wait` it is waited for; the break key typed at the terminal ends
  // the wait at once (ECANCELED), the keys typed meanwhile left for the
  // entries after it, and a signal that ends the run ends it (EINTR).
  // `value` is 1 once it is held and `path` still names that file, 0 when
  // another file has taken the name since it was opened (a copy renamed
  // over it): the lock is let go, and the caller opens the name again.
  // Held, `facts` are the file's as they are then. A file system that keeps
  // no locks, or a lock this process already holds on the file through
  // another handle, counts as held.
  virtual file_result lock(int handle, const std::string& path, bool exclusive, file_facts& facts,
                           bool wait) = 0;
  // The exclusive lock on a copy no other run can have open yet, taken just
  // before it is renamed over the file it replaces: the name then never
  // names a file another run could lock first. Held until the handle is
  // closed; a file system that keeps no locks counts as held.
  virtual file_result lock_copy(int handle) = 0;
  // One request of at most `count` bytes from `offset`, whatever the
  // handle's position: a copy read back through the handle it was written by.
  virtual file_result read_at(int handle, long long offset, unsigned char* into,
                              std::size_t count) = 0;
  // While the run writes its history at its end: a noted signal no longer
  // cuts a file request short (the end it is part of is that signal's), and
  // a lock another run holds is waited for only a short while (EWOULDBLOCK
  // after that), never on the break key.
  virtual void set_ending(bool /*ending*/) {}

  // Replacing a file whole, so that no failure leaves it half written:

  // Where a chain of symbolic links starting at `path` ends (the end need
  // not exist); `path` itself when it is no link. Asked where
  // `open_for_writing` met a link, and where a file to read is missing.
  virtual std::string follow_links(const std::string& path) = 0;
  // Removes the copies beside `target` that processes no longer running
  // left behind: only those whose names tell they were made on this host, in
  // this PID namespace, and only while `locked`, a handle on `target`, holds
  // its exclusive lock (-1: none held, nothing removed); what cannot be
  // removed stays. Only the first request of a run for a directory that
  // holds the lock looks there.
  virtual void remove_stale_copies(const std::string& target, int locked) = 0;
  // A new empty file in the directory of `target`, open for reading and
  // writing (the read-back after a store reads it through that handle):
  // unnamed where the file system allows it (`created` empty), else under a
  // hidden name that tells this process (`created`). The copy of an existing
  // file (`original`, its facts) is never readable by more than the file is:
  // unnamed, it has the file's permission bits (less the umask); named, it is
  // its owner's alone until it takes the file's attributes. A new file
  // (`original` null) gets the permission bits a new file gets.
  virtual file_result create_beside(const std::string& target, const file_facts* original,
                                    std::string& created) = 0;
  // Gives the copy the permission bits of `facts`, the group of `original`
  // where the process may set it (its owner too, as root), and its extended
  // attributes and ACLs where they can be set.
  virtual file_result take_attributes(int copy, int original, const file_facts& facts) = 0;
  virtual file_result flush_to_disk(int handle) = 0;
  // Gives an unnamed copy its hidden name beside `target` (`created`), just
  // before it is renamed over it; a copy that has a name keeps it.
  virtual file_result name_copy(int handle, const std::string& target, std::string& created) = 0;
  virtual file_result rename_over(const std::string& from, const std::string& to) = 0;
  // Makes the last rename in the directory of `path` durable.
  virtual file_result flush_directory_of(const std::string& path) = 0;
  // A store that ends without a rename (written in place, or given up) lets
  // go of what was kept for that flush; one that made its rename keeps it
  // for the run's next store in that folder.
  virtual void let_go_of_directory() = 0;
  virtual file_result remove(const std::string& path) = 0;
};

file_system& posix_file_system();
// The port learns some facts once a run: the process's id, umask and ids,
// and for each directory its group and that its stale copies are gone. A
// test that plays several runs in one process begins each with this.
void begin_posix_file_run();

}  // namespace verbanum::host
