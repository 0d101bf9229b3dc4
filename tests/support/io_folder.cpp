/*
 * Gives a test a private directory and moves the whole process into it, so that relative file
 * names land there. The destructor moves back before it deletes the directory, so nested folders
 * must be destroyed in reverse order. Of the helpers, write_file and read_file throw on failure,
 * while file_exists and names_in answer with false or an empty list.
 */
#include "support/io_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace verbanum::testing {

temporary_folder::temporary_folder() {
  char cwd[PATH_MAX];
  // If the old directory cannot be found, previous_ stays empty and the destructor makes no
  // attempt to return.
  if (getcwd(cwd, sizeof cwd) != nullptr) previous_ = cwd;
  const char* base = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string and
  // afterwards holds the real path. An empty TMPDIR counts as unset.
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/verbanum-io-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

temporary_folder::~temporary_folder() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) {
    // The test's own directory is gone; the root is always there.
    [[maybe_unused]] const int at_root = chdir("/");
  }
  // The overloads that take an error code keep these calls from throwing file system errors out of
  // a destructor.
  std::error_code ignored;
  // A test may have left parts read-only or the folder removed.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
  struct stat facts {};
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing.
  return lstat(path.c_str(), &facts) == 0;
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(d)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  // readdir promises no order; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace verbanum::testing
