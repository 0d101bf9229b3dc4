#pragma once
// What a terminal does to its rows when its window changes size: cut them at
// the new width (xterm, libvterm) or rewrap them (tmux, GNU screen 4.9, VTE
// and most graphical terminals). The program learns it at start-up from the
// terminal's own answers; the resize of an entry asks it here.
#include "ports/ports.h"

namespace verbanum {

enum class terminal_rewrap { not_seen, cuts, rewraps };

// From the terminal's identification replies first, then its version text,
// then the environment; not_seen when none of them tells.
terminal_rewrap rewrap_of(const host::terminal_identity& identity);

}  // namespace verbanum
