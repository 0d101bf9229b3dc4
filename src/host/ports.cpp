#include "host/ports.h"

namespace verbanum::host {

namespace {
ports current{};
}

void install(const ports& installed) { current = installed; }
display_port& display() { return *current.display; }
keyboard_port& keyboard() { return *current.keyboard; }
file_system& files() { return *current.files; }
printer_port& printer() { return *current.printer; }
system_port& system() { return *current.system; }

}  // namespace verbanum::host
