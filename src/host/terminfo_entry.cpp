// The terminfo entry of the terminal that TERM names, read once with
// ncurses' libtinfo: the sequences its keys send, whether the screen can be
// drawn on it with ANSI controls, and which of them it has. No entry (TERM
// unset, unknown, no database) is no error.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// A generic entry, read on its own: libtinfo does not load it.
TERMTYPE& generic_entry() {
  static TERMTYPE generic{};  // kept for the run
  return generic;
}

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
    char file[PATH_MAX] = "";
    return _nc_read_entry(name, file, &generic_entry()) == 1 ? entry_kind::generic
                                                             : entry_kind::none;
  }();
  return found;
}

bool flag(const char* capability) {
  if (entry() == entry_kind::generic) {
    const TERMTYPE& generic = generic_entry();
    for (unsigned i = 0; i < BOOLCOUNT && i < generic.num_Booleans; ++i) {
      if (std::strcmp(boolnames[i], capability) == 0) return generic.Booleans[i] > 0;
    }
    return false;
  }
  return entry() == entry_kind::loaded && tigetflag(capability) > 0;
}

// A string capability without its padding ($<5>), which only a terminal
// that needs time is given, and which is no byte it receives.
std::string unpadded(const char* value) {
  std::string bytes;
  for (const char* c = value; *c != '\0'; ++c) {
    const char* end = c[0] == '$' && c[1] == '<' ? std::strchr(c, '>') : nullptr;
    if (end != nullptr) {
      c = end;
    } else {
      bytes.push_back(*c);
    }
  }
  return bytes;
}

std::string generic_string(const char* capability) {
  const TERMTYPE& generic = generic_entry();
  for (unsigned i = 0; i < STRCOUNT && i < generic.num_Strings; ++i) {
    if (std::strcmp(strnames[i], capability) == 0 && generic.Strings[i] != nullptr) {
      return unpadded(generic.Strings[i]);
    }
  }
  return {};
}

bool has_string(const char* capability) {
  return !terminfo_string(capability).empty();
}

}  // namespace

std::string terminfo_string(const std::string& capability) {
  if (entry() == entry_kind::generic) return generic_string(capability.c_str());
  if (entry() != entry_kind::loaded) return {};
  const char* value = tigetstr(capability.c_str());
  // (char*)-1 names no string capability.
  if (value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1) return {};
  return value;
}

entry_controls terminfo_controls() {
  if (entry() == entry_kind::none) return {};
  entry_controls c;
  c.auto_margins = flag("am");
  c.pending_wrap = flag("xenl");
  c.backspace_wraps = flag("bw");
  // A terminal that moves its cursor left at all (cub1, or bs) takes BS.
  c.backspaces = !flag("hc") && (flag("bs") || has_string("cub1"));
  c.scroll_region = has_string("csr");
  c.insert_characters = has_string("ich") || has_string("ich1") || has_string("smir");
  c.delete_characters = has_string("dch") || has_string("dch1");
  c.erase_line = has_string("el");
  c.cursor_shape = has_string("Ss");
  c.cursor_visibility = has_string("civis") && has_string("cnorm");
  c.shape_reset = unpadded(terminfo_string("Se").c_str());
  return c;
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
