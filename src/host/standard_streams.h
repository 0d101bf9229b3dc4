#pragma once
// Standard output and standard error as plain streams, for the answers to the
// command line, which come before any port is started.
#include <string_view>

namespace verbanum::host {

enum class standard_stream { output, error };

// Writes all of `bytes`; false when the stream refused them.
bool write_standard_stream(standard_stream stream, std::string_view bytes);

}  // namespace verbanum::host
