#pragma once
// The printer channel, one for the whole run.
#include "console/screen/destination.h"

namespace verbanum {

destination& printer_channel();
// Lets the printer go if it was opened; nothing is sent. A printer that
// refuses what it was given raises its error.
void close_printer_channel();
// Hands what the printer channel was given over to the printer now (the
// print service completes its job), so that a refusal is the failure of the
// printing and not of the end. The printer is let go as at the close.
void complete_printing();

}  // namespace verbanum
