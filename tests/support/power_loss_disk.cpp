/*
 * Keeps a small file system in memory twice, as readers see it and as the disk has it, and works
 * out what a power cut could leave. Writes and truncations change an inode's cached bytes and note
 * the blocks and lengths touched; flush_to_disk makes both copies of the bytes equal. Links,
 * renames and removals pass through change_name, which queues them until flush_directory_of.
 * after_power_loss replays each prefix of that queue and asks persisted() for the contents of the
 * inode then named. Bytes and names are flushed apart, so a new file needs both flushes to survive
 * for certain.
 */
#include "support/power_loss_disk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace verbanum::testing {

using host::file_result;

namespace {

constexpr std::size_t block_size = 512;
constexpr const char* folder = "/disk";

file_result done(long value = 0) {
  return {value, 0};
}
file_result refused(int error) {
  return {0, error};
}

}  // namespace

// The name is noted on entry, so a refused request is listed too.
power_loss_disk::step::step(power_loss_disk& d, const char* name) : disk(d) {
  disk.requests.emplace_back(name);
}

// A request's step is its first local, so this runs after the return value is built and the state
// changed. The hook may call contents() and after_power_loss(), which make no step; a request made
// from it would run the hook again. An exception leaving the hook ends the program, as destructors
// are noexcept.
power_loss_disk::step::~step() {
  if (disk.after_each) disk.after_each();
}

// "/disk/a.txt" becomes "a.txt", and a bare "a.txt" stays as it is, so names made by create_beside
// can be handed straight back. "/disk" without its slash is not shortened.
std::string power_loss_disk::local(const std::string& path) {
  const std::string prefix = std::string(folder) + "/";
  return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

// No blocks or lengths are noted and no name change is queued, so this file starts with one
// possible content. Inodes are not taken out of the vector, which keeps their numbers valid for
// handles and queued changes.
void power_loss_disk::put_file(const std::string& name, const std::string& bytes) {
  inodes_.push_back({bytes, bytes, {}, {}});
  const int number = static_cast<int>(inodes_.size()) - 1;
  names_[name] = number;
  names_on_disk_[name] = number;
}

std::string power_loss_disk::contents(const std::string& name) const {
  const auto found = names_.find(name);
  return found == names_.end() ? "(none)" : inodes_[found->second].cached;
}

// The names once the first `changes` changes since the last flush are on
// disk.
std::map<std::string, int> power_loss_disk::names_after(std::size_t changes) const {
  // Starts from the flushed names and replays the queue in order. With a link of ".A.1-copy1" and
  // its rename over "A" queued, 0 changes leave the old "A", 1 leaves both names, and 2 leave "A"
  // on the new inode.
  std::map<std::string, int> names = names_on_disk_;
  for (std::size_t i = 0; i < changes; ++i) {
    const name_change& c = name_changes_[i];
    if (c.kind == change::link) names[c.name] = c.inode;
    if (c.kind == change::unlink) names.erase(c.name);
    if (c.kind == change::rename) {
      names[c.to] = names[c.name];
      names.erase(c.name);
    }
  }
  return names;
}

// Every contents the file may have on disk: each block written since the
// last flush there or not, each length it had there or not.
std::set<std::string> power_loss_disk::persisted(const inode& file) const {
  // With 600 bytes flushed and then 100 appended, block 1 is dirty and the lengths are 600 and
  // 700. Two lengths times two subsets give four cases; at 700 without the block, the last 100
  // bytes are zeros. The set merges cases that come out equal.
  std::set<std::string> found;
  const std::vector<std::size_t> blocks(file.blocks.begin(), file.blocks.end());
  std::set<std::size_t> lengths = file.lengths;
  // The flushed length is not among those noted since, yet the disk may still have it; for a file
  // never flushed it is 0.
  lengths.insert(file.on_disk.size());
  for (std::size_t length : lengths) {
    // Each bit of the subset stands for one dirty block, so the work doubles with every block
    // written between flushes. Tests should keep such files small.
    for (unsigned long subset = 0; subset < (1UL << blocks.size()); ++subset) {
      std::string bytes = file.on_disk;
      bytes.resize(length, '\0');
      for (std::size_t b = 0; b < blocks.size(); ++b) {
        if ((subset & (1UL << b)) == 0) continue;
        for (std::size_t at = blocks[b] * block_size;
             at < (blocks[b] + 1) * block_size && at < length; ++at) {
          // The file may have been cut since it had this length, so a block can reach past the
          // cached bytes; those places read as zero.
          bytes[at] = at < file.cached.size() ? file.cached[at] : '\0';
        }
      }
      found.insert(bytes);
    }
  }
  return found;
}

// The count runs up to and including the queue's size, covering both no change on disk and all of
// them. A prefix under which the name is missing adds "(none)".
std::set<std::string> power_loss_disk::after_power_loss(const std::string& name) const {
  std::set<std::string> found;
  for (std::size_t changes = 0; changes <= name_changes_.size(); ++changes) {
    const std::map<std::string, int> names = names_after(changes);
    const auto file = names.find(name);
    if (file == names.end()) {
      found.insert("(none)");
      continue;
    }
    const std::set<std::string> variants = persisted(inodes_[file->second]);
    found.insert(variants.begin(), variants.end());
  }
  return found;
}

// Readers see the change at once while the disk's names wait. The three kinds must act here just
// as in names_after, or the replay would part from what readers saw.
void power_loss_disk::change_name(name_change c) {
  if (c.kind == change::link) names_[c.name] = c.inode;
  if (c.kind == change::unlink) names_.erase(c.name);
  if (c.kind == change::rename) {
    names_[c.to] = names_[c.name];
    names_.erase(c.name);
  }
  name_changes_.push_back(std::move(c));
}

file_result power_loss_disk::current_directory(std::string& path) {
  const step s(*this, "current_directory");
  path = folder;
  return done();
}

bool power_loss_disk::directory_exists(const std::string& path) {
  const step s(*this, "directory_exists");
  // local() leaves nothing of "/disk/" but does not shorten "/disk", hence the separate
  // comparison.
  return path.empty() || local(path).empty() || path == folder;
}

file_result power_loss_disk::open_for_reading(const std::string& path, bool) {
  const step s(*this, "open_for_reading");
  const auto found = names_.find(local(path));
  if (found == names_.end()) return refused(ENOENT);
  // The handle holds the inode, not the name, so it goes on reading the old file after another is
  // renamed over it. Handle numbers are not reused.
  open_[next_handle_] = {found->second, 0};
  return done(next_handle_++);
}

file_result power_loss_disk::open_for_writing(const std::string& path, bool& through_link, bool) {
  const step s(*this, "open_for_writing");
  through_link = false;
  const auto found = names_.find(local(path));
  if (found == names_.end()) return refused(ENOENT);
  // Opening neither creates nor empties a file; the cached bytes stay until written or truncated.
  open_[next_handle_] = {found->second, 0};
  return done(next_handle_++);
}

file_result power_loss_disk::examine(int handle, host::file_facts& facts) {
  const step s(*this, "examine");
  const auto found = open_.find(handle);
  if (found == open_.end()) return refused(EBADF);
  facts = {};
  facts.kind = host::file_kind::regular;
  facts.permissions = 0644;
  facts.size = static_cast<long long>(inodes_[found->second.inode].cached.size());
  facts.links = options_.links;
  return done();
}

file_result power_loss_disk::set_raw_mode(int) {
  const step s(*this, "set_raw_mode");
  return refused(ENOTTY);
}

file_result power_loss_disk::read(int handle, unsigned char* into, std::size_t count) {
  const step s(*this, "read");
  const auto found = open_.find(handle);
  if (found == open_.end()) return refused(EBADF);
  const std::string& bytes = inodes_[found->second.inode].cached;
  std::size_t& at = found->second.position;
  // At or past the end nothing is read, which also keeps the unsigned subtraction from wrapping.
  // With 10 bytes, position 8 and a count of 5, got is 2.
  const std::size_t got = at >= bytes.size() ? 0 : std::min(count, bytes.size() - at);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), got, into);
  at += got;
  return done(static_cast<long>(got));
}

