// The printer as the print service: the CUPS scheduler's default destination,
// as lpoptions -d, PRINTER, LPDEST or the server chose it, reached through
// libcups, which is loaded only here. Each run that prints makes one job
// titled VERBANUM, with the destination's saved options, whose one
// text/plain document holds exactly the bytes the printer channel puts.
// Every wait for the service is watched (service_watch.h), and a job given
// up is asked about before it is cancelled: the run's result is what the
// scheduler did with it.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "host/cups_library.h"
#include "host/posix_terminal.h"
#include "host/service_watch.h"
#include "ports/printer_port.h"

namespace verbanum::host {

namespace {

using std::chrono::steady_clock;

// The longest the service may take over one step, each request and its
// whole answer however it trickles in: finding the destination, its
// attributes, making the job, taking a byte, completing the job, and each
// question of the giving up of a job. A service that takes longer counts as
// off line.
constexpr auto answer_bound = std::chrono::seconds(10);
// Each question of the giving up when the run is ending by a signal or the
// break key, or once one of them has gone unanswered: it is asked all the
// same, briefly. Not cut short by the signal: it may be why the job is given
// up, and the job is not to be left in the queue.
constexpr auto ending_bound = std::chrono::seconds(2);
// The library's own wait for each piece of an answer, beyond every bound:
// only the watch of the step ends a wait.
constexpr double library_wait_seconds = 60.0;

constexpr const char* job_title = "VERBANUM";
// A job found by its title was made at most this long before its request
// was sent, by the scheduler's clock.
constexpr std::time_t creation_slack_seconds = 1;

bool succeeded(ipp_status_t status) {
  return status < IPP_STATUS_REDIRECTION_OTHER_SITE;  // the 0x00xx statuses
}

// What the library reports when no answer came at all.
bool unanswered(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

// A job that is printing or printed is a printed report.
bool printed_state(int state) {
  return state == IPP_JSTATE_PROCESSING || state == IPP_JSTATE_COMPLETED;
}

int bound_ms(steady_clock::duration bound) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count());
}

// The library asks for a password when a destination wants one: it gets
// none, so nothing is asked on the program's terminal and the request fails.
const char* no_password(const char*, http_t*, const char*, const char*, void*) {
  return nullptr;
}

class cups_printer final : public printer_port {
 public:
  bool open(printer_failure& failure) override {
    const ticks_held waits_watched;
    end_ = wait_end::answered;
    if (termination_noted()) return give_up(failure, "");
    cups_ = load_cups_library();
    if (cups_ == nullptr) return give_up(failure, "print service: its library cannot be loaded");
    cups_->set_password_cb2(no_password, nullptr);
    http_ = connect(printing_watch(), end_);
    if (http_ == nullptr) return give_up(failure, service_cause(connect_error_));
    if (!step([&] {
          destination_ = cups_->get_named_dest(http_, nullptr, nullptr);
          return destination_ != nullptr;
        })) {
      return give_up(failure, unknown_destination());
    }
    if (!step([&] {
          info_ = cups_->copy_dest_info(http_, destination_);
          return info_ != nullptr;
        })) {
      return give_up(failure, printer_cause("no description"));
    }
    // The options saved for the destination (or its instance) apply, as
    // they do for lp.
    int job = 0;
    ipp_status_t created = IPP_STATUS_OK;
    creation_asked_at_ = std::time(nullptr);
    const bool made = step([&] {
      created = cups_->create_dest_job(http_, destination_, info_, &job, job_title,
                                       destination_->num_options, destination_->options);
      return succeeded(created) && job > 0;
    });
    if (job > 0) job_ = job;
    // A job may have been made whose number never came back.
    job_unknown_ = job <= 0 && (end_ != wait_end::answered || unanswered(created));
    if (!made) {
      return give_up(failure, printer_cause(created == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS
                                                ? "not accepting jobs"
                                                : "the job was refused"));
    }
    if (!step([&] {
          return cups_->start_dest_document(http_, destination_, info_, job_, nullptr,
                                            CUPS_FORMAT_TEXT, 0, nullptr,
                                            1) == HTTP_STATUS_CONTINUE;
        })) {
      return give_up(failure, printer_cause("the document was refused"));
    }
    return true;
  }

  // libcups gathers the bytes and sends them as the document grows.
  bool send(unsigned char byte, printer_failure& failure) override {
    const ticks_held waits_watched;
    if (termination_noted()) return give_up(failure, "");
    const char c = static_cast<char>(byte);
    if (!step([&] { return cups_->write_request_data(http_, &c, 1) == HTTP_STATUS_CONTINUE; })) {
      return give_up(failure, printer_cause("the report was not taken"));
    }
    return true;
  }

