// The terminfo entry of the terminal that TERM names, read once with
// ncurses' libtinfo: the sequences its keys send and whether the screen can
// be drawn on it with ANSI controls. No entry (TERM unset, unknown, no
// database) is no error.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/posix_terminal.h"

// Last: the header defines a macro for every capability name.
#include <term.h>

namespace verbanum::host {

namespace {

enum class entry_kind {
  none,     // no entry: the terminal is taken to be an ANSI one
  loaded,   // read, its capabilities at hand
  generic,  // an entry that names no terminal in particular (gn)
};

entry_kind entry() {
  static const entry_kind found = [] {
    const char* name = std::getenv("TERM");
    if (name == nullptr || *name == '\0') return entry_kind::none;
    int error = 0;
    // The entry stays loaded for the run; nothing is written to the terminal.
    // A hardcopy entry is refused (error 1) but still loaded, and its
    // capabilities are what tells this program how to write to it.
    if (setupterm(name, STDOUT_FILENO, &error) == 0 || (error == 1 && cur_term != nullptr)) {
      return entry_kind::loaded;
    }
    // A generic entry is refused as if there were none (error 0) and not
    // kept; whether the database holds it is asked on its own.
    if (error != 0) return entry_kind::none;
    static TERMTYPE generic{};  // kept for the run: nothing in it is used
    char file[PATH_MAX] = "";
    return _nc_read_entry(name, file, &generic) == 1 ? entry_kind::generic : entry_kind::none;
  }();
  return found;
}

bool flag(const char* capability) {
  return tigetflag(capability) > 0;
}

}  // namespace

std::string terminfo_string(const std::string& capability) {
  if (entry() != entry_kind::loaded) return {};
  const char* value = tigetstr(capability.c_str());
  // (char*)-1 names no string capability.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return {};
  return value;
}

bool terminfo_ansi_screen() {
  switch (entry()) {
    case entry_kind::none:
      return true;
    case entry_kind::generic:
      return false;
    case entry_kind::loaded:
      break;
  }
  // A printing terminal, or one TERM names only in general, moves no cursor.
  if (flag("hc") || flag("gn")) return false;
  // The controls the screen is drawn with are ANSI ones; a cursor move that
  // does not begin with CSI (7-bit or 8-bit) belongs to a terminal that
  // knows others. The move itself is looked at, since an entry's cup may
  // begin with parameter arithmetic (%i).
  const std::string cup = terminfo_string("cup");
  if (cup.empty()) return false;
  const char* move = tiparm(cup.c_str(), 0, 0);
  const std::string_view bytes = move != nullptr ? move : "";
  return bytes.starts_with("\x1b[") || bytes.starts_with("\x9b");
}

}  // namespace verbanum::host
