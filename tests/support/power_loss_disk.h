#pragma once
// A disk in memory behind the host's file interface that knows what has
// reached the platter and what is still only in the cache, so that a test can
// list every contents a loss of power may leave a file with: any of the
// 512-byte blocks written since the file's last flush, and any of the lengths
// it had since then, may or may not be on disk, each on its own; the changes
// of names since the folder's last flush reach the disk in their order, any
// number of them. One folder, "/disk".
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/file_system.h"

namespace verbanum::testing {

class power_loss_disk final : public host::file_system {
 public:
  struct options {
    bool unnamed_copies = true;  // the file system makes unnamed files
    int create_error = 0;        // every copy refused with this errno
    int rename_error = 0;        // every rename refused with this errno
    unsigned links = 1;          // the names each file has
  };
  explicit power_loss_disk(options o) : options_(o) {}

  // A file as it stands on disk, flushed, its name too.
  void put_file(const std::string& name, const std::string& bytes);
  // What a process reading the file sees now; "(none)" when there is none.
  std::string contents(const std::string& name) const;
  // Every contents of the file that a loss of power now may leave.
  std::set<std::string> after_power_loss(const std::string& name) const;
  // Runs after every request; `requests` has its name last.
  std::function<void()> after_each;
  std::vector<std::string> requests;

  host::file_result current_directory(std::string& path) override;
  bool directory_exists(const std::string& path) override;
  host::file_result open_for_reading(const std::string& path, bool wait) override;
  host::file_result open_for_writing(const std::string& path, bool& through_link,
                                     bool wait) override;
  host::file_result examine(int handle, host::file_facts& facts) override;
  host::file_result set_raw_mode(int handle) override;
  host::file_result read(int handle, unsigned char* into, std::size_t count) override;
  host::file_result write(int handle, const unsigned char* from, std::size_t count) override;
  host::file_result close(int handle) override;
  host::file_result write_at(int handle, long long offset, const unsigned char* from,
                             std::size_t count) override;
  host::file_result truncate(int handle, long long length) override;
  std::string follow_links(const std::string& path) override;
  void remove_stale_copies(const std::string& target) override;
  host::file_result create_beside(const std::string& target, const host::file_facts* original,
                                  std::string& created) override;
  host::file_result take_attributes(int copy, int original, const host::file_facts& facts) override;
  host::file_result flush_to_disk(int handle) override;
  host::file_result name_copy(int handle, const std::string& target, std::string& created) override;
  host::file_result rename_over(const std::string& from, const std::string& to) override;
  host::file_result flush_directory_of(const std::string& path) override;
  void let_go_of_directory() override;
  host::file_result remove(const std::string& path) override;
  host::file_result lock(int handle, const std::string& path, bool exclusive,
                         host::file_facts& facts, bool wait) override;
  host::file_result lock_copy(int handle) override;
  host::file_result read_at(int handle, long long offset, unsigned char* into,
                            std::size_t count) override;

 private:
  struct inode {
    std::string on_disk;            // the bytes flushed, as long as the file was then
    std::string cached;             // what a reader sees
    std::set<std::size_t> blocks;   // written since the last flush
    std::set<std::size_t> lengths;  // had since the last flush
  };
  enum class change { link, rename, unlink };
  struct name_change {
    change kind;
    std::string name, to;
    int inode;
  };
  struct open_file {
    int inode;
    std::size_t position;
  };

  // Notes a request and, once it is done, runs after_each.
  struct step {
    step(power_loss_disk& disk, const char* name);
    ~step();
    power_loss_disk& disk;
  };
  static std::string local(const std::string& path);
  host::file_result put(int handle, std::size_t offset, const unsigned char* from,
                        std::size_t count);
  void change_name(name_change c);
  std::map<std::string, int> names_after(std::size_t changes) const;
  std::set<std::string> persisted(const inode& file) const;

  options options_;
  std::vector<inode> inodes_;
  std::map<std::string, int> names_on_disk_, names_;
  std::vector<name_change> name_changes_;  // since the folder's last flush
  std::map<int, open_file> open_;
  int next_handle_ = 3;
  int copies_named_ = 0;
};

}  // namespace verbanum::testing
