/*
 * Constants that tell a raised error which step of the channel code failed. The high byte of an
 * offset is the stage, from 0x01 for opening to 0x05 for the printer, and the low byte rises by 4
 * within it. The stage groups related steps; some points are raised at another moment than their
 * group suggests.
 */
#pragma once
// Every point of the file and printer channels that raises an error, with the
// offset its fatal report shows.
#include "lifecycle/fatal.h"

namespace verbanum::io_point {

// Fixes the segment so that points differ by offset alone; a repeated offset would make two
// failures look the same.
constexpr failure_point at(std::uint16_t offset) {
  return {segment::io, offset};
}

// Opening a channel.
inline constexpr failure_point bad_open_number = at(0x0100);
inline constexpr failure_point empty_name = at(0x0104);
inline constexpr failure_point bad_name = at(0x0108);
inline constexpr failure_point no_current_directory = at(0x010C);
inline constexpr failure_point channel_already_open = at(0x0110);
inline constexpr failure_point file_open_elsewhere = at(0x0114);
inline constexpr failure_point open_for_reading = at(0x0118);
inline constexpr failure_point reading_path_missing = at(0x011C);
inline constexpr failure_point open_for_writing = at(0x0120);
inline constexpr failure_point writing_path_missing = at(0x0124);
inline constexpr failure_point create_new_file = at(0x0128);
// Raised instead of create_new_file when the file exists and the error is not one that lets it be
// written in place.
inline constexpr failure_point create_replacement = at(0x012C);
inline constexpr failure_point examine_file = at(0x0130);
inline constexpr failure_point raw_mode = at(0x0134);
inline constexpr failure_point lock_file = at(0x0138);

// Reading a line.
inline constexpr failure_point bad_input_channel = at(0x0200);
inline constexpr failure_point input_from_writing_channel = at(0x0204);
inline constexpr failure_point input_past_end = at(0x0208);
// Also covers reading the old bytes before a write in place, where an early end of file counts as
// EIO.
inline constexpr failure_point read_bytes = at(0x020C);
inline constexpr failure_point line_too_long = at(0x0210);

// Writing.
inline constexpr failure_point bad_output_channel = at(0x0300);
inline constexpr failure_point output_to_reading_channel = at(0x0304);
inline constexpr failure_point short_write = at(0x0308);
inline constexpr failure_point failed_write = at(0x030C);
// Covers both lengthening and cutting a file written in place.
inline constexpr failure_point truncate_file = at(0x0310);

// Closing a writing channel and putting its file in place.
inline constexpr failure_point flush_file = at(0x0400);
// Raised while the replacement begins, before the copy gets any byte.
inline constexpr failure_point keep_attributes = at(0x0404);
inline constexpr failure_point close_handle = at(0x0408);
inline constexpr failure_point replace_file = at(0x040C);
// By now the rename is done, so the file already has its new contents.
inline constexpr failure_point flush_directory = at(0x0410);
inline constexpr failure_point name_copy = at(0x0414);

// The printer channel.
inline constexpr failure_point open_printer = at(0x0500);
inline constexpr failure_point send_to_printer = at(0x0504);
inline constexpr failure_point complete_printer = at(0x0508);

}  // namespace verbanum::io_point
