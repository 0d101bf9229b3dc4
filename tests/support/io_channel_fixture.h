#pragma once
// The file channels over the real file system, in a fresh current directory.
#include <gtest/gtest.h>

#include <string>

#include "console/screen/output.h"
#include "io/channels.h"
#include "io/file_replacement.h"
#include "ports/file_system.h"
#include "ports/ports.h"
#include "ports/printer_port.h"
#include "support/io_folder.h"
#include "support/typical_run.h"

namespace verbanum::testing {

inline void use_files(host::file_system& files) {
  host::install({nullptr, nullptr, &files, &host::device_printer_port("PRINTER.DEV"), nullptr});
}

class channel_fixture : public ::testing::Test {
 protected:
  // Each test is a run of its own, in a folder of its own.
  void SetUp() override {
    begin_run();
    use_files(host::posix_file_system());
  }
  // What a run learns of its files, forgotten as by a new run.
  static void begin_run() {
    host::begin_posix_file_run();
    forget_files_written_in_place();
  }
  void TearDown() override {
    // A test that failed half-way must not leave channels for the next one.
    try {
      close_all_channels();
    } catch (const fatal_error&) {
    }
  }

  // The dialogue's read-back: open, read one line, close.
  static std::string read_first_line(const std::string& name = "SERIAL.DAT") {
    open_channel(name, 1, channel_mode::reading);
    select_input_channel(1);
    const text line = read_channel_line();
    close_channels({1});
    return std::string(line.view());
  }

  // The dialogue's store step: open, one line and its line end, close.
  static void store_line(const std::string& line, const std::string& name = "SERIAL.DAT") {
    open_channel(name, 1, channel_mode::writing);
    select_output_channel(1);
    destination& to = current_destination();
    to.put_text(line);
    to.end_line();
    to.end_statement();
    close_channels({1});
  }

  temporary_folder folder;
};

inline const std::string& old_line = typical_start_record;
inline const std::string old_file = old_line + "\r\n";

}  // namespace verbanum::testing
