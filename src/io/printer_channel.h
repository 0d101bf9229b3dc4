#pragma once
// The printer channel, one for the whole run.
#include "console/destination.h"

namespace verbanum {

destination& printer_channel();
// Gives the device back if it was opened; nothing is sent.
void close_printer_channel();

}  // namespace verbanum
