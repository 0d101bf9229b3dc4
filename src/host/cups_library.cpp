#include "host/cups_library.h"

#include <dlfcn.h>

namespace verbanum::host {

namespace {

// The library's soname: the interface these functions belong to.
constexpr const char* library_name = "libcups.so.2";

// The slot's type decides the cast, so the header fixes the signature; dlsym checks only the name.
template <typename function>
bool resolve(void* library, const char* name, function& slot) {
  slot = reinterpret_cast<function>(dlsym(library, name));
  return slot != nullptr;
}

bool resolve_all(void* library, cups_library& f) {
  return resolve(library, "cupsServer", f.server) && resolve(library, "ippPort", f.ipp_port) &&
         resolve(library, "cupsEncryption", f.encryption) &&
         resolve(library, "cupsSetPasswordCB2", f.set_password_cb2) &&
         resolve(library, "httpConnect2", f.http_connect2) &&
         resolve(library, "httpReconnect2", f.http_reconnect2) &&
         resolve(library, "httpError", f.http_error) &&
         resolve(library, "httpGetFd", f.http_get_fd) &&
         resolve(library, "httpSetTimeout", f.http_set_timeout) &&
         resolve(library, "httpClose", f.http_close) &&
         resolve(library, "cupsGetNamedDest", f.get_named_dest) &&
         resolve(library, "cupsFreeDests", f.free_dests) &&
         resolve(library, "cupsCopyDestInfo", f.copy_dest_info) &&
         resolve(library, "cupsFreeDestInfo", f.free_dest_info) &&
         resolve(library, "cupsCreateDestJob", f.create_dest_job) &&
         resolve(library, "cupsStartDestDocument", f.start_dest_document) &&
         resolve(library, "cupsWriteRequestData", f.write_request_data) &&
         resolve(library, "cupsGetResponse", f.get_response) &&
         resolve(library, "ippGetStatusCode", f.ipp_get_status_code) &&
         resolve(library, "ippDelete", f.ipp_delete) && resolve(library, "cupsUser", f.user) &&
         resolve(library, "ippNewRequest", f.ipp_new_request) &&
         resolve(library, "ippAddString", f.ipp_add_string) &&
         resolve(library, "ippAddInteger", f.ipp_add_integer) &&
         resolve(library, "ippAddStrings", f.ipp_add_strings) &&
         resolve(library, "cupsDoRequest", f.do_request) &&
         resolve(library, "ippFindAttribute", f.ipp_find_attribute) &&
         resolve(library, "ippGetInteger", f.ipp_get_integer) &&
         resolve(library, "ippGetCount", f.ipp_get_count) &&
         resolve(library, "ippGetString", f.ipp_get_string) &&
         resolve(library, "cupsLastError", f.last_error) &&
         resolve(library, "cupsGetJobs2", f.get_jobs2) &&
         resolve(library, "cupsFreeJobs", f.free_jobs);
}

const cups_library* load_once() {
  static cups_library functions{};
  // RTLD_NOW binds the library's own undefined functions here, so an unresolved one fails the
  // load, not a later call.
  void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  if (!resolve_all(library, functions)) {
    // Slots filled before the failure point into the library, so the table is withheld.
    dlclose(library);
    return nullptr;
  }
  // Kept to the end of the process: its functions are in use until then.
  return &functions;
}

}  // namespace

const cups_library* load_cups_library() {
  // A failure is kept too: later calls return nullptr without another dlopen.
  static const cups_library* const loaded = load_once();
  return loaded;
}

}  // namespace verbanum::host
