// The printer this program was built for: the character device that
// VERBANUM_PRINTER_DEVICE names, or the print service when the build names none.
#include "ports/printer_port.h"

namespace verbanum::host {

printer_port& built_printer_port() {
#ifdef VERBANUM_PRINTER_DEVICE
  return device_printer_port(VERBANUM_PRINTER_DEVICE);
#else
  return print_service_port();
#endif
}

}  // namespace verbanum::host
