#pragma once
// Fatal errors: every failure of a service ends the run with a numbered report.
// Errors are raised as exceptions and caught once, in run_program; keyboard
// entry alone takes over the errors raised while it reads a typed line.
#include <cstdint>
#include <string>
#include <string_view>

namespace verbanum {

// The place in the program from which a failing operation was called, shown
// in the fatal report as SSSS:OOOO: the segment names the subsystem, the
// offset the point within it.
struct failure_point {
  std::uint16_t segment;
  std::uint16_t offset;
};

namespace segment {
inline constexpr std::uint16_t dialogue = 0x1000;
inline constexpr std::uint16_t register_file = 0x1400;
inline constexpr std::uint16_t console = 0x2000;
inline constexpr std::uint16_t io = 0x2400;
inline constexpr std::uint16_t lifecycle = 0x2800;
}  // namespace segment

namespace error {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int type_mismatch = 13;
inline constexpr int out_of_string_space = 14;
inline constexpr int device_timeout = 24;
inline constexpr int device_fault = 25;
inline constexpr int out_of_paper = 27;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int file_not_found = 53;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end_of_file = 62;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace error

// A fatal error on its way to the one place that reports it. The cause says
// what failed and why, in the system's terms ("SERIAL.DAT: Permission
// denied"), for the line on standard error beside the report.
struct fatal_error {
  int number;
  failure_point where;
  std::string cause;
};

// An error raised while keyboard entry holds the entry-error hook.
struct entry_error {
  int number;
  std::string cause;
};

// Raises error `number` from `where`: an entry_error while the entry-error
// hook is held, a fatal_error otherwise. Never returns.
[[noreturn]] void raise_error(int number, failure_point where, std::string cause = {});

// Held by keyboard entry while it reads a typed line into its fields.
class entry_error_hook {
 public:
  entry_error_hook();
  ~entry_error_hook();
  entry_error_hook(const entry_error_hook&) = delete;
  entry_error_hook& operator=(const entry_error_hook&) = delete;
};

// The message of an error number; "Unprintable error" for a number without one.
std::string_view error_message(int number);

}  // namespace verbanum
