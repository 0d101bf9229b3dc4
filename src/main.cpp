// VERBANUM: a register of serial numbers for short words.
#include "dialogue/dialogue_loop.h"
#include "host/file_system.h"
#include "host/posix_terminal.h"
#include "host/printer_port.h"
#include "lifecycle/run.h"

int main() {
  using namespace verbanum;
  host::install({&host::posix_display_port(), &host::posix_keyboard_port(),
                 &host::posix_file_system(), &host::built_printer_port(),
                 &host::posix_system_port()});
  run_program(dialogue_loop);
}
