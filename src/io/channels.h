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
void select_input_channel(int number);
text read_channel_line();
void select_output_channel(int number);
void select_printer();

}  // namespace verbanum
