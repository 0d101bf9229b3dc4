#pragma once
// Standard output and standard error as plain streams, for the answers to the
// command line, which come before any port is started.
#include <string>
#include <string_view>

namespace verbanum::host {

enum class standard_stream { output, error };

// Writes all of `bytes`: 0, or the system's error number when the stream
// refused them.
int write_standard_stream(standard_stream stream, std::string_view bytes);

// The system's words for an error number ("No space left on device").
std::string system_error_text(int error);

}  // namespace verbanum::host
