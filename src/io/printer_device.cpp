/*
 * Hands out the device path fixed at build time; building without one fails.
 */
#include "io/printer_device.h"

#ifndef VERBANUM_PRINTER_DEVICE
#error "VERBANUM_PRINTER_DEVICE must name the printer device"
#endif

namespace verbanum {

const char* printer_device_path() {
  return VERBANUM_PRINTER_DEVICE;
}

}  // namespace verbanum
