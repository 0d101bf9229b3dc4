// The terminfo entry of the terminal that TERM names, read once with
// ncurses' libtinfo: the sequences its keys send and whether it can address
// its cursor. No entry (TERM unset, unknown, no database) is no error.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/posix_terminal.h"

// Last: the header defines a macro for every capability name.
#include <term.h>

namespace verbanum::host {

namespace {

bool entry_found() {
  static const bool found = [] {
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') return false;
    int error = 0;
    // The entry stays loaded for the run; nothing is written to the terminal.
    return setupterm(name, STDOUT_FILENO, &error) == 0;  // OK
  }();
  return found;
}

}  // namespace

std::string terminfo_string(const std::string& capability) {
  if (!entry_found()) return {};
  const char* value = tigetstr(capability.c_str());
  // (char*)-1 names no string capability.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return {};
  return value;
}

bool terminfo_cursor_addressing() {
  return !entry_found() || !terminfo_string("cup").empty();
}

}  // namespace verbanum::host
