#pragma once
// A file channel, shared by the channels and their opening.
#include <string>
#include <vector>

#include "console/screen/destination.h"
#include "io/channels.h"
#include "io/file_replacement.h"

namespace verbanum {

struct channel final : destination {
  channel_mode mode = channel_mode::reading;
  int handle = -1;
  std::string name;  // as the program gave it, for the cause of a failure
  std::string full_name;
  std::vector<unsigned char> buffer;
  std::size_t held = 0;
  std::size_t next = 0;
  bool end_of_file_mark = false;
  int column = 0;
  bool device = false;

  // A writing channel on a disk file replaces the file whole at its close;
  // until then the file keeps its old contents (the pending truncation), and
  // no failure can leave it empty or half written.
  bool replacing = false;
  file_replacement replacement;
  // The lock outlives the close, until the read-back after it.
  bool keeps_lock = false;
  // A reading channel on the handle a store kept: read from `position` on.
  bool on_kept_handle = false;
  long long position = 0;

  void put_char(unsigned char c) override;
  void end_line() override {
    put_char(0x0D);
    put_char(0x0A);
  }
  int current_column() const override { return column; }
  int line_width() const override { return unlimited_width; }
  void end_statement() override;
};

// The lock a store kept past its close, and the file it is on.
struct kept_span {
  std::string full_name;
  kept_lock lock;
};
kept_span& held_span();

// Opens the file `path` for the channel `c` (its name and full name set):
// a disk file read while no other run writes it, or written whole under
// its lock; a device with its device mark.
void open_file_for_reading(const std::string& path, channel& c);
void open_file_for_writing(const std::string& path, channel& c);

}  // namespace verbanum
