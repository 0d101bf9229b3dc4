#pragma once
// The printer: made ready at the run's first printed byte, fed one byte at a
// time, handed over at the end of the run. Which printer it is (the print
// service or a character device) is fixed when the program is built.
#include <string>

namespace verbanum::host {

// What the printer met when it refused: the errno of a refused write (0 when
// nothing was said) and the status a parallel printer or the print service
// reports.
struct printer_failure {
  int error = 0;
  bool paper_out = false;
  // Off line; or a print service that did not answer in time.
  bool off_line = false;
  // The printer's error line; or a job the print service refused at its completion.
  bool fault = false;
  // The break key, typed while the printer was awaited.
  bool broken = false;
  // What failed and why, in the terms of the printer or the print service
  // ("printer \"q\": not accepting jobs"); empty when the port says nothing
  // more than the flags above, and the program then words it from them.
  std::string cause;
};

class printer_port {
 public:
  virtual ~printer_port() = default;
  // Makes the printer ready to take bytes. False, with nothing left open,
  // when there is no printer to be had; `failure` tells what was met.
  virtual bool open(printer_failure& failure) = 0;
  // One byte; true when the printer took it.
  virtual bool send(unsigned char byte, printer_failure& failure) = 0;
  // Hands over what was sent and lets the printer go; false when the printer
  // refused it. Nothing is left open either way.
  virtual bool close(printer_failure& failure) = 0;
};

// The character device `device` (a parallel printer, or a terminal put into
// raw mode), opened for writing only.
printer_port& device_printer_port(const std::string& device);
// The print service's default destination (cups_printer.cpp).
printer_port& print_service_port();
// The printer this program was built for (printer_choice.cpp).
printer_port& built_printer_port();

}  // namespace verbanum::host
