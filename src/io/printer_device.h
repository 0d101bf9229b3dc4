#pragma once
// The device that stands for the first parallel printer, fixed when the
// program is built (VERBANUM_PRINTER_DEVICE); not a run-time setting.
namespace verbanum {

const char* printer_device_path();

}  // namespace verbanum
