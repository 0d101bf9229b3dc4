#pragma once
// The printer channel, one for the whole run.
#include "console/screen/destination.h"

namespace verbanum {

destination& printer_channel();
// Lets the printer go if it was opened; nothing is sent. A printer that
// refuses what it was given raises its error.
void close_printer_channel();

}  // namespace verbanum
