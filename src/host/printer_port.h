#pragma once
// The printer device: opened once, fed one byte per write.
#include <string>

namespace verbanum::host {

// What a refused byte met: the errno of the write (0 when the device took
// nothing without saying why) and, on a parallel printer, its status lines.
struct printer_failure {
  int error = 0;
  bool paper_out = false;
  bool off_line = false;
  bool fault = false;
};

class printer_port {
 public:
  virtual ~printer_port() = default;
  // Opens `device` for writing only. False, with nothing left open, when it
  // cannot be opened, is no character device, or is a terminal that refuses
  // raw mode.
  virtual bool open(const std::string& device) = 0;
  // One write of one byte; true when the device took it.
  virtual bool send(unsigned char byte, printer_failure& failure) = 0;
  virtual void close() = 0;
};

printer_port& posix_printer_port();

}  // namespace verbanum::host