  // Only the service's answer completes the job: no answer in time is off
  // line, a refusal or a broken connection is a fault, unless the job was
  // printed all the same. The document is ended and the answer read here,
  // not through cupsFinishDestDocument, which reports the status of the
  // request before when no answer comes at all.
  bool close(printer_failure& failure) override {
    const ticks_held waits_watched;
    if (http_ == nullptr) return true;  // never made ready, or already given up
    bool taken = false;
    const bool accepted = step([&] {
      // The resource serves a request for a password only, and none is given.
      ipp_t* answer = cups_->get_response(http_, "/");
      taken = answer != nullptr && succeeded(cups_->ipp_get_status_code(answer));
      cups_->ipp_delete(answer);
      return taken;
    });
    // The acceptance read whole as the bound passed is still the acceptance.
    if (!accepted && !(taken && end_ == wait_end::timed_out)) {
      // What the scheduler did with the job is the run's result.
      if (give_up(failure, printer_cause("the job was refused at its completion")) &&
          !failure.broken && !termination_noted()) {
        return true;
      }
      failure.fault = !failure.off_line && !failure.broken;
      return false;
    }
    job_ = 0;
    let_go();
    return true;
  }

 private:
  // The watch of a step of the printing: the break key ends it too.
  watch_settings printing_watch() const { return {answer_bound, true, true}; }

  // The watch of a question of the giving up of a job.
  watch_settings giving_up_watch(bool unanswered_before) const {
    const bool ending = end_ == wait_end::signalled || end_ == wait_end::broken ||
                        termination_noted() || unanswered_before;
    return {ending ? ending_bound : answer_bound, false, false};
  }

  // One step of the printing on the job's connection; false when the call
  // failed or its wait was ended, `end_` telling how.
  template <typename call>
  bool step(call&& c) {
    service_watch watch(*cups_, http_, printing_watch());
    const bool done = c();
    end_ = watch.end();
    // A connection cut as the bound passed serves no further step.
    return done && end_ == wait_end::answered && !termination_noted();
  }

  // Made unconnected first, so that the making of the connection is watched
  // and bounded like any step, `end` telling how its wait ended. Nullptr
  // when it could not be made.
  http_t* connect(watch_settings settings, wait_end& end) {
    http_t* http = cups_->http_connect2(cups_->server(), cups_->ipp_port(), nullptr, AF_UNSPEC,
                                        cups_->encryption(), 1, 0, nullptr);
    connect_error_ = 0;
    if (http == nullptr) return nullptr;
    service_watch watch(*cups_, http, settings);
    const int failed = cups_->http_reconnect2(http, bound_ms(settings.bound), watch.cancel_flag());
    end = watch.end();
    if (failed != 0) connect_error_ = cups_->http_error(http);
    // The library's own bound of the making of a connection is the step's.
    if (failed != 0 && end == wait_end::answered && cups_->http_error(http) == ETIMEDOUT) {
      end = wait_end::timed_out;
    }
    if (failed != 0 || end != wait_end::answered) {
      cups_->http_close(http);
      return nullptr;
    }
    cups_->http_set_timeout(http, library_wait_seconds, nullptr, nullptr);
    return http;
  }

  // One question of the giving up, on a connection of its own: the job's
  // may be in the middle of a request, or gone. False when it went
  // unanswered.
  template <typename question>
  bool ask(bool unanswered_before, question&& q) {
    const watch_settings settings = giving_up_watch(unanswered_before);
    wait_end end = wait_end::answered;
    http_t* http = connect(settings, end);
    if (http == nullptr) return false;
    service_watch watch(*cups_, http, settings);
    // An answer read whole is the answer, even as the bound passes.
    const bool answered = q(http);
    watch.end();
    cups_->http_close(http);
    return answered;
  }

  // The job's state as the scheduler tells it, 0 when it does not.
  int job_state(http_t* http, int job) {
    ipp_t* request = cups_->ipp_new_request(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
    cups_->ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    cups_->ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                          cups_->user());
    cups_->ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                          nullptr, "job-state");
    ipp_t* answer = cups_->do_request(http, request, "/");
    ipp_attribute_t* state =
        answer != nullptr ? cups_->ipp_find_attribute(answer, "job-state", IPP_TAG_ENUM) : nullptr;
    const int value = state != nullptr ? cups_->ipp_get_integer(state, 0) : 0;
    cups_->ipp_delete(answer);
    return value;
  }

