/*
 * Turns error numbers into exceptions and into the message texts of the report. raise_error throws
 * fatal_error, unless an entry_error_hook is alive: then it throws entry_error, a separate type
 * with its own handlers. The two meet in one flag shared by the whole process.
 */
#include "lifecycle/fatal.h"

#include <utility>

namespace verbanum {

namespace {
// A flag and no count, so hooks must not nest: the end of an inner one would clear it for the
// outer one too.
bool hook_held = false;

struct message_entry {
  int number;
  std::string_view text;
};

constexpr message_entry message_table[] = {
    {error::illegal_function_call, "Illegal function call"},
    {error::overflow, "Overflow"},
    {error::out_of_memory, "Out of memory"},
    {error::type_mismatch, "Type mismatch"},
    {error::out_of_string_space, "Out of string space"},
    {error::device_timeout, "Device timeout"},
    {error::device_fault, "Device fault"},
    {error::out_of_paper, "Out of paper"},
    {error::bad_file_name_or_number, "Bad file name or number"},
    {error::file_not_found, "File not found"},
    {error::bad_file_mode, "Bad file mode"},
    {error::file_already_open, "File already open"},
    {error::device_io_error, "Device I/O error"},
    {error::disk_full, "Disk full"},
    {error::input_past_end_of_file, "Input past end of file"},
    {error::bad_file_name, "Bad file name"},
    {error::too_many_files, "Too many files"},
    {error::device_unavailable, "Device unavailable"},
    {error::permission_denied, "Permission denied"},
    {error::disk_not_ready, "Disk not ready"},
    {error::disk_media_error, "Disk-media error"},
    {error::path_file_access_error, "Path/File access error"},
    {error::path_not_found, "Path not found"},
};
}  // namespace

void raise_error(int number, failure_point where, std::string cause) {
  // An entry_error has no failure point, so `where` is dropped here.
  if (hook_held) throw entry_error{number, std::move(cause)};
  throw fatal_error{number, where, std::move(cause)};
}

entry_error_hook::entry_error_hook() {
  hook_held = true;
}
// Runs also while an entry_error unwinds past the hook, so errors raised after that are fatal
// again.
entry_error_hook::~entry_error_hook() {
  hook_held = false;
}

std::string_view error_message(int number) {
  for (const auto& entry : message_table) {
    if (entry.number == number) return entry.text;
  }
  return "Unprintable error";
}

}  // namespace verbanum
