#pragma once
// A pseudo-terminal whose far end a test reads and writes, standing for a
// character device such as the printer.
#include <termios.h>

#include <string>

namespace verbanum::testing {

class pseudo_terminal {
 public:
  // `raw`: bytes pass the device unchanged from the start; else it has the
  // settings a new terminal gets.
  explicit pseudo_terminal(bool raw = true);
  ~pseudo_terminal();
  pseudo_terminal(const pseudo_terminal&) = delete;
  pseudo_terminal& operator=(const pseudo_terminal&) = delete;

  bool ready() const { return slave_ >= 0; }
  // The device the program opens, e.g. /dev/pts/3.
  const std::string& device() const { return device_; }
  // Bytes typed into the device.
  void type(const std::string& bytes);
  // Everything the device was sent, up to and without a marker sent through
  // the device itself after the program's bytes; empty plus `timed_out` when
  // the marker does not arrive within a few seconds.
  std::string sent_so_far();
  bool timed_out = false;
  // The device's settings now.
  termios settings() const;
  // Stops the device's output, as the printer's own flow control would:
  // every write to it blocks from here on.
  bool stop_output();

 private:
  int master_ = -1;
  int slave_ = -1;  // held open, so the far end never sees a hang-up
  std::string device_;
};

}  // namespace verbanum::testing
