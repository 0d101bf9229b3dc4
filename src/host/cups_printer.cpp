// The printer as the print service: the CUPS scheduler's default destination,
// as lpoptions -d, PRINTER, LPDEST or the server chose it, reached through
// libcups. Each run that prints makes one job titled VERBANUM whose one
// text/plain document holds exactly the bytes the printer channel puts.
#include <cups/cups.h>

#include <cerrno>
#include <chrono>

#include "host/posix_terminal.h"
#include "host/printer_port.h"

namespace verbanum::host {

namespace {

using std::chrono::steady_clock;

// The longest the service may take over one step: making the job ready,
// taking a byte, or completing the job. A service that takes longer counts
// as off line. A signal that ends the run ends the wait too, within a slice.
constexpr auto answer_bound = std::chrono::seconds(10);
constexpr int answer_bound_ms = 10'000;
// How often a wait for the service looks at the clock. libcups starts a
// slice again after any interruption, so the ticks of an ending run, which
// would keep every slice from passing, are held off around its calls.
constexpr double wait_slice_seconds = 0.25;

constexpr const char* job_title = "VERBANUM";

bool succeeded(ipp_status_t status) {
  return status < IPP_STATUS_REDIRECTION_OTHER_SITE;  // the 0x00xx statuses
}

class cups_printer final : public printer_port {
 public:
  bool open(printer_failure& failure) override {
    const ticks_held waits_in_slices;
    start_step();
    if (termination_noted()) return give_up(failure);
    // Made unconnected, so that a connection that timed out can be told from
    // one refused.
    http_ =
        httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 0, nullptr);
    if (http_ == nullptr) return give_up(failure);
    if (httpReconnect2(http_, answer_bound_ms, nullptr) != 0) {
      timed_out_ = httpError(http_) == ETIMEDOUT;
      return give_up(failure);
    }
    httpSetTimeout(http_, wait_slice_seconds, keep_waiting, this);
    destination_ = cupsGetNamedDest(http_, nullptr, nullptr);
    if (destination_ == nullptr) return give_up(failure);
    info_ = cupsCopyDestInfo(http_, destination_);
    if (info_ == nullptr) return give_up(failure);
    int job = 0;
    if (!succeeded(cupsCreateDestJob(http_, destination_, info_, &job, job_title, 0, nullptr)) ||
        job <= 0) {
      return give_up(failure);
    }
    if (cupsStartDestDocument(http_, destination_, info_, job, nullptr, CUPS_FORMAT_TEXT, 0,
                              nullptr, 1) != HTTP_STATUS_CONTINUE) {
      return give_up(failure);
    }
    return true;
  }

  // libcups gathers the bytes and sends them as the document grows.
  bool send(unsigned char byte, printer_failure& failure) override {
    const ticks_held waits_in_slices;
    start_step();
    if (termination_noted()) return give_up(failure);
    const char c = static_cast<char>(byte);
    if (cupsWriteRequestData(http_, &c, 1) == HTTP_STATUS_CONTINUE) return true;
    return give_up(failure);
  }

  bool close(printer_failure& failure) override {
    const ticks_held waits_in_slices;
    if (http_ == nullptr) return true;  // never made ready, or already given up
    start_step();
    const bool accepted = succeeded(cupsFinishDestDocument(http_, destination_, info_));
    if (!accepted) {
      failure = {};
      failure.off_line = timed_out_;
      failure.fault = !timed_out_;
    }
    let_go();
    return accepted;
  }

 private:
  void start_step() {
    deadline_ = steady_clock::now() + answer_bound;
    timed_out_ = false;
  }

  // Called by libcups each time a wait slice passes without an answer.
  static int keep_waiting(http_t*, void* port) {
    auto& self = *static_cast<cups_printer*>(port);
    if (termination_noted()) return 0;
    if (steady_clock::now() < self.deadline_) return 1;
    self.timed_out_ = true;
    return 0;
  }

  // Refused or not answered: nothing is left open, so the end of the run
  // does not wait for the service again.
  bool give_up(printer_failure& failure) {
    failure = {};
    failure.off_line = timed_out_;
    let_go();
    return false;
  }

  void let_go() {
    cupsFreeDestInfo(info_);
    info_ = nullptr;
    cupsFreeDests(destination_ != nullptr ? 1 : 0, destination_);
    destination_ = nullptr;
    httpClose(http_);
    http_ = nullptr;
  }

  http_t* http_ = nullptr;
  cups_dest_t* destination_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  steady_clock::time_point deadline_{};
  bool timed_out_ = false;
};

}  // namespace

printer_port& print_service_port() {
  static cups_printer printer;
  return printer;
}

}  // namespace verbanum::host
