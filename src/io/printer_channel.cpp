#include "io/printer_channel.h"

#include "io/failure_points.h"
#include "io/system_errors.h"
#include "lifecycle/ends.h"
#include "ports/ports.h"
#include "ports/printer_port.h"

namespace verbanum {

namespace {

constexpr int printer_width = 80;
constexpr unsigned char carriage_return = 0x0D;
constexpr unsigned char line_feed = 0x0A;
constexpr unsigned char backspace = 0x08;

class printer final : public destination {
 public:
  void put_char(unsigned char c) override {
    if (c >= 32) {
      ++column_;
    } else if (c == carriage_return) {
      column_ = 0;
    } else if (c == backspace && column_ > 0) {
      --column_;
    }
    send(c);
    last_was_cr_ = c == carriage_return;
    if (last_was_cr_) send(line_feed);
    // The 80th character of a printer line ends that line.
    if (c >= 32 && column_ >= printer_width) put_char(carriage_return);
  }

  void end_line() override {
    put_char(carriage_return);
    // The line end's own LF: the CR just put has sent one already.
    if (!last_was_cr_) send(line_feed);
    last_was_cr_ = false;
  }

  int current_column() const override { return column_; }
  int line_width() const override { return printer_width; }

  // Only the end of the run closes the printer; a later opening would
  // start on a fresh line. The printer is let go before a refusal of what it
  // was given is raised, so that the end of the run does not meet it again.
  // A break key typed during the hand-over is the run's break when the
  // report is being completed; at the end of the run, which is under way
  // already, it only ends the wait.
  void close(bool break_is_the_runs) {
    const bool was_open = opened_;
    opened_ = false;
    column_ = 0;
    last_was_cr_ = false;
    host::printer_failure failure;
    if (was_open && !host::printer().close(failure)) {
      // A hand-over cut short by the signal that ends the run is no printer fault.
      end_if_signalled();
      if (failure.broken && !break_is_the_runs) return;
      fail(failure, io_point::complete_printer);
    }
  }

 private:
  void send(unsigned char byte) {
    // The printer is looked for at the first character of the run, so a run
    // that prints nothing never needs one.
    host::printer_failure failure;
    if (!opened_) {
      if (!host::printer().open(failure)) {
        end_if_signalled();
        fail(failure, io_point::open_printer);
      }
      opened_ = true;
    }
    if (!host::printer().send(byte, failure)) {
      // A byte cut short by the signal that ends the run is no printer fault.
      end_if_signalled();
      fail(failure, io_point::send_to_printer);
    }
  }

  // The break key typed while the printer was awaited is a break as at an
  // entry; anything else the printer met is its error.
  [[noreturn]] static void fail(const host::printer_failure& failure, failure_point where) {
    if (failure.broken) break_run();
    raise_error(printer_error_for(failure), where, printer_cause(failure));
  }

  bool opened_ = false;
  int column_ = 0;
  bool last_was_cr_ = false;
};

printer the_printer;

}  // namespace

destination& printer_channel() {
  return the_printer;
}

void close_printer_channel() {
  the_printer.close(false);
}

void complete_printing() {
  the_printer.close(true);
}

}  // namespace verbanum
