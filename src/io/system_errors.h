#pragma once
// How the host's errno values become this program's error numbers.
#include "host/printer_port.h"
#include "lifecycle/fatal.h"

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

// Raises the error of a failed request. A request cut short by the signal
// that ends the run (EINTR) is no file error: the run ends by the signal.
[[noreturn]] void raise_system_error(file_request request, int system_error, bool device,
                                     failure_point where);

// A byte the printer refused.
int printer_error_for(const host::printer_failure& failure);

}  // namespace verbanum
