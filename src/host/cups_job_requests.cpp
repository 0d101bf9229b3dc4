#include "host/cups_job_requests.h"

#include <string>
#include <string_view>

namespace verbanum::host {

namespace {

// A job made at most this long before its request was sent, by the
// scheduler's clock, is still the one asked for.
constexpr std::time_t creation_slack_seconds = 1;

// A request about the job `job` by its own address, as its owner.
ipp_t* job_request(const cups_library& cups, ipp_op_t operation, int job) {
  ipp_t* request = cups.ipp_new_request(operation);
  const std::string uri = "ipp://localhost/jobs/" + std::to_string(job);
  cups.ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
  cups.ipp_add_string(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                      cups.user());
  return request;
}

}  // namespace

job_fate fate_of(const job_status& s) {
  if (!s.answered || s.state == 0) return job_fate::unknown;
  if (s.incoming) return job_fate::incomplete;
  switch (s.state) {
    case IPP_JSTATE_PROCESSING:
    case IPP_JSTATE_STOPPED:
    case IPP_JSTATE_COMPLETED:
      return job_fate::printed;
    case IPP_JSTATE_PENDING:
      return job_fate::accepted;
    case IPP_JSTATE_HELD:
      return job_fate::held;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
      return job_fate::not_printed;
    default:
      return job_fate::unknown;
  }
}

job_status job_status_in(const cups_library& cups, ipp_t* answer) {
  job_status status;
  if (answer == nullptr) return status;
  status.answered = true;
  ipp_attribute_t* state = cups.ipp_find_attribute(answer, "job-state", IPP_TAG_ENUM);
  status.state = state != nullptr ? cups.ipp_get_integer(state, 0) : 0;
  ipp_attribute_t* reasons = cups.ipp_find_attribute(answer, "job-state-reasons", IPP_TAG_KEYWORD);
  const int count = reasons != nullptr ? cups.ipp_get_count(reasons) : 0;
  for (int i = 0; i < count; ++i) {
    const char* reason = cups.ipp_get_string(reasons, i, nullptr);
    if (reason == nullptr) continue;
    const std::string_view r(reason);
    status.incoming = status.incoming || r == "job-incoming";
    status.held_by_policy = status.held_by_policy || r == "job-hold-until-specified";
  }
  return status;
}

job_status ask_job_status(const cups_library& cups, http_t* http, int job) {
  ipp_t* request = job_request(cups, IPP_OP_GET_JOB_ATTRIBUTES, job);
  static const char* const wanted[] = {"job-state", "job-state-reasons"};
  cups.ipp_add_strings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2,
                       nullptr, wanted);
  ipp_t* answer = cups.do_request(http, request, "/");
  // An answer without the state (the job not found) is an answer all the same.
  const job_status status = job_status_in(cups, answer);
  cups.ipp_delete(answer);
  return status;
}

cancel_answer cancel_job(const cups_library& cups, http_t* http, int job) {
  ipp_t* answer = cups.do_request(http, job_request(cups, IPP_OP_CANCEL_JOB, job), "/");
  cancel_answer result;
  result.answered = answer != nullptr;
  if (answer != nullptr) result.status = cups.ipp_get_status_code(answer);
  cups.ipp_delete(answer);
  return result;
}

bool find_made_job(const cups_library& cups, http_t* http, const char* destination,
                   const char* title, std::time_t since, int& found) {
  cups_job_t* jobs = nullptr;
  const int count = cups.get_jobs2(http, &jobs, destination, 1, CUPS_WHICHJOBS_ACTIVE);
  found = 0;
  for (int i = 0; i < count; ++i) {
    const cups_job_t& j = jobs[i];
    if (j.title != nullptr && std::string_view(j.title) == title &&
        j.creation_time + creation_slack_seconds >= since && j.id > found) {
      found = j.id;
    }
  }
  if (count > 0) cups.free_jobs(count, jobs);
  // No jobs at all is an answer too, unless none came.
  return count > 0 || !(cups.last_error() == IPP_STATUS_ERROR_INTERNAL ||
                        cups.last_error() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE);
}

}  // namespace verbanum::host
