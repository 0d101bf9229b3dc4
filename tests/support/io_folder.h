#pragma once
// A fresh folder that a test works in as its current directory, and small
// helpers for the files in it.
#include <string>
#include <vector>

namespace verbanum::testing {

class temporary_folder {
 public:
  temporary_folder();   // creates it and makes it the current directory
  ~temporary_folder();  // back to the old directory; the folder is removed
  temporary_folder(const temporary_folder&) = delete;
  temporary_folder& operator=(const temporary_folder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);
// The names in `folder`, "." and ".." left out, sorted.
std::vector<std::string> names_in(const std::string& folder);

// The error number `action` raises, or 0 when it raises none.
template <typename Action>
int error_of(Action&& action);

}  // namespace verbanum::testing

#include "lifecycle/fatal.h"

template <typename Action>
int verbanum::testing::error_of(Action&& action) {
  try {
    action();
  } catch (const verbanum::fatal_error& e) {
    return e.number;
  }
  return 0;
}