// Shared by write and write_at; it makes no step of its own, so each of them counts as one
// request.
file_result power_loss_disk::put(int handle, std::size_t offset, const unsigned char* from,
                                 std::size_t count) {
  const auto found = open_.find(handle);
  if (found == open_.end()) return refused(EBADF);
  inode& file = inodes_[found->second.inode];
  // Only growth gives a new length. A gap before the offset is filled with zeros, and blocks lying
  // wholly inside it are not marked as written.
  if (file.cached.size() < offset + count) {
    file.cached.resize(offset + count, '\0');
    file.lengths.insert(file.cached.size());
  }
  std::memcpy(file.cached.data() + offset, from, count);
  // Marks each block the range touches: offset 500 with 30 bytes ends at 530, so blocks 0 and 1
  // are marked.
  for (std::size_t b = offset / block_size; b * block_size < offset + count; ++b) {
    file.blocks.insert(b);
  }
  return done(static_cast<long>(count));
}

file_result power_loss_disk::write(int handle, const unsigned char* from, std::size_t count) {
  const step s(*this, "write");
  const auto found = open_.find(handle);
  if (found == open_.end()) return refused(EBADF);
  const file_result result = put(handle, found->second.position, from, count);
  found->second.position += count;
  return result;
}

file_result power_loss_disk::write_at(int handle, long long offset, const unsigned char* from,
                                      std::size_t count) {
  const step s(*this, "write_at");
  return put(handle, static_cast<std::size_t>(offset), from, count);
}

