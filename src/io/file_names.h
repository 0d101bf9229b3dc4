#pragma once
// The names of the files the channels open.
#include <string>
#include <string_view>

namespace verbanum {

// The name in upper case, the current directory in front unless it names
// its path; 64 for a character a file name cannot hold, 68 when the current
// directory cannot be found.
std::string full_name_of(std::string_view name);
// The folder part of `path`, with its slash; empty for a bare name.
std::string directory_of(const std::string& path);

}  // namespace verbanum
