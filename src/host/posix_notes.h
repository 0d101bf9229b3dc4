#pragma once
// Lines a port leaves for the user beyond the run's own report (a print job
// left held, or one that may still print), written on standard error as the
// process ends: after the terminal has been given back, whatever the end.
#include <string>

namespace verbanum::host {

// `line` is one line without its line end.
void leave_note(std::string line);
// Writes the lines left so far, once each.
void write_notes();

}  // namespace verbanum::host
