// The printer as the print service: the CUPS scheduler's default destination,
// as lpoptions -d, PRINTER, LPDEST or the server chose it, reached through
// libcups, which is loaded only here. Each run that prints makes one job
// titled VERBANUM, with the destination's saved options, whose one
// text/plain document holds exactly the bytes the printer channel puts.
// Every wait for the service is watched (service_watch.h). A job given up
// is asked about, unless a signal or the break key ends the run, and
// cancelled unless it was accepted: the run's result is what the scheduler
// did with it.
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <ctime>
#include <string>
#include <utility>

#include "host/cups_causes.h"
#include "host/cups_job_requests.h"
#include "host/cups_library.h"
#include "host/posix_notes.h"
#include "host/posix_terminal.h"
#include "host/service_watch.h"
#include "ports/printer_port.h"

namespace verbanum::host {

namespace {

using std::chrono::steady_clock;

// The longest the service may take over one step, each request and its
// whole answer however it trickles in: finding the destination, its
// attributes, making the job, taking a byte, completing the job, and the
// question of what became of a job given up. A service that takes longer
// counts as off line.
constexpr auto answer_bound = std::chrono::seconds(10);
// The cancelling of a job given up, its finding included where its number
// never came: tried again on a fresh connection until answered or this
// passes, within 2 s. Not cut short by a signal: it may be why the job is
// given up; the end of a run by a signal or the break key stays within
// 2.1 s of it.
constexpr auto cancelling_bound = std::chrono::milliseconds(1900);
// Between two tries of a question that went unanswered.
constexpr int retry_pause_ms = 50;
constexpr const char* job_title = "VERBANUM";

bool succeeded(ipp_status_t status) {
  return status < IPP_STATUS_REDIRECTION_OTHER_SITE;  // the 0x00xx statuses
}

// What the library reports when no answer came at all.
bool unanswered(ipp_status_t status) {
  return status == IPP_STATUS_ERROR_INTERNAL || status == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE;
}

int bound_ms(steady_clock::duration bound) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(bound).count());
}

