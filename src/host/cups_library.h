#pragma once
// The print service's client library, libcups, loaded when the printer is
// first looked for: a run that prints nothing loads none of it, and a system
// without it runs as well until it is asked to print. Its header gives the
// types only; the program is not linked against it.
#include <cups/cups.h>

namespace verbanum::host {

// The few functions of libcups the printer uses.
struct cups_library {
  decltype(&::cupsServer) server;
  decltype(&::ippPort) ipp_port;
  decltype(&::cupsEncryption) encryption;
  decltype(&::cupsSetPasswordCB2) set_password_cb2;
  decltype(&::httpConnect2) http_connect2;
  decltype(&::httpReconnect2) http_reconnect2;
  decltype(&::httpError) http_error;
  decltype(&::httpGetFd) http_get_fd;
  decltype(&::httpSetTimeout) http_set_timeout;
  decltype(&::httpClose) http_close;
  decltype(&::cupsGetNamedDest) get_named_dest;
  decltype(&::cupsFreeDests) free_dests;
  decltype(&::cupsCopyDestInfo) copy_dest_info;
  decltype(&::cupsFreeDestInfo) free_dest_info;
  decltype(&::cupsCreateDestJob) create_dest_job;
  decltype(&::cupsStartDestDocument) start_dest_document;
  decltype(&::cupsWriteRequestData) write_request_data;
  decltype(&::cupsGetResponse) get_response;
  decltype(&::ippGetStatusCode) ipp_get_status_code;
  decltype(&::ippDelete) ipp_delete;
  // What became of a job given up: its state, or the user's jobs by
  // title; and its cancelling, asked by the job's own address.
  decltype(&::cupsUser) user;
  decltype(&::ippNewRequest) ipp_new_request;
  decltype(&::ippAddString) ipp_add_string;
  decltype(&::ippAddInteger) ipp_add_integer;
  decltype(&::ippAddStrings) ipp_add_strings;
  decltype(&::cupsDoRequest) do_request;
  decltype(&::ippFindAttribute) ipp_find_attribute;
  decltype(&::ippGetInteger) ipp_get_integer;
  decltype(&::ippGetCount) ipp_get_count;
  decltype(&::ippGetString) ipp_get_string;
  decltype(&::cupsLastError) last_error;
  decltype(&::cupsGetJobs2) get_jobs2;
  decltype(&::cupsFreeJobs) free_jobs;
};

// The library with every function resolved, loaded at the first call and
// kept for the run; nullptr when it is not installed or lacks one of them.
const cups_library* load_cups_library();

}  // namespace verbanum::host