  // The job whose Create-Job went unanswered, among the user's jobs not
  // yet finished on the destination: the newest titled VERBANUM that was
  // made since the request was sent, in `found` (0 when there is none).
  // False when the list was not had.
  bool find_made_job(http_t* http, int& found) {
    cups_job_t* jobs = nullptr;
    const int count = cups_->get_jobs2(http, &jobs, destination_->name, 1, CUPS_WHICHJOBS_ACTIVE);
    found = 0;
    for (int i = 0; i < count; ++i) {
      const cups_job_t& j = jobs[i];
      if (j.title != nullptr && std::string_view(j.title) == job_title &&
          j.creation_time + creation_slack_seconds >= creation_asked_at_ && j.id > found) {
        found = j.id;
      }
    }
    if (count > 0) cups_->free_jobs(count, jobs);
    return count >= 0;
  }

  // What became of the job made for the run: true when it is printing or
  // printed; any other is cancelled, as lp cancels its own. A Cancel-Job
  // answered "not possible" means the job has ended: its state tells how.
  bool settle_job() {
    int job = job_;
    job_ = 0;
    const bool search = job_unknown_;
    job_unknown_ = false;
    if (destination_ == nullptr) return false;
    bool missed = false;  // a question went unanswered
    if (job <= 0 && search) {
      missed = !ask(false, [&](http_t* http) { return find_made_job(http, job); });
    }
    if (job <= 0) return false;
    int state = 0;
    if (!search) {
      missed = !ask(false, [&](http_t* http) {
        state = job_state(http, job);
        return state != 0;
      });
      if (printed_state(state)) return true;
    }
    ipp_status_t cancelled = IPP_STATUS_OK;
    const bool answered = ask(missed, [&](http_t* http) {
      cancelled = cups_->cancel_dest_job(http, destination_, job);
      return !unanswered(cancelled);
    });
    if (!answered || cancelled != IPP_STATUS_ERROR_NOT_POSSIBLE) return false;
    ask(false, [&](http_t* http) {
      state = job_state(http, job);
      return state != 0;
    });
    return printed_state(state);
  }

  // Refused, not answered, or ended by a signal or the break key: the job,
  // if one was made, is settled, and nothing is left open, so the end of
  // the run does not wait for the service again. True when the job was
  // printed all the same.
  bool give_up(printer_failure& failure, std::string cause) {
    failure = {};
    failure.off_line = end_ == wait_end::timed_out;
    failure.broken = end_ == wait_end::broken;
    failure.cause = failure.off_line ? service_cause(ETIMEDOUT) : std::move(cause);
    if (cups_ != nullptr && http_ != nullptr) {
      // The job's own connection goes first: a request still on its way
      // there is then the scheduler's to finish or drop before it is asked.
      cups_->http_close(http_);
      http_ = nullptr;
    }
    const bool printed = cups_ != nullptr && settle_job();
    let_go();
    return printed;
  }

  // The words of the causes of a failure, for the line on standard error.
  // A service named by a path is a local socket, and the library's reason
  // for it (EHOSTDOWN) says nothing true of it: the path itself tells.
  std::string service_cause(int error) const {
    const std::string server = cups_->server();
    std::string cause = "print service \"" + server + "\": ";
    if (error == ETIMEDOUT || end_ == wait_end::timed_out) return cause + "no answer within 10 s";
    if (server.starts_with('/')) {
      const std::string reason = local_socket_reason(server);
      if (!reason.empty()) return cause + "cannot be reached (" + reason + ")";
    }
    if (error == 0) return cause + "cannot be reached";
    return cause + "cannot be reached (" + std::strerror(error) + ")";
  }
  // Why the socket at `path` takes no connection: none there, or the
  // system's reason for refusing one. Empty when it takes one now, or may
  // (a full queue of connections: the probe never waits for it).
  static std::string local_socket_reason(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
      return errno == ENOENT ? "no such socket" : std::strerror(errno);
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return std::strerror(ENAMETOOLONG);
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return "";
    const bool refused =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
    const int reason = errno;
    ::close(probe);
    return refused && reason != EAGAIN ? std::strerror(reason) : "";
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
    job_ = 0;
    job_unknown_ = false;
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
  int job_ = 0;               // the job made and not yet completed or settled
  bool job_unknown_ = false;  // a job may have been made whose number never came
  std::time_t creation_asked_at_ = 0;
  wait_end end_ = wait_end::answered;  // how the last step of the printing ended
  int connect_error_ = 0;              // why the last connection could not be made
};

}  // namespace

printer_port& print_service_port() {
  static cups_printer printer;
  return printer;
}

}  // namespace verbanum::host