// How much of the job's document may have reached the scheduler.
enum class document_sent { none, begun, complete };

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
    document_ = document_sent::none;
    if (termination_noted()) return abandon(failure, "");
    cups_ = load_cups_library();
    if (cups_ == nullptr) return abandon(failure, "print service: its library cannot be loaded");
    cups_->set_password_cb2(no_password, nullptr);
    http_ = connect(printing_watch(answer_bound), end_);
    if (http_ == nullptr) {
      // Probed for its reason only when refused: a silent or cut wait has its own words.
      return abandon(failure, end_ == wait_end::answered ? unreachable_cause(*cups_, connect_error_)
                                                         : std::string());
    }
    if (!step([&] {
          destination_ = cups_->get_named_dest(http_, nullptr, nullptr);
          return destination_ != nullptr;
        })) {
      return abandon(failure, lost_or(unknown_destination()));
    }
    if (!step([&] {
          info_ = cups_->copy_dest_info(http_, destination_);
          return info_ != nullptr;
        })) {
      return abandon(failure, lost_or(cause_at_printer("no description")));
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
      if (unanswered(created)) return abandon(failure, lost_cause(*cups_, destination_->name));
      return abandon(failure, cause_at_printer(created == IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS
                                                   ? "not accepting jobs"
                                                   : "the job was refused"));
    }
    document_ = document_sent::begun;
    if (!step([&] {
          return cups_->start_dest_document(http_, destination_, info_, job_, nullptr,
                                            CUPS_FORMAT_TEXT, 0, nullptr,
                                            1) == HTTP_STATUS_CONTINUE;
        })) {
      return abandon(failure, lost_cause(*cups_, destination_->name));
    }
    return true;
  }

  // libcups gathers the bytes and sends them as the document grows.
  bool send(unsigned char byte, printer_failure& failure) override {
    const ticks_held waits_watched;
    if (termination_noted()) return abandon(failure, "");
    const char c = static_cast<char>(byte);
    if (!step([&] { return cups_->write_request_data(http_, &c, 1) == HTTP_STATUS_CONTINUE; })) {
      return abandon(failure, lost_cause(*cups_, destination_->name));
    }
    return true;
  }

  // Only the service's answer completes the job: no answer in time is off
  // line, a refusal or a broken connection is a fault, unless the job was
  // accepted all the same. The document is ended and the answer read here,
  // not through cupsFinishDestDocument, which reports the status of the
  // request before when no answer comes at all.
  bool close(printer_failure& failure) override {
    const ticks_held waits_watched;
    if (http_ == nullptr) return true;  // never made ready, or already given up
    document_ = document_sent::complete;
    bool came = false;
    bool taken = false;
    job_status told;
    const bool accepted = step([&] {
      // The resource serves a request for a password only, and none is given.
      ipp_t* answer = cups_->get_response(http_, "/");
      came = answer != nullptr;
      taken = came && succeeded(cups_->ipp_get_status_code(answer));
      told = job_status_in(*cups_, answer);
      cups_->ipp_delete(answer);
      return taken;
    });
    // The acceptance read whole as the bound passed is still the acceptance.
    if (!accepted && !(taken && end_ == wait_end::timed_out)) {
      const std::string cause = came ? cause_at_printer("the job was refused at its completion")
                                     : lost_cause(*cups_, destination_->name);
      // What the scheduler did with the job is the run's result.
      return give_up(failure, cause) && !failure.broken && !termination_noted();
    }
    if (fate_of(told) == job_fate::held) note_held(job_);
    job_ = 0;
    let_go();
    return true;
  }

 private:
  // The watch of a step of the printing: the break key ends it too.
  static watch_settings printing_watch(steady_clock::duration bound) { return {bound, true, true}; }

  // One step of the printing on the job's connection; false when the call
  // failed or its wait was ended, `end_` telling how.
  template <typename call>
  bool step(call&& c) {
    service_watch watch(*cups_, http_, printing_watch(answer_bound));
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

  // One question about the job, on a connection of its own (the job's may
  // be in the middle of a request, or gone), answered by `deadline`. With
  // `cut`, a signal or the break key ends it too, and `end_` then says so.
  // False when it went unanswered.
  template <typename question>
  bool ask(steady_clock::time_point deadline, bool cut, question&& q) {
    const auto left = deadline - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return false;
    const watch_settings settings{left, cut, cut};
    wait_end end = wait_end::answered;
    http_t* http = connect(settings, end);
    bool answered = false;
    if (http != nullptr) {
      service_watch watch(*cups_, http, settings);
      // An answer read whole is the answer, even as the bound passes.
      answered = q(http);
      end = watch.end();
      cups_->http_close(http);
    }
    if (cut && (end == wait_end::signalled || end == wait_end::broken)) end_ = end;
    return answered;
  }

  // Asked again, on fresh connections, until answered or `deadline` passes.
  template <typename question>
  bool ask_until(steady_clock::time_point deadline, bool cut, question&& q) {
    for (;;) {
      if (ask(deadline, cut, q)) return true;
      if (cut && ending()) return false;
      if (steady_clock::now() + std::chrono::milliseconds(retry_pause_ms) >= deadline) return false;
      poll(nullptr, 0, retry_pause_ms);
    }
  }

  // The run ends by a signal or the break key: the job is cancelled at once.
  bool ending() const {
    return end_ == wait_end::signalled || end_ == wait_end::broken || termination_noted();
  }

  // What became of the job made for the run: true when it is printing,
  // printed or accepted (a held one is noted); any other is cancelled, as
  // lp cancels its own.
  bool settle_job() {
    int job = job_;
    const bool search = job_unknown_;
    job_ = 0;
    job_unknown_ = false;
    if (destination_ == nullptr || (job <= 0 && !search)) return false;
    // Its state tells, when its document may be complete and there is time to ask.
    if (job > 0 && document_ == document_sent::complete && !ending()) {
      job_status s;
      ask_until(steady_clock::now() + answer_bound, true, [&](http_t* http) {
        s = ask_job_status(*cups_, http, job);
        return s.answered;
      });
      switch (fate_of(s)) {
        case job_fate::printed:
        case job_fate::accepted:
          return true;
        case job_fate::held:
          note_held(job);
          return true;
        case job_fate::not_printed:
          return false;
        default:
          break;
      }
    }
    return cancel_given_up(job);
  }

  // Cancel-Job for the job given up (found first when its number never
  // came), tried again within the bound of the cancelling. A job that
  // cannot be cancelled is printing or done; one that cannot be reached
  // may still print, and a note says so. True when it printed.
  bool cancel_given_up(int job) {
    const auto deadline = steady_clock::now() + cancelling_bound;
    if (job <= 0) {
      const bool found = ask_until(deadline, false, [&](http_t* http) {
        return find_made_job(*cups_, http, destination_->name, job_title, creation_asked_at_, job);
      });
      if (found && job <= 0) return false;  // none was made
      if (!found) {
        leave_note(cause_at_printer("a job titled " + std::string(job_title) +
                                    " may be left in the queue, with nothing to print: its "
                                    "making went unanswered (lpstat -o)"));
        return false;
      }
    }
    int tries = 0;
    cancel_answer cancelled;
    if (!ask_until(deadline, false, [&](http_t* http) {
          ++tries;
          cancelled = cancel_job(*cups_, http, job);
          return cancelled.answered;
        })) {
      note_may_print(job, "its cancelling went unanswered");
      return false;
    }
    // An earlier try may have reached the scheduler, its answer lost.
    const bool sent_before = tries > 1;
    if (succeeded(cancelled.status) || cancelled.status == IPP_STATUS_ERROR_NOT_FOUND) return false;
    if (cancelled.status != IPP_STATUS_ERROR_NOT_POSSIBLE) {
      note_may_print(job, "its cancelling was refused");
      return false;
    }
    // Ended already: printed, unless its state says cancelled or aborted
    // (by an earlier try of this cancelling, if it was answered by none).
    job_status s;
    ask(deadline, false, [&](http_t* http) {
      s = ask_job_status(*cups_, http, job);
      return s.answered;
    });
    const job_fate fate = fate_of(s);
    if (fate == job_fate::unknown && sent_before) {
      note_may_print(job,
                     "the service did not say whether it printed or its cancelling came first");
      return false;
    }
    return fate != job_fate::not_printed;
  }

  // Before its document is complete, a job given up has printed nothing,
  // whatever its settling found.
  bool abandon(printer_failure& failure, std::string cause) {
    give_up(failure, std::move(cause));
    return false;
  }

  // Refused, not answered, or ended by a signal or the break key: the job,
  // if one was made, is settled, and nothing is left open, so the end of
  // the run does not wait for the service again. True when the job was
  // printed (or accepted) all the same.
  bool give_up(printer_failure& failure, std::string cause) {
    failure = {};
    failure.off_line = end_ == wait_end::timed_out || end_ == wait_end::unwatched;
    if (failure.off_line && cups_ != nullptr) {
      const std::string name = destination_ != nullptr ? destination_->name : "";
      cause = end_ == wait_end::unwatched ? with_name(name, "its wait could not be watched")
                                          : silence_cause(*cups_, name);
    }
    failure.cause = std::move(cause);
    if (cups_ != nullptr && http_ != nullptr) {
      // The job's own connection goes first: a request still on its way
      // there is then the scheduler's to finish or drop before it is asked.
      cups_->http_close(http_);
      http_ = nullptr;
    }
    const bool printed = cups_ != nullptr && settle_job();
    // Known only now: the break key may have ended a question of the settling.
    failure.broken = end_ == wait_end::broken;
    failure.fault = document_ != document_sent::none && !failure.off_line && !failure.broken;
    let_go();
    return printed;
  }

  // The lost connection, where the library says no answer came or the
  // connection failed (a library that went on to ask something else after
  // the loss reports what that found); else `cause`.
  std::string lost_or(std::string cause) const {
    if (!unanswered(cups_->last_error()) && cups_->http_error(http_) == 0) return cause;
    return lost_cause(*cups_, destination_ != nullptr ? destination_->name : "");
  }
  std::string with_name(const std::string& destination, const std::string& what) const {
    return destination.empty() ? "print service \"" + service_name(*cups_) + "\": " + what
                               : printer_cause(destination, what);
  }
  std::string cause_at_printer(const std::string& what) const {
    return printer_cause(destination_ != nullptr ? destination_->name : "", what);
  }
  std::string job_name(int job) const { return destination_->name + ("-" + std::to_string(job)); }
  void note_held(int job) const {
    const std::string name = job_name(job);
    leave_note(cause_at_printer("job " + name + " is held and waits for release (lp -i " + name +
                                " -H resume)"));
  }
  void note_may_print(int job, const std::string& why) const {
    const std::string name = job_name(job);
    leave_note(
        cause_at_printer("job " + name + " may still print: " + why + " (cancel " + name + ")"));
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
  document_sent document_ = document_sent::none;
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
