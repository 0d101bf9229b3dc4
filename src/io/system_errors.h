#pragma once
// How the host's errno values become this program's error numbers.
#include <string>
#include <string_view>

#include "lifecycle/fatal.h"
#include "ports/printer_port.h"

namespace verbanum {

enum class file_request {
  open_for_reading,
  open_for_writing,  // an existing file
  create,            // a file that is not there yet
  replace,           // the new copy of an existing file, made at its opening
  transfer,          // read, write, flush, close or rename on an open channel
};

// `device`: the channel has the device mark, so any failure that is not a
// hardware report is a device I/O error.
int error_for(file_request request, int system_error, bool device);

// Raises the error of a failed request on the file or device `subject` (its
// name as the program was given it), with the system's reason as its cause.
// A request cut short by the signal that ends the run (EINTR) is no file
// error: the run ends by the signal; nor is one the break key ended
// (ECANCELED): the run breaks off.
[[noreturn]] void raise_system_error(file_request request, int system_error, bool device,
                                     failure_point where, std::string_view subject);

// The cause of an error of `subject`: "SERIAL.DAT: <reason>".
std::string cause_of(std::string_view subject, std::string_view reason);

// A byte the printer refused.
int printer_error_for(const host::printer_failure& failure);
// Why, as the port said it or, where it said nothing more, from its flags.
std::string printer_cause(const host::printer_failure& failure);

}  // namespace verbanum
