// The store step of the dialogue and nothing else: SERIAL.DAT opened for
// writing on channel 1, one line written, the channel closed.
//
//   io_store_driver LENGTH [KILL_AT]
//
// writes a line of LENGTH characters. With KILL_AT the process kills itself
// with SIGKILL just before its KILL_AT-th file request (from 1), so a test can
// stop it between any two of them. A run that is not killed lists its file
// requests on standard output, one per line, and exits 0, or exits with the
// number of the error that ended it.
#include "io/store_driver.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/screen/output.h"
#include "io/channels.h"
#include "ports/file_system.h"
#include "ports/ports.h"
#include "ports/printer_port.h"
#include "support/scripted_file_system.h"

int main(int argc, char** argv) {
  using namespace verbanum;
  if (argc < 2) return 2;
  const std::size_t length = std::strtoul(argv[1], nullptr, 10);
  const long kill_at = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  signal(SIGXFSZ, SIG_IGN);

  testing::scripted_file_system files(host::posix_file_system());
  long requests = 0;
  files.before_each = [&](testing::file_call) {
    if (++requests == kill_at) kill(getpid(), SIGKILL);
  };
  host::install({nullptr, nullptr, &files, &host::device_printer_port("PRINTER.DEV"), nullptr});

  const std::string line = testing::store_driver_line(length);
  try {
    open_channel("SERIAL.DAT", 1, channel_mode::writing);
    select_output_channel(1);
    destination& to = current_destination();
    to.put_text(line);
    to.end_line();
    to.end_statement();
    close_channels({1});
  } catch (const fatal_error& e) {
    return e.number;
  }
  for (testing::file_call call : files.calls) std::printf("%s\n", testing::name_of(call));
  return 0;
}
