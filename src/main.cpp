// VERBANUM: a register of serial numbers for short words.
#include "dialogue/dialogue_loop.h"
#include "host/posix_terminal.h"
#include "lifecycle/command_line.h"
#include "ports/file_system.h"
#include "ports/printer_port.h"
#include "ports/standard_streams.h"
#include "program/run.h"

int main(int argc, char* argv[]) {
  using namespace verbanum;
  host::open_missing_standard_handles();
  // Answered before anything else: nothing is shown, SERIAL.DAT is not touched.
  // An answer that could not be written (a full disk, a closed pipe) is no
  // success, and says so on standard error.
  if (const auto answer = answer_command_line(argc, argv)) {
    const int error = host::write_standard_stream(
        answer->on_error_stream ? host::standard_stream::error : host::standard_stream::output,
        answer->text);
    if (error == 0 || answer->status != 0) return answer->status;
    host::write_standard_stream(host::standard_stream::error,
                                answer_not_written(*answer, host::system_error_text(error)));
    return answer_not_written_status;
  }
  host::install({&host::posix_display_port(), &host::posix_keyboard_port(),
                 &host::posix_file_system(), &host::built_printer_port(),
                 &host::posix_system_port()});
  run_program(dialogue_loop);
}
