#include "io/system_errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "lifecycle/ends.h"
#include "lifecycle/fatal.h"

namespace verbanum {

namespace {

// Short names, so that each errno reads as one row.
constexpr int not_found = error::file_not_found;        // 53
constexpr int no_path = error::path_not_found;          // 76
constexpr int refused = error::path_file_access_error;  // 75
constexpr int locked = error::permission_denied;        // 70
constexpr int absent = error::device_unavailable;       // 68
constexpr int failed = error::device_io_error;          // 57
constexpr int too_many = error::too_many_files;         // 67
constexpr int full = error::disk_full;                  // 61

struct sorting {
  int system_error;
  bool hardware;  // a report about the drive or device, the same with or without device mark
  int reading;
  int writing;
  int creating;
  int replacing;
  int transferring;
};

constexpr sorting table[] = {
    // errno, hardware, then the error when opening for reading, opening for
    // writing, creating, replacing and transferring.
    // A sharing or lock conflict with another process.
    {EBUSY, true, locked, locked, locked, locked, locked},
    {ETXTBSY, true, locked, locked, locked, locked, locked},
    {EAGAIN, true, locked, locked, locked, locked, locked},
    // A write-protected medium.
    {EROFS, true, locked, locked, locked, locked, locked},
    // A unit that is not there.
    {ENXIO, true, absent, absent, absent, absent, absent},
    {ENODEV, true, absent, absent, absent, absent, absent},
    // The medium or the drive failed.
    {EIO, true, failed, failed, failed, failed, failed},
    // A missing file; when a file is made, a missing directory on its path.
    {ENOENT, false, not_found, no_path, no_path, no_path, refused},
    {ENOTDIR, false, no_path, no_path, no_path, no_path, refused},
    // Access refused.
    {EACCES, false, refused, refused, refused, refused, refused},
    {EPERM, false, refused, refused, refused, refused, refused},
    {EISDIR, false, refused, refused, refused, refused, refused},
    // No free handle.
    {EMFILE, false, not_found, too_many, too_many, too_many, refused},
    {ENFILE, false, not_found, too_many, too_many, too_many, refused},
    // No room: for a new name the directory is full; for bytes, the disk.
    {ENOSPC, false, not_found, too_many, too_many, full, full},
    {EDQUOT, false, not_found, too_many, too_many, full, full},
    {EFBIG, false, not_found, too_many, too_many, full, full},
};

// Any other failure.
constexpr sorting otherwise{0, false, not_found, too_many, too_many, too_many, refused};

int column(const sorting& row, file_request request) {
  switch (request) {
    case file_request::open_for_reading:
      return row.reading;
    case file_request::open_for_writing:
      return row.writing;
    case file_request::create:
      return row.creating;
    case file_request::replace:
      return row.replacing;
    case file_request::transfer:
      break;
  }
  return row.transferring;
}

}  // namespace

int error_for(file_request request, int system_error, bool device) {
  for (const auto& row : table) {
    if (row.system_error != system_error) continue;
    if (device && !row.hardware) return failed;
    return column(row, request);
  }
  return device ? failed : column(otherwise, request);
}

std::string cause_of(std::string_view subject, std::string_view reason) {
  std::string cause(subject);
  cause.append(": ");
  cause.append(reason);
  return cause;
}

void raise_system_error(file_request request, int system_error, bool device, failure_point where,
                        std::string_view subject) {
  if (system_error == EINTR) end_if_signalled();
  // The break key typed while a request waited for a folder that did not answer.
  if (system_error == ECANCELED) break_run();
  // A name without a folder is looked for in the current one.
  const bool missing = request == file_request::open_for_reading && system_error == ENOENT;
  const std::string reason =
      missing ? (subject.find('/') == std::string_view::npos ? "no such file in the current folder"
                                                             : "no such file")
              : std::strerror(system_error);
  raise_error(error_for(request, system_error, device), where, cause_of(subject, reason));
}

int printer_error_for(const host::printer_failure& failure) {
  if (failure.error == ENOSPC || failure.paper_out) return error::out_of_paper;
  // A printer switched off or off line shows its error line as well; off
  // line is the truer report.
  if (failure.off_line) return error::device_timeout;
  if (failure.fault) return error::device_fault;
  return error::device_unavailable;
}

}  // namespace verbanum

namespace verbanum {

std::string printer_cause(const host::printer_failure& failure) {
  if (!failure.cause.empty()) return failure.cause;
  switch (printer_error_for(failure)) {
    case error::out_of_paper:
      return "printer: out of paper";
    case error::device_timeout:
      return "printer: off line, or no answer in time";
    case error::device_fault:
      return "printer: it reported a fault";
    default:
      break;
  }
  return failure.error != 0 ? cause_of("printer", std::strerror(failure.error))
                            : "printer: not available";
}

}  // namespace verbanum
