// The printer as the print service: the CUPS scheduler's default destination,
// as lpoptions -d, PRINTER, LPDEST or the server chose it, reached through
// libcups, which is loaded only here. Each run that prints makes one job
// titled VERBANUM, with the destination's saved options, whose one
// text/plain document holds exactly the bytes the printer channel puts.
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "host/cups_library.h"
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
// The longest the cancelling of a job given up may take. It is not cut
// short by the signal that ends the run: that signal may be why it is
// given up, and the job is not to be left in the queue.
constexpr auto cancel_bound = std::chrono::seconds(2);
constexpr int cancel_bound_ms = 2'000;
// How often a wait for the service looks at the clock. libcups starts a
// slice again after any interruption, so the ticks of an ending run, which
// would keep every slice from passing, are held off around its calls.
constexpr double wait_slice_seconds = 0.25;

constexpr const char* job_title = "VERBANUM";

bool succeeded(ipp_status_t status) {
  return status < IPP_STATUS_REDIRECTION_OTHER_SITE;  // the 0x00xx statuses
}

// The library asks for a password when a destination wants one: it gets
// none, so nothing is asked on the program's terminal and the request fails.
const char* no_password(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

class cups_printer final : public printer_port {
 public:
  bool open(printer_failure& failure) override {
    const ticks_held waits_in_slices;
    start_step(answer_bound);
    if (termination_noted()) return give_up(failure, "");
    cups_ = load_cups_library();
    if (cups_ == nullptr) return give_up(failure, "print service: its library cannot be loaded");
    cups_->set_password_cb2(no_password, nullptr);
    http_ = connect(answer_bound_ms);
    if (http_ == nullptr) return give_up(failure, service_cause(connect_error_));
    destination_ = cups_->get_named_dest(http_, nullptr, nullptr);
    if (cut_short() || destination_ == nullptr) return give_up(failure, unknown_destination());
    info_ = cups_->copy_dest_info(http_, destination_);
    if (cut_short() || info_ == nullptr) return give_up(failure, printer_cause("no description"));
    // The options saved for the destination (or its instance) apply, as
    // they do for lp.
    int job = 0;
    const ipp_status_t created =
        cups_->create_dest_job(http_, destination_, info_, &job, job_title,
                               destination_->num_options, destination_->options);
    if (job > 0) job_ = job;
    if (cut_short() || !succeeded(created) || job <= 0) {
      return give_up(failure, printer_cause(created == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS
                                                ? "not accepting jobs"
                                                : "the job was refused"));
    }
    if (cups_->start_dest_document(http_, destination_, info_, job_, nullptr, CUPS_FORMAT_TEXT, 0,
                                   nullptr, 1) != HTTP_STATUS_CONTINUE ||
        cut_short()) {
      return give_up(failure, printer_cause("the document was refused"));
    }
    return true;
  }

  // libcups gathers the bytes and sends them as the document grows.
  bool send(unsigned char byte, printer_failure& failure) override {
    const ticks_held waits_in_slices;
    start_step(answer_bound);
    if (termination_noted()) return give_up(failure, "");
    const char c = static_cast<char>(byte);
    if (cups_->write_request_data(http_, &c, 1) != HTTP_STATUS_CONTINUE || cut_short()) {
      return give_up(failure, printer_cause("the report was not taken"));
    }
    return true;
  }

  // Only the service's answer completes the job: no answer in time is off
  // line, a refusal or a broken connection is a fault. The document is ended
  // and the answer read here, not through cupsFinishDestDocument, which
  // reports the status of the request before when no answer comes at all.
  bool close(printer_failure& failure) override {
    const ticks_held waits_in_slices;
    if (http_ == nullptr) return true;  // never made ready, or already given up
    start_step(answer_bound);
    // The resource serves a request for a password only, and none is given.
    ipp_t* answer = cups_->get_response(http_, "/");
    const bool accepted = answer != nullptr && succeeded(cups_->ipp_get_status_code(answer));
    cups_->ipp_delete(answer);
    if (cut_short() || !accepted) {
      give_up(failure, printer_cause("the job was refused at its completion"));
      failure.fault = !failure.off_line;
      return false;
    }
    job_ = 0;
    let_go();
    return true;
  }

 private:
  void start_step(steady_clock::duration bound) {
    deadline_ = steady_clock::now() + bound;
    timed_out_ = false;
  }

  // Whether the step just taken ran out of time or was cut short by the
  // signal that ends the run, whatever libcups made of it.
  bool cut_short() const { return timed_out_ || termination_noted(); }

  // Made unconnected, so that a connection that timed out can be told from
  // one refused.
  http_t* connect(int bound_ms) {
    http_t* http = cups_->http_connect2(cups_->server(), cups_->ipp_port(), nullptr, AF_UNSPEC,
                                        cups_->encryption(), 1, 0, nullptr);
    connect_error_ = 0;
    if (http == nullptr) return nullptr;
    if (cups_->http_reconnect2(http, bound_ms, nullptr) != 0) {
      connect_error_ = cups_->http_error(http);
      timed_out_ = connect_error_ == ETIMEDOUT;
      cups_->http_close(http);
      return nullptr;
    }
    cups_->http_set_timeout(http, wait_slice_seconds, keep_waiting, this);
    return http;
  }

  // Called by libcups each time a wait slice passes without an answer.
  static int keep_waiting(http_t*, void* port) {
    auto& self = *static_cast<cups_printer*>(port);
    if (!self.cancelling_ && termination_noted()) return 0;
    if (steady_clock::now() < self.deadline_) return 1;
    self.timed_out_ = true;
    return 0;
  }

  // Refused or not answered: the job made for it is cancelled, as lp
  // cancels its own, and nothing is left open, so the end of the run does
  // not wait for the service again.
  bool give_up(printer_failure& failure, std::string cause) {
    failure = {};
    failure.off_line = timed_out_;
    failure.cause = timed_out_ ? service_cause(ETIMEDOUT) : std::move(cause);
    cancel_job();
    let_go();
    return false;
  }

  // On a connection of its own: the one of the job may be in the middle of
  // a request, or gone.
  void cancel_job() {
    if (job_ <= 0) return;
    const int job = job_;
    job_ = 0;
    const bool timed_out = timed_out_;
    cancelling_ = true;
    start_step(cancel_bound);
    if (http_t* http = connect(cancel_bound_ms)) {
      cups_->cancel_dest_job(http, destination_, job);
      cups_->http_close(http);
    }
    cancelling_ = false;
    timed_out_ = timed_out;
  }

  // The words of the causes of a failure, for the line on standard error.
  std::string service_cause(int error) const {
    std::string cause = "print service \"" + std::string(cups_->server()) + "\": ";
    if (error == ETIMEDOUT || timed_out_) return cause + "no answer within 10 s";
    if (error == 0) return cause + "cannot be reached";
    return cause + "cannot be reached (" + std::strerror(error) + ")";
  }
  std::string printer_cause(const char* what) const {
    return "printer \"" + std::string(destination_ != nullptr ? destination_->name : "") +
           "\": " + what;
  }
  // libcups looks at LPDEST, then PRINTER (but "lp"), then the user's and the
  // server's choice.
  static std::string unknown_destination() {
    for (const char* variable : {"LPDEST", "PRINTER"}) {
      const char* name = std::getenv(variable);
      if (name == nullptr || *name == '\0') continue;
      if (std::string_view(variable) == "PRINTER" && std::string_view(name) == "lp") continue;
      return "printer \"" + std::string(name) + "\" (" + variable + "): no such destination";
    }
    return "no default destination (lpoptions -d, PRINTER, LPDEST or the server's)";
  }

  void let_go() {
    if (cups_ == nullptr) return;
    cups_->free_dest_info(info_);
    info_ = nullptr;
    cups_->free_dests(destination_ != nullptr ? 1 : 0, destination_);
    destination_ = nullptr;
    cups_->http_close(http_);
    http_ = nullptr;
  }

  const cups_library* cups_ = nullptr;
  http_t* http_ = nullptr;
  cups_dest_t* destination_ = nullptr;
  cups_dinfo_t* info_ = nullptr;
  int job_ = 0;  // the job made and not yet completed or cancelled
  steady_clock::time_point deadline_{};
  bool timed_out_ = false;
  bool cancelling_ = false;
  int connect_error_ = 0;
};

}  // namespace

printer_port& print_service_port() {
  static cups_printer printer;
  return printer;
}

}  // namespace verbanum::host
