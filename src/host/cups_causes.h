#pragma once
// The words of the print service's failures, for the line on standard error
// beside the report: the service or the destination named, and what was met.
#include <string>

#include "host/cups_library.h"

namespace verbanum::host {

// The service as the user named it: a socket's path, or host:port.
std::string service_name(const cups_library& cups);
// The service could not be reached: `error` the library's reason, or 0.
std::string unreachable_cause(const cups_library& cups, int error);
// The service stopped answering within the step's bound: `destination`
// empty while none is known yet.
std::string silence_cause(const cups_library& cups, const std::string& destination);
// The connection was lost before an answer came.
std::string lost_cause(const cups_library& cups, const std::string& destination);
// What the destination `destination` did ("not accepting jobs").
std::string printer_cause(const std::string& destination, const std::string& what);
// No destination: none chosen, or the one LPDEST or PRINTER names unknown.
std::string unknown_destination();

}  // namespace verbanum::host
