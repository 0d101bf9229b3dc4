#pragma once
#include "host/ports.h"

namespace verbanum::host {

display_port& posix_display_port();
keyboard_port& posix_keyboard_port();
system_port& posix_system_port();

}  // namespace verbanum::host