file_result power_loss_disk::close(int handle) {
  const step s(*this, "close");
  return open_.erase(handle) == 1 ? done() : refused(EBADF);
}

file_result power_loss_disk::truncate(int handle, long long length) {
  const step s(*this, "truncate");
  const auto found = open_.find(handle);
  if (found == open_.end()) return refused(EBADF);
  inode& file = inodes_[found->second.inode];
  // Only the length is noted, no block: until a flush, the disk may have the old length or the new
  // one.
  file.cached.resize(static_cast<std::size_t>(length), '\0');
  file.lengths.insert(file.cached.size());
  return done();
}

std::string power_loss_disk::follow_links(const std::string& path) {
  const step s(*this, "follow_links");
  return path;
}

void power_loss_disk::remove_stale_copies(const std::string&, int) {
  const step s(*this, "remove_stale_copies");
}

file_result power_loss_disk::create_beside(const std::string& target, const host::file_facts*,
                                           std::string& created) {
  const step s(*this, "create_beside");
  if (options_.create_error != 0) return refused(options_.create_error);
  inodes_.push_back({});
  const int number = static_cast<int>(inodes_.size()) - 1;
  // An empty name tells the caller that the copy is still unnamed, and name_copy must then link it
  // before rename_over can find it. Otherwise target "/disk/A" gives ".A.1-copy1", its link queued
  // like other name changes.
  created.clear();
  if (!options_.unnamed_copies) {
    created = "." + local(target) + ".1-copy" + std::to_string(++copies_named_);
    change_name({change::link, created, "", number});
  }
  open_[next_handle_] = {number, 0};
  return done(next_handle_++);
}

file_result power_loss_disk::take_attributes(int, int, const host::file_facts&) {
  const step s(*this, "take_attributes");
  return done();
}

file_result power_loss_disk::flush_to_disk(int handle) {
  const step s(*this, "flush_to_disk");
  const auto found = open_.find(handle);
  if (found == open_.end()) return refused(EBADF);
  inode& file = inodes_[found->second.inode];
  // Settles the bytes alone; a queued link or rename of this file stays uncertain until
  // flush_directory_of.
  file.on_disk = file.cached;
  file.blocks.clear();
  file.lengths.clear();
  return done();
}

file_result power_loss_disk::name_copy(int handle, const std::string& target,
                                       std::string& created) {
  const step s(*this, "name_copy");
  // A copy named at creation needs no second link; its handle is not looked at.
  if (!created.empty()) return done();
  const auto found = open_.find(handle);
  if (found == open_.end()) return refused(EBADF);
  created = "." + local(target) + ".1-copy" + std::to_string(++copies_named_);
  change_name({change::link, created, "", found->second.inode});
  return done();
}

file_result power_loss_disk::rename_over(const std::string& from, const std::string& to) {
  const step s(*this, "rename_over");
  if (options_.rename_error != 0) return refused(options_.rename_error);
  if (names_.count(local(from)) == 0) return refused(ENOENT);
  // The inode is given as -1 because a rename takes it from the map under the old name.
  change_name({change::rename, local(from), local(to), -1});
  return done();
}

file_result power_loss_disk::flush_directory_of(const std::string&) {
  const step s(*this, "flush_directory_of");
  // There is one folder, so the path is ignored and every queued change reaches the disk together.
  names_on_disk_ = names_;
  name_changes_.clear();
  return done();
}

void power_loss_disk::let_go_of_directory() {
  const step s(*this, "let_go_of_directory");
}

file_result power_loss_disk::remove(const std::string& path) {
  const step s(*this, "remove");
  if (names_.count(local(path)) == 0) return refused(ENOENT);
  // Only the name goes; the inode stays for open handles and for replays in which the removal has
  // not reached the disk.
  change_name({change::unlink, local(path), "", -1});
  return done();
}

// One process: the lock is always had at once, and the name stays.
file_result power_loss_disk::lock(int handle, const std::string&, bool, host::file_facts&, bool) {
  const step s(*this, "lock");
  return open_.count(handle) == 1 ? done(1) : refused(EBADF);
}

file_result power_loss_disk::lock_copy(int handle) {
  const step s(*this, "lock_copy");
  return open_.count(handle) == 1 ? done() : refused(EBADF);
}

file_result power_loss_disk::read_at(int handle, long long offset, unsigned char* into,
                                     std::size_t count) {
  const step s(*this, "read_at");
  const auto found = open_.find(handle);
  if (found == open_.end()) return refused(EBADF);
  const std::string& bytes = inodes_[found->second.inode].cached;
  const auto at = static_cast<std::size_t>(offset);
  const std::size_t got = at >= bytes.size() ? 0 : std::min(count, bytes.size() - at);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), got, into);
  return done(static_cast<long>(got));
}

}  // namespace verbanum::testing
