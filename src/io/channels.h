#pragma once
// File channels 1 to 255 and the printer channel.
#include <initializer_list>
#include <string_view>

#include "lifecycle/text.h"

namespace verbanum {

enum class channel_mode { reading, writing };

// Start-up: registers close_all_channels as the end routine.
void start_file_services();

void open_channel(std::string_view name, int number, channel_mode mode);
// Closes each listed channel that is open; an empty list closes everything.
void close_channels(std::initializer_list<int> numbers);
void close_all_channels();
// The writing channel `number` keeps its file's lock past its close, until
// let_go_of_kept_lock, the next open of another file or of this one for
// writing, or the end: a store and its read-back are one span, so that no
// other run's store comes between them. The read-back in that span reads
// the file through the handle the store kept where it can.
void keep_lock_until_read_back(int number);
void let_go_of_kept_lock();
void select_input_channel(int number);
text read_channel_line();
void select_output_channel(int number);
void select_printer();

}  // namespace verbanum
