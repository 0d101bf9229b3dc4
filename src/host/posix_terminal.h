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

}  // namespace verbanum::host
