/*
 * Turns a name given by the program into a whole path, and splits the folder off a path. The name
 * is checked before the current directory is asked for, so a bad name is reported first.
 */
#include "io/file_names.h"

#include <algorithm>
#include <cstring>

#include "io/failure_points.h"
#include "io/system_errors.h"
#include "ports/file_system.h"
#include "ports/ports.h"

namespace verbanum {

namespace {

bool refused_in_name(unsigned char c) {
  static constexpr std::string_view refused = "*?\"+,:;<=>[]|";
  // A slash passes, so a name may carry folders.
  return c < 32 || refused.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string full_name_of(std::string_view name) {
  std::string full;
  // Only a to z change; the directory put in front later keeps its case.
  for (char c : name) full += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  if (std::any_of(full.begin(), full.end(),
                  [](char c) { return refused_in_name(static_cast<unsigned char>(c)); })) {
    raise_error(error::bad_file_name, io_point::bad_name,
                cause_of(name, "a character that a file name cannot hold"));
  }
  // The name must not be empty here, since front() needs a character.
  if (full.front() == '/') return full;
  std::string directory;
  if (const host::file_result found = host::files().current_directory(directory); found.failed()) {
    raise_error(error::device_unavailable, io_point::no_current_directory,
                cause_of("the current folder", std::strerror(found.error)));
  }
  // The root already ends in a slash and gets no second one.
  if (directory.empty() || directory.back() != '/') directory += '/';
  return directory + full;
}

std::string directory_of(const std::string& path) {
  // "/A/B" gives "/A/", and "/B" gives "/".
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace verbanum
