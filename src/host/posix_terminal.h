#pragma once
#include <string_view>

#include "host/ports.h"

namespace verbanum::host {

display_port& posix_display_port();
keyboard_port& posix_keyboard_port();
// Keys read from standard input while the display waited for the cursor
// report: the keyboard gives them out first.
void keep_typed_ahead(std::string_view keys);
system_port& posix_system_port();
// Whether a signal that ends the run has come and no key wait took it yet:
// a system call it cut short is then not made again.
bool termination_noted();
// Standard input, output and error opened on /dev/null where they are
// closed, before the program opens anything of its own.
void open_missing_standard_handles();

}  // namespace verbanum::host
