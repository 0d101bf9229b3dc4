#pragma once
// The questions the printer asks about a job it has given up, each one
// request on a connection made for it: the job's state, the user's jobs by
// title (for a job whose number never came back), and its cancelling.
#include <cups/cups.h>

#include <ctime>

#include "host/cups_library.h"

namespace verbanum::host {

// A job as the scheduler told it.
struct job_status {
  bool answered = false;
  int state = 0;                // IPP_JSTATE_..., 0 when not told
  bool incoming = false;        // its document is not yet complete
  bool held_by_policy = false;  // held by the queue's job-hold-until
};

// What a job's state makes of the report.
enum class job_fate {
  printed,      // printing, printed, or stopped while printing
  accepted,     // complete and waiting, for its turn or a stopped printer
  held,         // complete and held until it is released
  not_printed,  // cancelled or aborted
  incomplete,   // its document not yet complete: it is to be cancelled
  unknown,
};
job_fate fate_of(const job_status& s);

// What the scheduler's answer says of a job's state: the answer to
// Get-Job-Attributes, or to the document that completes the job.
job_status job_status_in(const cups_library& cups, ipp_t* answer);
job_status ask_job_status(const cups_library& cups, http_t* http, int job);
// Cancel-Job for `job`; nullopt-like `answered` false when no answer came.
struct cancel_answer {
  bool answered = false;
  ipp_status_t status = IPP_STATUS_OK;
};
cancel_answer cancel_job(const cups_library& cups, http_t* http, int job);
// The newest job titled `title` on `destination`, among the user's jobs not
// yet finished, made no earlier than `since` by the scheduler's clock, in
// `found` (0 when there is none). False when the list was not had.
bool find_made_job(const cups_library& cups, http_t* http, const char* destination,
                   const char* title, std::time_t since, int& found);

}  // namespace verbanum::host
